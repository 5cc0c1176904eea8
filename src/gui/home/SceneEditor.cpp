/*
 * Edits one scene at a time as a working copy: loadScene() takes the commands from the link's
 * mirror into m_commands, the buttons change that copy, and saveList() stores it through the link.
 * The tree shows just the commands that listable() accepts, and m_rows maps its rows to indexes in
 * m_commands, so hidden commands are still counted and saved. An edit changes m_commands, sets
 * m_changed and then calls rebuild(), which renews the rows and the map together. While m_changed
 * is set, choosing another scene or testing this one asks the user first.
 */
#include "gui/home/SceneEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "core/home/ZwaveLink.h"
#include "core/remote/KeyList.h"
#include "gui/app/Language.h"
#include "gui/app/Notices.h"
#include "gui/app/Prompts.h"
#include "gui/controls/AccessibleLabel.h"
#include "gui/home/HomeDialogs.h"
#include "gui/home/HomeWindow.h"
#include "gui/pages/PageContext.h"

namespace dsptuner {
namespace {

// Upper end of the delay slider. The seconds are stored in a uint8_t, so the limit must not go
// above 255.
constexpr int kMaxDelaySeconds = 100;

// The buttons of the tab: control id, Chinese and English caption.
struct ButtonSpec {
    int id;
    const char* zh;
    const char* en;
};
// The order matters: m_buttons is filled from this table, and button() and relabel() use the same
// index for both. The ids must be unique, since button() returns the first match.
constexpr ButtonSpec kButtons[] = {
    {1068, "添加值", "Add value"},    {1240, "修改值", "Modify value"},
    {1236, "添加遥控", "Add remote"}, {1241, "修改遥控", "Modify remote"},
    {1235, "添加延时", "Add delay"},  {1242, "修改延时", "Modify delay"},
    {1069, "删除选中项", "Delete"},   {1075, "上移选项", "Move up"},
    {1076, "下移选项", "Move down"},  {1077, "清空列表", "Clear list"},
    {1074, "保存列表", "Save list"},  {1081, "测试当前情景", "Test scene"},
};

}  // namespace

SceneEditor::SceneEditor(HomeWindow& window) : QWidget(&window), m_window(window) {
    SetDialogId(this, kSceneTabId);
    setObjectName(QStringLiteral("SceneEditor"));
    m_sceneLabel = new QLabel(this);
    m_sceneBox = new QComboBox(this);
    SetControlId(m_sceneBox, 1217);
    m_list = new QTreeWidget(this);
    SetControlId(m_list, 1223);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setColumnCount(3);
    m_socketLabel = new QLabel(this);
    SetControlId(m_socketLabel, 1228);
    m_sockets = new QComboBox(this);
    SetControlId(m_sockets, 1134);
    m_on = new QCheckBox(this);
    SetControlId(m_on, 1045);
    m_level = new QSlider(Qt::Horizontal, this);
    SetControlId(m_level, 1014);
    // The same upper limit that listable() applies to a level, so a value set here is not hidden
    // from the list for being too high.
    m_level->setRange(0, kMaxDimLevel);
    m_level->setValue(kMaxDimLevel);
    m_levelText = new QLabel(this);
    m_remoteLabel = new QLabel(this);
    SetControlId(m_remoteLabel, 1229);
    m_remote = new QComboBox(this);
    SetControlId(m_remote, 1135);
    m_learnedOnly = new QCheckBox(this);
    SetControlId(m_learnedOnly, 1238);
    m_delayLabel = new QLabel(this);
    SetControlId(m_delayLabel, 1226);
    m_delay = new QSlider(Qt::Horizontal, this);
    SetControlId(m_delay, 1237);
    // Starts at 1, so a delay added from here is at least one second.
    m_delay->setRange(1, kMaxDelaySeconds);
    m_delay->setValue(1);
    m_delayText = new QLabel(this);
    m_sceneLabel->setBuddy(m_sceneBox);
    m_socketLabel->setBuddy(m_sockets);
    m_remoteLabel->setBuddy(m_remote);
    m_delayLabel->setBuddy(m_delay);
    // Must come before the layout and the connections, which fetch the buttons through button().
    for (const ButtonSpec& spec : kButtons) {
        auto* button = new QPushButton(this);
        SetControlId(button, spec.id);
        m_buttons.push_back(button);
    }

    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* sceneRow = new QHBoxLayout;
    sceneRow->addWidget(m_sceneLabel);
    sceneRow->addWidget(m_sceneBox, 1);
    left->addLayout(sceneRow);
    left->addWidget(m_list, 1);
    auto* listButtons = new QGridLayout;
    listButtons->addWidget(button(1069), 0, 0);
    listButtons->addWidget(button(1075), 0, 1);
    listButtons->addWidget(button(1076), 0, 2);
    listButtons->addWidget(button(1077), 1, 0);
    listButtons->addWidget(button(1074), 1, 1);
    listButtons->addWidget(button(1081), 1, 2);
    left->addLayout(listButtons);
    layout->addLayout(left, 3);

    auto* right = new QVBoxLayout;
    auto* socketGrid = new QGridLayout;
    socketGrid->addWidget(m_socketLabel, 0, 0);
    socketGrid->addWidget(m_sockets, 0, 1, 1, 2);
    socketGrid->addWidget(m_on, 1, 0);
    socketGrid->addWidget(m_level, 1, 1);
    socketGrid->addWidget(m_levelText, 1, 2);
    socketGrid->addWidget(button(1068), 2, 1);
    socketGrid->addWidget(button(1240), 2, 2);
    socketGrid->addWidget(m_remoteLabel, 3, 0);
    socketGrid->addWidget(m_remote, 3, 1, 1, 2);
    socketGrid->addWidget(m_learnedOnly, 4, 0, 1, 3);
    socketGrid->addWidget(button(1236), 5, 1);
    socketGrid->addWidget(button(1241), 5, 2);
    socketGrid->addWidget(m_delayLabel, 6, 0);
    socketGrid->addWidget(m_delay, 6, 1);
    socketGrid->addWidget(m_delayText, 6, 2);
    socketGrid->addWidget(button(1235), 7, 1);
    socketGrid->addWidget(button(1242), 7, 2);
    socketGrid->setColumnStretch(1, 1);
    right->addLayout(socketGrid);
    right->addStretch();
    layout->addLayout(right, 2);

    connect(m_sceneBox, &QComboBox::currentIndexChanged, this, &SceneEditor::sceneChosen);
    connect(m_sockets, &QComboBox::currentIndexChanged, this, &SceneEditor::socketChosen);
    connect(m_learnedOnly, &QCheckBox::toggled, this, &SceneEditor::refillRemoteKeys);
    connect(m_level, &QSlider::valueChanged, this, &SceneEditor::showLevels);
    connect(m_delay, &QSlider::valueChanged, this, &SceneEditor::showLevels);
    connect(button(1068), &QPushButton::clicked, this, &SceneEditor::addValue);
    connect(button(1240), &QPushButton::clicked, this, &SceneEditor::modifyValue);
    connect(button(1236), &QPushButton::clicked, this, &SceneEditor::addRemote);
    connect(button(1241), &QPushButton::clicked, this, &SceneEditor::modifyRemote);
    connect(button(1235), &QPushButton::clicked, this, &SceneEditor::addDelay);
    connect(button(1242), &QPushButton::clicked, this, &SceneEditor::modifyDelay);
    connect(button(1069), &QPushButton::clicked, this, &SceneEditor::deleteSelected);
    connect(button(1075), &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(button(1076), &QPushButton::clicked, this, [this] { moveSelected(1); });
    connect(button(1077), &QPushButton::clicked, this, &SceneEditor::clearList);
    connect(button(1074), &QPushButton::clicked, this, &SceneEditor::saveList);
    connect(button(1081), &QPushButton::clicked, this, &SceneEditor::testScene);
    // Both the socket box and m_commands are empty here, so this sets the texts and leaves the
    // list without rows until reload() or loadScene() runs.
    relabel();
}

// An id that is not in kButtons gives nullptr, so an id used in the constructor needs an entry in
// the table.
QPushButton* SceneEditor::button(int controlId) const {
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        if (kButtons[i].id == controlId) {
            return m_buttons[i];
        }
    }
    return nullptr;
}

void SceneEditor::relabel() {
    const Language& language = m_window.language();
    m_sceneLabel->setText(language.pick("情景", "Scene"));
    {
        // Without the blocker, clearing and refilling the box would call sceneChosen(), which
        // could ask about unsaved edits or load another scene during a mere change of language.
        const QSignalBlocker block(m_sceneBox);
        m_sceneBox->clear();
        for (int s = 0; s < kSceneCount; ++s) {
            m_sceneBox->addItem(QString::fromUtf8(SceneName(s, language.index())));
        }
        m_sceneBox->setCurrentIndex(m_scene);
    }
    m_list->setHeaderLabels({language.pick("序号", "Index"), language.pick("设备名称", "Name"),
                             language.pick("参数", "Parameter")});
    m_list->setColumnWidth(0, 60);
    m_list->setColumnWidth(1, 150);
    m_socketLabel->setText(language.pick("插座", "Plug"));
    m_on->setText(language.pick("开", "On"));
    m_remoteLabel->setText(language.pick("遥控键", "Remote key"));
    m_learnedOnly->setText(language.pick("只显示学习过的键", "Learned keys only"));
    m_delayLabel->setText(language.pick("延时", "Delay"));
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        m_buttons[i]->setText(language.pick(kButtons[i].zh, kButtons[i].en));
    }
    NameForScreenReaders(m_sceneBox, language.pick("情景", "Scene"));
    m_list->setAccessibleName(language.pick("情景指令", "Scene commands"));
    NameForScreenReaders(m_sockets, language.pick("插座", "Plug"));
    m_level->setAccessibleName(language.pick("电压", "Level"));
    NameForScreenReaders(m_remote, language.pick("遥控键", "Remote key"));
    m_delay->setAccessibleName(language.pick("延时", "Delay"));
    ApplyLanguageTable(this, kSceneTabId, language.table());
    NameButtonsForScreenReaders(this);
    showLevels();
    socketChosen();
    // The rows hold translated texts and are built again from m_commands, so unsaved edits
    // survive. The selected command is looked up before rebuild() clears the list.
    rebuild(selectedCommand());
}

// Refreshes the sockets and then loads the current scene again from the mirror. That replaces
// m_commands and clears m_changed, so unsaved edits are dropped without a question; confirmLeave()
// is the place that asks.
void SceneEditor::reload() {
    const int chosen = m_sockets->currentData().toInt();
    {
        const QSignalBlocker block(m_sockets);
        m_sockets->clear();
        for (int node : m_window.link().sockets()) {
            m_sockets->addItem(m_window.socketName(node), node);
        }
        const int index = m_sockets->findData(chosen);
        // If the socket chosen before is gone, the first one takes its place; -1 is left for an
        // empty box.
        m_sockets->setCurrentIndex(index >= 0 ? index : (m_sockets->count() > 0 ? 0 : -1));
    }
    socketChosen();
    loadScene(m_scene);
}

// Replaces the working copy without asking. An index out of range is clamped, so -3 loads scene 0.
// The box is set with its signals blocked, or it would call sceneChosen() again.
void SceneEditor::loadScene(int scene) {
    m_scene = std::clamp(scene, 0, kSceneCount - 1);
    {
        const QSignalBlocker block(m_sceneBox);
        m_sceneBox->setCurrentIndex(m_scene);
    }
    m_commands = m_window.link().scene(m_scene);
    m_changed = false;
    rebuild();
}

// The box already shows the new choice when this runs, while m_scene still names the old scene.
// That lets confirmLeave() save or reload the old one first. With m_scene 2 and a pick of 5, Yes
// stores scene 2 and loadScene(5) follows; Cancel or a failed save puts the box back to 2.
void SceneEditor::sceneChosen(int index) {
    if (index < 0 || index == m_scene) {
        return;
    }
    if (!confirmLeave()) {
        const QSignalBlocker block(m_sceneBox);
        m_sceneBox->setCurrentIndex(m_scene);
        return;
    }
    loadScene(index);
}

// True means the caller may go on: nothing was changed, the save worked, or the user gave the
// edits up. For No the scene is loaded again, so the list does not keep edits the user has dropped
// when the caller stays on this scene.
bool SceneEditor::confirmLeave() {
    if (!m_changed) {
        return true;
    }
    const Language& language = m_window.language();
    QPointer<SceneEditor> self(this);
    const auto answer = m_window.context().prompts.question(
        this, language.pick("提示", "Information"),
        language.pick("情景已更改，是否保存？", "Scene changed! Do you want to save it?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (self == nullptr) {
        return false;
    }
    if (answer == QMessageBox::Yes) {
        return saveList();
    }
    if (answer == QMessageBox::No) {
        loadScene(m_scene);
        return true;
    }
    return false;
}

// Decides which commands get a row. Those refused, such as a command for a node that no longer
// exists, stay in m_commands and are written back by saveList(), so hiding one does not delete it.
bool SceneEditor::listable(const SceneCommand& command) const {
    switch (ClassifySceneCommand(command)) {
        case SceneStepKind::Wait:
            return true;
        case SceneStepKind::Level:
            return command.value <= kMaxDimLevel && m_window.link().nodeExists(command.target);
        case SceneStepKind::On:
            return m_window.link().nodeExists(command.target);
        case SceneStepKind::RemoteKey:
            // The last slot that passes is kKeySlotCount - 1: a value of kRemoteKeyBase +
            // kKeySlotCount is already refused.
            return command.value - kRemoteKeyBase < kKeySlotCount &&
                   m_window.link().nodeExists(command.target);
        default:
            return false;
    }
}

// The wait target is a marker and not a node, so it is handled before a socket name is looked up.
QString SceneEditor::targetText(const SceneCommand& command) const {
    if (command.target == kSceneWaitTarget) {
        return m_window.language().pick("延时", "Delay");
    }
    return m_window.socketName(command.target);
}

QString SceneEditor::valueText(const SceneCommand& command) const {
    const Language& language = m_window.language();
    switch (ClassifySceneCommand(command)) {
        case SceneStepKind::Wait:
            return QStringLiteral("%1s").arg(command.value);
        case SceneStepKind::On:
            return language.pick("开", "On");
        case SceneStepKind::RemoteKey: {
            const int slot = command.value - kRemoteKeyBase;
            // The key list is fetched anew for each remote row, so a renamed key shows its new
            // name at the next rebuild. If the list cannot be had, the row stays with an empty
            // name.
            const std::optional<KeyList> keys = keyList(command.target);
            const QString name =
                keys && slot < kKeySlotCount
                    ? QString::fromStdString((*keys)[static_cast<size_t>(slot)].name)
                    : QString();
            return language.pick("遥控键:", "Remote key:") + name;
        }
        default:
            return LevelText(command.value, language);
    }
}

// selectCommand is an index into m_commands, not a row. With four commands of which number 1 is
// hidden, m_rows becomes 0, 2, 3 and rebuild(2) selects the second row. An index that belongs to
// no listed command leaves nothing selected. Call this after any change to m_commands, as m_rows
// is otherwise out of step.
void SceneEditor::rebuild(int selectCommand) {
    m_list->clear();
    m_rows.clear();
    for (size_t i = 0; i < m_commands.size(); ++i) {
        const SceneCommand& command = m_commands[i];
        if (!listable(command)) {
            continue;
        }
        m_rows.push_back(static_cast<int>(i));
        auto* item = new QTreeWidgetItem(
            m_list, {QString::number(m_rows.size()), targetText(command), valueText(command)});
        if (static_cast<int>(i) == selectCommand) {
            m_list->setCurrentItem(item);
        }
    }
}

// Gives the index in m_commands behind the selected row, or -1 when no row is selected. A current
// item alone is not enough, because it can be unselected.
int SceneEditor::selectedCommand() const {
    QTreeWidgetItem* item = m_list->currentItem();
    if (item == nullptr || !item->isSelected()) {
        return -1;
    }
    const int row = m_list->indexOfTopLevelItem(item);
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<size_t>(row)]
                                                             : -1;
}

// A dimmer enables the slider and other sockets the check box, the same split socketCommand() uses
// to read the value. With no socket both are disabled, and the test for node 0 comes first so that
// no record is asked for.
void SceneEditor::socketChosen() {
    const int node = m_sockets->currentData().toInt();
    const bool dimmer = node != 0 && m_window.link().nodeRecord(node).kind ==
                                         static_cast<uint8_t>(NodeKind::Dimmer);
    m_on->setEnabled(node != 0 && !dimmer);
    m_level->setEnabled(dimmer);
    refillRemoteKeys();
}

void SceneEditor::refillRemoteKeys() {
    const int node = m_sockets->currentData().toInt();
    const int chosen = m_remote->currentData().toInt();
    m_remote->clear();
    if (node == 0) {
        return;
    }
    const std::optional<KeyList> keys = keyList(node);
    if (!keys) {
        return;
    }
    for (int slot = 0; slot < kKeySlotCount; ++slot) {
        const KeySlot& key = (*keys)[static_cast<size_t>(slot)];
        if (m_learnedOnly->isChecked() && !key.learned) {
            continue;
        }
        // The slot is stored as item data because rows and slots differ once unlearned keys are
        // left out. If just slots 0 and 5 are learned, row 1 carries 5, and remoteCommand() uses
        // that 5.
        m_remote->addItem(QString::fromStdString(key.name), slot);
    }
    const int index = m_remote->findData(chosen);
    // If the previous key is no longer listed, the box stays on the first entry, which Qt selected
    // when it was added.
    if (index >= 0) {
        m_remote->setCurrentIndex(index);
    }
}

// An empty result is left to the callers: valueText() shows no key name and refillRemoteKeys()
// leaves its box empty.
std::optional<KeyList> SceneEditor::keyList(int node) const {
    // Read only: listing a socket's keys here never creates its file. A socket without one has
    // the keys a new file would get.
    if (!std::filesystem::exists(m_window.keys().filePath(node))) {
        return DefaultKeyList();
    }
    return m_window.keys().read(node);
}

// The texts also become accessible descriptions, so a screen reader can give "5s" and not just the
// slider position.
void SceneEditor::showLevels() {
    m_levelText->setText(LevelText(m_level->value(), m_window.language()));
    m_level->setAccessibleDescription(m_levelText->text());
    m_delayText->setText(QStringLiteral("%1s").arg(m_delay->value()));
    m_delay->setAccessibleDescription(m_delayText->text());
}

// Fills the command from the socket controls, or shows a notice and returns false with the command
// untouched. A dimmer takes the slider value; another socket gets kMaxDimLevel when the box is
// checked and 0 when it is not.
bool SceneEditor::socketCommand(SceneCommand& command) {
    const int node = m_sockets->currentData().toInt();
    if (m_sockets->currentIndex() < 0 || node == 0) {
        m_window.notice(m_window.language().pick("请选择一个插座", "Please select a plug"));
        return false;
    }
    const bool dimmer =
        m_window.link().nodeRecord(node).kind == static_cast<uint8_t>(NodeKind::Dimmer);
    command.target = static_cast<uint8_t>(node);
    command.value =
        dimmer ? static_cast<uint8_t>(m_level->value()) : (m_on->isChecked() ? kMaxDimLevel : 0);
    return true;
}

bool SceneEditor::remoteCommand(SceneCommand& command) {
    const int node = m_sockets->currentData().toInt();
    if (m_sockets->currentIndex() < 0 || node == 0) {
        m_window.notice(m_window.language().pick("请选择一个插座", "Please select a plug"));
        return false;
    }
    // The box can be empty although a socket is chosen, for example when the learned-only filter
    // leaves no key.
    if (m_remote->currentIndex() < 0) {
        m_window.notice(
            m_window.language().pick("请选择一个遥控键名", "Please select a remote key"));
        return false;
    }
    command.target = static_cast<uint8_t>(node);
    command.value = static_cast<uint8_t>(kRemoteKeyBase + m_remote->currentData().toInt());
    return true;
}

void SceneEditor::append(const SceneCommand& command) {
    // Commands the list does not show count too: the record holds 28 in all.
    if (m_commands.size() >= static_cast<size_t>(kSceneCommandCount)) {
        m_window.notice(m_window.language().pick("情景指令已达最大数量", "command over range"));
        return;
    }
    m_commands.push_back(command);
    m_changed = true;
    // Selects the new row, so a following modify, move or delete acts on it.
    rebuild(static_cast<int>(m_commands.size()) - 1);
}

// Replaces in place, so the number of commands stays the same and the limit in append() need not
// be checked. The kind may change: modifyDelay() can turn a socket row into a wait.
void SceneEditor::replaceSelected(const SceneCommand& command) {
    const int index = selectedCommand();
    if (index < 0) {
        m_window.notice(m_window.language().pick("请先选择列表项", "Please select a item"));
        return;
    }
    m_commands[static_cast<size_t>(index)] = command;
    m_changed = true;
    rebuild(index);
}

void SceneEditor::addValue() {
    SceneCommand command;
    if (socketCommand(command)) {
        append(command);
    }
}

void SceneEditor::modifyValue() {
    SceneCommand command;
    // Checked here as well as in replaceSelected(), so that a missing row is reported before a
    // missing socket. modifyRemote() does the same.
    if (selectedCommand() < 0) {
        m_window.notice(m_window.language().pick("请先选择列表项", "Please select a item"));
        return;
    }
    if (socketCommand(command)) {
        replaceSelected(command);
    }
}

void SceneEditor::addRemote() {
    SceneCommand command;
    if (remoteCommand(command)) {
        append(command);
    }
}

void SceneEditor::modifyRemote() {
    SceneCommand command;
    if (selectedCommand() < 0) {
        m_window.notice(m_window.language().pick("请先选择列表项", "Please select a item"));
        return;
    }
    if (remoteCommand(command)) {
        replaceSelected(command);
    }
}

void SceneEditor::addDelay() {
    append({kSceneWaitTarget, static_cast<uint8_t>(m_delay->value())});
}

void SceneEditor::modifyDelay() {
    replaceSelected({kSceneWaitTarget, static_cast<uint8_t>(m_delay->value())});
}

void SceneEditor::deleteSelected() {
    const int index = selectedCommand();
    if (index < 0) {
        m_window.notice(m_window.language().pick("请选择列表项", "Please select a item"));
        return;
    }
    m_commands.erase(m_commands.begin() + index);
    m_changed = true;
    // The row that moved up into its place stays selected, so deleting can go on.
    int next = -1;
    // The search starts at the deleted index, where the following command now stands, and skips
    // hidden ones. If command 0 goes and the next is hidden, index 1 is selected. After the last
    // listed row is deleted, next stays -1 and nothing is selected.
    for (size_t i = static_cast<size_t>(index); i < m_commands.size(); ++i) {
        if (listable(m_commands[i])) {
            next = static_cast<int>(i);
            break;
        }
    }
    rebuild(next);
}

// Moves by rows, not by command indexes. With m_rows 0, 2, 3 and command 2 selected, a step of -1
// goes from row 1 to row 0 and swaps commands 2 and 0, while hidden command 1 stays put. The find
// succeeds because selectedCommand() returned a value taken from m_rows.
void SceneEditor::moveSelected(int step) {
    const int index = selectedCommand();
    if (index < 0) {
        m_window.notice(m_window.language().pick("请选择列表项", "Please select a item"));
        return;
    }
    const auto at = std::find(m_rows.begin(), m_rows.end(), index);
    const int row = static_cast<int>(at - m_rows.begin());
    const int target = row + step;
    if (target < 0) {
        m_window.notice(m_window.language().pick("已移至首项", "Already be first"));
        return;
    }
    if (target >= static_cast<int>(m_rows.size())) {
        m_window.notice(m_window.language().pick("已移至尾项", "Already be last"));
        return;
    }
    // Swapped with its listed neighbour; unlisted commands in between keep their places.
    const int other = m_rows[static_cast<size_t>(target)];
    std::swap(m_commands[static_cast<size_t>(index)], m_commands[static_cast<size_t>(other)]);
    m_changed = true;
    // The moved command now sits at the neighbour's index; selecting it there lets repeated clicks
    // carry it on.
    rebuild(other);
}

// Removes the listed commands and keeps the hidden ones, which still take up room in the scene. If
// nothing was listed the sizes match and m_changed is left alone. The stored scene does not change
// until saveList() runs.
void SceneEditor::clearList() {
    std::vector<SceneCommand> kept;
    for (const SceneCommand& command : m_commands) {
        if (!listable(command)) {
            kept.push_back(command);
        }
    }
    if (kept.size() != m_commands.size()) {
        m_commands = std::move(kept);
        m_changed = true;
    }
    rebuild();
}

// Stores the whole working copy, hidden commands included. The result tells confirmLeave() and
// testScene() whether to go on. After a failure m_changed stays set, so leaving the scene asks
// again.
bool SceneEditor::saveList() {
    if (!m_window.requireLink()) {
        return false;
    }
    // Must be read before StoreScene(), which changes the mirror; afterwards the old commands
    // could no longer be put back.
    const std::vector<SceneCommand> before = m_window.link().scene(m_scene);
    const Language& language = m_window.language();
    if (m_window.link().StoreScene(m_scene, m_commands) <= 0) {
        // The mirror goes back to what the processor holds; the edits stay in the list.
        m_window.link().StoreScene(m_scene, before);
        m_window.notice(language.pick("保存失败，请检查连接", "Save failed, check the link"));
        return false;
    }
    m_changed = false;
    m_window.notice(language.pick("保存完成", "Save finished"));
    return true;
}

void SceneEditor::testScene() {
    if (!m_window.requireLink()) {
        return;
    }
    const Language& language = m_window.language();
    if (m_changed) {
        // The editor can be destroyed while the question is open. The pointer is then null, and it
        // has to be tested before saveList() or a member is used.
        QPointer<SceneEditor> self(this);
        const auto answer = m_window.context().prompts.question(
            this, language.pick("信息", "Information"),
            language.pick("情景已更改，保存并测试？", "Scene changed! Are you sure save and load?"),
            QMessageBox::Yes | QMessageBox::No);
        // No runs the scene as the processor holds it.
        if (self == nullptr || (answer == QMessageBox::Yes && !saveList())) {
            return;
        }
    }
    // Runs the scene by number, so edits left unsaved after No have no part in the test; they stay
    // in the list with m_changed set. False is reported as busy, and no progress popup is opened.
    if (!m_window.link().RunScene(m_scene)) {
        m_window.notice(language.pick("正在执行其他操作，请稍候", "Busy, please wait"));
        return;
    }
    m_window.showProgressPopup(language.pick("载入情景中", "Loading scene..."));
}

}  // namespace dsptuner
