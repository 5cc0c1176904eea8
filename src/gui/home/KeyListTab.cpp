/*
 * Lists the key slots of one chosen socket and lets the user learn, transmit, rename or clear the
 * selected one. The row index doubles as the slot number, so the list is filled completely and in
 * slot order. Rows come from the key store, and they are read again only when m_reloadNeeded is
 * set and ReloadKeyList() is then called. The four actions get their node and slot from choose();
 * learn and transmit hand a command to the window, while rename and clear write the key file.
 */
#include "gui/home/KeyListTab.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/home/ZwaveFrame.h"
#include "core/remote/KeyList.h"
#include "gui/app/Language.h"
#include "gui/app/Prompts.h"
#include "gui/controls/AccessibleLabel.h"
#include "gui/home/HomeDialogs.h"
#include "gui/home/HomeWindow.h"
#include "gui/pages/PageContext.h"

namespace dsptuner {
namespace {

// Delay before the wait dialog opens for a transmission; one that ends within 100 ms shows no
// dialog.
constexpr int kTransmitDelayMs = 100;

QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

KeyListTab::KeyListTab(HomeWindow& window) : QWidget(&window), m_window(window) {
    SetDialogId(this, kKeyListTabId);
    setObjectName(QStringLiteral("KeyListTab"));
    m_socketLabel = new QLabel(this);
    SetControlId(m_socketLabel, 1228);
    m_sockets = new QComboBox(this);
    SetControlId(m_sockets, 1134);
    m_sockets->setMinimumWidth(180);
    m_list = new QTreeWidget(this);
    SetControlId(m_list, 1223);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setColumnCount(3);
    m_nameLabel = new QLabel(this);
    SetControlId(m_nameLabel, 1229);
    m_name = new QLineEdit(this);
    SetControlId(m_name, 1038);
    m_learn = new QPushButton(this);
    SetControlId(m_learn, 1233);
    m_transmit = new QPushButton(this);
    SetControlId(m_transmit, 1232);
    m_rename = new QPushButton(this);
    SetControlId(m_rename, 1234);
    m_clear = new QPushButton(this);
    SetControlId(m_clear, 1235);
    m_socketLabel->setBuddy(m_sockets);
    m_nameLabel->setBuddy(m_name);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(m_socketLabel);
    top->addWidget(m_sockets, 1);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(m_nameLabel);
    nameRow->addWidget(m_name, 1);
    layout->addLayout(nameRow);
    auto* buttons = new QGridLayout;
    buttons->addWidget(m_learn, 0, 0);
    buttons->addWidget(m_transmit, 0, 1);
    buttons->addWidget(m_rename, 1, 0);
    buttons->addWidget(m_clear, 1, 1);
    layout->addLayout(buttons);

    // The flag has to be set first: without it ReloadKeyList() returns at once and the previous
    // socket's rows stay on screen.
    connect(m_sockets, &QComboBox::currentIndexChanged, this, [this] {
        m_reloadNeeded = true;
        ReloadKeyList();
    });
    // Clearing the list reports a null item, and the name box then keeps its text. When a reload
    // selects the kept row again, the box takes the name from the file and typed text is replaced.
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item != nullptr) {
            m_name->setText(item->text(1));
        }
    });
    connect(m_learn, &QPushButton::clicked, this, &KeyListTab::learn);
    connect(m_transmit, &QPushButton::clicked, this, &KeyListTab::transmit);
    connect(m_rename, &QPushButton::clicked, this, &KeyListTab::rename);
    connect(m_clear, &QPushButton::clicked, this, &KeyListTab::clearKey);
    // The socket box is still empty here, so the reload inside relabel() stops at node 0 and reads
    // no key file. The window's language() must already work at this point.
    relabel();
}

void KeyListTab::relabel() {
    const Language& language = m_window.language();
    m_socketLabel->setText(language.pick("插座", "Plug"));
    m_nameLabel->setText(language.pick("遥控键名称", "Key name"));
    m_learn->setText(language.pick("学习键码", "Learn"));
    m_transmit->setText(language.pick("发射测试", "Transmit"));
    m_rename->setText(language.pick("重命名", "Rename"));
    m_clear->setText(language.pick("清除键码", "Clear"));
    m_list->setHeaderLabels({language.pick("序号", "Index"),
                             language.pick("遥控键名称", "Key name"),
                             language.pick("状态", "Status")});
    m_list->setColumnWidth(0, 68);
    m_list->setColumnWidth(1, 180);
    m_list->headerItem()->setTextAlignment(2, Qt::AlignCenter);
    NameForScreenReaders(m_sockets, language.pick("插座", "Plug"), m_socketLabel);
    m_list->setAccessibleName(language.pick("遥控键列表", "Keys"));
    m_name->setAccessibleName(language.pick("遥控键名称", "Key name"));
    ApplyLanguageTable(this, kKeyListTabId, language.table());
    NameButtonsForScreenReaders(this);
    // The status texts are set while the rows are filled, so a language change needs a full
    // refill.
    m_reloadNeeded = true;
    ReloadKeyList();
}

void KeyListTab::refillSockets() {
    const int chosen = chosenNode();
    // Clearing and refilling the box would report index changes, each reloading the list. With the
    // signals blocked, the one reload at the end does the work.
    const QSignalBlocker block(m_sockets);
    m_sockets->clear();
    for (int node : m_window.link().sockets()) {
        m_sockets->addItem(m_window.socketName(node), node);
    }
    const int index = m_sockets->findData(chosen);
    m_sockets->setCurrentIndex(index >= 0 ? index : (m_sockets->count() > 0 ? 0 : -1));
    // The file may have changed underneath (a reset, a removed socket): always read it again.
    m_reloadNeeded = true;
    ReloadKeyList();
}

// Returns 0 when nothing is chosen; ReloadKeyList() and choose() both treat 0 as no socket.
int KeyListTab::chosenNode() const {
    return m_sockets->currentIndex() >= 0 ? m_sockets->currentData().toInt() : 0;
}

// The current item can be unselected, so both states are checked. The row index is the slot
// because ReloadKeyList() adds one row per slot, in order.
int KeyListTab::selectedSlot() const {
    QTreeWidgetItem* item = m_list->currentItem();
    return item != nullptr && item->isSelected() ? m_list->indexOfTopLevelItem(item) : -1;
}

void KeyListTab::ReloadKeyList() {
    if (!m_reloadNeeded) {
        return;
    }
    // Cleared before the work, so a further call while a message below is open returns at once. A
    // failed read leaves it cleared too, and nothing is tried again until the flag is set.
    m_reloadNeeded = false;
    const int node = chosenNode();
    // Read before clear(), which drops the selection. After a change of socket the same slot
    // number is selected in the new list.
    const int keep = selectedSlot();
    m_list->clear();
    if (node == 0) {
        return;
    }
    const Language& language = m_window.language();
    const KeyListLoad loaded = m_window.keys().load(node);
    if (!loaded.ok()) {
        // Emptied: rows of another socket must never pass for this one's.
        showStatusProblem(language.pick("无法读取遥控键列表", "Cannot read the key list"),
                          static_cast<int>(loaded.status));
        return;
    }
    if (loaded.status == KeyFileStatus::Recreated) {
        m_window.context().prompts.message(
            this, QMessageBox::Warning, language.pick("提示", "Information"),
            language
                .pick(QStringLiteral("遥控键列表文件已损坏，已保存为\n%1\n并重建默认列表。"),
                      QStringLiteral("The key list file was damaged. It was kept as\n%1\nand a "
                                     "new list with the default keys was made."))
                .arg(QString::fromStdString(loaded.backupPath)));
    }
    for (int slot = 0; slot < kKeySlotCount; ++slot) {
        const KeySlot& key = loaded.keys[static_cast<size_t>(slot)];
        auto* item =
            new QTreeWidgetItem(m_list, {QString::number(slot + 1), Utf8(key.name),
                                         key.learned ? language.pick("已学习", "Ready")
                                                     : language.pick("未学习", "Not Ready")});
        item->setTextAlignment(2, Qt::AlignCenter);
    }
    if (keep >= 0 && keep < m_list->topLevelItemCount()) {
        m_list->setCurrentItem(m_list->topLevelItem(keep));
    }
}

// Checks link, socket and row in that order; the first that fails stops the rest. Use node and
// slot only after true: on false, slot can hold -1.
bool KeyListTab::choose(bool needsLink, const char* noRowZh, const char* noRowEn, int& node,
                        int& slot) {
    if (needsLink && !m_window.requireLink()) {
        return false;
    }
    const Language& language = m_window.language();
    node = chosenNode();
    if (node == 0) {
        m_window.notice(language.pick("请选择一个插座", "Please select a plug"));
        return false;
    }
    slot = selectedSlot();
    if (slot < 0 || slot >= kKeySlotCount) {
        m_window.notice(language.pick(noRowZh, noRowEn));
        return false;
    }
    return true;
}

void KeyListTab::learn() {
    int node = 0;
    int slot = 0;
    if (!choose(true, "请在列表中选择一个按键", "Please select a row", node, slot)) {
        return;
    }
    // The node's report can change the file later, so the next ReloadKeyList() must read it.
    // Nothing is refilled here because the result is not known yet.
    m_reloadNeeded = true;
    // Set before the command goes out, so the slot is already recorded when the node reports.
    m_window.setLearning(node, slot);
    // The slot travels inside the command value: slot 4 is sent as kRemoteLearnBase + 4. The delay
    // of 0 asks for the wait dialog without the grace time that transmit() gives.
    m_window.startOperationWithWait(m_window.language().pick("遥控学习操作", "Learning key"),
                                    kFuncSendData, node, kRemoteLearnBase + slot, 0);
}

void KeyListTab::transmit() {
    int node = 0;
    int slot = 0;
    if (!choose(true, "请在列表中选择一个按键", "Please select a row", node, slot)) {
        return;
    }
    m_window.startOperationWithWait(m_window.language().pick("遥控操作", "Sending key"),
                                    kFuncSendData, node, kRemoteKeyBase + slot, kTransmitDelayMs);
}

void KeyListTab::rename() {
    const Language& language = m_window.language();
    // Trimmed first, so a name made of spaces counts as empty and outer spaces are not stored.
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_window.context().prompts.message(
            this, QMessageBox::Information, language.pick("信息", "Information"),
            language.pick("遥控键名称不能为空字符串!", "The key name must not be empty!"));
        return;
    }
    int node = 0;
    int slot = 0;
    if (!choose(false, "请在列表中选择一个按键", "Please select a key row", node, slot)) {
        return;
    }
    const KeyFileStatus status = m_window.keys().SetKeyName(node, slot, name.toStdString());
    if (status != KeyFileStatus::Ok) {
        // The row keeps the name the file holds: a name that was not saved is never shown.
        showStatusProblem(language.pick("重命名失败", "Rename failed"), static_cast<int>(status));
        return;
    }
    // Slot equals row, so the one cell is updated in place and the list needs no reload.
    if (QTreeWidgetItem* item = m_list->topLevelItem(slot)) {
        item->setText(1, name);
    }
}

void KeyListTab::clearKey() {
    int node = 0;
    int slot = 0;
    if (!choose(true, "请在列表中选择一个按键", "Please select a row", node, slot)) {
        return;
    }
    m_reloadNeeded = true;
    // Status 0 marks the slot as not learned in the key file; no command goes to the node from
    // here.
    const KeyFileStatus status = m_window.keys().SetKeyStatus(node, slot, 0);
    if (status != KeyFileStatus::Ok) {
        showStatusProblem(m_window.language().pick("清除失败", "Clear failed"),
                          static_cast<int>(status));
    }
    // Runs after a failure too, so the row shows what the file holds.
    ReloadKeyList();
}

// The status arrives as an int and is cast back here. The action text is both the title and the
// first line of the message, for example "Rename failed" followed by the reason. A status without
// its own case gets the text of DescribeKeyFileStatus().
void KeyListTab::showStatusProblem(const QString& action, int status) {
    const Language& language = m_window.language();
    QString reason;
    switch (static_cast<KeyFileStatus>(status)) {
        case KeyFileStatus::BadName:
            reason = language.pick("名称不能含有控制字符（如制表符、换行）。",
                                   "A name cannot hold control characters (tabs, line breaks).");
            break;
        case KeyFileStatus::FolderFailed:
            reason = QStringLiteral("创建Key目录失败!\n") +
                     QString::fromStdString(m_window.keys().folder().string());
            break;
        case KeyFileStatus::ReadFailed:
        case KeyFileStatus::BackupFailed:
            reason = language.pick("无法读取遥控键文件。", "The key file cannot be read.");
            break;
        case KeyFileStatus::WriteFailed:
            reason = language.pick("无法写入遥控键文件，原文件保持不变。",
                                   "The key file cannot be written; the old file is kept.");
            break;
        default:
            reason = QString::fromLatin1(DescribeKeyFileStatus(static_cast<KeyFileStatus>(status)));
            break;
    }
    m_window.context().prompts.message(this, QMessageBox::Warning, action,
                                       action + QStringLiteral("\n") + reason);
}

}  // namespace dsptuner
