/*
 * Lets the user tune the compressor of one output channel at a time beside its transfer curve. The
 * constructor builds and connects the controls, then relabel fills the channel list and ends in
 * refresh, which reads the stored values. A click on the switch or a slider move goes straight to
 * the device and redraws the curve without a full refresh.
 */
#include "gui/pages/CompressorPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/Device.h"
#include "core/model/ParamWrites.h"
#include "gui/app/Language.h"
#include "gui/controls/AccessibleLabel.h"
#include "gui/controls/CompressorCurve.h"
#include "gui/pages/OutputNavigation.h"
#include "gui/pages/PageContext.h"

namespace dsptuner {
namespace {
constexpr int kChannelListId = 1134;
}  // namespace

CompressorPage::CompressorPage(PageContext& context, QWidget* parent)
    : OutputSidePage(context, kPageCompressor, QStringLiteral("compressorPage"), parent) {
    // The callback may be unset, and then the page starts on channel 0. A remembered value is
    // clamped to 0 to 7 because m_channel is later used unchecked.
    if (context.lastOutputChannel) {
        m_channel = std::clamp(context.lastOutputChannel(), 0, 7);
    }

    QVBoxLayout* layout = pageLayout();
    auto* row = new QHBoxLayout;
    layout->addLayout(row, 1);

    auto* leftHost = new QWidget(this);
    leftHost->setFixedWidth(360);
    auto* left = new QVBoxLayout(leftHost);
    left->setContentsMargins(0, 0, 0, 0);
    auto* choose = new QHBoxLayout;
    m_channelLabel = new QLabel(leftHost);
    m_channelList = new QComboBox(leftHost);
    m_channelList->setObjectName(QStringLiteral("channelList"));
    SetControlId(m_channelList, kChannelListId);
    choose->addWidget(m_channelLabel);
    choose->addWidget(m_channelList, 1);
    left->addLayout(choose);
    m_compressor = new CompressorSection(leftHost);
    left->addWidget(m_compressor);
    left->addStretch();
    row->addWidget(leftHost);
    m_curve = new CompressorCurve(this);
    m_curve->setLowerKnee(-90.0);
    row->addWidget(m_curve, 1);

    // QComboBox::activated fires for user choices but not for setCurrentIndex, so refresh can set
    // the list without coming back here.
    connect(m_channelList, &QComboBox::activated, this, &CompressorPage::selectChannel);
    connect(m_compressor, &CompressorSection::switchClicked, this, [this](bool on) {
        // The stored flag means "off", so the switch state is inverted: on writes 0, off writes 1.
        SetOutputParam(m_context.device, m_channel, outparam::kCompressorOff, on ? 0 : 1);
        m_curve->setEnabledFlag(on);
    });
    connect(m_compressor, &CompressorSection::moved, this,
            [this](CompressorControl control, int position) {
                // The moved control is merged into the settings now in the model, so the other
                // values stay as stored. The same result is written and drawn.
                const CompressorSettings s = CompressorWithMoved(
                    ModelCompressor(m_context.device, m_channel), control, position);
                SetOutputCompressor(m_context.device, m_channel, s);
                showCurve(s, m_compressor->switchBox()->isChecked());
            });
    relabel();
}

void CompressorPage::relabel() {
    const Language& language = m_context.language;
    m_navigation->relabel();
    m_channelLabel->setText(language.pick("通道选择", "Channel"));
    NameForScreenReaders(m_channelList, m_channelLabel->text(), m_channelLabel);
    // Clearing the list loses its selection; the refresh at the end sets it back to m_channel.
    // Items are added in channel order, because selectChannel takes the list index as the channel
    // number.
    m_channelList->clear();
    for (int c = 0; c < 8; ++c) {
        m_channelList->addItem(ChannelName(c, language));
    }
    m_compressor->relabel(language);
    m_curve->setAccessibleName(language.pick("压限曲线", "Compressor curve"));
    refresh();
}

void CompressorPage::selectChannel(int channel) {
    if (channel < 0 || channel >= 8) {
        return;
    }
    m_channel = channel;
    refresh();
    // The channel chosen here is the one the output category opens on next, as on the outputs
    // page: the technician stays on the speaker being tuned.
    emit indexChanged(channel);
}

void CompressorPage::showCurve(const CompressorSettings& values, bool on) {
    const CompressorPositions p = CompressorSliderPositions(values);
    m_curve->setThreshold(p.threshold);
    // The ratio position counts tenths, and the slope is its reciprocal: position 40 is a ratio of
    // 4.0 and gives a slope of 0.25.
    m_curve->setUpperSlope(1.0 / (p.ratio / 10.0));
    m_curve->setEnabledFlag(on);
}

void CompressorPage::refresh() {
    m_navigation->setCurrent(-1);
    m_channelList->setCurrentIndex(m_channel);
    const CompressorSettings stored = ModelCompressor(m_context.device, m_channel);
    const bool on = SaturatingInt(ModelValue(m_context.device, OutputGroup(m_channel),
                                             outparam::kCompressorOff, 1)) == 0;
    m_compressor->setValues(stored, on);
    showCurve(stored, on);
}

}  // namespace dsptuner
