#pragma once

// The key-learning dialog (dialog 372): shown while the processor waits for one key of the
// remote. It names the key, shows the code once the processor reports it ("%02X"), and closes
// itself a second later; giving up cancels the learning on the processor (command 97). Its texts
// follow a language switch.
//
// It is window-modal and opened with open(), never exec(): no nested event loop runs, so the
// remote-learning dialog that owns it may be destroyed (a USB arrival closes it) without any
// code returning into a destroyed object.

#include <QDialog>
#include <QTimer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace dsptuner {

class Device;
class Language;

inline constexpr int kKeyLearningDialogId = 372;
inline constexpr int kAutoCloseMs = 1000;

class KeyLearningDialog : public QDialog {
    Q_OBJECT
public:
    KeyLearningDialog(Device& device, Language& language, int key, QWidget* parent = nullptr);
    ~KeyLearningDialog() override;

    int key() const { return m_key; }
    bool learned() const { return m_learned; }

    // The processor reported the learned code: show it, swap give-up for close, and close after
    // a second.
    void showLearnedCode(int code);
    // Cancels the learning on the processor unless a code arrived, then closes. Also what Esc,
    // the window's close box and the give-up button do.
    void giveUp();
    void reject() override;
    void relabel();

    QLabel* promptLabel() const { return m_prompt; }
    QLineEdit* codeEdit() const { return m_code; }
    QLabel* closingLabel() const { return m_closing; }
    QPushButton* giveUpButton() const { return m_giveUp; }
    QPushButton* closeButton() const { return m_close; }
    bool autoCloseRunning() const { return m_autoClose.isActive(); }

private:
    Device& m_device;
    Language& m_language;
    const int m_key;
    bool m_learned = false;
    bool m_cancelled = false;
    QLabel* m_prompt;
    QLabel* m_instruction;
    QLineEdit* m_code;
    QLabel* m_closing;
    QPushButton* m_giveUp;
    QPushButton* m_close;
    QTimer m_autoClose;
};

}  // namespace dsptuner
