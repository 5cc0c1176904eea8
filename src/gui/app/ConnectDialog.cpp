#include "gui/app/ConnectDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/app/AppSettings.h"
#include "gui/app/DeviceController.h"
#include "gui/app/Language.h"

namespace dsptuner {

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
    // Four numbers 0..255 separated by dots, as the classic address control allows.
    const QString octet = QStringLiteral("(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)");
    m_address->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^%1(\\.%1){0,3}$").arg(octet)), m_address));
    m_address->setMinimumWidth(180);
    m_port = new QSpinBox(this);
    SetControlId(m_port, 1039);
    m_port->setRange(1, 65535);
    m_port->hide();  // the delivered layout hides the port
    grid->addWidget(m_addressLabel, 0, 0);
    grid->addWidget(m_address, 0, 1);
    grid->addWidget(m_port, 0, 2);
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
    relabel();
    reload();
}

void ConnectDialog::relabel() {
    setWindowTitle(m_language.pick("网络连接", "Connect IP"));
    m_addressLabel->setText(m_language.pick("IP地址:", "IP address:"));
    m_connect->setText(m_language.pick("尝试连接", "Connect"));
    m_cancel->setText(m_language.pick("取消", "Cancel"));
    m_scan->setText(m_language.pick("扫描网段", "Scan"));
    ApplyLanguageTable(this, kConnectDialogId, m_language.table());
}

void ConnectDialog::reload() {
    const QString stored = m_settings.ipAddress();
    m_address->setText(stored.isEmpty() ? QString::fromLatin1(kDefaultIpAddress) : stored);
    m_port->setValue(m_settings.ipPort());
    m_error->clear();
}

void ConnectDialog::tryConnect() {
    if (m_running) {
        return;
    }
    const QString address = m_address->text().trimmed();
    const int port = m_port->value();
    QHostAddress parsed;
    if (!parsed.setAddress(address) || parsed.protocol() != QHostAddress::IPv4Protocol ||
        address.count(QLatin1Char('.')) != 3) {
        m_error->setText(m_language.pick("IP地址无效!", "Invalid IP address!"));
        return;
    }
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
    m_error->setText(m_language.english()
                         ? QStringLiteral("Connect failed. Error %1").arg(result)
                         : QStringLiteral("错误%1，请确认IP地址和端口号正确!").arg(result));
}

}  // namespace dsptuner
