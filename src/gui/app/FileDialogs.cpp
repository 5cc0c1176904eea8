/*
 * Asks the user for a path to open or save and remembers, per kind of file, the folder of the
 * accepted one. Both dialogs start in the folder StartFolder picks, and an accepted path goes back
 * through RememberFolder into the settings. Until SetFileFolderStore has been called, and after
 * its store is destroyed, the dialogs still work but start from the default folders.
 */
#include "gui/app/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>

namespace dsptuner {

namespace {

// The QPointer turns null when the settings object is destroyed, while the raw pointer in Store()
// keeps its old value. Both are therefore set together, and both must be tested before Store() is
// dereferenced.
QPointer<QObject>& StoreOwner() {
    static QPointer<QObject> owner;
    return owner;
}
QSettings*& Store() {
    static QSettings* store = nullptr;
    return store;
}

QString Key(const FileKind& kind) {
    return QStringLiteral("Folders/%1").arg(QString::fromLatin1(kind.key));
}

// Tries the remembered folder, then the documents folder if it exists, then the home folder.
QString StartFolder(const FileKind& kind) {
    const QString remembered = RememberedFolder(kind);
    if (!remembered.isEmpty()) {
        return remembered;
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() || !QFileInfo(documents).isDir() ? QDir::homePath() : documents;
}

}  // namespace

void SetFileFolderStore(QSettings* store) {
    Store() = store;
    StoreOwner() = store;  // a store that goes away is forgotten with it
}

// The folder is checked on disk at each call. One that is missing gives an empty string, but its
// setting stays and counts again once the folder is back.
QString RememberedFolder(const FileKind& kind) {
    if (Store() == nullptr || StoreOwner().isNull()) {
        return QString();
    }
    const QString folder = Store()->value(Key(kind)).toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void RememberFolder(const FileKind& kind, const QString& filePath) {
    if (Store() == nullptr || StoreOwner().isNull() || filePath.isEmpty()) {
        return;
    }
    // Only the folder is kept: "/data/eq/desk.txt" stores "/data/eq".
    Store()->setValue(Key(kind), QFileInfo(filePath).absolutePath());
}

QString AskOpenFile(QWidget* parent, const QString& title, const QString& filter,
                    const FileKind& kind) {
    QFileDialog dialog(parent, title, StartFolder(kind), filter);
    dialog.setLocale(QLocale());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    const QString path = dialog.selectedFiles().first();
    RememberFolder(kind, path);
    return path;
}

QString AskSaveFile(QWidget* parent, const QString& title, const QString& filter,
                    const FileKind& kind, const QString& proposedName) {
    const QString folder = StartFolder(kind);
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setLocale(QLocale());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QString::fromLatin1(kind.suffix));
    dialog.selectFile(QDir(folder).filePath(proposedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    QString path = dialog.selectedFiles().first();
    // A native dialog may ignore the default suffix.
    if (QFileInfo(path).suffix().isEmpty()) {
        // Only a name without any suffix is extended: for kFilterFiles "desk" becomes "desk.txt",
        // while "desk.v2" stays, as its suffix is "v2".
        path += QLatin1Char('.') + QString::fromLatin1(kind.suffix);
    }
    RememberFolder(kind, path);
    return path;
}

}  // namespace dsptuner
