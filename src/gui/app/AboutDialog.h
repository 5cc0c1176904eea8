#pragma once

// The About box (dialog 100): the application's identity and, with a device connected, the
// device's identity and its converters. Ctrl+Shift+F11 reveals the module line and the hidden
// "Peak" option that allows the level polling.

#include <QDialog>
#include <array>

class QCheckBox;
class QLabel;
class QPushButton;

namespace dsptuner {

class DeviceController;

// The text of control 1283 for the six hardware codes.
QString HardwareCodesText(const std::array<int, 6>& codes);

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // `english`: the button's text follows the current language.
    AboutDialog(DeviceController& controller, bool levelPolling, QWidget* parent = nullptr,
                bool english = false);
    bool levelPolling() const;
    QLabel* moduleLine() const { return m_module; }
    QCheckBox* peakBox() const { return m_peak; }
    QPushButton* okButton() const { return m_ok; }

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QLabel* m_module;
    QCheckBox* m_peak;
    QPushButton* m_ok;
};

}  // namespace dsptuner
