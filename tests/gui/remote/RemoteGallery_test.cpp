// Renders the remote-learning dialog and the key-learning dialog, in Chinese and in English, to
// PNG. With DSPTUNER_RENDER_DIR set the pictures go there (docs/pages is the committed set);
// otherwise into a temporary folder, and the test only checks that each one rendered.

#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "../app/FakeController.h"
#include "core/Device.h"
#include "gui/app/AppSettings.h"
#include "gui/app/Language.h"
#include "gui/app/Notices.h"
#include "gui/pages/EqArea.h"
#include "gui/pages/PageContext.h"
#include "gui/remote/KeyLearningDialog.h"
#include "gui/remote/RemoteLearningDialog.h"

using namespace dsptuner;

// The single test slot fills a Device by hand, wraps it in a PageContext whose callbacks are local
// lambdas, and grabs the dialogs built on it, so no link or processor takes part. Its pictures go
// through save() into m_out, which initTestCase() must have set first. The dialogs sit in an inner
// scope so that their closing effects can be checked while the context they refer to still exists.
class RemoteGalleryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_temp;
    // Target folder of save(). When it points into m_temp, the pictures disappear with the test
    // object.
    QDir m_out;

    // A failed QVERIFY returns from save() alone: the test is marked as failed, but dialogs() goes
    // on to the next picture.
    void save(QWidget& w, const QString& name) {
        const QImage image = w.grab().toImage();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(m_out.filePath(name + ".png")));
    }

private slots:
    // QtTest runs this once before the test slots. An unset and an empty variable both give an
    // empty byte array and so choose the temporary folder; mkpath(".") creates the chosen folder
    // when it is missing.
    void initTestCase() {
        const QByteArray dir = qgetenv("DSPTUNER_RENDER_DIR");
        m_out = QDir(dir.isEmpty() ? m_temp.path() : QString::fromLocal8Bit(dir));
        QVERIFY(m_out.mkpath("."));
    }

    void dialogs() {
        for (int lang : {kChinese, kEnglish}) {
            const QString suffix = lang == kChinese ? "_zh" : "_en";
            Device device;
            // Halfway through an installation: the power, arrows, OK and volume keys are learned.
            device.mirrors.remoteKeys[0] = 0x5A;
            // Key k gets the code 0x40 + k, for example 0x47 for key 7 and 0x51 for key 17, so no
            // two keys share a code. Keys left out of the list, such as 2 and 9, keep the value a
            // new Device has.
            for (int k : {1, 3, 4, 5, 6, 7, 8, 10, 12, 13, 16, 17}) {
                device.mirrors.remoteKeys[static_cast<size_t>(k)] = static_cast<uint8_t>(0x40 + k);
            }
            Language language;
            language.setIndex(lang);
            Notices notices(language);
            test::ScriptedPrompts prompts;
            QTemporaryDir dir;
            AppSettings settings(std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")),
                                                             QSettings::IniFormat));
            CopiedEqSet copied;
            // Stands for the level poll of the main window: the last two callbacks of the context
            // read and set it, which makes the dialog's pause and restore visible here.
            bool polling = true;
            PageContext context{device,
                                language,
                                notices,
                                prompts,
                                settings,
                                copied,
                                [] { return true; },
                                [](int, int) {},
                                [] {},
                                [&polling] { return polling; },
                                [&polling](bool on) { polling = on; }};

            {
                RemoteLearningDialog remote(context);
                remote.show();
                QVERIFY(!polling);
                // Runs the event loop for a moment so that the shown dialog is laid out and
                // painted before the grab.
                QTest::qWait(50);
                save(remote, "remote_learning" + suffix);

                // Both key dialogs are declared after remote and so are destroyed before it, while
                // the address they were given is still valid.
                KeyLearningDialog waiting(device, language, 7, &remote);
                waiting.adjustSize();
                waiting.show();
                save(waiting, "key_learning" + suffix);

                KeyLearningDialog learned(device, language, 7, &remote);
                learned.adjustSize();
                learned.show();
                // A code below 0x10 shows that the field pads to two digits: "0A", not "A".
                learned.showLearnedCode(0x0A);
                QCOMPARE(learned.codeEdit()->text(), QStringLiteral("0A"));
                save(learned, "key_learning_learned" + suffix);
            }
            // The inner scope has ended, so remote is destroyed and must have switched the poll
            // back on.
            QVERIFY(polling);
        }
    }
};

QTEST_MAIN(RemoteGalleryTest)
#include "RemoteGallery_test.moc"
