#pragma once

// The navigation row every output-side page shows: CH 1..CH 8 (the speaker outputs page on that
// channel), the location page, the recording page, the delay page and the compressor page. One
// consistent set of buttons on every page, so every page can reach every other one.

#include <QWidget>
#include <array>

namespace dsptuner {

class PictureButton;
struct PageContext;

class OutputNavigation : public QWidget {
    Q_OBJECT
public:
    enum Target { Location = 8, Recording, Delay, Compressor, TargetCount };

    // `pageId` is the page that shows the row; `channel` the outputs page's channel (else -1).
    OutputNavigation(PageContext& context, int pageId, QWidget* parent = nullptr);

    void relabel();
    // Marks the button of the page shown (and of the channel on the outputs page).
    void setCurrent(int channel);

    // Button i: channels 0..7, then the Target values.
    PictureButton* button(int i) const { return m_buttons[static_cast<size_t>(i)]; }
    // "System response": all outputs together, in their own window.
    PictureButton* systemButton() const { return m_system; }

    // The control id of button i (CH 1..8: 1069, 1072, 1070, 1071, 1076..1079; Location 1073,
    // Record 1074, Comp 1075, Delay 1080).
    static int ButtonId(int i);

private:
    void activate(int i);

    PageContext& m_context;
    int m_pageId;
    std::array<PictureButton*, TargetCount> m_buttons{};
    PictureButton* m_system = nullptr;
};

}  // namespace dsptuner
