#pragma once

// One running copy per desktop session. The first copy listens on a local socket in the
// session's runtime folder (XDG_RUNTIME_DIR), named after the application, the user and the
// session; a second copy hands its preset path (or nothing) to the first, which brings its window
// to the front, and then exits.

#include <QObject>
#include <QString>

class QLocalServer;

namespace dsptuner {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` names the instance; tests pass a key of their own.
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this is the first copy (it now listens). False when another copy runs: the
    // message has been handed to it.
    bool claim(const QString& presetPath);

    static QString defaultKey();
    // Where the socket lives: the session's runtime folder.
    static QString sessionFolder();
    // The socket's full path.
    QString socketPath() const { return m_name; }

signals:
    // A second start asked to be shown, with its preset path (empty for none).
    void activationRequested(const QString& presetPath);

private:
    void readMessage();

    QString m_name;
    QLocalServer* m_server = nullptr;
};

}  // namespace dsptuner
