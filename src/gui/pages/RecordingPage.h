#pragma once

// The recording output page (522): the ninth output that feeds a recorder, with its four send
// levels, the recording level, a compressor and a five-band equaliser. No position, mute, phase,
// delay or linking: every write goes to the recording output (group 13, EQ set 15) only.

#include <array>

#include "gui/pages/OutputSections.h"
#include "gui/pages/OutputSidePage.h"

class QGroupBox;
class QLabel;

namespace dsptuner {

class EqArea;
class OutputNavigation;
struct PageContext;

inline constexpr int kRecordGroup = 13;
inline constexpr int kRecordEqSet = 15;

class RecordingPage : public OutputSidePage {
    Q_OBJECT
public:
    explicit RecordingPage(PageContext& context, QWidget* parent = nullptr);

    void reload() override { RefreshRecordPage(); }
    QLabel* title() const { return m_title; }
    void relabel() override;
    bool eqBypassed() const override;
    void toggleEqBypass() override;
    void resetEq() override;

    void RefreshRecordPage();

    const SliderRow& sendRow(int i) const { return m_sends[static_cast<size_t>(i)]; }
    const SliderRow& levelRow() const { return m_level; }
    CompressorSection* compressor() const { return m_compressor; }
    EqArea* eqArea() const { return m_eqArea; }

private:
    QGroupBox* m_sendGroup = nullptr;
    QLabel* m_title = nullptr;
    std::array<SliderRow, 4> m_sends;
    SliderRow m_level;
    CompressorSection* m_compressor = nullptr;
    EqArea* m_eqArea = nullptr;
};

}  // namespace dsptuner
