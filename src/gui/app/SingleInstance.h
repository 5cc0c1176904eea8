#pragma once

// One running copy per user session. The first copy listens on a local socket named after the
// application and the user; a second copy hands its preset path (or nothing) to the first,
// which brings its window to the front, and then exits.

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

signals:
    // A second start asked to be shown, with its preset path (empty for none).
    void activationRequested(const QString& presetPath);

private:
    void readMessage();

    QString m_name;
    QLocalServer* m_server = nullptr;
};

}  // namespace dsptuner
