/*
 * Reads and writes the user's settings through one QSettings object, which this class owns. Stored
 * values can be missing or edited by hand, so several getters check what they read and fall back
 * to a default. The recent file list is rebuilt from numbered keys at each read and written back
 * whole at each addition.
 */
#include "gui/app/AppSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace dsptuner {

namespace {
const QString kLanguage = QStringLiteral("language");
const QString kLook = QStringLiteral("ApplicationLook");
const QString kQtOption = QStringLiteral("QtOption");
const QString kIpAddr = QStringLiteral("IPAddr");
const QString kIpPort = QStringLiteral("IPPort");
// The number is 1-based: the loops run from 0 to 9 and use the keys File1 to File10.
const QString kRecent = QStringLiteral("RecentFiles/File%1");
const QString kPresetFolder = QStringLiteral("PresetFolder");
constexpr int kQtOptionSize = 8;

// Gives one spelling per path, so "/a/b/../c" and "/a/c" compare equal as text. Symbolic links are
// not resolved.
QString normalised(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
}  // namespace

AppSettings::AppSettings()
    : m_settings(
          std::make_unique<QSettings>(QStringLiteral("NX830 V1.0"), QStringLiteral("dsptuner"))) {}

AppSettings::AppSettings(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings)) {}

// Defined here because unique_ptr needs the complete QSettings type to delete it, and the header
// only declares it.
AppSettings::~AppSettings() = default;

int AppSettings::language() const {
    bool ok = false;
    const int value = m_settings->value(kLanguage, 0).toInt(&ok);
    return ok && value == 1 ? 1 : 0;
}

void AppSettings::setLanguage(int index) {
    m_settings->setValue(kLanguage, index == 1 ? 1 : 0);
}

int AppSettings::applicationLook() const {
    return m_settings->value(kLook, kApplicationLook).toInt();
}

void AppSettings::setApplicationLook(int look) {
    m_settings->setValue(kLook, look);
}

QByteArray AppSettings::defaultQtOption() {
    // The explicit length is needed: without it the array would end at the first zero byte, after
    // three bytes.
    return QByteArray("\x01\x01\x01\x00\x00\x00\x00\x00", kQtOptionSize);
}

QByteArray AppSettings::qtOption() const {
    const QByteArray bytes = m_settings->value(kQtOption).toByteArray();
    return bytes.size() == kQtOptionSize ? bytes : defaultQtOption();
}

void AppSettings::setQtOption(const QByteArray& bytes) {
    m_settings->setValue(kQtOption, bytes.size() == kQtOptionSize ? bytes : defaultQtOption());
}

QString AppSettings::ipAddress() const {
    return m_settings->value(kIpAddr).toString();
}

int AppSettings::ipPort() const {
    bool ok = false;
    const int port = m_settings->value(kIpPort, kDefaultIpPort).toInt(&ok);
    // Text that is not a number, 0 or 70000 all give the default port. The setter stores its
    // argument unchecked, so this is where the range is enforced.
    return ok && port > 0 && port <= 65535 ? port : kDefaultIpPort;
}

void AppSettings::setIpAddress(const QString& address) {
    m_settings->setValue(kIpAddr, address);
}

void AppSettings::setIpPort(int port) {
    m_settings->setValue(kIpPort, port);
}

QStringList AppSettings::recentFiles() const {
    QStringList files;
    for (int i = 0; i < kRecentFileCount; ++i) {
        const QString path = m_settings->value(kRecent.arg(i + 1)).toString();
        // Empty slots and repeats are skipped, so the result can be shorter than the number of
        // stored keys.
        if (!path.isEmpty() && !files.contains(path)) {
            files.append(path);
        }
    }
    return files;
}

void AppSettings::addRecentFile(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    QStringList files = recentFiles();
    const QString entry = normalised(path);
    // Removing before prepending moves a known file to the front: adding b to a, b, c gives b, a,
    // c.
    files.removeAll(entry);
    files.prepend(entry);
    while (files.size() > kRecentFileCount) {
        files.removeLast();
    }
    for (int i = 0; i < kRecentFileCount; ++i) {
        if (i < files.size()) {
            m_settings->setValue(kRecent.arg(i + 1), files[i]);
        } else {
            // Clears the slots past the end of the list, which would otherwise bring old entries
            // back at the next read.
            m_settings->remove(kRecent.arg(i + 1));
        }
    }
}

QString AppSettings::presetFolder() const {
    return m_settings->value(kPresetFolder).toString();
}

void AppSettings::setPresetFolder(const QString& folder) {
    if (!folder.isEmpty()) {
        m_settings->setValue(kPresetFolder, QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    }
}

}  // namespace dsptuner
