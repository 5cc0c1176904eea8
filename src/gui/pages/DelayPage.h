#pragma once

// The delay page (333): one row per output channel (delay on/off, high-frequency or whole-channel
// delay, the high-frequency crossover, the delay time as field and spin) beside the delay panel
// whose speaker pictures are dragged along a common axis. Every row loads from the model and
// writes as the speaker outputs page does, to the channel's link set; field, spin and panel always
// show the same value.

#include <array>

#include "gui/pages/OutputSections.h"
#include "gui/pages/OutputSidePage.h"

class QCheckBox;
class QLabel;
class QRadioButton;

namespace dsptuner {

class DelayPanel;
class OutputNavigation;
class PictureSlider;
struct PageContext;

class DelayPage : public OutputSidePage {
    Q_OBJECT
public:
    explicit DelayPage(PageContext& context, QWidget* parent = nullptr);

    void reload() override { refresh(); }
    void relabel() override;

    struct Row {
        QLabel* label = nullptr;
        QCheckBox* onOff = nullptr;
        QRadioButton* hf = nullptr;
        QRadioButton* whole = nullptr;
        PictureSlider* crossover = nullptr;
        QLabel* crossoverLabel = nullptr;
        NumberSpin* delay = nullptr;
    };
    const Row& row(int channel) const { return m_rows[static_cast<size_t>(channel)]; }
    DelayPanel* panel() const { return m_panel; }

protected:
    // A focused delay field takes the page's wheel too, like the sliders.
    bool takesPageWheel(const QWidget* focus) const override;

    // The delay of channel c from a field, spin or panel: clamped, written when it changes what
    // the processor holds, and shown in all three.
    void applyDelay(int channel, double ms);

private:
    void refresh();
    void applyEnabling(int channel);

    std::array<Row, 8> m_rows;
    std::array<QLabel*, 4> m_headers{};
    DelayPanel* m_panel = nullptr;
};

}  // namespace dsptuner
