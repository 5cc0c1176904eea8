#pragma once

// The scene tab of the home-automation window (dialog 482): the commands of one of the six
// scenes, edited in a list (socket levels, infrared keys, waits), saved to the processor and
// tried out.
//
// Commands the list cannot show (a socket missing from the node table, an HDMI step, a key past
// slot 31) are kept where they stand: they are saved back with the scene and count toward its
// 28 commands. Moving, deleting and replacing act on the listed commands only.

#include <QWidget>
#include <vector>

#include "core/home/ZwaveImage.h"
#include "core/remote/KeyList.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTreeWidget;

namespace dsptuner {

class HomeWindow;

class SceneEditor : public QWidget {
    Q_OBJECT
public:
    explicit SceneEditor(HomeWindow& window);

    void relabel();
    // Refills the socket list and reloads the shown scene from the mirror (edits are dropped:
    // call after confirmLeave, or after a synchronisation).
    void reload();
    void loadScene(int scene);
    int scene() const { return m_scene; }
    bool changed() const { return m_changed; }
    const std::vector<SceneCommand>& commands() const { return m_commands; }
    // With unsaved edits asks whether to save them: true when the user may go on.
    bool confirmLeave();

    void addValue();
    void modifyValue();
    void addRemote();
    void modifyRemote();
    void addDelay();
    void modifyDelay();
    void deleteSelected();
    void moveSelected(int step);
    void clearList();
    bool saveList();
    void testScene();

    QComboBox* sceneBox() const { return m_sceneBox; }
    QTreeWidget* list() const { return m_list; }
    QComboBox* socketBox() const { return m_sockets; }
    QCheckBox* onBox() const { return m_on; }
    QSlider* levelSlider() const { return m_level; }
    QComboBox* remoteBox() const { return m_remote; }
    QCheckBox* learnedOnlyBox() const { return m_learnedOnly; }
    QSlider* delaySlider() const { return m_delay; }
    QPushButton* button(int controlId) const;

private:
    bool listable(const SceneCommand& command) const;
    QString targetText(const SceneCommand& command) const;
    QString valueText(const SceneCommand& command) const;
    void rebuild(int selectCommand = -1);
    int selectedCommand() const;  // index into m_commands, -1 without a selection
    bool socketCommand(SceneCommand& command);
    bool remoteCommand(SceneCommand& command);
    void append(const SceneCommand& command);
    void replaceSelected(const SceneCommand& command);
    void socketChosen();
    void refillRemoteKeys();
    std::optional<KeyList> keyList(int node) const;
    void showLevels();
    void sceneChosen(int index);

    HomeWindow& m_window;
    int m_scene = 0;
    std::vector<SceneCommand> m_commands;
    std::vector<int> m_rows;  // the command index of each listed row
    bool m_changed = false;

    QLabel* m_sceneLabel;
    QComboBox* m_sceneBox;
    QTreeWidget* m_list;
    QLabel* m_socketLabel;
    QComboBox* m_sockets;
    QCheckBox* m_on;
    QSlider* m_level;
    QLabel* m_levelText;
    QLabel* m_remoteLabel;
    QComboBox* m_remote;
    QCheckBox* m_learnedOnly;
    QLabel* m_delayLabel;
    QSlider* m_delay;
    QLabel* m_delayText;
    std::vector<QPushButton*> m_buttons;
};

}  // namespace dsptuner
