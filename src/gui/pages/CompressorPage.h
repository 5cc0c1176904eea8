#pragma once

// The speaker compressor page (346): one output channel's compressor with its transfer curve.
// It opens on the last output channel, loads the channel's stored values whenever it shows a
// channel or after a synchronisation, and writes every change to the channel's link set, as the
// speaker outputs page does.

#include <vector>

#include "gui/pages/OutputSections.h"
#include "gui/pages/OutputSidePage.h"

class QComboBox;
class QLabel;

namespace dsptuner {

class CompressorCurve;
class OutputNavigation;
struct PageContext;

class CompressorPage : public OutputSidePage {
    Q_OBJECT
public:
    explicit CompressorPage(PageContext& context, QWidget* parent = nullptr);

    void reload() override { refresh(); }
    // Shown again: on the last output channel, as when it is opened.
    int index() const override { return m_channel; }
    void revisit(int channel) override { selectChannel(channel); }
    void relabel() override;

    void selectChannel(int channel);
    int channel() const { return m_channel; }

    QComboBox* channelList() const { return m_channelList; }
    CompressorSection* compressor() const { return m_compressor; }
    CompressorCurve* curve() const { return m_curve; }

private:
    void refresh();
    void showCurve(const CompressorSettings& values, bool on);

    int m_channel = 0;
    QLabel* m_channelLabel = nullptr;
    QComboBox* m_channelList = nullptr;
    CompressorSection* m_compressor = nullptr;
    CompressorCurve* m_curve = nullptr;
};

}  // namespace dsptuner
