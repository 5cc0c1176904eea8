#pragma once

// The network connection dialog (dialog 521): address and port of the processor's network
// module, "connect" and "cancel". The attempt runs through DeviceController::connectTcp, which
// never blocks the window; the result comes back as 1 or the socket layer's error code.

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace dsptuner {

class AppSettings;
class DeviceController;
class Language;

inline constexpr int kConnectDialogId = 521;
inline constexpr int kConnectPortLabelId = 1007;

// A dotted IPv4 address typed by a person: four decimal numbers 0..255 separated by dots, spaces
// around the whole allowed. Leading zeros stay decimal ("010" is 10, never octal 8). Anything
// else (an octet over 255, a missing or extra part, trailing text) is refused rather than
// turned into some other address. Returns the address in its plain form ("10.0.0.7").
std::optional<QString> ParseIpv4Address(const QString& text);

// "host:port" as people paste it: the address part and the port 1..65535. Empty when the text
// is not of that form.
struct HostAndPort {
    QString address;
    int port = 0;
};
std::optional<HostAndPort> SplitHostPort(const QString& text);

class ConnectDialog : public QDialog {
    Q_OBJECT
public:
    ConnectDialog(DeviceController& controller, AppSettings& settings, Language& language,
                  QWidget* parent = nullptr);
    ~ConnectDialog() override;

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
    // A pasted "host:port" fills both fields at once; a typed one when the field is left.
    void addressEdited(const QString& text);
    void splitHostPort();

    DeviceController& m_controller;
    AppSettings& m_settings;
    Language& m_language;
    QLineEdit* m_address;
    QSpinBox* m_port;
    QLabel* m_addressLabel;
    QLabel* m_portLabel;
    QLabel* m_error;
    QPushButton* m_connect;
    QPushButton* m_cancel;
    QPushButton* m_scan;
    QString m_lastAddressText;
    bool m_running = false;
};

}  // namespace dsptuner
