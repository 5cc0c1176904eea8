// The microphone and effects page: what it shows (the subject, the rows, the previews, the
// levels) and what it writes.

#include "gui/pages/MicEffectsPage.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/Device.h"
#include "core/model/DeviceImage.h"
#include "core/model/ParamWrites.h"
#include "gui/app/AppSettings.h"
#include "gui/app/Language.h"
#include "gui/controls/EqCurveEditor.h"
#include "gui/controls/EqPreview.h"
#include "gui/controls/LedMeter.h"
#include "gui/controls/PictureButton.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/EqArea.h"
#include "gui/pages/MicEffectsTables.h"
#include "gui/pages/PageContext.h"
#include "gui/pages/PageKit.h"

namespace dsptuner {

using namespace mic_effects;

namespace {

// Turns a raw row value into display text by the row's kind; a kind outside the cases gives an
// empty string.
QString ValueText(RowKind kind, int value, int language) {
    switch (kind) {
        case RowKind::Percent:
            return QString::asprintf("%d%%", value);
        case RowKind::Milliseconds:
            return QString::asprintf("%dms", value);
        case RowKind::ReverbTime:
            // The stored number is a step, not a time: 0 shows as 40ms and 10 as 536ms (10 * 49.6
            // + 40), rounded to whole milliseconds.
            return QString::asprintf("%.0fms", value * 49.6 + 40);
        case RowKind::Shift:
            // Both 0 and 1 read as off, so the first shift shown in hertz is 2. Only the text is
            // affected; the stored value stays as it is.
            if (value <= 1) {
                return language == kEnglish ? QStringLiteral("Off") : QStringLiteral("关闭");
            }
            return QString::asprintf("%dHz", value);
    }
    return {};
}

}  // namespace

// ---- subject and refresh ----

int MicEffectsPage::eqSet() const {
    // The table is indexed without a check, which relies on m_argument staying within 0 to 2;
    // setIndex clamps for that reason.
    return kSubjects[m_argument].eqSet;
}

// Gives the group and number of the subject's EQ bypass flag. Refresh, eqBypassed and
// toggleEqBypass all go through here, so they address the same flag; non-zero means bypassed.
std::pair<int, int> MicEffectsPage::bypassParam() const {
    return {kSubjects[m_argument].bypassGroup, kSubjects[m_argument].bypassParam};
}

// Stores the subject only: an index of 5 becomes 2 and -1 becomes 0. Nothing is redrawn or
// signalled here; a caller that needs both uses SetArgument.
void MicEffectsPage::setIndex(int index) {
    m_argument = std::clamp(index, 0, 2);
    m_context.micPageArgument = m_argument;
}

// Sends out the clamped index, not the one asked for. The signal goes before the refresh, so
// directly connected slots run while the controls still show the former subject.
void MicEffectsPage::SetArgument(int argument) {
    setIndex(argument);
    emit indexChanged(m_argument);
    Refresh();
}

// Reads the row's current value from the model, or 0 for a row out of range. For the music subject
// it would fall through to the second microphone's value, so callers check effectsEnabled first.
int MicEffectsPage::rowValue(int row) const {
    if (row < 0 || row >= kEffectRows) {
        return 0;
    }
    Device& device = m_context.device;
    if (kRows[row].kind == RowKind::Shift) {
        // The shift is read straight from the model instead of through ModelInt, so the lock is
        // taken here; it is held until the return value has been read.
        std::lock_guard lock(device.mirrorMutex);
        return device.mirrors.model.frequencyShiftHz[static_cast<size_t>(microphone())];
    }
    const EffectRow& r = kRows[row];
    return m_argument == kSubjectMic1 ? ModelInt(device, r.groupA, r.paramA)
                                      : ModelInt(device, r.groupB, r.paramB);
}

QString MicEffectsPage::rowValueText(int row) const {
    if (!effectsEnabled() || row < 0 || row >= kEffectRows) {
        return {};
    }
    return ValueText(kRows[row].kind, rowValue(row), m_context.language.index());
}

// Fills every control from the model. While m_refreshing is set, writeRow drops its calls, so
// placing the value slider cannot write back to the device.
void MicEffectsPage::Refresh() {
    m_refreshing = true;
    Device& device = m_context.device;
    // 1. input modes: mode 1 while the channel A share is non-zero.
    for (int i = 0; i < 2; ++i) {
        // Only the A share decides. writeMode sets it to 100 for mode 0 and to 0 for mode 1, so a
        // written mode reads back as the same button.
        const bool modeOne = ModelValue(device, 1, kModeParamA[i]) != 0.0;
        modeButton(i, modeOne ? 0 : 1)->setChecked(true);
    }
    // 2. subject buttons and the effect controls the music subject has no use for.
    for (int s = 0; s < 3; ++s) {
        m_subjectButtons[s]->setChecked(s == m_argument);
    }
    const bool effects = effectsEnabled();
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_list, m_valueSlider, m_valueText, m_paramName, m_reverbPreview, m_echoPreview,
             m_echoType[0], m_echoType[1], m_echoTypeCaption, m_reverbCaption, m_echoCaption}) {
        w->setEnabled(effects);
    }
    // 3. noise gates and volumes.
    for (int i = 0; i < 2; ++i) {
        const int gate = ModelInt(device, 1, kGateParam[i]);
        const int volume = ModelInt(device, 1, kVolumeParam[i]);
        m_gateSliders[i]->setPosition(gate);
        m_gateTexts[i]->setText(QString::number(gate));
        m_volumeSliders[i]->setPosition(volume);
        m_volumeTexts[i]->setText(QString::number(volume));
    }
    // 4. the subject's EQ.
    const Subject& subject = kSubjects[m_argument];
    EqAreaConfig config;
    config.eqSet = subject.eqSet;
    config.rows = m_argument == kSubjectMusic ? 10 : 15;
    config.typeColumnWidth = 55;
    // 5. list colours of the subject.
    config.listText = subject.bandListText;
    config.listBackground = kListBackground;
    const auto [group, param] = bypassParam();
    m_eqArea->setBypass(ModelValue(device, group, param) != 0.0);
    // Rebuilding the band list is the costly part of a refresh: only a new subject needs it.
    const EqAreaConfig& current = m_eqArea->config();
    // Every field set above is compared. With all equal, the band values are reloaded in place; a
    // single difference calls for a full configure.
    if (current.eqSet == config.eqSet && current.rows == config.rows &&
        current.typeColumnWidth == config.typeColumnWidth && current.listText == config.listText &&
        current.listBackground == config.listBackground) {
        m_eqArea->ReloadEqArea();
    } else {
        m_eqArea->configure(config);
    }
    // Setting a style sheet makes Qt restyle the widget, so it is done only when the text colour
    // differs from the one last used.
    if (m_listColour != subject.paramListText) {
        m_listColour = subject.paramListText;
        m_list->setStyleSheet(
            QStringLiteral("QTableWidget { background: %1; color: %2; gridline-color: #33383e; }"
                           "QTableWidget::item:selected { background: #2d4b6e; color: %2; }"
                           "QTableWidget:disabled { color: #5a6068; }"
                           "QHeaderView::section { background: #2a2f35; color: #c8d0d8; border: 0;"
                           " border-right: 1px solid #3a4048; padding: 2px; }")
                .arg(kListBackground.name(), subject.paramListText.name()));
    }
    // 6. the parameter list, the echo type and the value controls.
    refreshRowTexts();
    // An exclusive button group refuses to uncheck its checked button. Exclusivity is lifted so
    // that the music subject, with echoType at -1, can show neither type checked.
    m_echoTypeGroup->setExclusive(false);
    const int echoType =
        effects ? (ModelValue(device, 2, m_argument == kSubjectMic1 ? 8 : 22) != 0.0 ? 1 : 0) : -1;
    m_echoType[0]->setChecked(echoType == 0);
    m_echoType[1]->setChecked(echoType == 1);
    m_echoTypeGroup->setExclusive(true);
    refreshValueControls();
    // 7. previews.
    refreshPreviews();
    m_refreshing = false;
}

// Rewrites the name and value columns. It needs an item in columns 1 and 2 of every row, because
// item() returns null for an empty cell.
void MicEffectsPage::refreshRowTexts() {
    const int language = m_context.language.index();
    for (int r = 0; r < kEffectRows; ++r) {
        m_list->item(r, 1)->setText(RowName(r, language));
        m_list->item(r, 2)->setText(rowValueText(r));
    }
    if (effectsEnabled()) {
        m_list->selectRow(m_row);
    } else {
        m_list->clearSelection();
    }
}

// Points the name, slider and text box at the selected row. For the music subject the name is
// still set and the text is blanked, while the slider keeps its former range and position.
void MicEffectsPage::refreshValueControls() {
    const int language = m_context.language.index();
    const EffectRow& r = kRows[m_row];
    m_paramName->setText(RowName(m_row, language));
    SetAccessibleCaption(m_valueSlider, RowName(m_row, language));
    SetAccessibleCaption(m_valueText, RowName(m_row, language));
    if (!effectsEnabled()) {
        m_valueText->clear();
        return;
    }
    // The range goes in before the position, so that the value is placed within this row's limits
    // and not those of the row shown before.
    m_valueSlider->setRange(r.minimum, r.maximum);
    m_valueSlider->setPosition(rowValue(m_row));
    m_valueText->setText(rowValueText(m_row));
}

// Copies one effect EQ from the model into a preview. The set and bypass arguments are used only
// for a microphone subject.
void MicEffectsPage::loadPreview(EqPreview* preview, int set, int bypassGroup, int bypassParam) {
    preview->setCurveColor(QColor::fromRgba(kSubjects[m_argument].previewColour));
    if (!effectsEnabled()) {
        // The music subject has no effect EQs: the previews stay empty.
        preview->setBypass(false);
        for (int b = 0; b < EqPreview::kBands; ++b) {
            preview->setBand(b, 0, 1000, 0, 1.0);
        }
        return;
    }
    preview->setBypass(ModelValue(m_context.device, bypassGroup, bypassParam) != 0.0);
    for (int b = 0; b < EqPreview::kBands; ++b) {
        std::optional<EqBand> band;
        {
            // The lock covers just the read of one band, so the preview is never updated with the
            // mutex held.
            std::lock_guard lock(m_context.device.mirrorMutex);
            band = ReadEqBand(m_context.device.mirrors.model, set, b);
        }
        if (!band) {
            continue;
        }
        // Default Q by filter type, used when the band stores none: type 2 with a Q of 0 is drawn
        // with 0.7, but with a stored 2.5 it is drawn with 2.5.
        double q = band->type == 1 ? 1.41 : (band->type == 2 || band->type == 3 ? 0.7 : 1.0);
        if (band->q != 0.0) {
            q = band->q;
        }
        // Types above 5 are drawn as type 0.
        const int type = band->type <= 5 ? band->type : 0;
        preview->setBand(b, type, band->frequencyHz, band->gainDb, q);
    }
}

// Microphone 1 uses set 4 for reverb and set 2 for echo, microphone 2 sets 5 and 3. The music
// subject also arrives here as microphone 2, which does no harm because loadPreview then ignores
// the set.
void MicEffectsPage::refreshPreviews() {
    const int mic = microphone();
    loadPreview(m_reverbPreview, 4 + mic, 3, mic == 0 ? 7 : 19);
    loadPreview(m_echoPreview, 2 + mic, 2, mic == 0 ? 7 : 21);
}

// ---- writes ----

void MicEffectsPage::writeMode(int input, int mode) {
    if (input < 0 || input > 1) {
        return;
    }
    // Both shares of the pair, always: one alone would feed the input to both channels or none.
    SetParam(m_context.device, 1, kModeParamA[input], mode == 0 ? 100 : 0);
    SetParam(m_context.device, 1, kModeParamB[input], mode == 0 ? 0 : 100);
}

// The row is remembered even under the music subject, where nothing is highlighted;
// refreshRowTexts selects it again once a microphone is chosen.
void MicEffectsPage::selectRow(int row) {
    if (row < 0 || row >= kEffectRows) {
        return;
    }
    m_row = row;
    if (effectsEnabled()) {
        m_list->selectRow(row);
    }
    refreshValueControls();
}

// The path by which a parameter row reaches the device. It ignores the music subject, rows out of
// range and calls made during a refresh, and clamps the value to the row's limits.
void MicEffectsPage::writeRow(int row, int value) {
    if (!effectsEnabled() || row < 0 || row >= kEffectRows || m_refreshing) {
        return;
    }
    const EffectRow& r = kRows[row];
    value = std::clamp(value, r.minimum, r.maximum);
    Device& device = m_context.device;
    // The music subject has already been turned away, so false here means microphone 2.
    const bool a = m_argument == kSubjectMic1;
    switch (r.kind) {
        case RowKind::Shift:
            SetFrequencyShift(device, microphone(), value);
            break;
        case RowKind::ReverbTime:
            SetParam(device, a ? r.groupA : r.groupB, a ? r.paramA : r.paramB, value);
            // The reverb time occupies two neighbouring parameters and both get the same value.
            // rowValue reads only the first, so writing one alone would let them drift apart
            // unnoticed.
            SetParam(device, a ? r.groupA : r.groupB, (a ? r.paramA : r.paramB) + 1, value);
            break;
        default:
            SetParam(device, a ? r.groupA : r.groupB, a ? r.paramA : r.paramB, value);
            break;
    }
    // The text is read back from the model, so the list shows what is stored there and not merely
    // what was requested.
    const QString text = rowValueText(row);
    m_list->item(row, 2)->setText(text);
    if (row == m_row) {
        m_valueText->setText(text);
    }
}

void MicEffectsPage::stepValue(int delta) {
    if (!effectsEnabled() || m_row < 0) {
        return;
    }
    const int before = m_valueSlider->position();
    // The slider moves first and its position is then read back, so the value written is the one
    // the slider ended up with.
    m_valueSlider->setPosition(before + delta);
    writeRow(m_row, m_valueSlider->position());
}

bool MicEffectsPage::listHasStepFocus() const {
    // The window's focus widget, so a wheel step works whether or not the window is active.
    const QWidget* focus = window()->focusWidget();
    return effectsEnabled() && m_row >= 0 && (focus == m_list || focus == m_list->viewport());
}

// Takes over arrow keys and wheel turns meant for the list. Returning true stops the event there;
// otherwise the table would also move its selection or scroll.
bool MicEffectsPage::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == m_list || watched == m_list->viewport()) && effectsEnabled()) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // The arrows change the selected row's value; the selection itself stays put.
            switch (key->key()) {
                case Qt::Key_Left:
                case Qt::Key_Down:
                    stepValue(-1);
                    return true;
                case Qt::Key_Up:
                case Qt::Key_Right:
                    stepValue(+1);
                    return true;
                default:
                    break;
            }
        } else if (event->type() == QEvent::Wheel && listHasStepFocus()) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            const int dy = wheel->angleDelta().y();
            // One event is one step, whatever its size: an angle of 120 or 240 both step by 1. A
            // purely horizontal turn is swallowed without a step.
            if (dy != 0) {
                stepValue(dy > 0 ? 1 : -1);
            }
            return true;
        }
    }
    return HostedPage::eventFilter(watched, event);
}

// Handles wheel turns that reach the page itself, so the selected value can be stepped with the
// pointer away from the list as long as the list has focus.
void MicEffectsPage::wheelEvent(QWheelEvent* event) {
    if (listHasStepFocus()) {
        const int dy = event->angleDelta().y();
        if (dy != 0) {
            stepValue(dy > 0 ? 1 : -1);
        }
        event->accept();
        return;
    }
    HostedPage::wheelEvent(event);
}

// ---- EQ commands of the status bar ----

bool MicEffectsPage::eqBypassed() const {
    const auto [group, param] = bypassParam();
    return ModelValue(m_context.device, group, param) != 0.0;
}

void MicEffectsPage::toggleEqBypass() {
    const auto [group, param] = bypassParam();
    // The new state is worked out once, before the write, so the device and the EQ area receive
    // the same value.
    const bool bypass = !eqBypassed();
    SetParam(m_context.device, group, param, bypass ? 1 : 0);
    m_eqArea->setBypass(bypass);
}

void MicEffectsPage::resetEq() {
    // The guard has to be a named local: an unnamed temporary would be destroyed before the reset
    // ran.
    const ScopedEditGesture step(m_context.device.history);
    ResetEqSet(m_context.device, eqSet());
    m_eqArea->ReloadEqArea();
}

// ---- levels ----

void MicEffectsPage::pollLevels() {
    // The block is copied under the lock and used afterwards without it, so all meters and the
    // format come from one snapshot and no widget call holds the mutex.
    std::array<uint8_t, kStatusBlockSize> status{};
    {
        std::lock_guard lock(m_context.device.mirrorMutex);
        status = m_context.device.mirrors.statusBlock;
    }
    for (int m = 0; m < kMeterCount; ++m) {
        const int value = std::min<int>(status[static_cast<size_t>(m)], kMeterMaximum);
        m_meterValues[static_cast<size_t>(m)] = value;
        // Rounds up, so any level above 0 lights at least one segment, while 60 gives exactly
        // kSegments and 0 gives none.
        m_meters[static_cast<size_t>(m)]->setLevel(
            (value * LedMeter::kSegments + kMeterMaximum - 1) / kMeterMaximum);
    }
    // The callback may be unset, which counts as not connected. The meters have been updated by
    // then either way.
    const bool connected = m_context.isConnected && m_context.isConnected();
    if (!connected) {
        m_format->clear();  // no device, no format
        return;
    }
    // The low four bits of byte 7 are the format index: 0x23 gives 3. An index past the end of the
    // table leaves the previous text standing.
    const int format = status[7] & 0x0F;
    if (format < static_cast<int>(std::size(kFormats))) {
        m_format->setText(QString::fromLatin1(kFormats[format]));
    }
}

void MicEffectsPage::showEvent(QShowEvent* event) {
    HostedPage::showEvent(event);
    // A spontaneous event comes from the window system, such as a restored window, and not from a
    // page change. The timer check keeps a second show from starting the feed again.
    if (event->spontaneous() || m_levelTimer.isActive()) {
        return;
    }
    for (LedMeter* meter : m_meters) {
        meter->setPeakDecayInterval(kPeakDecayMs);
    }
    // Polls once straight away, so the meters do not wait for the first timer turn.
    pollLevels();
    m_levelTimer.start();
}

void MicEffectsPage::hideEvent(QHideEvent* event) {
    HostedPage::hideEvent(event);
    if (event->spontaneous()) {
        return;  // the window was minimised: the page is still the one shown
    }
    m_levelTimer.stop();
    // Stops the peak decay and empties the meters, so no old level is on display when the page
    // returns. m_meterValues keeps the last polled numbers.
    for (LedMeter* meter : m_meters) {
        meter->setPeakDecayInterval(0);
        meter->clear();
    }
}

}  // namespace dsptuner
