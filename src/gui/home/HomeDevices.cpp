// The home-automation window's device list tab and its actions: the socket icons, controlling a
// socket (on, off, dimming level), editing its record, adding and removing sockets.

#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <set>

#include "core/Device.h"
#include "gui/app/Language.h"
#include "gui/app/Prompts.h"
#include "gui/home/HomeDialogs.h"
#include "gui/home/HomeWindow.h"
#include "gui/pages/PageContext.h"

namespace dsptuner {
namespace {

// Passed as the last argument of startOperationWithWait() for level changes; removing a device
// passes 0 there.
constexpr int kLevelWaitDelayMs = 100;
constexpr int kIconSize = 48;
constexpr int kRemoveButtonId = 1075;
constexpr int kAddButtonId = 1076;

// The infrared node: a remote control sending a beam.
QIcon InfraredIcon() {
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x15, 0x42, 0x8b), 2));
    p.setBrush(QColor(0xf4, 0xf8, 0xfd));
    p.drawRoundedRect(QRectF(16, 14, 16, 30), 5, 5);
    p.setBrush(QColor(0xd9, 0x3a, 0x3a));
    p.drawEllipse(QPointF(24, 21), 3, 3);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xd9, 0x3a, 0x3a), 2));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This arc
    // starts at 30 degrees and spans 120, so it ends at 150 and is centred on straight up; the
    // wider one below runs from 40 to 140 degrees.
    p.drawArc(QRectF(16, 2, 16, 12), 30 * 16, 120 * 16);
    p.drawArc(QRectF(10, -3, 28, 14), 40 * 16, 100 * 16);
    return QIcon(pixmap);
}

// The device list's icons: a socket with a power mark, or with a dial for a dimming socket.
QIcon SocketIcon(bool dimmer) {
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x15, 0x42, 0x8b), 2));
    p.setBrush(QColor(0xf4, 0xf8, 0xfd));
    p.drawRoundedRect(QRectF(4, 4, 40, 40), 8, 8);
    if (dimmer) {
        p.setBrush(QColor(0xff, 0xc8, 0x3d));
        p.drawEllipse(QPointF(24, 24), 12, 12);
        p.drawLine(QPointF(24, 24), QPointF(31, 16));
    } else {
        p.setBrush(QColor(0x3d, 0xa3, 0x5d));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(17, 24), 3.5, 3.5);
        p.drawEllipse(QPointF(31, 24), 3.5, 3.5);
    }
    return QIcon(pixmap);
}

}  // namespace

// Builds and lays out the widgets only. The signals are connected in
// HomeWindow::buildDevicesTab(), and the buttons get no text here. The custom context menu policy
// is what makes the list emit the signal that opens the editor, and static movement stops the user
// from dragging icons about.
DevicesTab::DevicesTab(QWidget* parent) : QWidget(parent) {
    SetDialogId(this, kDevicesTabId);
    setObjectName(QStringLiteral("DevicesTab"));
    m_list = new QListWidget(this);
    m_list->setViewMode(QListView::IconMode);
    m_list->setIconSize(QSize(kIconSize, kIconSize));
    m_list->setGridSize(QSize(110, 86));
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMovement(QListView::Static);
    m_list->setWordWrap(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_remove = new QPushButton(this);
    SetControlId(m_remove, kRemoveButtonId);
    m_add = new QPushButton(this);
    SetControlId(m_add, kAddButtonId);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_remove);
    buttons->addWidget(m_add);
    layout->addLayout(buttons);
}

// Each list item carries its node number in Qt::UserRole, and these handlers work from that number
// alone. refreshDevices() must therefore set it on every item it creates.
void HomeWindow::buildDevicesTab() {
    connect(m_devices->m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { controlDevice(item->data(Qt::UserRole).toInt()); });
    connect(m_devices->m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { controlDevice(item->data(Qt::UserRole).toInt()); });
    connect(m_devices->m_list, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& at) {
                // A context menu asked for from the keyboard need not point at an item, so the
                // current item stands in. The same happens on a right click on empty space; with
                // no current item either, nothing opens.
                QListWidgetItem* item = m_devices->m_list->itemAt(at);
                if (item == nullptr) {
                    item = m_devices->m_list->currentItem();
                }
                if (item != nullptr) {
                    editDevice(item->data(Qt::UserRole).toInt());
                }
            });
    connect(m_devices->m_remove, &QPushButton::clicked, this, &HomeWindow::removeDevice);
    connect(m_devices->m_add, &QPushButton::clicked, this, &HomeWindow::addDevice);
}

// A socket without a stored name is shown by its number, for example "ID 7" for node 7.
QString HomeWindow::socketName(int node) const {
    const NodeRecord record = m_link.nodeRecord(node);
    const QString name = QString::fromStdU16String(record.name);
    return name.isEmpty() ? QStringLiteral("ID %1").arg(node) : name;
}

void HomeWindow::refreshDevices() {
    QListWidget* list = m_devices->m_list;
    // The chosen node has to be read before clear(), which deletes the items. It is remembered by
    // number and not by row, so the selection survives sockets being added or removed; 0 stands
    // for no selection.
    const int chosen = list->currentItem() ? list->currentItem()->data(Qt::UserRole).toInt() : 0;
    list->clear();
    // A node the scenes send remote keys to is the infrared node: its record only knows the
    // two socket kinds, so the scenes tell it apart.
    std::set<int> infrared;
    for (int scene = 0; scene < kSceneCount; ++scene) {
        for (const SceneCommand& command : m_link.scene(scene)) {
            // Values from kRemoteKeyBase up to 254 are remote keys. A command with 255 only
            // switches its target on and must not turn an ordinary socket into an infrared node.
            if (command.value >= kRemoteKeyBase && command.value < 255) {  // 255: full on
                infrared.insert(command.target);
            }
        }
    }
    for (int node : m_link.sockets()) {
        const NodeRecord record = m_link.nodeRecord(node);
        const bool dimmer = record.kind == static_cast<uint8_t>(NodeKind::Dimmer);
        // Passing the list as parent appends the item, so no separate insertion is needed. The
        // infrared mark wins over the record's kind when the icon is chosen.
        auto* item =
            new QListWidgetItem(infrared.count(node) != 0 ? InfraredIcon() : SocketIcon(dimmer),
                                socketName(node), list);
        item->setData(Qt::UserRole + 1, infrared.count(node) != 0);
        item->setData(Qt::UserRole, node);
        const QString kind =
            QString::fromUtf8(NodeKindName(record.kind, m_context.language.index()));
        item->setToolTip(kind.isEmpty() ? QStringLiteral("ID %1").arg(node)
                                        : QStringLiteral("%1 (ID %2)").arg(kind).arg(node));
        item->setData(Qt::AccessibleDescriptionRole, item->toolTip());
        if (node == chosen) {
            list->setCurrentItem(item);
        }
    }
}

// Checks shared by adding and editing. A value is the answer for the edit dialog: true closes it,
// false keeps it open so the user can correct the name. nullopt means the record may be sent. The
// connection is checked first, so without a device the user hears nothing about the name.
std::optional<bool> HomeWindow::vetDeviceRecord(const NodeRecord& record) {
    const Language& language = m_context.language;
    if (!m_context.isConnected()) {
        notice(language.pick("请先连接设备!", "Please connect device!"));
        return true;
    }
    if (record.name.empty()) {
        m_context.prompts.message(this, QMessageBox::Warning, language.pick("提示", "Information"),
                                  language.pick("名称不能为空", "The name cannot be empty"));
        return false;
    }
    bool cut = false;
    // Only the flag is wanted here. The record itself stays uncut, and a name that is too long
    // does not stop the operation.
    FitNodeName(record.name, &cut);
    if (cut) {
        // The processor keeps 11 characters; the user hears of it instead of finding out later.
        notice(language.pick("名字太长，只保留11个字符长度",
                             "The name is too long; 11 characters are kept"));
    }
    return std::nullopt;
}

void HomeWindow::addDevice() {
    std::vector<std::u16string> names;
    for (int node : m_link.sockets()) {
        names.push_back(m_link.nodeRecord(node).name);
    }
    // The names already in use go to ProposeNodeName(), and its answer prefills the dialog with
    // the kind set to Switch. The user can change both.
    NodeRecord proposal{static_cast<uint8_t>(NodeKind::Switch), ProposeNodeName(names)};
    QPointer<HomeWindow> self(this);
    auto* dialog = new DeviceEditDialog(
        m_context.language, true, proposal,
        [this, self](const NodeRecord& record) {
            // The dialog's callback may run when the window is gone. The QPointer is then null,
            // and the callback lets the dialog close without touching any member.
            if (self == nullptr) {
                return true;
            }
            const Language& language = m_context.language;
            if (const std::optional<bool> close = vetDeviceRecord(record)) {
                return *close;
            }
            if (!m_operation.startAdd(record)) {
                notice(language.pick("命令未能发出", "The command was not sent"));
                return true;
            }
            m_pendingText = language.pick("添加设备……", "Adding device…");
            // The zero delay puts the waiting off until control is back in the event loop. By then
            // this callback has returned true and the edit dialog has been accepted.
            m_waitTimer.start(0);
            return true;
        },
        this);
    openChild(dialog);
}

void HomeWindow::editDevice(int node) {
    // The node may have disappeared since the list was filled, so it is looked up again before a
    // dialog is built on its record.
    if (!m_link.nodeExists(node)) {
        return;
    }
    QPointer<HomeWindow> self(this);
    auto* dialog = new DeviceEditDialog(
        m_context.language, false, m_link.nodeRecord(node),
        [this, self, node](const NodeRecord& record) {
            if (self == nullptr) {
                return true;
            }
            const Language& language = m_context.language;
            if (const std::optional<bool> close = vetDeviceRecord(record)) {
                return *close;
            }
            // Read before the store, because this is the record that goes back if the store fails.
            // A result of 0 or below counts as failure; the dialog then stays open with what the
            // user typed.
            const NodeRecord before = m_link.nodeRecord(node);
            if (m_link.StoreNodeRecord(node, record) <= 0) {
                // The list keeps showing what the processor holds.
                m_link.StoreNodeRecord(node, before);
                m_context.prompts.message(
                    this, QMessageBox::Warning, language.pick("提示", "Information"),
                    language.pick("修改失败，名称未保存", "Modify failed: the name was not saved"));
                return false;
            }
            refreshLists();
            return true;
        },
        this);
    openChild(dialog);
}

// The item selected in the list plays no part: node and level are both passed as 0.
void HomeWindow::removeDevice() {
    startOperationWithWait(m_context.language.pick("删除设备", "Remove device"), kFuncRemoveNode, 0,
                           0, 0);
}

// The record's kind chooses the dialog, and a kind that is neither Dimmer nor Switch opens
// nothing. An infrared node is treated by its recorded kind here, whatever icon the list gives it.
void HomeWindow::controlDevice(int node) {
    if (!m_link.nodeExists(node)) {
        return;
    }
    const NodeRecord record = m_link.nodeRecord(node);
    if (record.kind == static_cast<uint8_t>(NodeKind::Dimmer)) {
        // The dimmer takes levels up to kMaxDimLevel, so a higher stored level is shown as the
        // maximum.
        const int level = m_link.nodeTable()[static_cast<size_t>(node)].level;
        auto* dialog = new DimmerDialog(m_context.language, node, socketName(node),
                                        level <= kMaxDimLevel ? level : kMaxDimLevel, this);
        connect(dialog, &DimmerDialog::levelRequested, this, &HomeWindow::setDeviceLevel);
        openChild(dialog);
        return;
    }
    if (record.kind == static_cast<uint8_t>(NodeKind::Switch)) {
        auto* dialog = new SwitchDialog(m_context.language, node, socketName(node), this);
        connect(dialog, &SwitchDialog::levelRequested, this, &HomeWindow::setDeviceLevel);
        openChild(dialog);
    }
}

// Requests from the switch and the dimmer dialog both end here. The level only selects the text of
// the wait dialog; the command is the same in each case. Levels other than kLevelOn and 0 get the
// general text.
void HomeWindow::setDeviceLevel(int node, int level) {
    const Language& language = m_context.language;
    QString text;
    if (level == kLevelOn) {
        text = language.pick("设备开启操作", "Switching on");
    } else if (level == 0) {
        text = language.pick("设备关闭操作", "Switching off");
    } else {
        text = language.pick("正在设置……", "Setting…");
    }
    startOperationWithWait(text, kFuncSendData, node, level, kLevelWaitDelayMs);
}

}  // namespace dsptuner
