/*
 * Builds the page of the recording output and ties its sends, level, compressor and equaliser to
 * one fixed parameter group and one fixed EQ set. The constructor creates the widgets, connects
 * them and calls relabel(), which ends in RefreshRecordPage() to load the model's values. User
 * edits go straight from the widget handlers to the core's write functions. There is no channel to
 * choose here, so the writes name the recording group, set or output directly.
 */
#include "gui/pages/RecordingPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "core/Device.h"
#include "core/model/ParamWrites.h"
#include "gui/app/Language.h"
#include "gui/controls/EqCurveEditor.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/EqArea.h"
#include "gui/pages/OutputNavigation.h"
#include "gui/pages/PageContext.h"

namespace dsptuner {

namespace {
constexpr int kBypassParam = 5;
// First of four consecutive send parameters: rows 0 to 3 use numbers 6 to 9.
constexpr int kFirstSendParam = 6;
constexpr int kCompressorOffParam = 11;
constexpr int kLevelParam = 12;
constexpr int kLevelSliderId = 1045;
}  // namespace

RecordingPage::RecordingPage(PageContext& context, QWidget* parent)
    : OutputSidePage(context, kPageRecording, QStringLiteral("recordingPage"), parent) {
    QVBoxLayout* layout = pageLayout();

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* leftHost = new QWidget(this);
    leftHost->setFixedWidth(340);
    auto* left = new QVBoxLayout(leftHost);
    left->setContentsMargins(0, 0, 0, 0);
    // The page's header, as the outputs page heads its channel.
    m_title = new QLabel(leftHost);
    m_title->setObjectName(QStringLiteral("recordingTitle"));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    m_title->setFont(titleFont);
    left->addWidget(m_title);
    m_sendGroup = new QGroupBox(leftHost);
    auto* grid = new QGridLayout(m_sendGroup);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setVerticalSpacing(1);
    for (int i = 0; i < 4; ++i) {
        m_sends[static_cast<size_t>(i)] = AddSliderRow(grid, i, 0, 100, m_sendGroup);
        m_sends[static_cast<size_t>(i)].slider->setControlId(kSendSliderFirstId + i);
        // Updates the text and writes the same position, since no refresh follows a slider move.
        connect(
            m_sends[static_cast<size_t>(i)].slider, &PictureSlider::SliderMoved, this,
            [this, i](int, int position) {
                m_sends[static_cast<size_t>(i)].setValueText(QString::asprintf("%d%%", position));
                SetParam(m_context.device, kRecordGroup, kFirstSendParam + i, position);
            });
    }
    m_level = AddSliderRow(grid, 4, 0, 100, m_sendGroup);
    m_level.slider->setControlId(kLevelSliderId);
    connect(m_level.slider, &PictureSlider::SliderMoved, this, [this](int, int position) {
        m_level.setValueText(QString::asprintf("%d%%", position));
        SetParam(m_context.device, kRecordGroup, kLevelParam, position);
    });
    grid->setColumnStretch(1, 1);
    left->addWidget(m_sendGroup);

    m_compressor = new CompressorSection(leftHost);
    left->addWidget(m_compressor);
    left->addStretch();
    // The parameter is an "off" flag, so switching on writes 0.
    connect(m_compressor, &CompressorSection::switchClicked, this, [this](bool on) {
        SetParam(m_context.device, kRecordGroup, kCompressorOffParam, on ? 0 : 1);
    });
    connect(m_compressor, &CompressorSection::moved, this,
            [this](CompressorControl control, int position) {
                // The settings are based on the model's current ones, and all four values are
                // written together even though one control moved.
                const CompressorSettings s = CompressorWithMoved(
                    ModelCompressor(m_context.device, kRecordingOutput), control, position);
                SetCompressor(m_context.device, kRecordingOutput, s.threshold, s.ratio, s.attackMs,
                              s.releaseMs);
            });
    row->addWidget(leftHost);

    m_eqArea = new EqArea(this);
    // The callbacks are in place before configure(), which loads the area and so needs to read
    // bands.
    m_eqArea->setCopiedEqSet(&m_context.copiedEqSet);
    m_eqArea->setReadBand(
        [this](int set, int band) { return ReadBandFromModel(m_context.device, set, band); });
    m_eqArea->setEditGroup(HistoryEditGroup(m_context.device));
    // Takes the bands from the editor that reports the edit and writes each of them. The frequency
    // is cut to whole hertz, so 99.9 is written as 99, while gain and Q stay as they are.
    m_eqArea->setWriteBand([this](const EqCurveEditor& panel, int band) {
        for (const auto& [index, v] : EqArea::BandWithLinks(panel, band)) {
            SetEqBand(m_context.device, kRecordEqSet, index, v.type, std::trunc(v.frequencyHz),
                      v.gainDb, v.q);
        }
    });
    EqAreaConfig config;
    config.eqSet = kRecordEqSet;
    config.rows = 5;
    config.typeColumnWidth = 60;
    m_eqArea->configure(config);
    row->addWidget(m_eqArea, 1);
    layout->addLayout(row, 1);

    // Needs every widget above to exist, as it sets their texts and then their values.
    relabel();
}

// Also reloads all values through the refresh at its end, so a language change needs no separate
// refresh call.
void RecordingPage::relabel() {
    const Language& language = m_context.language;
    m_navigation->relabel();
    m_sendGroup->setTitle(language.pick("录音输出", "Record"));
    m_title->setText(language.pick("录音输出", "Recording output"));
    const char* zh[4] = {"直达声音量", "混响音量", "回声音量", "音乐音量"};
    const char* en[4] = {"Direct", "Reverb", "Echo", "Music"};
    for (size_t i = 0; i < 4; ++i) {
        m_sends[i].setCaption(language.pick(zh[i], en[i]));
    }
    m_level.setCaption(language.pick("录音电平", "Rec Level"));
    m_compressor->relabel(language);
    m_eqArea->setLanguage(language.index());
    RefreshRecordPage();
}

// Sends and level are clamped to the slider range for display only; a stored 120 shows as 100% and
// is not rewritten.
void RecordingPage::RefreshRecordPage() {
    Device& device = m_context.device;
    for (int i = 0; i < 4; ++i) {
        const int v = std::clamp(
            SaturatingInt(ModelValue(device, kRecordGroup, kFirstSendParam + i)), 0, 100);
        m_sends[static_cast<size_t>(i)].slider->setPosition(v);
        m_sends[static_cast<size_t>(i)].setValueText(QString::asprintf("%d%%", v));
    }
    const int level =
        std::clamp(SaturatingInt(ModelValue(device, kRecordGroup, kLevelParam)), 0, 100);
    m_level.slider->setPosition(level);
    m_level.setValueText(QString::asprintf("%d%%", level));
    m_eqArea->setBypass(eqBypassed());
    m_eqArea->ReloadEqArea();
    // A missing "off" flag falls back to 1, so the compressor shows as switched off.
    m_compressor->setValues(
        ModelCompressor(device, kRecordingOutput),
        SaturatingInt(ModelValue(device, kRecordGroup, kCompressorOffParam, 1)) == 0);
    // -1 matches no output channel, as this page belongs to none of the eight.
    m_navigation->setCurrent(-1);
}

bool RecordingPage::eqBypassed() const {
    return ModelValue(m_context.device, kRecordGroup, kBypassParam) != 0;
}

void RecordingPage::toggleEqBypass() {
    // Derived from the model, so a non-zero value toggles to 0 and 0 to 1. The EQ area is updated
    // directly because the page is not refreshed here.
    const int value = eqBypassed() ? 0 : 1;
    SetParam(m_context.device, kRecordGroup, kBypassParam, value);
    m_eqArea->setBypass(value != 0);
}

void RecordingPage::resetEq() {
    // Stays alive until the method returns, so the reset happens within one edit gesture. The area
    // is then reloaded to show the reset bands.
    const ScopedEditGesture step(m_context.device.history);
    ResetEqSet(m_context.device, kRecordEqSet);
    m_eqArea->ReloadEqArea();
}

}  // namespace dsptuner
