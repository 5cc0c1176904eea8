#pragma once

// The music source dialog ("音源设置", dialog 512): picks the processor's music input (4, 23)
// and sets a level for each of the fourteen inputs, (4, 24)..(4, 37). The full layout 512 shows
// all fourteen; a model's own layout shows only the inputs it has, some under another name. The
// input index, its parameters and control ids are the same in every layout.

#include <QDialog>
#include <array>
#include <vector>

class QButtonGroup;
class QGridLayout;
class QLabel;
class QRadioButton;

namespace dsptuner {

class PictureSlider;
struct PageContext;

class MusicSourceDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 512;
    static constexpr int kInputCount = 14;
    static constexpr int kFullLayout = 512;

    struct ShownInput {
        int index;
        const char* name;
    };
    // The inputs a layout shows, in order; the full list for 512 and any unknown layout.
    static std::vector<ShownInput> LayoutInputs(int layoutId);
    static bool IsKnownLayout(int layoutId);

    explicit MusicSourceDialog(PageContext& context, QWidget* parent = nullptr);

    // Shows the inputs of `layoutId` (a model's layout or 512) and hides the others.
    void setLayoutId(int layoutId);
    int layoutId() const { return m_layout; }
    void Refresh();
    void relabel();

    QRadioButton* inputRadio(int index) const { return m_radios.at(static_cast<size_t>(index)); }
    PictureSlider* levelSlider(int index) const { return m_sliders.at(static_cast<size_t>(index)); }
    QLabel* levelText(int index) const { return m_texts.at(static_cast<size_t>(index)); }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    PageContext& m_context;
    int m_layout = kFullLayout;
    QButtonGroup* m_group = nullptr;
    std::array<QRadioButton*, kInputCount> m_radios{};
    std::array<PictureSlider*, kInputCount> m_sliders{};
    std::array<QLabel*, kInputCount> m_texts{};
};

}  // namespace dsptuner
