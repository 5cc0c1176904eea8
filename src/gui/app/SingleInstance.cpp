#include "gui/app/SingleInstance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <memory>

namespace dsptuner {

namespace {
constexpr int kConnectTimeoutMs = 500;
constexpr int kMessageLimit = 8192;  // a path, with room to spare
const QByteArray kMagic = QByteArrayLiteral("NX830 V1.0\n");
}  // namespace

QString SingleInstance::defaultKey() {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) {
        user = qEnvironmentVariable("USERNAME");
    }
    return QStringLiteral("NX830 V1.0/") + user;
}

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent) {
    // Socket names become file names: hash the key into a safe, short one.
    m_name = QStringLiteral("dsptuner-") +
             QString::fromLatin1(
                 QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim(const QString& presetPath) {
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (socket.waitForConnected(kConnectTimeoutMs)) {
        socket.write(kMagic + presetPath.toUtf8());
        socket.flush();
        socket.waitForBytesWritten(kConnectTimeoutMs);
        socket.disconnectFromServer();
        return false;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // A socket left behind by a copy that crashed: nobody answered it, so take it over.
        QLocalServer::removeServer(m_name);
        m_server->listen(m_name);
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::readMessage);
    return true;
}

void SingleInstance::readMessage() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            buffer->append(socket->read(kMessageLimit + 1 - buffer->size()));
            if (buffer->size() > kMessageLimit) {
                socket->abort();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            buffer->append(socket->readAll().left(kMessageLimit));
            socket->deleteLater();
            if (buffer->startsWith(kMagic) && buffer->size() <= kMessageLimit) {
                emit activationRequested(QString::fromUtf8(buffer->mid(kMagic.size())));
            }
        });
    }
}

}  // namespace dsptuner
