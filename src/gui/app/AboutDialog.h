#pragma once

// The About box (dialog 100): the application's identity and, with a device connected, the
// device's identity and its converters. Ctrl+Shift+F11 reveals the module line and the hidden
// "Peak" option that allows the level polling.

#include <QDialog>
#include <array>

class QCheckBox;
class QLabel;

namespace dsptuner {

class DeviceController;

// The text of control 1283 for the six hardware codes.
QString HardwareCodesText(const std::array<int, 6>& codes);

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(DeviceController& controller, bool levelPolling, QWidget* parent = nullptr);
    bool levelPolling() const;
    QLabel* moduleLine() const { return m_module; }
    QCheckBox* peakBox() const { return m_peak; }

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QLabel* m_module;
    QCheckBox* m_peak;
};

}  // namespace dsptuner
