#include "gui/app/ConnectDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/link/TcpTarget.h"
#include "gui/app/AppSettings.h"
#include "gui/app/DeviceController.h"
#include "gui/app/Language.h"

namespace dsptuner {

std::optional<QString> ParseIpv4Address(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return std::nullopt;
    }
    QStringList octets;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3) {
            return std::nullopt;
        }
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return std::nullopt;
            }
        }
        const int value = part.toInt();
        if (value > 255) {
            return std::nullopt;
        }
        octets.append(QString::number(value));
    }
    return octets.join(QLatin1Char('.'));
}

std::optional<HostAndPort> SplitHostPort(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^\\s*([^:\\s]+)\\s*:\\s*(\\d{1,5})\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const int port = match.captured(2).toInt();
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return HostAndPort{match.captured(1), port};
}

namespace {
// True when `longer` is `shorter` with one character typed in (or, read the other way round,
// deleted): a key press rather than a paste.
bool OneCharacterInserted(const QString& shorter, const QString& longer) {
    if (longer.size() != shorter.size() + 1) {
        return false;
    }
    qsizetype same = 0;
    while (same < shorter.size() && shorter[same] == longer[same]) {
        ++same;
    }
    return QStringView(shorter).mid(same) == QStringView(longer).mid(same + 1);
}
bool OneCharacterApart(const QString& before, const QString& after) {
    return OneCharacterInserted(before, after) || OneCharacterInserted(after, before);
}
}  // namespace

ConnectDialog::ConnectDialog(DeviceController& controller, AppSettings& settings,
                             Language& language, QWidget* parent)
    : QDialog(parent), m_controller(controller), m_settings(settings), m_language(language) {
    SetDialogId(this, kConnectDialogId);
    setStyleSheet(QStringLiteral("QDialog { background: rgb(240, 250, 255); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    auto* grid = new QGridLayout;
    m_addressLabel = new QLabel(this);
    SetControlId(m_addressLabel, 1005);
    m_address = new QLineEdit(this);
    SetControlId(m_address, 1242);
    // No character filter: a pasted "host:port" must arrive whole, and a wrong address gets a
    // clear refusal at "connect" instead of keys that silently do nothing.
    m_address->setMaxLength(64);
    m_address->setMinimumWidth(180);
    m_portLabel = new QLabel(this);
    SetControlId(m_portLabel, kConnectPortLabelId);
    m_port = new QSpinBox(this);
    SetControlId(m_port, 1039);
    m_port->setRange(1, 65535);
    m_port->setMinimumWidth(90);
    // Shown, unlike the delivered layout: a network module on another port must be reachable.
    m_addressLabel->setBuddy(m_address);
    m_portLabel->setBuddy(m_port);
    grid->addWidget(m_addressLabel, 0, 0);
    grid->addWidget(m_address, 0, 1);
    grid->addWidget(m_portLabel, 0, 2);
    grid->addWidget(m_port, 0, 3);
    layout->addLayout(grid);
    m_error = new QLabel(this);
    SetControlId(m_error, 1006);
    m_error->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
    m_error->setWordWrap(true);
    layout->addWidget(m_error);
    auto* buttons = new QHBoxLayout;
    m_scan = new QPushButton(this);
    SetControlId(m_scan, 3);
    m_scan->hide();  // scanning the subnet has no behaviour
    buttons->addStretch(1);
    m_connect = new QPushButton(this);
    SetControlId(m_connect, 1);
    m_connect->setDefault(true);
    m_cancel = new QPushButton(this);
    SetControlId(m_cancel, 2);
    buttons->addWidget(m_scan);
    buttons->addWidget(m_connect);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_connect, &QPushButton::clicked, this, &ConnectDialog::tryConnect);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_address, &QLineEdit::textEdited, this, &ConnectDialog::addressEdited);
    connect(m_address, &QLineEdit::editingFinished, this, &ConnectDialog::splitHostPort);
    relabel();
    reload();
}

ConnectDialog::~ConnectDialog() {
    // The field loses its focus while the dialog is torn down; its "editing finished" must not
    // reach a dialog that is already half gone.
    disconnect(m_address, nullptr, this, nullptr);
}

void ConnectDialog::relabel() {
    setWindowTitle(m_language.pick("网络连接", "Connect IP"));
    m_addressLabel->setText(m_language.pick("IP地址:", "IP address:"));
    m_portLabel->setText(m_language.pick("端口:", "Port:"));
    m_connect->setText(m_language.pick("尝试连接", "Connect"));
    m_cancel->setText(m_language.pick("取消", "Cancel"));
    m_scan->setText(m_language.pick("扫描网段", "Scan"));
    ApplyLanguageTable(this, kConnectDialogId, m_language.table());
    // Screen readers name the fields by their captions.
    m_address->setAccessibleName(m_addressLabel->text().remove(QLatin1Char(':')));
    m_port->setAccessibleName(m_portLabel->text().remove(QLatin1Char(':')));
}

void ConnectDialog::addressEdited(const QString& text) {
    // Only a paste (several characters at once) is split at once: someone typing "host:port"
    // would otherwise see it split after the first digit of the port.
    const bool typed = OneCharacterApart(m_lastAddressText, text);
    m_lastAddressText = text;
    if (!typed) {
        splitHostPort();
    }
}

void ConnectDialog::splitHostPort() {
    const std::optional<HostAndPort> split = SplitHostPort(m_address->text());
    if (!split) {
        return;
    }
    m_address->setText(split->address);
    m_lastAddressText = split->address;
    m_port->setValue(split->port);
}

void ConnectDialog::reload() {
    const QString stored = m_settings.ipAddress();
    m_address->setText(stored.isEmpty() ? QString::fromLatin1(kDefaultIpAddress) : stored);
    m_lastAddressText = m_address->text();
    m_port->setValue(m_settings.ipPort());
    m_error->clear();
}

void ConnectDialog::tryConnect() {
    if (m_running) {
        return;
    }
    splitHostPort();  // a "host:port" typed in full
    // One rule with --tcp and the command line: dotted IPv4 or "localhost".
    const std::optional<std::string> parsed = ParseTcpHost(m_address->text().toStdString());
    if (!parsed) {
        m_error->setText(m_language.pick("IP地址无效!", "Invalid IP address!"));
        m_address->setFocus();
        m_address->selectAll();
        return;
    }
    const QString address = QString::fromStdString(*parsed);
    m_address->setText(address);
    m_port->interpretText();  // a port typed but not yet committed counts
    const int port = m_port->value();
    m_running = true;
    m_connect->setEnabled(false);
    m_error->clear();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QPointer<ConnectDialog> self(this);
    m_controller.connectTcp(address, port, [self, address, port](int result) {
        QApplication::restoreOverrideCursor();
        if (self != nullptr) {
            self->finished(result, address, port);
        }
    });
}

void ConnectDialog::finished(int result, const QString& address, int port) {
    m_running = false;
    m_connect->setEnabled(true);
    if (result == 1) {
        m_settings.setIpPort(port);
        m_settings.setIpAddress(address);
        accept();
        emit connected();
        return;
    }
    if (result == kConnectHostBusy) {
        m_error->setText(m_language.pick("主机已连接其他设备，请先断开!", "Host is connected!"));
        return;
    }
    if (result == kConnectNoAnswer) {
        const QString target = QStringLiteral("%1:%2").arg(address).arg(port);
        QString text = m_language.english() ? QStringLiteral("No answer from %1!").arg(target)
                                            : QStringLiteral("%1 没有应答!").arg(target);
        if (m_controller.isConnected()) {
            text += m_language.pick("当前连接保持不变。", " The current connection stays.");
        }
        m_error->setText(text);
        return;
    }
    m_error->setText(m_language.english()
                         ? QStringLiteral("Connect failed. Error %1").arg(result)
                         : QStringLiteral("错误%1，请确认IP地址和端口号正确!").arg(result));
}

}  // namespace dsptuner
