#pragma once

// The remote-learning dialog (dialog 373): one button per key function of the processor's
// remote, beside a picture of the remote; clicking a key learns it (KeyLearningDialog). Load and
// Save move the remote key table to and from ".remo" files, Apply writes it to the processor.
// Each key button carries a mark and a tooltip with its code once the table holds one, so what is
// left to learn shows at a glance.
//
// Modeless and single: the main frame creates it on the first opening and it destroys itself
// when closed. Level polling (command 14) is switched off from its creation to its destruction,
// so no status request interleaves with learning; the option as it was at creation is put back
// once, at destruction, however often the dialog was reopened in between.
//
// No handler runs a nested event loop over an object that might be gone afterwards: the key
// dialog is opened with open(), and after every file dialog or message box the dialog checks
// that it still exists before going on.

#include <QDialog>
#include <QPointer>
#include <array>
#include <functional>

#include "core/remote/RemoteKeys.h"
#include "gui/controls/PictureButton.h"
#include "gui/remote/KeyLearningDialog.h"

class QAbstractButton;
class QLabel;
class QPushButton;

namespace dsptuner {

struct PageContext;

inline constexpr int kRemoteLearningDialogId = 373;
inline constexpr int kFirstKeyButtonId = 1599;  // key k has control id 1598 + k
inline constexpr int kRemotePictureId = 1216;

// The open and save dialogs for ".remo" files, replaceable by tests. Each returns the chosen path
// or an empty text when cancelled; the save dialog has already asked before overwriting the name
// it returns.
struct RemoteFileDialogs {
    std::function<QString(QWidget* parent)> open;
    std::function<QString(QWidget* parent)> save;
    static RemoteFileDialogs standard();
};

// Whether a table byte holds a learned code: a key never learned reads 00 (or FF where the
// processor's memory was never written).
inline bool HoldsLearnedCode(uint8_t code) {
    return code != 0x00 && code != 0xFF;
}

// A key button: the picture button with a mark in its corner while its key holds a code.
class RemoteKeyButton : public PictureButton {
    Q_OBJECT
public:
    RemoteKeyButton(int key, QWidget* parent = nullptr);
    int key() const { return m_key; }
    void setLearned(bool learned);
    bool learned() const { return m_learned; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const int m_key;
    bool m_learned = false;
};

class RemoteLearningDialog : public QDialog {
    Q_OBJECT
public:
    explicit RemoteLearningDialog(PageContext& context, QWidget* parent = nullptr);
    ~RemoteLearningDialog() override;

    void setFileDialogs(RemoteFileDialogs dialogs) { m_fileDialogs = std::move(dialogs); }

    // Every opening: texts and picture of the current language, marks from the table, centred
    // on `centre`, shown and raised.
    void reopen(const QPoint& centre);
    void relabel();
    // Marks and tooltips from the mirrored table.
    void refreshMarks();

    // A key button was clicked: command 96 and the key-learning dialog.
    void learnKey(int key);
    // Message 1001 from the main view: the learned code for the open key-learning dialog.
    void keyLearned(int code);
    void applyTable();
    void loadFile();
    void saveFile();

    RemoteKeyButton* keyButton(int key) const;
    QAbstractButton* applyButton() const;
    QAbstractButton* loadButton() const;
    QAbstractButton* saveButton() const;
    QLabel* picture() const { return m_picture; }
    KeyLearningDialog* keyDialog() const { return m_keyDialog; }
    bool pollingWasOn() const { return m_pollingWasOn; }

signals:
    // A key-learning dialog has closed (learned, given up or torn down).
    void keyLearningFinished(int key, bool learned);

private:
    void keyDialogFinished(int key, bool learned);
    bool requireConnection();
    void showConnectNotice();
    QString learnedTip(uint8_t code) const;

    PageContext& m_context;
    RemoteFileDialogs m_fileDialogs;
    std::array<RemoteKeyButton*, kRemoteKeyCount> m_keys{};
    PictureButton* m_load;
    PictureButton* m_save;
    PictureButton* m_apply;
    QPushButton* m_closeHidden;
    QPushButton* m_helpHidden;
    QLabel* m_picture;
    QPointer<KeyLearningDialog> m_keyDialog;
    bool m_pollingWasOn;
};

}  // namespace dsptuner
