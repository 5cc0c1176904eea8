// What a screen reader meets: combo boxes said by what they are (a label relation, since on Linux
// a combo box's accessible name is its current value), named progress bars, and a band table that
// Tab enters once.

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>

#include "gui/app/Language.h"
#include "gui/app/SyncDialog.h"
#include "gui/controls/AccessibleLabel.h"
#include "gui/pages/EqArea.h"

using namespace dsptuner;

namespace {

// The text of the label the accessibility interface reports for `widget`, empty when none.
QString LabelledBy(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (face == nullptr) {
        return QString();
    }
    const auto relations = face->relations(QAccessible::Label);
    for (const auto& [other, relation] : relations) {
        Q_UNUSED(relation);
        if (other != nullptr) {
            return other->text(QAccessible::Name);
        }
    }
    return QString();
}

}  // namespace

class ScreenReaderTest : public QObject {
    Q_OBJECT
private slots:
    void comboBoxesAreLabelledNotJustValued() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* caption = new QLabel(QStringLiteral("Channel"), &window);
        auto* captioned = new QComboBox(&window);
        auto* bare = new QComboBox(&window);
        for (QComboBox* box : {captioned, bare}) {
            box->addItems({QStringLiteral("Auto"), QStringLiteral("M1")});
            layout->addWidget(box);
        }
        layout->addWidget(caption);
        window.show();
        NameForScreenReaders(captioned, QStringLiteral("Channel"), caption);
        NameForScreenReaders(bare, QStringLiteral("Mode at power-on"));
        QCOMPARE(LabelledBy(captioned), QStringLiteral("Channel"));
        QCOMPARE(LabelledBy(bare), QStringLiteral("Mode at power-on"));
        // A language switch renames the same relation instead of adding another.
        NameForScreenReaders(bare, QStringLiteral("机器开机指定模式"));
        QCOMPARE(LabelledBy(bare), QStringLiteral("机器开机指定模式"));
        QCOMPARE(bare->accessibleName(), QStringLiteral("机器开机指定模式"));
        QCOMPARE(QAccessible::queryAccessibleInterface(bare)->text(QAccessible::Value),
                 QStringLiteral("Auto"));
    }

    void syncProgressIsNamed() {
        Language language;
        language.setIndex(kEnglish);
        SyncDialog dialog(language, nullptr);
        dialog.run(QString());
        auto* bar = dialog.findChild<QProgressBar*>();
        QVERIFY(bar != nullptr);
        QCOMPARE(bar->accessibleName(), QStringLiteral("Synchronisation progress"));
        dialog.finish();
    }

    void tabEntersTheBandTableOnce() {
        EqArea area;
        auto* table = area.findChild<QTableWidget*>();
        QVERIFY(table != nullptr);
        QVERIFY(!table->tabKeyNavigation());
    }
};

QTEST_MAIN(ScreenReaderTest)
#include "ScreenReader_test.moc"
