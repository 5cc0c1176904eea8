#pragma once

// The per-user settings, with their fixed names, types and defaults, over QSettings (organisation
// "NX830 V1.0"). Tests pass a QSettings on a file of their own.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class QSettings;

namespace dsptuner {

inline constexpr int kApplicationLook = 215;
inline constexpr int kRecentFileCount = 10;
inline constexpr int kDefaultIpPort = 30303;
inline const char* const kDefaultIpAddress = "192.168.1.123";

class AppSettings {
public:
    // The user's own settings.
    AppSettings();
    // Settings kept in `settings` (taken over).
    explicit AppSettings(std::unique_ptr<QSettings> settings);
    ~AppSettings();

    int language() const;  // 0 Chinese, 1 English
    void setLanguage(int index);

    int applicationLook() const;
    void setApplicationLook(int look);

    // 8 bytes; the default 01 01 01 00 00 00 00 00 replaces a missing value or one of another
    // length.
    QByteArray qtOption() const;
    void setQtOption(const QByteArray& bytes);
    static QByteArray defaultQtOption();

    // The stored address text (may be empty) and port.
    QString ipAddress() const;
    int ipPort() const;
    void setIpAddress(const QString& address);
    void setIpPort(int port);

    // Most recent first, at most 10, no duplicates.
    QStringList recentFiles() const;
    void addRecentFile(const QString& path);

    // The folder of the preset loaded or saved last (empty when none yet): the preset file
    // dialogs start there.
    QString presetFolder() const;
    void setPresetFolder(const QString& folder);

    QSettings& store() { return *m_settings; }

private:
    std::unique_ptr<QSettings> m_settings;
};

}  // namespace dsptuner
