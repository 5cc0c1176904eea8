/*
 * Shows the delay settings of the eight output channels as rows of controls and as a panel that
 * can be dragged. Edits are written to the device, and refresh then loads all rows and the panel
 * from the model again, so channels changed along with the edited one are shown too. Delay times
 * from a row's field and from the panel both pass through applyDelay. A crossover drag is the
 * exception: it writes at each step but leaves the refresh until the slider is released.
 */
#include "gui/pages/DelayPage.h"

#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>
#include <mutex>

#include "core/Device.h"
#include "core/model/ParamWrites.h"
#include "gui/app/Language.h"
#include "gui/controls/DelayPanel.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/OutputNavigation.h"
#include "gui/pages/PageContext.h"

namespace dsptuner {
namespace {
constexpr int kDelaySwitchFirstId = 1293;  // one delay switch per channel
}  // namespace

DelayPage::DelayPage(PageContext& context, QWidget* parent)
    : OutputSidePage(context, kPageDelay, QStringLiteral("delayPage"), parent) {
    QVBoxLayout* layout = pageLayout();
    auto* body = new QHBoxLayout;
    layout->addLayout(body, 1);

    auto* rowsHost = new QWidget(this);
    auto* grid = new QGridLayout(rowsHost);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    for (int i = 0; i < 4; ++i) {
        m_headers[static_cast<size_t>(i)] = new QLabel(rowsHost);
    }
    grid->addWidget(m_headers[0], 0, 0);
    grid->addWidget(m_headers[1], 0, 1);
    // This heading spans columns 4 and 5, the crossover slider and its frequency label. Columns 2
    // and 3 have no heading, as the radio buttons there carry their own text.
    grid->addWidget(m_headers[2], 0, 4, 1, 2);
    grid->addWidget(m_headers[3], 0, 6);
    for (int c = 0; c < 8; ++c) {
        Row& r = m_rows[static_cast<size_t>(c)];
        r.label = new QLabel(rowsHost);
        r.onOff = new QCheckBox(rowsHost);
        r.onOff->setObjectName(QStringLiteral("delayOn%1").arg(c));
        // Channels 0 to 7 get the ids 1293 to 1300.
        SetControlId(r.onOff, kDelaySwitchFirstId + c);
        r.hf = new QRadioButton(rowsHost);
        r.whole = new QRadioButton(rowsHost);
        // Each row needs its own group. The radio buttons of all rows share one parent, and
        // without groups Qt would allow only one of them to be ticked in the whole grid.
        auto* modes = new QButtonGroup(rowsHost);
        modes->addButton(r.hf, 0);
        modes->addButton(r.whole, 1);
        r.crossover = new PictureSlider(Qt::Horizontal, rowsHost);
        // The slider position is an index into the crossover pairs, not a frequency; HfDelayLowHz
        // turns it into the Hz value shown.
        r.crossover->setRange(0, kHfDelayPairCount - 1);
        r.crossover->setMinimumWidth(90);
        r.crossover->setFixedHeight(22);
        r.crossover->setFocusPolicy(Qt::StrongFocus);
        r.crossoverLabel = new QLabel(rowsHost);
        r.crossoverLabel->setMinimumWidth(52);
        r.delay = new NumberSpin("%.1fms", rowsHost);
        r.delay->setObjectName(QStringLiteral("delay%1").arg(c));
        r.delay->setRange(kMinDelayMs, kMaxDelayMs);
        r.delay->setMinimumWidth(82);
        // Grid row 0 holds the headings, so channel c sits in row c + 1.
        const int row = c + 1;
        grid->addWidget(r.label, row, 0);
        grid->addWidget(r.onOff, row, 1);
        grid->addWidget(r.hf, row, 2);
        grid->addWidget(r.whole, row, 3);
        grid->addWidget(r.crossover, row, 4);
        grid->addWidget(r.crossoverLabel, row, 5);
        grid->addWidget(r.delay, row, 6);

        connect(r.onOff, &QCheckBox::clicked, this, [this, c](bool ticked) {
            // The stored flag means "off", so a tick writes 0 and a cleared box writes 1.
            SetOutputParam(m_context.device, c, outparam::kDelayOff, ticked ? 0 : 1);
            refresh();
        });
        // Mode 0 is the high-frequency delay and 1 the channel delay, the same numbers as the
        // button ids above. The handlers use clicked, which setChecked does not emit, so refresh
        // can tick a button without writing a mode.
        auto setMode = [this, c](int mode) {
            SetOutputDelayMode(m_context.device, c, mode);
            refresh();
        };
        connect(r.hf, &QRadioButton::clicked, this, [setMode] { setMode(0); });
        connect(r.whole, &QRadioButton::clicked, this, [setMode] { setMode(1); });
        // During the drag only this row's label is updated by hand. A refresh here would set the
        // position of the slider being dragged at every step.
        connect(r.crossover, &PictureSlider::SliderMoved, this, [this, c](int, int index) {
            m_rows[static_cast<size_t>(c)].crossoverLabel->setText(
                QString::asprintf("%dHz", HfDelayLowHz(index)));
            SetOutputHfDelayCrossover(m_context.device, c, index);
        });
        // The release brings the other rows up to date with what the drag has written.
        connect(r.crossover, &PictureSlider::SliderReleased, this, [this] { refresh(); });
        connect(r.delay, &NumberSpin::valueChanged, this,
                [this, c](double ms) { applyDelay(c, ms); });
    }
    // Row 9 lies below the eight channel rows and takes the spare height, which keeps the rows
    // together at the top.
    grid->setRowStretch(9, 1);
    grid->setColumnStretch(4, 1);
    rowsHost->setMinimumWidth(560);
    body->addWidget(rowsHost);
    m_panel = new DelayPanel(this);
    body->addWidget(m_panel, 1);
    connect(m_panel, &DelayPanel::delayDragged, this, &DelayPage::applyDelay);
    relabel();
}

bool DelayPage::takesPageWheel(const QWidget* focus) const {
    return HostedPage::takesPageWheel(focus) ||
           qobject_cast<const QAbstractSpinBox*>(focus) != nullptr;
}

void DelayPage::relabel() {
    const Language& language = m_context.language;
    m_navigation->relabel();
    m_headers[0]->setText(language.pick("通道", "Channel"));
    m_headers[1]->setText(language.pick("开关", "On/Off"));
    m_headers[2]->setText(language.pick("高频分频点", "H.Freq crossover"));
    m_headers[3]->setText(language.pick("延时时间", "Delay time"));
    for (int c = 0; c < 8; ++c) {
        Row& r = m_rows[static_cast<size_t>(c)];
        const QString channel = ChannelName(c, language);
        r.onOff->setText(language.pick("开关", "On"));
        r.hf->setText(language.pick("高频延时", "H.Freq Delay"));
        r.whole->setText(language.pick("通道延时", "Channel delay"));
        r.onOff->setAccessibleName(channel + QLatin1Char(' ') +
                                   language.pick("延时开关", "Delay Switch"));
        r.hf->setAccessibleName(channel + QLatin1Char(' ') + r.hf->text());
        r.whole->setAccessibleName(channel + QLatin1Char(' ') + r.whole->text());
        r.crossover->setAccessibleName(channel + QLatin1Char(' ') +
                                       language.pick("高频分频点", "H.Freq crossover"));
        r.delay->setAccessibleName(channel + QLatin1Char(' ') +
                                   language.pick("延时时间", "Delay time"));
    }
    m_panel->setAccessibleName(language.pick("延时调节", "Delay"));
    // The row labels are set in refresh, since they combine the channel name with a position name
    // in the current language.
    refresh();
}

void DelayPage::refresh() {
    Device& device = m_context.device;
    m_navigation->setCurrent(-1);
    for (int c = 0; c < 8; ++c) {
        Row& r = m_rows[static_cast<size_t>(c)];
        const int group = OutputGroup(c);
        int index, mode, position;
        {
            // One lock covers the three reads, so index, mode and position of a channel belong to
            // the same state of the model. The inner block releases it before the ModelValue calls
            // below.
            std::lock_guard lock(device.mirrorMutex);
            index = HfDelayIndex(device.mirrors.model, c);
            mode = device.mirrors.model.delayModes[static_cast<size_t>(c)];
            position = ChannelPosition(device.mirrors.model, c);
        }
        // A row acts on a channel: its label is the channel, with the position it carries.
        const QString name = PositionName(position, m_context.language);
        r.label->setText(ChannelName(c, m_context.language) +
                         (name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(name)));
        // The panel's tracks keep its own bilingual caption style in both languages.
        m_panel->setTrackLabel(c, DelayPanel::TrackLabel(c));
        r.onOff->setChecked(SaturatingInt(ModelValue(device, group, outparam::kDelayOff, 1)) == 0);
        (mode == 0 ? r.hf : r.whole)->setChecked(true);
        r.crossover->setPosition(index);
        r.crossoverLabel->setText(QString::asprintf("%dHz", HfDelayLowHz(index)));
        const double shown =
            DelayShownMs(ModelValue(device, group, outparam::kDelayTime, kMinDelayMs));
        {
            // setValue would otherwise emit valueChanged, which leads through applyDelay back into
            // refresh while the rows are still being filled.
            const QSignalBlocker block(r.delay);
            r.delay->setValue(shown);
        }
        m_panel->SetDelayValue(c, shown);
        // This comes after the boxes and buttons are set, because applyEnabling reads their state
        // and not the model.
        applyEnabling(c);
    }
}

void DelayPage::applyEnabling(int channel) {
    Row& r = m_rows[static_cast<size_t>(channel)];
    const bool on = r.onOff->isChecked();
    r.hf->setEnabled(on);
    r.whole->setEnabled(on);
    r.label->setEnabled(on);
    // The crossover matters only for the high-frequency delay, so its slider and label need both
    // the switch on and that mode chosen. The delay field is left as it is here, whatever the
    // switch says.
    const bool crossover = on && r.hf->isChecked();
    r.crossover->setEnabled(crossover);
    r.crossoverLabel->setEnabled(crossover);
}

void DelayPage::applyDelay(int channel, double ms) {
    if (channel < 0 || channel >= 8) {
        return;
    }
    // The value is clamped first and then rounded to tenths of a millisecond, the precision the
    // field shows: a 2.34 within the limits becomes 23.4, then 23, then 2.3.
    ms = std::round(ClampDelayMs(ms) * 10.0) / 10.0;
    bool differs;
    {
        std::lock_guard lock(m_context.device.mirrorMutex);
        // The comparison uses the rounded value, so panel movements smaller than one step cause no
        // write. The lock is released before SetOutputParam is called.
        differs = DelayDiffers(m_context.device.mirrors.model, channel, ms);
    }
    if (differs) {
        SetOutputParam(m_context.device, channel, outparam::kDelayTime, ms);
    }
    // This runs even when nothing was written, so that a field or picture left at an unrounded or
    // out-of-range value goes back to the stored one.
    refresh();
}

}  // namespace dsptuner
