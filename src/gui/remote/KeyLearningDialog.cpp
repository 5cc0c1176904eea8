/*
 * Asks for one key press on the remote and shows the code that comes back. The constructor builds
 * the widgets without texts and relabel fills them in, again after a language switch. The dialog
 * then ends in one of two ways, told apart by m_learned and m_cancelled, which are never both
 * true: showLearnedCode sets the first and starts the timer that accepts, while giveUp or the
 * destructor sets the second and cancels on the processor, once at most.
 */
#include "gui/remote/KeyLearningDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/remote/RemoteKeys.h"
#include "gui/app/Language.h"

namespace dsptuner {
namespace {

// Control ids hold within one dialog only: 1 is the close button here and 3 the give-up button,
// while the remote-learning dialog uses 1 for apply and 3 for load.
constexpr int kPromptId = 1167;
constexpr int kInstructionId = 1007;
constexpr int kCodeId = 1038;
constexpr int kClosingId = 1006;
constexpr int kGiveUpId = 3;
constexpr int kCloseId = 1;

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void Name(QWidget* widget, const QString& name) {
    widget->setAccessibleName(name);
}

}  // namespace

KeyLearningDialog::KeyLearningDialog(Device& device, Language& language, int key, QWidget* parent)
    : QDialog(parent), m_device(device), m_language(language), m_key(key) {
    SetDialogId(this, kKeyLearningDialogId);
    setObjectName(QStringLiteral("KeyLearningDialog"));
    setStyleSheet(QStringLiteral("QDialog { background: rgb(240, 250, 255); }"));
    // 257 x 87 dialog units.
    setMinimumSize(386, 150);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    m_prompt = new QLabel(this);
    SetControlId(m_prompt, kPromptId);
    m_prompt->setAlignment(Qt::AlignCenter);
    QFont promptFont = m_prompt->font();
    promptFont.setBold(true);
    m_prompt->setFont(promptFont);
    layout->addWidget(m_prompt);

    auto* codeRow = new QHBoxLayout;
    m_instruction = new QLabel(this);
    SetControlId(m_instruction, kInstructionId);
    m_code = new QLineEdit(this);
    SetControlId(m_code, kCodeId);
    m_code->setReadOnly(true);
    m_code->setAlignment(Qt::AlignCenter);
    m_code->setMaximumWidth(90);
    m_instruction->setBuddy(m_code);
    codeRow->addWidget(m_instruction);
    codeRow->addWidget(m_code);
    codeRow->addStretch(1);
    layout->addLayout(codeRow);

    m_closing = new QLabel(this);
    SetControlId(m_closing, kClosingId);
    m_closing->setStyleSheet(QStringLiteral("color: rgb(0, 120, 0);"));
    layout->addWidget(m_closing);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_giveUp = new QPushButton(this);
    SetControlId(m_giveUp, kGiveUpId);
    m_close = new QPushButton(this);
    SetControlId(m_close, kCloseId);
    m_close->hide();
    buttons->addWidget(m_giveUp);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);

    connect(m_giveUp, &QPushButton::clicked, this, &KeyLearningDialog::giveUp);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    m_autoClose.setSingleShot(true);
    m_autoClose.setInterval(kAutoCloseMs);
    connect(&m_autoClose, &QTimer::timeout, this, &QDialog::accept);
    connect(&m_language, &Language::changed, this, [this] {
        if (m_language.tableLoaded()) {
            relabel();
        }
    });
    relabel();
}

KeyLearningDialog::~KeyLearningDialog() {
    // Torn down with its owner while still waiting: the processor must not go on waiting.
    if (!m_learned && !m_cancelled) {
        m_cancelled = true;
        CancelKeyLearning(m_device);
    }
}

void KeyLearningDialog::relabel() {
    setWindowTitle(m_language.pick("学习中……", "Learning"));
    if (const RemoteKeyFunction* function = FindRemoteKeyFunction(m_key)) {
        m_prompt->setText(m_language.english() ? Utf8(function->promptEnglish)
                                               : Utf8(function->promptChinese));
    }
    m_instruction->setText(m_language.pick("请您按下遥控器上的对应的按键", "Key code:"));
    m_giveUp->setText(m_language.pick("放弃学习", "Cancel"));
    m_close->setText(m_language.pick("关闭", "Close"));
    // The closing line stays blank until a code is shown, so a language switch before that must
    // not fill it.
    if (m_learned) {
        m_closing->setText(m_language.pick("窗口将自动关闭", "Window will be closed!"));
    }
    // The table is applied after the built-in texts so that what it sets stays. The accessible
    // names come last because they copy the labels' final texts.
    ApplyLanguageTable(this, kKeyLearningDialogId, m_language.table());
    Name(m_prompt, m_prompt->text());
    Name(m_instruction, m_instruction->text());
    Name(m_code, m_language.pick("键码", "Key code"));
    Name(m_closing, m_closing->text());
    Name(m_giveUp, m_giveUp->text());
    Name(m_close, m_close->text());
}

// A code that comes after the learning was given up is dropped. A second code replaces the first
// on screen but does not restart the running timer, so the dialog still closes kAutoCloseMs after
// the first.
void KeyLearningDialog::showLearnedCode(int code) {
    if (m_cancelled) {
        return;
    }
    m_learned = true;
    // Two upper-case digits of the low byte: 5 shows as 05, 0x1AB as AB.
    m_code->setText(QStringLiteral("%1").arg(code & 0xFF, 2, 16, QLatin1Char('0')).toUpper());
    m_giveUp->hide();
    m_close->show();
    m_close->setDefault(true);
    m_closing->setText(m_language.pick("窗口将自动关闭", "Window will be closed!"));
    Name(m_closing, m_closing->text());
    if (!m_autoClose.isActive()) {
        m_autoClose.start();
    }
}

// The flags let the cancel go out once, and not after a code arrived. The base class's reject is
// named in full because this class's reject calls giveUp, and the two would otherwise call each
// other without end.
void KeyLearningDialog::giveUp() {
    if (!m_learned && !m_cancelled) {
        m_cancelled = true;
        CancelKeyLearning(m_device);
    }
    QDialog::reject();
}

void KeyLearningDialog::reject() {
    giveUp();
}

}  // namespace dsptuner
