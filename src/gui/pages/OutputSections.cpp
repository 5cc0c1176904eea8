/*
 * Implements the parts the output-side pages have in common: slider rows, the compressor box, a
 * number field that accepts loose text, and functions that fetch compressor, pair-link and EQ
 * values. In the compressor box, stored values enter through setValues and the user's moves leave
 * through the moved signal, with nothing written to the device on the way. The compressor and EQ
 * readers hold the mirror lock while they read and return copies, so callers can use the result
 * without the lock.
 */
#include "gui/pages/OutputSections.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <cmath>
#include <mutex>

#include "core/Device.h"
#include "core/model/DeviceImage.h"
#include "gui/app/AppSettings.h"
#include "gui/app/Language.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/PageContext.h"

namespace dsptuner {

// The slider and value label have no text naming them, so the caption doubles as their accessible
// name.
void SliderRow::setCaption(const QString& text) {
    caption->setText(text);
    slider->setAccessibleName(text);
    value->setAccessibleName(text);
}

// Also set as the slider's description, so that assistive tools report the formatted value with
// its unit.
void SliderRow::setValueText(const QString& text) {
    value->setText(text);
    slider->setAccessibleDescription(text);
}

// The widgets belong to the parent; the returned row holds plain pointers and can be copied
// freely.
SliderRow AddSliderRow(QGridLayout* grid, int row, int minimum, int maximum, QWidget* parent) {
    SliderRow r;
    r.caption = new QLabel(parent);
    r.slider = new PictureSlider(Qt::Horizontal, parent);
    r.slider->setRange(minimum, maximum);
    r.slider->setMinimumWidth(110);
    r.slider->setFixedHeight(22);
    r.slider->setFocusPolicy(Qt::StrongFocus);
    r.value = new QLabel(parent);
    r.value->setMinimumWidth(54);
    r.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(r.caption, row, 0);
    grid->addWidget(r.slider, row, 1);
    grid->addWidget(r.value, row, 2);
    return r;
}

CompressorSection::CompressorSection(QWidget* parent) : QGroupBox(parent) {
    setObjectName(QStringLiteral("compressorSection"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(2);
    m_switch = new QCheckBox(this);
    m_switch->setObjectName(QStringLiteral("compressorSwitch"));
    grid->addWidget(m_switch, 0, 0, 1, 3);
    // In the order of CompressorControl, because the loop index is cast to it. Threshold is in dB
    // and the two times are in ms, but the ratio is in tenths: 10..300 stands for 1.0:1 to 30.0:1.
    const int ranges[4][2] = {{-60, 0}, {10, 300}, {1, 100}, {1, 1000}};
    for (int i = 0; i < 4; ++i) {
        m_rows[static_cast<size_t>(i)] =
            AddSliderRow(grid, i + 1, ranges[i][0], ranges[i][1], this);
        PictureSlider* slider = m_rows[static_cast<size_t>(i)].slider;
        slider->setControlId(kCompressorSliderFirstId + i);
        // The label is updated before the signal goes out, so it follows the slider even if the
        // page does not call setValues in response.
        connect(slider, &PictureSlider::SliderMoved, this, [this, i](int, int position) {
            const auto control = static_cast<CompressorControl>(i);
            m_rows[static_cast<size_t>(i)].setValueText(ValueText(control, position));
            emit moved(control, position);
        });
    }
    grid->setColumnStretch(1, 1);
    // Qt emits clicked only for the user's clicks, so the setChecked in setValues does not report
    // a switch change.
    connect(m_switch, &QCheckBox::clicked, this, &CompressorSection::switchClicked);
}

void CompressorSection::relabel(const Language& language) {
    setTitle(language.pick("压限", "Compressor"));
    m_switch->setText(language.pick("压限启用", "Compressor Switch"));
    m_switch->setAccessibleName(m_switch->text());
    const char* zh[4] = {"阀(阈)", "衰减比例", "启动时间", "释放时间"};
    const char* en[4] = {"Threshold", "Decay ratio", "Attack time", "Release time"};
    for (size_t i = 0; i < 4; ++i) {
        m_rows[i].setCaption(language.pick(zh[i], en[i]));
    }
}

// Works on slider positions, not stored values: a ratio position of 25 gives "2.5:1". Attack and
// release leave the switch and share the millisecond format at the end.
QString CompressorSection::ValueText(CompressorControl control, int position) {
    switch (control) {
        case CompressorControl::Threshold:
            return QString::asprintf("%.0fdB", static_cast<double>(position));
        case CompressorControl::Ratio:
            return QString::asprintf("%.1f:1", position / 10.0);
        case CompressorControl::Attack:
        case CompressorControl::Release:
            break;
    }
    return QString::asprintf("%.0fms", static_cast<double>(position));
}

void CompressorSection::setValues(const CompressorSettings& stored, bool on) {
    m_switch->setChecked(on);
    // Slider and text both use the converted position, so the label reads the same as after a
    // user's move to that position.
    const CompressorPositions p = CompressorSliderPositions(stored);
    const int positions[4] = {p.threshold, p.ratio, p.attack, p.release};
    for (size_t i = 0; i < 4; ++i) {
        m_rows[i].slider->setPosition(positions[i]);
        m_rows[i].setValueText(ValueText(static_cast<CompressorControl>(i), positions[i]));
    }
}

// Only the pointer to the format is kept, so the string must outlive the field, as a literal does.
// It has to take exactly one double.
NumberSpin::NumberSpin(const char* format, QWidget* parent)
    : QDoubleSpinBox(parent), m_format(format) {
    setDecimals(1);
    setSingleStep(0.1);
    // valueChanged then waits until the entry is finished instead of firing for each digit typed.
    setKeyboardTracking(false);
    setAccelerated(true);
}

// The format supplies sign and unit, so "%+.1fm" shows 1.5 as "+1.5m".
QString NumberSpin::textFromValue(double value) const {
    return QString::asprintf(m_format, value);
}

// The displayed text ends in a unit, so only the number at its start is read: "+1.5m" gives 1.5.
double NumberSpin::valueFromText(const QString& text) const {
    return LeadingNumber(text);
}

// No keystroke is refused, so units and half-typed numbers can stand in the field. The range still
// holds because QDoubleSpinBox bounds the value it sets.
QValidator::State NumberSpin::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

// Clamps first and formats afterwards: with a maximum of 20 and "%+.1fm", "25" becomes "+20.0m".
void NumberSpin::fixup(QString& text) const {
    text = textFromValue(std::clamp(LeadingNumber(text), minimum(), maximum()));
}

CompressorSettings ModelCompressor(Device& device, int index) {
    std::lock_guard lock(device.mirrorMutex);
    if (index < 0 || index >= static_cast<int>(kCompressorCount)) {
        // An index outside the array gives default settings instead of reading past its end.
        return {};
    }
    return device.mirrors.model.compressors[static_cast<size_t>(index)];
}

PairLinkFlags SettingsPairLinks(const AppSettings& settings) {
    // Kept in a local variable because the span only views its bytes, which must live until
    // decoding is done.
    const QByteArray option = settings.qtOption();
    return DecodePairLinks(std::span(reinterpret_cast<const uint8_t*>(option.constData()),
                                     static_cast<size_t>(option.size())));
}

PairLinkFlags StoredPairLinks(PageContext& context) {
    return PairLinks(context.device);
}

void StorePairLinks(PageContext& context, const PairLinkFlags& flags) {
    SetPairLinks(context.device, flags);
    // Starts from the current option bytes, so those the encoder leaves alone keep their values.
    // The settings change only when the edited copy is handed back.
    QByteArray option = context.settings.qtOption();
    EncodePairLinks(flags, std::span(reinterpret_cast<uint8_t*>(option.data()),
                                     static_cast<size_t>(option.size())));
    context.settings.setQtOption(option);
}

// Both tables are indexed by the position code and must keep the same order. The code is checked
// before either is read.
QString PositionName(int position, const Language& language) {
    static const char* const zh[] = {"前置左", "前置右", "侧环绕左", "侧环绕右",
                                     "超低",   "中置",   "后环绕左", "后环绕右"};
    static const char* const en[] = {"CH-L",   "CH-R",   "CH-SL",  "CH-SR",
                                     "CH-SUB", "CH-CEN", "CH-SBL", "CH-SBR"};
    if (!ValidPosition(position)) {
        return {};
    }
    return language.pick(zh[position], en[position]);
}

QString ChannelName(int channel, const Language& language) {
    // Channels count from 0 in code and from 1 on screen: channel 0 is "CH 1".
    return language.english() ? QStringLiteral("CH %1").arg(channel + 1)
                              : QStringLiteral("通道%1").arg(channel + 1);
}

EqBandValues ReadBandFromModel(Device& device, int set, int band) {
    std::lock_guard lock(device.mirrorMutex);
    const auto b = ReadEqBand(device.mirrors.model, set, band);
    if (!b) {
        // A set or band that yields no record is returned as a band of zeros, so the caller always
        // gets a value.
        return EqBandValues{0, 0, 0, 0};
    }
    return EqBandValues{b->type, static_cast<double>(b->frequencyHz), b->gainDb, b->q};
}

}  // namespace dsptuner
