/*
 * Shows the rooms of a venue file in a table, edits the list and runs one operation over several
 * rooms at once. Opening, creating, adding and removing all end in fillTable(), which resets the
 * per-room results and rebuilds the view through relabel(). A run starts in runOperation(), which
 * fixes the list of rooms and hands it to a FleetRunner on a worker thread. The worker posts
 * roomUpdate() and finally finished() back to the window's thread, where the table and counters
 * are changed. While m_running is set the room list must not change, because reports find their
 * room by row number.
 */
#include "gui/venue/VenueWindow.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

#include "gui/app/Language.h"

namespace dsptuner {

using namespace venue;

namespace {

// Pairs an operation with its caption in both languages. relabel() fills the combo box from this
// table and chooseAndRun() uses the combo index to look up the operation, so the two share one
// order.
struct OperationText {
    VenueWindowOperation operation;
    const char* zh;
    const char* en;
};
const OperationText kOperations[] = {
    {VenueWindowOperation::Info, "读取设备信息", "Device information"},
    {VenueWindowOperation::ReadAll, "读取全部到文件夹...", "Read all into a folder..."},
    {VenueWindowOperation::WriteAll, "写入预设...", "Write a preset..."},
    {VenueWindowOperation::Backup, "备份到文件夹...", "Back up into a folder..."},
    {VenueWindowOperation::Restore, "从文件夹恢复...", "Restore from a folder..."},
    {VenueWindowOperation::Diff, "与预设比较...", "Compare with a preset..."},
};

// The switch has no default label, so a compiler can warn when a new enumerator is not handled. A
// value outside the enumeration falls through to Info.
VenueOperationKind KindOf(VenueWindowOperation operation) {
    switch (operation) {
        case VenueWindowOperation::Info:
            return VenueOperationKind::Info;
        case VenueWindowOperation::ReadAll:
            return VenueOperationKind::ReadAll;
        case VenueWindowOperation::WriteAll:
            return VenueOperationKind::WriteAll;
        case VenueWindowOperation::Backup:
            return VenueOperationKind::Backup;
        case VenueWindowOperation::Restore:
            return VenueOperationKind::Restore;
        case VenueWindowOperation::Diff:
            return VenueOperationKind::Diff;
    }
    return VenueOperationKind::Info;
}

// Shows one decimal, so 1500 ms becomes "1.5 s" and 12340 ms becomes "12.3 s".
QString Seconds(std::chrono::milliseconds ms) {
    return QString::number(static_cast<double>(ms.count()) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

}  // namespace

// Builds the controls without captions; the closing relabel() call supplies them, so a control
// added here needs its text there. The Language object is held by reference and must outlive the
// window.
VenueWindow::VenueWindow(Language& language, QWidget* parent)
    : QDialog(parent), m_language(language) {
    setObjectName(QStringLiteral("VenueWindow"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);

    auto* top = new QHBoxLayout;
    m_open = new QPushButton(this);
    m_create = new QPushButton(this);
    m_addRoom = new QPushButton(this);
    m_removeRoom = new QPushButton(this);
    m_file = new QLabel(this);
    m_file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_tagLabel = new QLabel(this);
    m_tags = new QComboBox(this);
    m_tagLabel->setBuddy(m_tags);
    top->addWidget(m_open);
    top->addWidget(m_create);
    top->addWidget(m_addRoom);
    top->addWidget(m_removeRoom);
    top->addWidget(m_file, 1);
    top->addWidget(m_tagLabel);
    top->addWidget(m_tags);

    // Row i stands for m_venue.rooms[i], m_results[i], m_compared[i] and m_differs[i]. Code
    // throughout the class indexes by row on that basis, so turning on sorting in the table would
    // attach results and removals to the wrong rooms.
    m_table = new QTableWidget(0, kColumns, this);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);

    auto* bottom = new QHBoxLayout;
    m_operationLabel = new QLabel(this);
    m_operation = new QComboBox(this);
    m_operationLabel->setBuddy(m_operation);
    m_run = new QPushButton(this);
    m_cancel = new QPushButton(this);
    m_cancel->setEnabled(false);
    m_progress = new QLabel(this);
    bottom->addWidget(m_operationLabel);
    bottom->addWidget(m_operation);
    bottom->addWidget(m_run);
    bottom->addWidget(m_cancel);
    bottom->addWidget(m_progress, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_table, 1);
    layout->addLayout(bottom);

    connect(m_open, &QPushButton::clicked, this, &VenueWindow::chooseOpen);
    connect(m_create, &QPushButton::clicked, this, &VenueWindow::chooseCreate);
    connect(m_addRoom, &QPushButton::clicked, this, &VenueWindow::chooseAddRoom);
    connect(m_removeRoom, &QPushButton::clicked, this, [this] {
        QString error;
        if (!removeSelectedRooms(&error)) {
            m_progress->setText(error);
        }
    });
    connect(m_run, &QPushButton::clicked, this, &VenueWindow::chooseAndRun);
    connect(m_cancel, &QPushButton::clicked, this, &VenueWindow::cancelOperation);
    // Entry 0 is the translated "All rooms" caption, not a tag, so it and the index -1 of an empty
    // box become an empty filter.
    connect(m_tags, &QComboBox::currentIndexChanged, this,
            [this](int index) { setTagFilter(index <= 0 ? QString() : m_tags->itemText(index)); });
    // The window does not connect by itself: it passes the room's host and port on through the
    // signal.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 0 && row < static_cast<int>(m_venue.rooms.size())) {
            const VenueRoom& room = m_venue.rooms[static_cast<size_t>(row)];
            emit connectRequested(QString::fromStdString(room.host), room.port);
        }
    });
    connect(&m_language, &Language::changed, this, &VenueWindow::relabel);
    relabel();
    resize(900, 480);
}

VenueWindow::~VenueWindow() {
    // The rooms still running end at their next safe point; their reports to this window are
    // dropped with it.
    if (m_runner) {
        m_runner->cancel();
    }
    // The worker uses m_runner and this window, so it has to end before the members go; destroying
    // a std::thread that is still joinable would also terminate the program. Cancelling first
    // keeps the wait from lasting for the whole run.
    joinWorker();
}

// Waits for the worker if there is one. Calling it again, or before the first run, does nothing,
// because a joined or default-constructed thread is not joinable.
void VenueWindow::joinWorker() {
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

// Sets every text that depends on the language and redraws the rows. It runs at construction, on
// each language change and at the end of fillTable(), so it has to keep the current choices and
// work with an empty table as well as during a run.
void VenueWindow::relabel() {
    setWindowTitle(m_language.pick("场所", "Venue"));
    m_open->setText(m_language.pick("打开场所文件...", "Open venue file..."));
    m_create->setText(m_language.pick("新建场所文件...", "New venue file..."));
    m_addRoom->setText(m_language.pick("添加房间...", "Add room..."));
    m_removeRoom->setText(m_language.pick("删除房间", "Remove rooms"));
    // The state is worked out from m_path and m_running rather than just set to true, so changing
    // the language during a run does not enable editing.
    m_addRoom->setEnabled(!m_path.isEmpty() && !m_running);
    m_removeRoom->setEnabled(!m_path.isEmpty() && !m_running);
    m_tagLabel->setText(m_language.pick("标签:", "Tag:"));
    m_operationLabel->setText(m_language.pick("操作:", "Operation:"));
    m_run->setText(m_language.pick("对所选房间执行", "Run on selected rooms"));
    m_cancel->setText(m_language.pick("取消", "Cancel"));
    m_file->setText(m_path.isEmpty() ? m_language.pick("未打开场所文件", "No venue file open")
                                     : QDir::toNativeSeparators(m_path));

    const QStringList headers = {
        m_language.pick("房间", "Room"),          m_language.pick("地址", "Address"),
        m_language.pick("标签", "Tags"),          m_language.pick("可连接", "Reachable"),
        m_language.pick("型号", "Model"),         m_language.pick("模式", "Mode"),
        m_language.pick("与预设不同", "Differs"), m_language.pick("上次结果", "Last result"),
    };
    m_table->setHorizontalHeaderLabels(headers);

    // clear() loses the current entry, so its index is saved first. On the first call the box is
    // still empty and returns -1, which becomes 0, the first operation.
    const int operation = std::max(0, m_operation->currentIndex());
    m_operation->clear();
    for (const OperationText& text : kOperations) {
        m_operation->addItem(m_language.pick(text.zh, text.en));
    }
    m_operation->setCurrentIndex(operation);

    const int tag = std::max(0, m_tags->currentIndex());
    // Adding the first entry to an empty box or setting the index would emit currentIndexChanged
    // and run the tag filter from inside this method. The block lasts until the method returns.
    QSignalBlocker block(m_tags);
    if (m_tags->count() == 0) {
        m_tags->addItem(QString());
    }
    // Only entry 0 is translated. The entries after it are tags from the venue file and stay as
    // they are.
    m_tags->setItemText(0, m_language.pick("全部房间", "All rooms"));
    m_tags->setCurrentIndex(tag);

    // Screen readers read each control by its caption in the current language.
    m_open->setAccessibleName(m_open->text());
    m_create->setAccessibleName(m_create->text());
    m_addRoom->setAccessibleName(m_addRoom->text());
    m_removeRoom->setAccessibleName(m_language.pick("删除所选房间", "Remove the selected rooms"));
    m_tags->setAccessibleName(m_language.pick("按标签筛选房间", "Show rooms with tag"));
    m_table->setAccessibleName(m_language.pick("房间", "Rooms"));
    m_operation->setAccessibleName(m_language.pick("操作", "Operation"));
    m_run->setAccessibleName(m_run->text());
    m_cancel->setAccessibleName(m_cancel->text());
    m_file->setAccessibleName(m_language.pick("场所文件", "Venue file"));
    m_progress->setAccessibleName(m_language.pick("进度", "Progress"));
    // Cells such as Yes, No and the status text are translated too, so each row is written again
    // from the stored results.
    for (int row = 0; row < m_table->rowCount(); ++row) {
        updateRow(row);
    }
    // The last result column is left out: its text can be long, and the header already stretches
    // the last section over the remaining width.
    for (int column = 0; column < kResult; ++column) {
        m_table->resizeColumnToContents(column);
    }
    // Writes the summary of the last run again in the new language; during a run, or before any
    // run, it leaves the progress text alone.
    showSummary();
}

// Replaces the current venue with the one read from `path`. It refuses during a run, since the
// reports still to come carry row numbers of the old list.
bool VenueWindow::openVenue(const QString& path, QString* error) {
    if (m_running) {
        if (error) {
            *error = m_language.pick("操作进行中", "An operation is running");
        }
        return false;
    }
    // Reading goes into a local object, so a file that cannot be read leaves the open venue, its
    // path and its results untouched.
    Venue venue;
    VenueError why;
    if (!ReadVenueFile(path.toStdString(), venue, why)) {
        if (error) {
            *error = QString::fromStdString(DescribeVenueError(why, path.toStdString()));
        }
        return false;
    }
    m_path = path;
    m_venue = std::move(venue);
    fillTable();
    return true;
}

// Writes a venue without rooms to `path` and makes it the current one once the write has
// succeeded.
bool VenueWindow::createVenue(const QString& path, QString* error) {
    if (m_running) {
        return false;
    }
    Venue venue;
    // The venue takes its name from the file name up to the last dot, so "hall.v2.json" gives
    // "hall.v2".
    venue.name = QFileInfo(path).completeBaseName().toStdString();
    VenueError why;
    if (!WriteVenueFile(path.toStdString(), venue, why)) {
        if (error) {
            *error = QString::fromStdString(DescribeVenueError(why, path.toStdString()));
        }
        return false;
    }
    m_path = path;
    m_venue = std::move(venue);
    fillTable();
    return true;
}

// Brings everything kept per room in line with m_venue after the list was replaced. The three
// vectors and the table must have exactly one entry per room, since updateRow() checks the row
// against the rooms and then indexes the vectors. Results of earlier runs are dropped.
void VenueWindow::fillTable() {
    m_results.assign(m_venue.rooms.size(), RoomResult{});
    m_differs.assign(m_venue.rooms.size(), false);
    m_compared.assign(m_venue.rooms.size(), false);
    m_table->setRowCount(static_cast<int>(m_venue.rooms.size()));
    // The set removes duplicates and sorts, so a tag shared by several rooms is offered once.
    std::set<QString> tags;
    for (size_t i = 0; i < m_venue.rooms.size(); ++i) {
        m_results[i].room = m_venue.rooms[i].name;
        for (const std::string& tag : m_venue.rooms[i].tags) {
            tags.insert(QString::fromStdString(tag));
        }
    }
    {
        QSignalBlocker block(m_tags);
        // Entry 0, the "All rooms" caption, stays; it was added by the relabel() call in the
        // constructor.
        while (m_tags->count() > 1) {
            m_tags->removeItem(1);
        }
        for (const QString& tag : tags) {
            m_tags->addItem(tag);
        }
        m_tags->setCurrentIndex(0);
    }
    m_tagFilter.clear();
    // Must be cleared before relabel(), which ends in showSummary() and would otherwise write the
    // old run's counts into the progress text just cleared.
    m_summary.reset();
    m_progress->clear();
    relabel();
}

// Writes a changed copy of the venue to m_path and adopts it only if that worked, so the window
// and the file do not drift apart on a failed write. Callers have already checked that a file is
// open and no run is active. On success fillTable() discards the results shown so far.
bool VenueWindow::saveVenue(const Venue& venue, QString* error) {
    VenueError why;
    if (!WriteVenueFile(m_path.toStdString(), venue, why)) {
        if (error) {
            *error = QString::fromStdString(
                why.line > 0 ? why.message : DescribeVenueError(why, m_path.toStdString()));
        }
        return false;
    }
    // Line numbers as the file now has them.
    Venue reread;
    // Should reading back fail, the venue just written is used as it was passed in.
    m_venue = ReadVenueFile(m_path.toStdString(), reread, why) ? std::move(reread) : venue;
    fillTable();
    return true;
}

// Checks name, address and tags in that order, stops at the first problem and reports it through
// `error`, which may be null. Nothing is changed until saveVenue() has written the file.
bool VenueWindow::addRoom(const QString& name, const QString& address, const QString& tags,
                          QString* error) {
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    if (m_running || m_path.isEmpty()) {
        return fail(m_language.pick("请先打开场所文件", "Open a venue file first"));
    }
    VenueRoom room;
    room.name = name.trimmed().toStdString();
    if (const std::string why = CheckRoomName(room.name); !why.empty()) {
        return fail(QString::fromStdString(why));
    }
    std::string why;
    if (!ParseRoomAddress(address.trimmed().toStdString(), room.host, room.port, why)) {
        return fail(QString::fromStdString(why));
    }
    // Empty parts are skipped and the others trimmed, so "a, b,,c" gives a, b and c. A part made
    // only of spaces survives the split and reaches CheckTag() as an empty string.
    for (const QString& tag : tags.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        room.tags.push_back(tag.trimmed().toStdString());
        if (const std::string bad = CheckTag(room.tags.back()); !bad.empty()) {
            return fail(QString::fromStdString(bad));
        }
    }
    Venue venue = m_venue;
    venue.rooms.push_back(room);
    return saveVenue(venue, error);
}

bool VenueWindow::removeSelectedRooms(QString* error) {
    if (m_running || m_path.isEmpty()) {
        return false;
    }
    std::set<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) {
        rows.insert(index.row());
    }
    if (rows.empty()) {
        if (error) {
            *error = m_language.pick("请选择要删除的房间", "Select the rooms to remove");
        }
        return false;
    }
    Venue venue = m_venue;
    // Erasing runs from the highest row down, because each erase shifts the rooms behind it. With
    // rows 1 and 3 selected, room 3 goes first and room 1 still has its index.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        venue.rooms.erase(venue.rooms.begin() + *it);
    }
    return saveVenue(venue, error);
}

void VenueWindow::chooseAddRoom() {
    QDialog dialog(this);
    dialog.setWindowTitle(m_language.pick("添加房间", "Add room"));
    auto* form = new QFormLayout(&dialog);
    auto* name = new QLineEdit(&dialog);
    auto* address = new QLineEdit(&dialog);
    auto* tags = new QLineEdit(&dialog);
    name->setAccessibleName(m_language.pick("房间名称", "Room name"));
    address->setAccessibleName(m_language.pick("地址", "Address"));
    address->setPlaceholderText(QStringLiteral("192.168.1.20:30303"));
    tags->setAccessibleName(m_language.pick("标签（逗号分隔）", "Tags (separated by commas)"));
    form->addRow(m_language.pick("房间名称:", "Room name:"), name);
    form->addRow(m_language.pick("地址:", "Address:"), address);
    form->addRow(m_language.pick("标签:", "Tags:"), tags);
    auto* error = new QLabel(&dialog);
    error->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
    form->addRow(error);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The dialog closes only when the room has been saved; otherwise the reason appears below the
    // fields and the input stays for correction. Capturing the locals by reference works because
    // exec() does not return before the dialog is closed.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        QString why;
        if (addRoom(name->text(), address->text(), tags->text(), &why)) {
            dialog.accept();
        } else {
            error->setText(why);
            error->setAccessibleName(why);
        }
    });
    dialog.exec();
}

// Hides rows instead of removing them, so row numbers keep matching the rooms and the filter can
// be changed during a run. An empty tag matches every room.
void VenueWindow::setTagFilter(const QString& tag) {
    m_tagFilter = tag;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const auto& tags = m_venue.rooms[static_cast<size_t>(row)].tags;
        const bool shown =
            tag.isEmpty() || std::find(tags.begin(), tags.end(), tag.toStdString()) != tags.end();
        m_table->setRowHidden(row, !shown);
    }
    // Selects the tag in the box when the filter was set from code. The signal is blocked so that
    // this does not call the method again.
    if (const int index = m_tags->findText(tag); !tag.isEmpty() && index > 0) {
        QSignalBlocker block(m_tags);
        m_tags->setCurrentIndex(index);
    }
}

QString VenueWindow::statusText(const RoomResult& r) const {
    switch (r.status) {
        case RoomStatus::Waiting:
            return QString();
        case RoomStatus::Running:
            return m_language.pick("进行中...", "Running...");
        case RoomStatus::Ok:
            return m_language.pick("成功", "OK") + QStringLiteral(" (") + Seconds(r.duration) +
                   QStringLiteral("): ") + QString::fromStdString(r.done);
        case RoomStatus::Failed:
            return m_language.pick("失败", "Failed") + QStringLiteral(" (") + Seconds(r.duration) +
                   QStringLiteral("): ") + QString::fromStdString(r.error);
        case RoomStatus::Skipped:
            return m_language.pick("已跳过", "Skipped") + QStringLiteral(": ") +
                   QString::fromStdString(r.error);
    }
    return QString();
}

// Writes all cells of one row from the room and its stored result, creating the items the first
// time. The order of `texts` must match the headers in relabel() and the column constants.
void VenueWindow::updateRow(int row) {
    if (row < 0 || row >= static_cast<int>(m_venue.rooms.size())) {
        return;
    }
    const VenueRoom& room = m_venue.rooms[static_cast<size_t>(row)];
    const RoomResult& r = m_results[static_cast<size_t>(row)];
    QString tags;
    for (const std::string& tag : room.tags) {
        tags += (tags.isEmpty() ? QString() : QStringLiteral(", ")) + QString::fromStdString(tag);
    }
    // Whether a room was reachable is known only after an attempt has ended, so the column stays
    // blank for waiting, running and skipped rooms.
    const bool finished = r.status == RoomStatus::Ok || r.status == RoomStatus::Failed;
    // Modes count from 0 in the result and from 1 on screen, so currentMode 0 shows as M1; a
    // negative mode leaves the cell blank.
    const QString texts[kColumns] = {
        QString::fromStdString(room.name),
        QString::fromStdString(room.address()),
        tags,
        finished ? (r.reached ? m_language.pick("是", "Yes") : m_language.pick("否", "No"))
                 : QString(),
        r.identified ? QString::fromStdString(r.module) : QString(),
        r.identified && r.currentMode >= 0 ? QStringLiteral("M%1").arg(r.currentMode + 1)
                                           : QString(),
        m_compared[static_cast<size_t>(row)]
            ? (m_differs[static_cast<size_t>(row)] ? m_language.pick("是", "Yes")
                                                   : m_language.pick("否", "No"))
            : QString(),
        statusText(r),
    };
    for (int column = 0; column < kColumns; ++column) {
        QTableWidgetItem* item = m_table->item(row, column);
        if (item == nullptr) {
            item = new QTableWidgetItem;
            m_table->setItem(row, column, item);
        }
        item->setText(texts[column]);
        item->setToolTip(column == kResult ? texts[column] : QString());
        if (column == kResult) {
            item->setForeground(r.status == RoomStatus::Failed ? QColor(192, 0, 0)
                                                               : m_table->palette().text().color());
        }
    }
}

// Returns the selected rows that the tag filter leaves visible, in ascending order. If there are
// none, it returns all visible rows, so running without a selection covers every room shown.
std::vector<int> VenueWindow::selectedRows() const {
    std::set<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) {
        if (!m_table->isRowHidden(index.row())) {
            rows.insert(index.row());
        }
    }
    if (rows.empty()) {
        for (int row = 0; row < m_table->rowCount(); ++row) {
            if (!m_table->isRowHidden(row)) {
                rows.insert(row);
            }
        }
    }
    return {rows.begin(), rows.end()};
}

// Starts an operation and returns at once; true means the worker has started, not that any room
// succeeded. The outcome arrives later through finished() and the operationFinished signal. On
// false no worker was started and the previous results are still in place.
bool VenueWindow::runOperation(VenueWindowOperation operation, const QString& path,
                               QString* error) {
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    if (m_running) {
        return fail(m_language.pick("操作进行中", "An operation is running"));
    }
    const std::vector<int> rows = selectedRows();
    if (rows.empty()) {
        return fail(m_language.pick("没有房间", "No rooms"));
    }
    auto op = std::make_shared<VenueOperation>();
    op->kind = KindOf(operation);
    // `path` is a preset file for these two kinds and a folder for the others; chooseAndRun()
    // passes an empty path for Info.
    if (op->kind == VenueOperationKind::WriteAll || op->kind == VenueOperationKind::Diff) {
        op->presetPath = path.toStdString();
    } else {
        op->folder = path.toStdString();
    }
    // The preset or the folder is checked here, before any room is contacted; it is quick.
    if (const std::string why = PrepareVenueOperation(*op); !why.empty()) {
        return fail(QString::fromStdString(why));
    }

    std::vector<VenueRoom> rooms;
    // The rooms are copied for the worker, which therefore never reads m_venue. The entry at
    // position i of `rooms` belongs to table row rows[i], which is how a report finds its way
    // back.
    for (const int row : rows) {
        rooms.push_back(m_venue.rooms[static_cast<size_t>(row)]);
        m_results[static_cast<size_t>(row)] = RoomResult{};
        m_results[static_cast<size_t>(row)].room = rooms.back().name;
        // A new comparison clears the earlier verdict; starting another operation leaves that
        // column as it was.
        if (op->kind == VenueOperationKind::Diff) {
            m_compared[static_cast<size_t>(row)] = false;
        }
        updateRow(row);
    }
    // The previous worker must be joined before its runner is replaced and before m_worker is
    // assigned, since assigning to a joinable std::thread terminates the program.
    joinWorker();
    m_runner = std::make_unique<FleetRunner>(kDefaultJobs);
    m_running = true;
    m_done = 0;
    m_failed = 0;
    m_total = static_cast<int>(rooms.size());
    // Locks the controls that would change the room list or start a second run. The table and the
    // tag filter stay usable because the rows of this run are already fixed.
    m_run->setEnabled(false);
    m_cancel->setEnabled(true);
    m_open->setEnabled(false);
    m_addRoom->setEnabled(false);
    m_removeRoom->setEnabled(false);
    m_create->setEnabled(false);
    m_progress->setText(m_language.pick("进行中...", "Running..."));

    QPointer<VenueWindow> self(this);
    FleetRunner* runner = m_runner.get();
    const RoomTiming timing = m_timing;
    // The plain runner pointer stays valid because m_runner is replaced or destroyed only after a
    // join. Operation, rooms, rows and timing are held by the lambda itself, so they live as long
    // as the thread needs them.
    m_worker = std::thread([self, runner, op, rooms, rows, timing] {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<RoomResult> results = runner->run(
            rooms,
            [&](const VenueRoom& room, const CancelFlag& cancel) {
                return RunRoomOperation(room, *op, cancel, timing);
            },
            [&](size_t index, const RoomResult& result) {
                // The window's data are touched on its own thread only.
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, index, row = rows[index], result] {
                        if (self) {
                            self->roomUpdate(index, row, result);
                        }
                    },
                    Qt::QueuedConnection);
            });
        FleetSummary summary = Summarize(results);
        summary.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        summary.cancelled = runner->cancelled();
        // Posted as the worker's last step, after run() has returned, so it is delivered behind
        // the room updates already queued and the join in finished() is short.
        QMetaObject::invokeMethod(
            self.data(),
            [self, summary] {
                if (self) {
                    self->finished(summary);
                }
            },
            Qt::QueuedConnection);
    });
    return true;
}

// Takes one report for a room, on the window's thread. A room may report more than once, for
// instance as running and later with its outcome.
void VenueWindow::roomUpdate(size_t, int row, const RoomResult& result) {
    if (row < 0 || row >= static_cast<int>(m_results.size())) {
        return;
    }
    m_results[static_cast<size_t>(row)] = result;
    // Results without a comparison leave the stored verdict alone; an empty list of differences
    // means the room matches the preset.
    if (result.compared) {
        m_compared[static_cast<size_t>(row)] = true;
        m_differs[static_cast<size_t>(row)] = !result.differences.empty();
    }
    // A report that a room has started does not count as done. With three rooms, two ending OK and
    // one failed, the text ends as "3/3 done, 1 failed".
    if (result.status != RoomStatus::Running) {
        ++m_done;
        m_failed += result.status != RoomStatus::Ok;
        m_progress->setText(m_language.pick("已完成 %1/%2，失败 %3", "%1/%2 done, %3 failed")
                                .arg(m_done)
                                .arg(m_total)
                                .arg(m_failed));
    }
    updateRow(row);
    // The model name may only have become known with this result, so the column is widened to fit
    // it.
    if (result.status != RoomStatus::Running) {
        m_table->resizeColumnToContents(kModel);
    }
}

// Ends the run on the window's thread: joins the worker, unlocks the controls and shows the
// totals. The signal comes last, so a slot connected to it can start another operation directly.
void VenueWindow::finished(const FleetSummary& summary) {
    joinWorker();
    m_running = false;
    m_run->setEnabled(true);
    m_cancel->setEnabled(false);
    m_open->setEnabled(true);
    m_addRoom->setEnabled(!m_path.isEmpty());
    m_removeRoom->setEnabled(!m_path.isEmpty());
    m_create->setEnabled(true);
    m_summary = summary;
    showSummary();
    emit operationFinished();
}

// m_running must already be false when finished() calls this, or the totals would not appear. The
// check keeps a language change during a run from replacing the live progress with an older
// summary.
void VenueWindow::showSummary() {
    if (!m_summary || m_running) {
        return;
    }
    m_progress->setText(m_language
                            .pick("%1 个房间：成功 %2，失败 %3，跳过 %4（%5）",
                                  "%1 rooms: %2 OK, %3 failed, %4 skipped (%5)")
                            .arg(m_summary->total)
                            .arg(m_summary->ok)
                            .arg(m_summary->failed)
                            .arg(m_summary->skipped)
                            .arg(Seconds(m_summary->duration)));
    m_progress->setAccessibleDescription(m_progress->text());
}

// Only asks the runner to stop. m_running stays set and the controls stay locked until the worker
// has ended and finished() arrives.
void VenueWindow::cancelOperation() {
    if (m_runner && m_running) {
        m_runner->cancel();
        m_progress->setText(m_language.pick("正在取消...", "Cancelling..."));
    }
}

void VenueWindow::chooseOpen() {
    const QString path = QFileDialog::getOpenFileName(
        this, m_language.pick("打开场所文件", "Open venue file"), QString(),
        m_language.pick("场所文件 (*.json)", "Venue files (*.json)"));
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (!openVenue(path, &error)) {
        m_progress->setText(error);
    }
}

void VenueWindow::chooseCreate() {
    const QString path = QFileDialog::getSaveFileName(
        this, m_language.pick("新建场所文件", "New venue file"), QString(),
        m_language.pick("场所文件 (*.json)", "Venue files (*.json)"));
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (!createVenue(path, &error)) {
        m_progress->setText(error);
    }
}

// Asks for the path the chosen operation needs and then starts it. Cancelling the file dialog
// leaves everything as it was.
void VenueWindow::chooseAndRun() {
    const int index = m_operation->currentIndex();
    if (index < 0 || index >= static_cast<int>(std::size(kOperations))) {
        return;
    }
    // The operation is fixed before a file dialog opens, so what runs does not depend on the state
    // of the combo box afterwards.
    const VenueWindowOperation operation = kOperations[index].operation;
    QString path;
    switch (operation) {
        case VenueWindowOperation::Info:
            break;
        case VenueWindowOperation::ReadAll:
        case VenueWindowOperation::Backup:
        case VenueWindowOperation::Restore:
            path = QFileDialog::getExistingDirectory(this, m_operation->currentText());
            if (path.isEmpty()) {
                return;
            }
            break;
        case VenueWindowOperation::WriteAll:
        case VenueWindowOperation::Diff:
            path =
                QFileDialog::getOpenFileName(this, m_operation->currentText(), QString(),
                                             m_language.pick("预设 (*.mode)", "Presets (*.mode)"));
            if (path.isEmpty()) {
                return;
            }
            break;
    }
    QString error;
    if (!runOperation(operation, path, &error)) {
        m_progress->setText(error);
    }
}

}  // namespace dsptuner
