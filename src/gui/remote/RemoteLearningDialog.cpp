/*
 * Lets the user teach the processor its remote's keys, one button per key, and move the key table
 * to and from files. A key click starts a learning on the processor and opens a KeyLearningDialog;
 * keyLearned hands the reported code to that dialog, and its end leads to keyDialogFinished, which
 * refreshes the marks and signals the outcome. The marks are read from the device's table each
 * time rather than tracked here. Level polling is off from construction to destruction. Load and
 * save open dialogs during which this window may be destroyed, so they test for that after each
 * one.
 */
#include "gui/remote/RemoteLearningDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <cstring>

#include "core/model/WholeFile.h"
#include "core/remote/RemoteFile.h"
#include "gui/app/Language.h"
#include "gui/app/Notices.h"
#include "gui/app/Prompts.h"
#include "gui/pages/PageContext.h"
#include "gui/remote/KeyLearningDialog.h"

namespace dsptuner {
namespace {

constexpr int kNoticeMs = 1100;
constexpr int kLoadId = 3;
constexpr int kSaveId = 4;
constexpr int kApplyId = 1;
constexpr int kCloseId = 2;
constexpr int kHelpId = 5;

// Dialog units of the classic layout to pixels (a 9-point interface font).
constexpr double kUnitX = 1.5;
constexpr double kUnitY = 1.625;
// Position and size are rounded separately. The key at (73, 11), 60 by 19 units, lands at (110,
// 18) with 90 by 31 pixels: 73 * 1.5 = 109.5 rounds up to 110, 19 * 1.625 = 30.875 to 31.
QRect Units(int x, int y, int w, int h) {
    return QRect(qRound(x * kUnitX), qRound(y * kUnitY), qRound(w * kUnitX), qRound(h * kUnitY));
}

// Where each key button sits, in dialog units: two columns, rows 21 units apart.
struct KeyPlace {
    int controlId;
    int x;
    int y;
};
// Listed by place on the screen, not by id: 1600 comes after 1605, and 1610 after 1611. The key's
// number is worked out from the id, so a button can be moved by its x and y without changing which
// key it learns.
constexpr KeyPlace kKeyPlaces[kRemoteKeyCount] = {
    {1599, 9, 11},   {1601, 73, 11},  {1602, 9, 32},   {1603, 73, 32},  {1604, 9, 53},
    {1605, 73, 53},  {1600, 9, 74},   {1606, 73, 74},  {1607, 9, 95},   {1608, 73, 95},
    {1609, 9, 116},  {1616, 73, 116}, {1611, 9, 137},  {1610, 73, 137}, {1613, 9, 158},
    {1612, 73, 158}, {1615, 9, 179},  {1614, 73, 179}, {1617, 9, 200},  {1618, 73, 200},
    {1619, 9, 221},  {1620, 73, 221}, {1621, 9, 242},  {1622, 73, 242}, {1623, 9, 263}};

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString HexCode(uint8_t code) {
    return QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
}

// Sized in pixels because Units fixes the buttons in pixels; a point size would grow with the
// screen's font scaling and could outgrow them. The families are tried in order, ending with the
// base font's own.
QFont ButtonFont(const QFont& base) {
    QFont font(base);
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"),
                      QStringLiteral("WenQuanYi Micro Hei"), base.family()});
    font.setPixelSize(12);
    return font;
}

void StylePictureButton(PictureButton* button) {
    button->setPictures(QStringLiteral(":/images/controls/button_normal.svg"),
                        QStringLiteral(":/images/controls/button_hover.svg"),
                        QStringLiteral(":/images/controls/button_pressed.svg"));
    button->setTextColor(Qt::white);
    button->setFont(ButtonFont(button->font()));
}

QString DefaultOpen(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                        QString::fromLatin1(kRemoteFileFilter));
}

// Uses a QFileDialog object rather than getSaveFileName so that a default suffix can be set, which
// is added to a name typed without one. Cancel gives an empty string, which saveFile takes as
// nothing to do.
QString DefaultSave(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QString::fromLatin1(kRemoteFileFilter));
    dialog.setDefaultSuffix(QString::fromLatin1(kRemoteFileExtension));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().first();
}

}  // namespace

// Either function may also be left empty: loadFile and saveFile then act as if the user had
// cancelled.
RemoteFileDialogs RemoteFileDialogs::standard() {
    return {DefaultOpen, DefaultSave};
}

// ---- RemoteKeyButton -------------------------------------------------------------------------

RemoteKeyButton::RemoteKeyButton(int key, QWidget* parent) : PictureButton(parent), m_key(key) {}

void RemoteKeyButton::setLearned(bool learned) {
    if (m_learned != learned) {
        m_learned = learned;
        update();
    }
}

void RemoteKeyButton::paintEvent(QPaintEvent* event) {
    PictureButton::paintEvent(event);
    if (!m_learned) {
        return;
    }
    // A green tick in a white disc at the top right: "this key has a code".
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // For a button 31 pixels high, 31 * 0.4 = 12.4 is cut to 11, so the disc is 11 pixels wide and
    // sits 2 pixels in from the top and right edges. The tick's points are fractions of d and
    // scale with it.
    const qreal d = qMin(height() * 0.4, 11.0);
    const QRectF disc(width() - d - 2, 2, d, d);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 235));
    painter.drawEllipse(disc);
    QPen tick(QColor(0, 150, 60), qMax(1.5, d / 6));
    tick.setCapStyle(Qt::RoundCap);
    tick.setJoinStyle(Qt::RoundJoin);
    painter.setPen(tick);
    const QPointF points[] = {disc.topLeft() + QPointF(d * 0.25, d * 0.52),
                              disc.topLeft() + QPointF(d * 0.43, d * 0.70),
                              disc.topLeft() + QPointF(d * 0.76, d * 0.32)};
    painter.drawPolyline(points, 3);
}

// ---- RemoteLearningDialog ----------------------------------------------------------------------

RemoteLearningDialog::RemoteLearningDialog(PageContext& context, QWidget* parent)
    : QDialog(parent),
      m_context(context),
      m_fileDialogs(RemoteFileDialogs::standard()),
      m_pollingWasOn(context.levelPolling()) {
    // No status request may interleave with learning while the dialog exists.
    m_context.setLevelPolling(false);

    SetDialogId(this, kRemoteLearningDialogId);
    setObjectName(QStringLiteral("RemoteLearningDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("QDialog#RemoteLearningDialog { background: white; }"));
    setFixedSize(Units(0, 0, 391, 313).size());

    for (const KeyPlace& place : kKeyPlaces) {
        // An id equal to kFirstKeyButtonId gives key 1. Keys count from 1 and m_keys from 0, so
        // the button goes into slot key - 1. That puts m_keys in number order although the table
        // is in screen order, and the tab order below relies on it. Two equal ids in the table
        // would leave a slot empty.
        const int key = place.controlId - (kFirstKeyButtonId - 1);
        auto* button = new RemoteKeyButton(key, this);
        SetControlId(button, place.controlId);
        StylePictureButton(button);
        button->setCursor(Qt::PointingHandCursor);
        button->setGeometry(Units(place.x, place.y, 60, 19));
        connect(button, &QAbstractButton::clicked, this, [this, key] { learnKey(key); });
        m_keys[static_cast<size_t>(key - 1)] = button;
    }
    // Tab order follows the keys' numbers, as a screen reader lists them.
    for (int k = 1; k < kRemoteKeyCount; ++k) {
        setTabOrder(m_keys[static_cast<size_t>(k - 1)], m_keys[static_cast<size_t>(k)]);
    }

    auto actionButton = [this](int id, int x) {
        auto* button = new PictureButton(this);
        SetControlId(button, id);
        StylePictureButton(button);
        button->setGeometry(Units(x, 297, 44, 16));
        return button;
    };
    m_load = actionButton(kLoadId, 3);
    m_save = actionButton(kSaveId, 50);
    m_apply = actionButton(kApplyId, 95);
    connect(m_load, &QAbstractButton::clicked, this, &RemoteLearningDialog::loadFile);
    connect(m_save, &QAbstractButton::clicked, this, &RemoteLearningDialog::saveFile);
    connect(m_apply, &QAbstractButton::clicked, this, &RemoteLearningDialog::applyTable);

    // The classic template's close and help buttons exist but are not shown; Esc closes.
    m_closeHidden = new QPushButton(this);
    SetControlId(m_closeHidden, kCloseId);
    m_closeHidden->hide();
    connect(m_closeHidden, &QPushButton::clicked, this, &QDialog::close);
    m_helpHidden = new QPushButton(this);
    SetControlId(m_helpHidden, kHelpId);
    m_helpHidden->hide();

    m_picture = new QLabel(this);
    SetControlId(m_picture, kRemotePictureId);
    m_picture->setGeometry(Units(143, 0, 245, 313));
    m_picture->setAlignment(Qt::AlignCenter);

    // The language switch re-applies the texts only when the new table could be read, as every
    // other window does.
    connect(&m_context.language, &Language::changed, this, [this] {
        if (m_context.language.tableLoaded()) {
            relabel();
        }
    });
    relabel();
}

RemoteLearningDialog::~RemoteLearningDialog() {
    // A learning still waiting is given up on the processor before anything else goes.
    if (m_keyDialog != nullptr) {
        // The pointer is cleared and the connections to this object are cut before giveUp, because
        // closing emits finished, and keyDialogFinished would then refresh the marks and emit a
        // signal from a dialog half torn down. giveUp sends the cancel only if no code has come.
        // The delete is direct: left to the base classes, the child would outlive this class's
        // members.
        KeyLearningDialog* dialog = m_keyDialog;
        m_keyDialog = nullptr;
        dialog->disconnect(this);
        dialog->giveUp();
        delete dialog;
    }
    // Last, so that the cancel is out before status requests start again. Polling that was off
    // before the dialog was built stays off.
    if (m_pollingWasOn) {
        m_context.setLevelPolling(true);
    }
}

// centre is where the middle of the window goes: at 587 by 509 pixels rect().center() is (293,
// 254), so a centre of (800, 500) moves the corner to (507, 246).
void RemoteLearningDialog::reopen(const QPoint& centre) {
    relabel();  // marks included
    move(centre - rect().center());
    show();
    raise();
    activateWindow();
}

void RemoteLearningDialog::relabel() {
    const Language& language = m_context.language;
    setWindowTitle(language.pick("遥控学习", "Learn remoter control "));
    for (RemoteKeyButton* button : m_keys) {
        const RemoteKeyFunction* function = FindRemoteKeyFunction(button->key());
        button->setText(language.english() ? Utf8(function->captionEnglish)
                                           : Utf8(function->captionChinese));
    }
    m_load->setText(language.pick("载入参数", "Load file"));
    m_save->setText(language.pick("保存参数", "Save file"));
    m_apply->setText(language.pick("应用参数", "Apply"));
    m_closeHidden->setText(language.pick("关闭", "Close"));
    m_helpHidden->setText(language.pick("帮助", "Help"));
    // Applied after the built-in texts so that what the table sets stays. The accessible names
    // copy the final captions and so must follow. findChildren also reaches the buttons of an open
    // key dialog, since that is a child of this one.
    ApplyLanguageTable(this, kRemoteLearningDialogId, language.table());

    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        button->setAccessibleName(button->text());
    }
    const QString picture = language.english() ? QStringLiteral(":/images/remote/remote_en.svg")
                                               : QStringLiteral(":/images/remote/remote_zh.svg");
    QSvgRenderer renderer(picture);
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels while the drawing uses the label's own units: at a
    // ratio of 2, a label of 368 by 509 gets 736 by 1018 pixels and a painter scaled by 2. The
    // pixmap is told its ratio only after painting, since a painter opened on it afterwards would
    // scale a second time. A picture that cannot be read leaves the pixmap transparent.
    QPixmap pixmap(m_picture->size() * ratio);
    pixmap.fill(Qt::transparent);
    if (renderer.isValid()) {
        QSize drawn = renderer.defaultSize().scaled(m_picture->size(), Qt::KeepAspectRatio);
        QPainter painter(&pixmap);
        painter.scale(ratio, ratio);
        renderer.render(&painter, QRectF(QPointF((m_picture->width() - drawn.width()) / 2.0,
                                                 (m_picture->height() - drawn.height()) / 2.0),
                                         drawn));
    }
    pixmap.setDevicePixelRatio(ratio);
    m_picture->setPixmap(pixmap);
    m_picture->setAccessibleName(language.pick("遥控器", "Remote control"));
    refreshMarks();
}

QString RemoteLearningDialog::learnedTip(uint8_t code) const {
    return HoldsLearnedCode(code)
               ? m_context.language
                     .pick(QStringLiteral("已学习，键码 %1"), QStringLiteral("Learned, code %1"))
                     .arg(HexCode(code))
               : m_context.language.pick("尚未学习", "Not learned yet");
}

// The table is indexed by the key's number itself, while m_keys starts with key 1 in slot 0. Tick,
// tooltip and accessible description all come from the same code, so they cannot disagree.
void RemoteLearningDialog::refreshMarks() {
    const RemoteKeyTable table = ReadRemoteKeyTable(m_context.device);
    for (RemoteKeyButton* button : m_keys) {
        const uint8_t code = table[static_cast<size_t>(button->key())];
        button->setLearned(HoldsLearnedCode(code));
        const QString tip = learnedTip(code);
        button->setToolTip(tip);
        button->setAccessibleDescription(tip);
    }
}

RemoteKeyButton* RemoteLearningDialog::keyButton(int key) const {
    return IsRemoteKey(key) ? m_keys[static_cast<size_t>(key - 1)] : nullptr;
}
QAbstractButton* RemoteLearningDialog::applyButton() const {
    return m_apply;
}
QAbstractButton* RemoteLearningDialog::loadButton() const {
    return m_load;
}
QAbstractButton* RemoteLearningDialog::saveButton() const {
    return m_save;
}

void RemoteLearningDialog::showConnectNotice() {
    m_context.notices.ShowNotice(m_context.language.pick("请先连接设备!", "Please connect device!"),
                                 kNoticeMs);
}

// Load and save ask this before they open a file dialog. Learning and apply do not ask: they go by
// what their own call to the device returns and use showConnectNotice.
bool RemoteLearningDialog::requireConnection() {
    if (m_context.isConnected()) {
        return true;
    }
    // This notice is Chinese in both languages.
    m_context.notices.ShowNotice(QStringLiteral("请先连接机器再进行此操作!"), kNoticeMs);
    return false;
}

// One learning at a time: a click is ignored while a key dialog is open. The learning is started
// first, and the dialog opens only if that succeeded.
void RemoteLearningDialog::learnKey(int key) {
    if (m_keyDialog != nullptr || !IsRemoteKey(key)) {
        return;
    }
    if (StartKeyLearning(m_context.device, key) <= 0) {
        // Nothing will ever answer: a dialog waiting for a key would only mislead.
        showConnectNotice();
        return;
    }
    auto* dialog = new KeyLearningDialog(m_context.device, m_context.language, key, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_keyDialog = dialog;
    // finished is emitted while the dialog still exists, so learned() can be read. It is used
    // instead of the accept or reject result because Esc after a code has arrived rejects although
    // the key was learned.
    connect(dialog, &QDialog::finished, this,
            [this, dialog, key] { keyDialogFinished(key, dialog->learned()); });
    dialog->adjustSize();
    dialog->move(geometry().center() - dialog->rect().center());
    dialog->open();
}

// The pointer is cleared first so that learnKey accepts a new key, even from a slot of
// keyLearningFinished. The signal goes last, when the marks are already up to date.
void RemoteLearningDialog::keyDialogFinished(int key, bool learned) {
    m_keyDialog = nullptr;
    refreshMarks();
    emit keyLearningFinished(key, learned);
}

// The marks are read again even when no key dialog is open, so a code reported after the user gave
// up still shows if it reached the table.
void RemoteLearningDialog::keyLearned(int code) {
    if (m_keyDialog != nullptr) {
        m_keyDialog->showLearnedCode(code);
    }
    refreshMarks();
}

void RemoteLearningDialog::applyTable() {
    if (!RemoteKeyTableComplete(m_context.device)) {
        // Writing a table that arrived short would put zeros over the processor's own codes.
        m_context.notices.ShowNotice(
            m_context.language.pick("遥控器键码没有完整读到，请重新读取机器参数后再应用!",
                                    "The key table did not arrive whole: read the processor "
                                    "again, then apply."),
            kNoticeMs);
        return;
    }
    if (WriteRemoteKeyTable(m_context.device) <= 0) {
        showConnectNotice();
        return;
    }
    m_context.notices.ShowNotice(m_context.language.pick("遥控器键码保存成功!", "Save successed !"),
                                 kNoticeMs);
}

void RemoteLearningDialog::loadFile() {
    if (!requireConnection()) {
        return;
    }
    // The file dialog runs its own event loop, in which this dialog may be closed and, through
    // WA_DeleteOnClose, destroyed. self is null then and no member may be touched, so it is tested
    // as soon as the call returns.
    QPointer<RemoteLearningDialog> self(this);
    const QString chosen = m_fileDialogs.open ? m_fileDialogs.open(this) : QString();
    if (self == nullptr || chosen.isEmpty()) {
        return;
    }
    const QString path = QString::fromStdString(RemoteFileName(chosen.toStdString()));
    const RemoteFileResult result = LoadRemoteFile(m_context.device, path.toStdString());
    const Language& language = m_context.language;
    switch (result.error) {
        case RemoteFileError::None:
            refreshMarks();
            m_context.notices.ShowNotice(QStringLiteral("载入遥控文件成功"), kNoticeMs);
            return;
        // The connection can go while the file dialog is open, so the test at the start does not
        // settle it.
        case RemoteFileError::NotSent:
            showConnectNotice();
            return;
        case RemoteFileError::Empty:
        case RemoteFileError::TooLong:
            m_context.prompts.message(
                this, QMessageBox::Warning, language.pick("无法读取文件", "Can't read file"),
                language
                    .pick(QStringLiteral("不是遥控文件（遥控文件为 1 到 30 字节）：\n%1"),
                          QStringLiteral("Not a remote file (a remote file holds 1 to 30 "
                                         "bytes):\n%1"))
                    .arg(path));
            break;
        default:
            // The two-argument arg fills both places in one pass, so a path that itself contains
            // %2 is not mistaken for a place to fill.
            m_context.prompts.message(
                this, QMessageBox::Warning, language.pick("无法读取文件", "Can't read file"),
                language
                    .pick(QStringLiteral("无法打开文件：\n%1\n%2"),
                          QStringLiteral("Can't open file:\n%1\n%2"))
                    .arg(path,
                         QString::fromLocal8Bit(DescribeSystemError(result.systemError).c_str())));
            break;
    }
    // The message may have run an event loop as well, so self is tested again before m_context is
    // reached through this object. The branches that return early show no message and need no
    // test.
    if (self != nullptr) {
        m_context.notices.ShowNotice(QStringLiteral("载入遥控文件失败"), kNoticeMs);
    }
}

void RemoteLearningDialog::saveFile() {
    if (!requireConnection()) {
        return;
    }
    QPointer<RemoteLearningDialog> self(this);
    const QString chosen = m_fileDialogs.save ? m_fileDialogs.save(this) : QString();
    if (self == nullptr || chosen.isEmpty()) {
        return;
    }
    const QString path = QString::fromStdString(RemoteFileName(chosen.toStdString()));
    const Language& language = m_context.language;
    // The file dialog confirmed the name it was given; a different final name that exists is
    // asked about here.
    if (QFileInfo(path).absoluteFilePath() != QFileInfo(chosen).absoluteFilePath() &&
        QFileInfo::exists(path)) {
        const auto answer = m_context.prompts.question(
            this, language.pick("信息", "Information"),
            language
                .pick(QStringLiteral("%1 已存在。\n要替换它吗?"),
                      QStringLiteral("%1 already exists.\nDo you want to replace it?"))
                .arg(QDir::toNativeSeparators(path)),
            QMessageBox::Yes | QMessageBox::No);
        // self is tested first, as the question may have outlived this dialog too. Any answer but
        // Yes leaves the existing file untouched.
        if (self == nullptr || answer != QMessageBox::Yes) {
            return;
        }
    }
    const RemoteFileResult result = SaveRemoteFile(m_context.device, path.toStdString());
    if (!result.ok()) {
        m_context.prompts.message(
            this, QMessageBox::Warning, QStringLiteral("Can't write to file"),
            QString::fromStdString(DescribeRemoteFileError(result, path.toStdString())));
        if (self != nullptr) {
            m_context.notices.ShowNotice(QStringLiteral("保存遥控文件失败"), kNoticeMs);
        }
        return;
    }
    m_context.notices.ShowNotice(QStringLiteral("保存遥控文件成功"), kNoticeMs);
}

}  // namespace dsptuner
