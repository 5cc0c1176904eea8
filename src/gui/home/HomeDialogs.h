#pragma once

// The small dialogs of the home-automation window: the wait dialog of long Z-Wave operations
// (486), the device edit dialog (480), the switch dialog (485) and the dimmer dialog (484).
//
// They are thin: each reports what the user asked for through a callback or a signal and the
// home-automation window acts on it. All are opened with open() (window-modal, no nested event
// loop), so the window can close them at any moment, for example when a USB device arrives.

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

#include "core/home/ZwaveImage.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;

namespace dsptuner {

class Language;

inline constexpr int kHomeWindowId = 479;
inline constexpr int kDeviceEditDialogId = 480;
inline constexpr int kDevicesTabId = 481;
inline constexpr int kSceneTabId = 482;
inline constexpr int kDimmerDialogId = 484;
inline constexpr int kSwitchDialogId = 485;
inline constexpr int kWaitDialogId = 486;
inline constexpr int kKeyListTabId = 516;

// "关" at 0, "最大" at 99, else "50%" (a level of a dimming socket, 0..99).
QString LevelText(int level, const Language& language);
// Gives every button its caption as accessible name, for the controls that show their text.
void NameButtonsForScreenReaders(QWidget* root);

// "请稍等……": a progress bar that runs round, the operation's text and "强行中止". It gives up
// by itself after its limit (30 s; 20 s once a second operation took it over).
class WaitDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kLimitMs = 30000;
    static constexpr int kRestartLimitMs = 20000;

    WaitDialog(Language& language, QWidget* parent);

    void relabel();
    void setText(const QString& text, bool error = false);
    QString text() const;
    bool showsError() const { return m_error; }
    // Restarts the limit (a new operation took the dialog over).
    void restartLimit(int milliseconds);
    int limitRemainingMs() const { return m_limit.remainingTime(); }
    // Closes the dialog after `milliseconds` (a failure stays readable for a moment).
    void closeAfter(int milliseconds);
    // The operation ended: closes at once, without a force stop.
    void finish();
    QPushButton* stopButton() const { return m_stop; }
    QProgressBar* progressBar() const { return m_progress; }

signals:
    void forceStopped();
    void timedOut();

private:
    Language& m_language;
    QProgressBar* m_progress;
    QLabel* m_text;
    QPushButton* m_stop;
    QTimer m_step;
    QTimer m_limit;
    QTimer m_close;
    bool m_error = false;
};

// "设备编辑": the kind and the name of a socket, for adding one or changing one.
class DeviceEditDialog : public QDialog {
    Q_OBJECT
public:
    // `accept` gets the record when OK is pressed and says whether the dialog may close.
    DeviceEditDialog(Language& language, bool adding, const NodeRecord& record,
                     std::function<bool(const NodeRecord&)> accept, QWidget* parent);

    void relabel();
    bool adding() const { return m_adding; }
    QComboBox* kindBox() const { return m_kind; }
    QLineEdit* nameEdit() const { return m_name; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void confirm();

    Language& m_language;
    const bool m_adding;
    std::function<bool(const NodeRecord&)> m_accept;
    QLabel* m_kindLabel;
    QComboBox* m_kind;
    QLabel* m_nameLabel;
    QLineEdit* m_name;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

// "开关控制": on and off for a switching socket.
class SwitchDialog : public QDialog {
    Q_OBJECT
public:
    SwitchDialog(Language& language, int node, const QString& name, QWidget* parent);
    void relabel();
    int node() const { return m_node; }
    QPushButton* onButton() const { return m_on; }
    QPushButton* offButton() const { return m_off; }

signals:
    void levelRequested(int node, int level);

private:
    Language& m_language;
    const int m_node;
    const QString m_name;
    QLabel* m_caption;
    QPushButton* m_on;
    QPushButton* m_off;
};

// "电压调节": the level of a dimming socket, set when the slider is released (or moved by the
// keyboard, a screen reader or the two buttons), with the warning about appliances that cannot
// run on a reduced voltage.
class DimmerDialog : public QDialog {
    Q_OBJECT
public:
    DimmerDialog(Language& language, int node, const QString& name, int level, QWidget* parent);
    void relabel();
    int node() const { return m_node; }
    QSlider* slider() const { return m_slider; }
    QLabel* levelLabel() const { return m_level; }
    QPushButton* offButton() const { return m_offButton; }
    QPushButton* maxButton() const { return m_maxButton; }

signals:
    void levelRequested(int node, int level);

private:
    void showLevel();
    void moveTo(int level);

    Language& m_language;
    const int m_node;
    const QString m_name;
    QLabel* m_warningTitle;
    QLabel* m_warning;
    QLabel* m_hint;
    QLabel* m_voltage;
    QLabel* m_level;
    QSlider* m_slider;
    QPushButton* m_offButton;
    QPushButton* m_maxButton;
    bool m_moving = false;  // a button moves the slider: one level request, not two
};

}  // namespace dsptuner
