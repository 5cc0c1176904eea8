#pragma once

// The infrared key tab of the home-automation window (dialog 516): the 32 key slots of the chosen
// socket with their names and whether they are learned; learn, transmit, rename and clear the
// selected slot. The slots live in the socket's key file (KeyListStore); learning and
// transmitting go to the node through the window's wait-dialog operations.

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace dsptuner {

class HomeWindow;

class KeyListTab : public QWidget {
    Q_OBJECT
public:
    explicit KeyListTab(HomeWindow& window);

    void relabel();
    // Fills the socket list with every included node, keeping the choice when it is still there.
    void refillSockets();
    // Refills the list from the chosen socket's file when a reload is due.
    void ReloadKeyList();
    void setReloadNeeded() { m_reloadNeeded = true; }
    int chosenNode() const;
    int selectedSlot() const;

    void learn();
    void transmit();
    void rename();
    void clearKey();

    QComboBox* socketBox() const { return m_sockets; }
    QTreeWidget* list() const { return m_list; }
    QLineEdit* nameEdit() const { return m_name; }
    QPushButton* learnButton() const { return m_learn; }
    QPushButton* transmitButton() const { return m_transmit; }
    QPushButton* renameButton() const { return m_rename; }
    QPushButton* clearButton() const { return m_clear; }

private:
    // The checks every action makes: a link (when `needsLink`), a socket, a row. The socket and
    // slot, or false after telling the user what is missing.
    bool choose(bool needsLink, const char* noRowZh, const char* noRowEn, int& node, int& slot);
    void showStatusProblem(const QString& action, int status);

    HomeWindow& m_window;
    QLabel* m_socketLabel;
    QComboBox* m_sockets;
    QTreeWidget* m_list;
    QLabel* m_nameLabel;
    QLineEdit* m_name;
    QPushButton* m_learn;
    QPushButton* m_transmit;
    QPushButton* m_rename;
    QPushButton* m_clear;
    bool m_reloadNeeded = true;
};

}  // namespace dsptuner
