#include "gui/app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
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
    // The runtime folder is shared by every login of a user on systems that keep one per user;
    // the session and its display tell two desktops of the same user apart.
    QString session = qEnvironmentVariable("XDG_SESSION_ID");
    for (const char* display : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        if (qEnvironmentVariableIsSet(display)) {
            session += QLatin1Char('/') + qEnvironmentVariable(display);
        }
    }
    return QStringLiteral("NX830 V1.0/") + user + QLatin1Char('/') + session;
}

QString SingleInstance::sessionFolder() {
    // XDG_RUNTIME_DIR when the session has one (Qt falls back to a private folder of the user
    // when it has not, and checks its owner and permissions either way).
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent) {
    // The socket is a file in the session's runtime folder, so a copy in another session (or a
    // test with a folder of its own) never answers; the key is hashed into a safe, short name.
    m_name = QDir(sessionFolder())
                 .filePath(QStringLiteral("dsptuner-") +
                           QString::fromLatin1(
                               QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1)
                                   .toHex()
                                   .left(16)));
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
