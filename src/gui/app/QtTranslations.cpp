#include "gui/app/QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "core/common/Trace.h"
#include "gui/app/Language.h"

namespace dsptuner {

namespace {
const QString kChineseFile = QStringLiteral("qtbase_zh_CN.qm");

// Qt 6 moved the file dialog's type names ("Folder", "Drive", "Unknown", ...) to the context
// "QAbstractFileIconProvider", but Qt's Chinese catalogue (6.4) still has them only under
// "QFileDialog", where Qt 5 looked them up; so the Type column read "Folder" between Chinese
// names. This translator answers the new context from the old one of the same catalogue.
class RenamedContextTranslator : public QTranslator {
public:
    RenamedContextTranslator(const QTranslator& catalogue, QObject* parent)
        : QTranslator(parent), m_catalogue(catalogue) {}

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) {
            return QString();
        }
        QString text = m_catalogue.translate(context, sourceText, disambiguation, n);
        if (text.isEmpty()) {
            text = m_catalogue.translate("QFileDialog", sourceText, disambiguation, n);
        }
        if (text.isEmpty()) {
            text = m_catalogue.translate("QFileDialog", sourceText, nullptr, n);
        }
        return text;
    }
    bool isEmpty() const override { return false; }

private:
    const QTranslator& m_catalogue;
};
}  // namespace

QString QtTranslations::folder() {
    // Qt's configured folder first; Debian installs qt6-translations-l10n there as well.
    const QStringList candidates = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                    QStringLiteral("/usr/share/qt6/translations")};
    for (const QString& candidate : candidates) {
        if (!candidate.isEmpty() && QDir(candidate).exists(kChineseFile)) {
            return candidate;
        }
    }
    return QString();
}

QtTranslations::QtTranslations(Language& language, QObject* parent)
    : QObject(parent),
      m_chinese(new QTranslator(this)),
      m_renamedContexts(new RenamedContextTranslator(*m_chinese, this)) {
    const QString from = folder();
    m_loaded = !from.isEmpty() && m_chinese->load(kChineseFile, from);
    if (!m_loaded) {
        // Buttons and file dialogs then stay in English; everything of our own still switches.
        Trace("Qt's Chinese translation (%s) not found\n", qPrintable(kChineseFile));
    }
    connect(&language, &Language::changed, this, &QtTranslations::follow);
    follow(language.index());
}

QtTranslations::~QtTranslations() {
    if (m_installed) {
        QCoreApplication::removeTranslator(m_renamedContexts);
        QCoreApplication::removeTranslator(m_chinese);
    }
}

void QtTranslations::follow(int languageIndex) {
    const bool chinese = languageIndex != kEnglish;
    // Dates, sizes and the like in file dialogs and list views follow the chosen language too,
    // not only the translated words.
    QLocale::setDefault(chinese ? QLocale(QLocale::Chinese, QLocale::China)
                                : QLocale(QLocale::English, QLocale::UnitedStates));
    if (chinese && m_loaded && !m_installed) {
        m_installed = QCoreApplication::installTranslator(m_chinese);
        if (m_installed) {
            QCoreApplication::installTranslator(m_renamedContexts);
        }
    } else if (!chinese && m_installed) {
        QCoreApplication::removeTranslator(m_renamedContexts);
        QCoreApplication::removeTranslator(m_chinese);
        m_installed = false;
    }
}

}  // namespace dsptuner
