#pragma once

// The file dialogs of the application. Each kind of file (filter lists, device backups, ...)
// keeps the folder it was last read from or written to, across runs; a save adds the kind's
// suffix to a name typed without one, so the open dialog, which shows only that suffix, finds
// the file just written. The dialogs follow the application's language (texts and locale).

#include <QString>

class QSettings;
class QWidget;

namespace dsptuner {

struct FileKind {
    const char* key;     // the settings key under which its folder is kept
    const char* suffix;  // without the dot
};

inline constexpr FileKind kFilterFiles{"filters", "txt"};
inline constexpr FileKind kBackupFiles{"backups", "dspbackup"};
inline constexpr FileKind kMeasurementFiles{"measurements", "txt"};

// Where the folders are kept; the main window gives its settings (nothing is kept without).
void SetFileFolderStore(QSettings* store);
// The folder last used for `kind`; empty when none yet or when it is gone.
QString RememberedFolder(const FileKind& kind);
void RememberFolder(const FileKind& kind, const QString& filePath);

// Empty when cancelled.
QString AskOpenFile(QWidget* parent, const QString& title, const QString& filter,
                    const FileKind& kind);
QString AskSaveFile(QWidget* parent, const QString& title, const QString& filter,
                    const FileKind& kind, const QString& proposedName);

}  // namespace dsptuner
