#pragma once

// The network connection dialog (dialog 521): address and port of the processor's network
// module, "connect" and "cancel". The attempt runs through DeviceController::connectTcp, which
// never blocks the window; the result comes back as 1 or the socket layer's error code.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace dsptuner {

class AppSettings;
class DeviceController;
class Language;

inline constexpr int kConnectDialogId = 521;

class ConnectDialog : public QDialog {
    Q_OBJECT
public:
    ConnectDialog(DeviceController& controller, AppSettings& settings, Language& language,
                  QWidget* parent = nullptr);

    // Fills the fields from the settings (at every opening) and takes the current language.
    void reload();
    void relabel();
    // "尝试连接": starts an attempt with the fields' values.
    void tryConnect();

    QLineEdit* addressEdit() const { return m_address; }
    QSpinBox* portSpin() const { return m_port; }
    QLabel* errorLine() const { return m_error; }
    QPushButton* connectButton() const { return m_connect; }
    bool attemptRunning() const { return m_running; }

signals:
    // The link is up; the main view runs its post-connect step.
    void connected();

private:
    void finished(int result, const QString& address, int port);

    DeviceController& m_controller;
    AppSettings& m_settings;
    Language& m_language;
    QLineEdit* m_address;
    QSpinBox* m_port;
    QLabel* m_addressLabel;
    QLabel* m_error;
    QPushButton* m_connect;
    QPushButton* m_cancel;
    QPushButton* m_scan;
    bool m_running = false;
};

}  // namespace dsptuner
