#pragma once

// Qt's own texts (the standard buttons Yes/No/Cancel/OK, the file dialogs, the context menus of
// text fields) in the current language: Qt's Chinese translation is installed while Chinese is
// active and removed again when the user switches to English.

#include <QObject>
#include <QString>

class QTranslator;

namespace dsptuner {

class Language;

class QtTranslations : public QObject {
    Q_OBJECT
public:
    explicit QtTranslations(Language& language, QObject* parent = nullptr);
    ~QtTranslations() override;

    // Whether Qt's Chinese texts are installed now.
    bool chineseInstalled() const { return m_installed; }
    // The folder Qt's translations are read from (Qt's own, else Debian's), empty when none
    // holds the Chinese file.
    static QString folder();

private:
    void follow(int languageIndex);

    QTranslator* m_chinese;
    // Texts Qt 6 asks for under a context its Chinese catalogue does not have yet, found where
    // the catalogue still keeps them (QtTranslations.cpp).
    QTranslator* m_renamedContexts;
    bool m_loaded = false;
    bool m_installed = false;
};

}  // namespace dsptuner
