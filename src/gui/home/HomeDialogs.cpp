/*
 * Implements the home-automation window's small dialogs: waiting for an operation, editing a
 * socket's record, switching a socket and dimming it. None of them talks to the controller. The
 * wait, switch and dimmer dialogs report through signals, and the edit dialog hands its record to
 * a callback that decides whether it may close. Each keeps its translated texts in relabel(),
 * which the constructor calls once the widgets exist and which can be called again after a
 * language change. All are window modal, so they block their parent window but not the rest of the
 * application.
 */
#include "gui/home/HomeDialogs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/app/Language.h"
#include "gui/controls/AccessibleLabel.h"

namespace dsptuner {
namespace {

constexpr int kProgressStepMs = 150;
constexpr int kProgressStep = 10;
// One more than the 11 characters the processor keeps, so a 12-character name can be typed and
// then reported as too long.
constexpr int kMaxNameLength = 12;  // what the name field takes

constexpr const char* kDialogStyle =
    "QDialog { background: rgb(240, 250, 255); } QLabel { background: transparent; }";

}  // namespace

// Gives the level as a word at both ends and as a percentage between them: 0 or less is "Off", 45
// is "45%", and kMaxDimLevel or more is "Max".
QString LevelText(int level, const Language& language) {
    if (level <= 0) {
        return language.pick("关", "Off");
    }
    if (level >= kMaxDimLevel) {
        return language.pick("最大", "Max");
    }
    return QStringLiteral("%1%").arg(level);
}

// Searches all descendants of root and copies each button's text without the mnemonic mark, so
// "&Off" is read as "Off". It copies the text of the moment, so it has to run after the buttons
// have been labelled, as the relabel() methods do.
void NameButtonsForScreenReaders(QWidget* root) {
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        button->setAccessibleName(button->text().remove(QLatin1Char('&')));
    }
}

// ---- WaitDialog ---------------------------------------------------------------------------

WaitDialog::WaitDialog(Language& language, QWidget* parent)
    : QDialog(parent), m_language(language) {
    // Three timers run this dialog: m_step moves the bar, m_limit bounds the wait and m_close
    // closes it after a final message. An active m_limit also means that the operation is still
    // open, which the rejected handler below relies on. The step and limit timers start with
    // construction, so the time allowed counts from there and not from the moment the dialog is
    // shown.
    SetDialogId(this, kWaitDialogId);
    setObjectName(QStringLiteral("WaitDialog"));
    setStyleSheet(QString::fromLatin1(kDialogStyle));
    setWindowModality(Qt::WindowModal);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setMinimumWidth(300);
    m_stop = new QPushButton(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_progress);
    layout->addWidget(m_text);
    layout->addWidget(m_stop, 0, Qt::AlignCenter);

    m_step.setInterval(kProgressStepMs);
    connect(&m_step, &QTimer::timeout, this, [this] {
        // The bar shows activity, not real progress. Taking the remainder by 110 and not by 100
        // lets it reach the full mark: 90, 100, then 110 % 110 = 0. A sweep of 11 steps takes 1650
        // ms.
        m_progress->setValue((m_progress->value() + kProgressStep) % (100 + kProgressStep));
    });
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        // The dialog stays open after a time-out with its bar standing still. Whoever receives
        // timedOut() decides what follows.
        m_step.stop();
        emit timedOut();
    });
    m_close.setSingleShot(true);
    connect(&m_close, &QTimer::timeout, this, &QDialog::reject);
    connect(m_stop, &QPushButton::clicked, this, [this] {
        // Stopping the limit first keeps the stop from being reported twice: if the dialog is
        // rejected afterwards, the handler below finds the timer inactive. The button does not
        // close the dialog itself.
        m_limit.stop();
        emit forceStopped();
    });
    // Escape and the title bar's close button are a force stop too: the operation must not go
    // on unseen on the controller.
    connect(this, &QDialog::rejected, this, [this] {
        m_step.stop();
        // Only a rejection during a running wait counts as a force stop. After a time-out, a press
        // on the stop button or closeAfter(), the limit is already inactive and the dialog closes
        // without a signal.
        if (m_limit.isActive()) {
            m_limit.stop();
            emit forceStopped();
        }
    });
    setText(QString());
    relabel();
    m_step.start();
    m_limit.start(kLimitMs);
}

// Leaves the message alone, since its text comes from setText(). After a language change the
// message keeps its old language until it is set again.
void WaitDialog::relabel() {
    setWindowTitle(m_language.pick("请稍等……", "Please wait…"));
    m_stop->setText(m_language.pick("强行中止", "Force stop"));
    m_progress->setAccessibleName(m_language.pick("进度", "Progress"));
    NameButtonsForScreenReaders(this);
}

// An empty text stands for the general message about synchronising. The style is set on every
// call, so an ordinary message after an error loses the red colour again.
void WaitDialog::setText(const QString& text, bool error) {
    m_error = error;
    m_text->setText(text.isEmpty() ? m_language.pick("当前正在与机器同步数据,请稍候......",
                                                     "Synchronising with the device, please "
                                                     "wait......")
                                   : text);
    m_text->setStyleSheet(error ? QStringLiteral("color: rgb(220, 0, 0);") : QString());
    m_text->setAccessibleName(m_text->text());
}

QString WaitDialog::text() const {
    return m_text->text();
}

// Prepares the open dialog for another stretch of waiting. A pending close is cancelled first, or
// it would reject the dialog in the middle of the new wait, and the bar is set going again if it
// had stopped.
void WaitDialog::restartLimit(int milliseconds) {
    m_close.stop();
    if (!m_step.isActive()) {
        m_step.start();
    }
    m_limit.start(milliseconds);
}

// Leaves the last message readable for a while and then rejects the dialog. The limit is stopped
// first so that this rejection is not taken for a force stop.
void WaitDialog::closeAfter(int milliseconds) {
    m_limit.stop();
    m_step.stop();
    m_close.start(milliseconds);
}

// Ends the wait at once. It accepts instead of rejecting, so the rejected handler does not run and
// no force stop is reported.
void WaitDialog::finish() {
    m_limit.stop();
    m_step.stop();
    m_close.stop();
    accept();
}

// ---- DeviceEditDialog --------------------------------------------------------------------

DeviceEditDialog::DeviceEditDialog(Language& language, bool adding, const NodeRecord& record,
                                   std::function<bool(const NodeRecord&)> accept, QWidget* parent)
    : QDialog(parent), m_language(language), m_adding(adding), m_accept(std::move(accept)) {
    SetDialogId(this, kDeviceEditDialogId);
    setObjectName(QStringLiteral("DeviceEditDialog"));
    setStyleSheet(QString::fromLatin1(kDialogStyle));
    setWindowModality(Qt::WindowModal);
    m_kindLabel = new QLabel(this);
    SetControlId(m_kindLabel, 1005);
    m_kind = new QComboBox(this);
    SetControlId(m_kind, 1134);
    m_nameLabel = new QLabel(this);
    SetControlId(m_nameLabel, 1007);
    m_name = new QLineEdit(this);
    SetControlId(m_name, 1038);
    // The limit has to be set before the text or after it with the same effect: a stored name
    // longer than 12 characters is cut in the field, and OK would then send the cut name.
    m_name->setMaxLength(kMaxNameLength);
    m_name->setText(QString::fromStdU16String(record.name));
    m_ok = new QPushButton(this);
    SetControlId(m_ok, 1);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(this);
    SetControlId(m_cancel, 2);
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_kindLabel, 0, 0);
    grid->addWidget(m_kind, 0, 1);
    grid->addWidget(m_nameLabel, 1, 0);
    grid->addWidget(m_name, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    grid->addLayout(buttons, 2, 0, 1, 2);
    m_kindLabel->setBuddy(m_kind);
    m_nameLabel->setBuddy(m_name);
    relabel();
    // Has to follow relabel(), which fills the list of kinds; on an empty combo box the index
    // would not take. A kind other than Dimmer is shown as the first entry.
    m_kind->setCurrentIndex(record.kind == static_cast<uint8_t>(NodeKind::Dimmer) ? 1 : 0);
    connect(m_ok, &QPushButton::clicked, this, &DeviceEditDialog::confirm);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void DeviceEditDialog::relabel() {
    setWindowTitle(m_language.pick("设备编辑", "Device edit"));
    m_kindLabel->setText(m_language.pick("类型：", "Kind:"));
    m_nameLabel->setText(m_language.pick("名称：", "Name:"));
    // clear() drops the selection, so the index is read first and put back afterwards. On the
    // first call the box is still empty and gives -1, which becomes 0. The entries must stay in
    // this order, because confirm() derives the kind from the index.
    const int kind = m_kind->currentIndex();
    m_kind->clear();
    m_kind->addItem(QString::fromUtf8(NodeKindName(1, m_language.index())));
    m_kind->addItem(QString::fromUtf8(NodeKindName(2, m_language.index())));
    m_kind->setCurrentIndex(kind < 0 ? 0 : kind);
    m_ok->setText(m_adding ? m_language.pick("添加", "Add") : m_language.pick("修改", "Modify"));
    m_cancel->setText(m_language.pick("取消", "Cancel"));
    NameForScreenReaders(m_kind, m_language.pick("类型", "Kind"));
    m_name->setAccessibleName(m_language.pick("名称", "Name"));
    NameButtonsForScreenReaders(this);
}

void DeviceEditDialog::confirm() {
    NodeRecord record;
    // Index 0 is kind 1 and index 1 is kind 2, matching the order in which relabel() adds them.
    record.kind = static_cast<uint8_t>(m_kind->currentIndex() + 1);
    // Trimming turns a name made only of spaces into an empty one, so a callback that tests for an
    // empty name catches it too.
    record.name = m_name->text().trimmed().toStdU16String();
    // When the callback returns false, the dialog stays open with its input intact. With no
    // callback set, OK simply accepts.
    if (m_accept && !m_accept(record)) {
        return;
    }
    accept();
}

// ---- SwitchDialog ------------------------------------------------------------------------

SwitchDialog::SwitchDialog(Language& language, int node, const QString& name, QWidget* parent)
    : QDialog(parent), m_language(language), m_node(node), m_name(name) {
    SetDialogId(this, kSwitchDialogId);
    setObjectName(QStringLiteral("SwitchDialog"));
    setStyleSheet(QString::fromLatin1(kDialogStyle));
    setWindowModality(Qt::WindowModal);
    m_caption = new QLabel(this);
    m_caption->setAlignment(Qt::AlignCenter);
    m_on = new QPushButton(this);
    SetControlId(m_on, 1068);
    m_off = new QPushButton(this);
    SetControlId(m_off, 1069);
    for (QPushButton* button : {m_on, m_off}) {
        button->setMinimumSize(110, 44);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_caption);
    auto* row = new QHBoxLayout;
    row->addWidget(m_on);
    row->addWidget(m_off);
    layout->addLayout(row);
    // Neither button closes the dialog here, so the socket can be switched on and off repeatedly.
    // The node is the one given at construction.
    connect(m_on, &QPushButton::clicked, this, [this] { emit levelRequested(m_node, kLevelOn); });
    connect(m_off, &QPushButton::clicked, this, [this] { emit levelRequested(m_node, 0); });
    relabel();
}

void SwitchDialog::relabel() {
    setWindowTitle(m_language.pick("开关控制", "Switch"));
    m_caption->setText(m_name);
    m_on->setText(m_language.pick("开", "On"));
    m_off->setText(m_language.pick("关", "Off"));
    NameButtonsForScreenReaders(this);
}

// ---- DimmerDialog ------------------------------------------------------------------------

DimmerDialog::DimmerDialog(Language& language, int node, const QString& name, int level,
                           QWidget* parent)
    : QDialog(parent), m_language(language), m_node(node), m_name(name) {
    SetDialogId(this, kDimmerDialogId);
    setObjectName(QStringLiteral("DimmerDialog"));
    setStyleSheet(QString::fromLatin1(kDialogStyle));
    setWindowModality(Qt::WindowModal);
    m_warningTitle = new QLabel(this);
    m_warningTitle->setStyleSheet(QStringLiteral("color: rgb(220, 0, 0); font-weight: bold;"));
    m_warning = new QLabel(this);
    m_warning->setWordWrap(true);
    m_warning->setStyleSheet(QStringLiteral("color: rgb(220, 0, 0);"));
    m_hint = new QLabel(this);
    m_hint->setWordWrap(true);
    m_voltage = new QLabel(this);
    SetControlId(m_voltage, 1238);
    m_level = new QLabel(this);
    SetControlId(m_level, 1239);
    m_slider = new QSlider(Qt::Horizontal, this);
    SetControlId(m_slider, 1237);
    m_slider->setRange(0, kMaxDimLevel);
    m_slider->setPageStep(10);
    // The level is clamped and set before valueChanged is connected, so opening the dialog sends
    // nothing to the socket.
    m_slider->setValue(std::clamp(level, 0, static_cast<int>(kMaxDimLevel)));
    m_offButton = new QPushButton(this);
    SetControlId(m_offButton, 1070);
    m_maxButton = new QPushButton(this);
    SetControlId(m_maxButton, 1071);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_warningTitle);
    layout->addWidget(m_warning);
    layout->addWidget(m_hint);
    auto* levelRow = new QHBoxLayout;
    levelRow->addWidget(m_voltage);
    levelRow->addWidget(m_level);
    levelRow->addStretch();
    layout->addLayout(levelRow);
    layout->addWidget(m_slider);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_offButton);
    buttons->addStretch();
    buttons->addWidget(m_maxButton);
    layout->addLayout(buttons);
    setMinimumWidth(360);

    connect(m_slider, &QSlider::valueChanged, this, [this] {
        showLevel();
        // Dragging only shows the level; the keyboard, a screen reader or a click on the groove
        // set it at once, as a release would.
        if (!m_slider->isSliderDown() && !m_moving) {
            emit levelRequested(m_node, m_slider->value());
        }
    });
    // A drag sends one request, on release, with the final value; the steps on the way only update
    // the label.
    connect(m_slider, &QSlider::sliderReleased, this,
            [this] { emit levelRequested(m_node, m_slider->value()); });
    connect(m_offButton, &QPushButton::clicked, this, [this] { moveTo(0); });
    connect(m_maxButton, &QPushButton::clicked, this, [this] { moveTo(kMaxDimLevel); });
    relabel();
}

// Sends exactly one request for the Off and Max buttons. m_moving silences the request that
// valueChanged would make, and the explicit emit covers the case where the slider already stands
// at the level and valueChanged does not fire. Off at 0 therefore still sends 0.
void DimmerDialog::moveTo(int level) {
    m_moving = true;
    m_slider->setValue(level);
    m_moving = false;
    emit levelRequested(m_node, level);
}

// The description is set next to the label so that a screen reader gets "Off" or "Max" as well as
// the percentages.
void DimmerDialog::showLevel() {
    m_level->setText(LevelText(m_slider->value(), m_language));
    m_slider->setAccessibleDescription(m_level->text());
}

void DimmerDialog::relabel() {
    setWindowTitle(m_language.pick("电压调节", "Voltage") + QStringLiteral(" - ") + m_name);
    m_warningTitle->setText(m_language.pick("警告", "Warning"));
    m_warning->setText(m_language.pick(
        "      某些设备无法工作在低电压状态，可能损坏设备\n请您确保此插座上的设备允许调节电压",
        "Some appliances cannot work on a reduced voltage and may be damaged.\nMake sure the "
        "appliance on this socket allows its voltage to be adjusted."));
    m_hint->setText(m_language.pick("提示：松开滑动条后设置灯光亮度",
                                    "Tip: the level is set when you release the slider"));
    m_voltage->setText(m_language.pick("电压：", "Voltage: "));
    m_offButton->setText(m_language.pick("关", "Off"));
    m_maxButton->setText(m_language.pick("最大", "Max"));
    m_slider->setAccessibleName(m_language.pick("电压", "Voltage"));
    // The level text contains translated words at both ends of the range, so it is rebuilt with
    // the other labels. This call also fills it for the first time, as the slider was set before
    // its signal was connected.
    showLevel();
    NameButtonsForScreenReaders(this);
}

}  // namespace dsptuner
