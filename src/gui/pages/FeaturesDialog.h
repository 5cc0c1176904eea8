#pragma once

// The features dialog ("特色功能", dialog 515): five functions without a page of their own, the
// microphone exciter with its three-band equaliser, the microphone bass boost, the music bass
// low-pass branch (band 10 of the music EQ set), the automatic subwoofer ducking and the
// automatic music input level control. Every control writes at once.

#include <QDialog>
#include <map>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace dsptuner {

class PictureSlider;
struct PageContext;

class FeaturesDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 515;

    explicit FeaturesDialog(PageContext& context, QWidget* parent = nullptr);

    void RefreshFeatures();
    void relabel();

    // Controls by their ids (sliders 1043..1063, check boxes 1040..1045, labels by slider id).
    PictureSlider* slider(int id) const;
    QLabel* valueLabel(int sliderId) const;
    QLabel* caption(int sliderId) const;
    QCheckBox* checkBox(int id) const;
    QPushButton* autoSubButton() const { return m_autoSub; }

signals:
    // The ducking group's button: the automatic subwoofer dialog.
    void autoSubRequested();
    // A control wrote its parameter: the automatic subwoofer dialog shows the same ducking values.
    void edited();

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void sliderMoved(int id, int position);
    void boxClicked(int id, bool ticked);

    PageContext& m_context;
    std::map<int, PictureSlider*> m_sliders;
    std::map<int, QLabel*> m_values;
    std::map<int, QLabel*> m_captions;
    std::map<int, QCheckBox*> m_boxes;
    QGroupBox* m_exciterGroup = nullptr;
    QGroupBox* m_musicBassGroup = nullptr;
    QGroupBox* m_duckingGroup = nullptr;
    QGroupBox* m_levelGroup = nullptr;
    QLabel* m_duckingNote = nullptr;
    QPushButton* m_autoSub = nullptr;
};

}  // namespace dsptuner
