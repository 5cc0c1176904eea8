#pragma once

// The automatic subwoofer ducking dialog (dialog 410): when a microphone signal is detected the
// subwoofer volume drops to a set ratio and recovers a second later. It edits the same two
// parameters as the "自动超低" group of the features dialog, (1, 12) on/off and (1, 13) the ratio,
// and is opened from a button in that group.

#include <QDialog>

class QCheckBox;
class QLabel;

namespace dsptuner {

class PictureSlider;
struct PageContext;

class AutoSubDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 410;

    explicit AutoSubDialog(PageContext& context, QWidget* parent = nullptr);

    void RefreshAutoSub();
    void relabel();

    QCheckBox* enableBox() const { return m_enable; }
    PictureSlider* ratioSlider() const { return m_ratio; }
    QLabel* ratioLabel() const { return m_value; }
    QLabel* caption() const { return m_caption; }

signals:
    // The dialog wrote a ducking parameter: the features dialog shows the same values.
    void edited();

private:
    void showEnabled(bool on);

    PageContext& m_context;
    QLabel* m_description = nullptr;
    QCheckBox* m_enable = nullptr;
    QLabel* m_caption = nullptr;
    PictureSlider* m_ratio = nullptr;
    QLabel* m_value = nullptr;
};

}  // namespace dsptuner
