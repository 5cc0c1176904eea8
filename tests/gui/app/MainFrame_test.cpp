// The main window against a fake device controller: the control surface's writes and notices,
// the wheel, the page host, the mode and preset commands, the device events, the language switch
// and closing.

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>
#include <memory>

#include "FakeController.h"
#include "gui/app/AppSettings.h"
#include "gui/app/CommandIds.h"
#include "gui/app/ConnectDialog.h"
#include "gui/app/ControlSurface.h"
#include "gui/app/Language.h"
#include "gui/app/MainFrame.h"
#include "gui/app/MainView.h"
#include "gui/app/Notices.h"
#include "gui/app/Ribbon.h"
#include "gui/app/StepSlider.h"

using namespace dsptuner;
using dsptuner::test::FakeController;
using dsptuner::test::ParamWrite;
using dsptuner::test::ScriptedPrompts;

namespace {

// Fixture for one test: a real MainFrame wired to a fake controller, scripted answers to prompts
// and an ini file in a temporary directory. Tests act on the frame or its widgets, then read what
// the fake recorded. Declaration order matters: settings needs dir, notices needs language, and
// frame comes last so that it is destroyed first, while the services handed to it are still alive.
struct Shell {
    QTemporaryDir dir;
    FakeController controller;
    ScriptedPrompts prompts;
    Language language;
    AppSettings settings;
    Notices notices;
    std::unique_ptr<MainFrame> frame;

    explicit Shell(int languageIndex = kChinese)
        : settings(std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")),
                                               QSettings::IniFormat)),
          notices(language) {
        // The language is chosen before the frame is built, so the window's first texts already
        // come out in it.
        language.setIndex(languageIndex);
        // Factory values of the surface's parameters: every channel on.
        controller.values = {{{1, 14}, 50}, {{1, 15}, 100}, {{1, 16}, 50}, {{1, 17}, 100},
                             {{3, 24}, 50}, {{3, 25}, 100}, {{2, 28}, 80}, {{2, 29}, 100},
                             {{4, 12}, 16}, {{4, 13}, 100}, {{4, 22}, 0}};
        // The values above must be in place by now, because tests count on the window starting
        // from them: the microphone at 50, music at 16, the noise gate at 0.
        frame = std::make_unique<MainFrame>(
            ShellServices{controller, notices, language, settings, prompts});
        frame->resize(1280, 800);
        frame->view()->ShowPage(kPageMicEffects, 0);
        frame->show();
        // Whatever building and showing the window recorded is dropped here, so a test that
        // compares the whole write list sees its own actions alone.
        controller.writes.clear();
        controller.changed = false;
    }
    ~Shell() {
        // The unique_ptr owns the frame. Qt must not delete it a second time if a close is
        // accepted during teardown.
        frame->setAttribute(Qt::WA_DeleteOnClose, false);
        // A close with changes pending asks a question, as closingAsks shows. Clearing the flag
        // keeps teardown out of that path.
        controller.changed = false;
    }

    ControlSurface& surface() { return *frame->surface(); }
    // The popup may not exist until a notice has been shown, so a null popup counts as zero
    // notices here and as an empty text below.
    int noticesShown() const { return notices.popup() ? notices.popup()->shownCount() : 0; }
    QString noticeText() const { return notices.popup() ? notices.popup()->text() : QString(); }
};

// Every fixed text the ribbon shows, in a stable order.
QStringList ribbonTexts(MainFrame& frame) {
    QStringList texts;
    RibbonBar* ribbon = frame.ribbon();
    for (int i = 0; i < ribbon->categoryCount(); ++i) {
        texts << ribbon->categoryName(i);
        for (RibbonPanel* panel : ribbon->category(i)->panels()) {
            texts << panel->caption();
        }
    }
    // The search is recursive and follows the order of the child widgets, so two calls can be
    // compared entry by entry as long as a language switch relabels widgets instead of rebuilding
    // them. QAbstractButton takes in check boxes as well as tool buttons.
    for (QWidget* w : ribbon->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(w)) {
            texts << label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            texts << button->text();
        }
    }
    // Menu entries are actions, not widgets, so the search above does not reach them.
    for (QAction* action : ribbon->applicationButton()->menu()->actions()) {
        texts << action->text();
    }
    return texts;
}

// Sends a vertical wheel turn straight to the target, aimed at its centre. Qt counts 120 units to
// a notch, and a negative delta turns the wheel down. sendEvent delivers before it returns, so the
// effects can be checked on the next line.
void wheelOver(QWidget* target, int delta) {
    const QPointF local(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

}  // namespace

// Qt Test runs each private slot as a test of its own, except that a slot ending in _data supplies
// the rows for its namesake. Tests that need a window build their own Shell, so no writes,
// settings or notices carry over from one to the next.
class MainFrameTest : public QObject {
    Q_OBJECT
private slots:
    void applicationMenuOpensThroughTheAccessibilityInterface();
    void ceilingClampsBothCopiesWithOneNotice();
    void muteNoticeForEchoNeverForEffect();
    void muteClicksToggleZeroThenHundred();
    void pitchEndsAndMiddle_data();
    void pitchEndsAndMiddle();
    void wheelStepsOncePerNotch();
    void wheelElsewhereOnTheRibbonDoesNothing();
    void wheelAtTheEndWritesNothingMore();
    void windowShortcutsWorkFromATextField();
    void pagesBelongToTheirRibbonCategory();
    void accessibleAndKeyboardMovesWriteLikeTheMouse();
    void everyShellControlIsNamedInBothLanguages();
    void connectDialogDefaultsAndRefusal();
    void twoNoticesInARow();
    void languageToggledTwiceRestoresEveryRibbonText();
    void categorySwitchKeepsLastOutputChannel();
    void loadModeAsksOnlyWhenParametersChanged();
    void presetButtonsWithoutDevice();
    void namedPresetIsStoredIntoItsModeAfterWriteAll();
    void failedLoadOrFailedWriteAllStoresNoMode();
    void identityErrorShownOnce();
    void hostBusyClosesTheLink();
    void savePresetWritesTheFileBeforeStoringTheMode();
    void closingAsks();
    void windowAndPageMinimumSizes();
    void musicSourceLayoutFollowsTheConnectedModel();
};

void MainFrameTest::ceilingClampsBothCopiesWithOneNotice() {
    Shell shell;
    shell.controller.mic = 80;
    shell.frame->ribbon()->setActiveCategory(kOutputCategory);
    StepSlider* output = shell.surface().volumeSlider(MasterVolume::Mic, kOutputCategory);
    // Emitting the signal stands in for a user's move without touching the slider itself. The
    // surface therefore has to push the clamped 80 back into this slider as well as into the copy
    // in the other category.
    emit output->userChanged(99);
    QCOMPARE(output->value(), 80);
    QCOMPARE(shell.surface().volumeSlider(MasterVolume::Mic, kInputCategory)->value(), 80);
    // Comparing the whole list shows that the rejected 99 was not sent first and corrected
    // afterwards: a single write goes out, already clamped.
    QCOMPARE(shell.controller.writes, (std::vector<ParamWrite>{{1, 14, 80}}));
    QCOMPARE(shell.noticesShown(), 1);
    QCOMPARE(shell.noticeText(), QStringLiteral("不能超过最大话筒音量!"));
    QCOMPARE(shell.surface().volumeLabel(MasterVolume::Mic, kInputCategory)->text(),
             QStringLiteral("话筒音量: 80"));

    // The music ceiling likewise; a ceiling nobody has read (0 from a blank block is the
    // controller's to avoid) outside 0..99 falls back to 99.
    shell.controller.music = 40;
    // One above the ceiling of 40 is enough to be clamped, so 41 goes out as 40.
    emit shell.surface().volumeSlider(MasterVolume::Music, kInputCategory)->userChanged(41);
    QCOMPARE(shell.controller.writes.back(), (ParamWrite{4, 12, 40}));
    // The newest notice comes last; the microphone's, still on screen, stays above it.
    QCOMPARE(shell.noticeText().section(QLatin1Char('\n'), -1),
             QStringLiteral("不能超过最大音乐音量!"));
    shell.controller.music = 255;
    emit shell.surface().volumeSlider(MasterVolume::Music, kInputCategory)->userChanged(99);
    QCOMPARE(shell.controller.writes.back(), (ParamWrite{4, 12, 99}));
}

// Moving a muted volume still writes the new value, for both effect and echo. Only echo tells the
// user that it is muted. The effect goes first, so the count of 0 belongs to it alone and the
// later 1 can come only from echo.
void MainFrameTest::muteNoticeForEchoNeverForEffect() {
    Shell shell(kEnglish);
    shell.controller.values[{2, 29}] = 0;  // echo off
    shell.controller.values[{1, 17}] = 0;  // effect off
    emit shell.surface().volumeSlider(MasterVolume::Effect, kInputCategory)->userChanged(30);
    QCOMPARE(shell.controller.writes.back(), (ParamWrite{1, 16, 30}));
    QCOMPARE(shell.noticesShown(), 0);
    emit shell.surface().volumeSlider(MasterVolume::Echo, kInputCategory)->userChanged(30);
    QCOMPARE(shell.controller.writes.back(), (ParamWrite{2, 28, 30}));
    QCOMPARE(shell.noticesShown(), 1);
    QCOMPARE(shell.noticeText(), QStringLiteral("vol is mute"));
}

void MainFrameTest::muteClicksToggleZeroThenHundred() {
    Shell shell;
    QCheckBox* box = shell.surface().muteBox(MasterVolume::Mic, kInputCategory);
    QVERIFY(!box->isChecked());
    // A check box reacts only to clicks on its indicator or text, and the widget can be wider than
    // both. A point 8 pixels from the left edge lands on the indicator, where the centre might
    // miss.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QVERIFY(box->isChecked());
    QVERIFY(shell.surface().muteBox(MasterVolume::Mic, kOutputCategory)->isChecked());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QVERIFY(!box->isChecked());
    // Ticking the box writes 0 and clearing it writes 100, both to {1, 15}. That parameter starts
    // at 100, which is why the box starts unticked.
    QCOMPARE(shell.controller.writes, (std::vector<ParamWrite>{{1, 15, 0}, {1, 15, 100}}));
}

// The slider runs from -5 to 5 and the byte sent is the position plus 5: -5 gives 0, 0 gives 5 and
// 5 gives 10. The caption shows the signed position, with a plus sign on zero too.
void MainFrameTest::pitchEndsAndMiddle_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("lastByte");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    QTest::newRow("lowest") << -5 << 0 << "Music Pitch:-5"
                            << "音乐变调:-5";
    QTest::newRow("middle") << 0 << 5 << "Music Pitch:+0"
                            << "音乐变调:+0";
    QTest::newRow("highest") << 5 << 10 << "Music Pitch:+5"
                             << "音乐变调:+5";
}

// Runs once per row. The move is made on the output copy, and the input copy must take over both
// the position and the caption.
void MainFrameTest::pitchEndsAndMiddle() {
    QFETCH(int, position);
    QFETCH(int, lastByte);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    Shell shell(kEnglish);
    shell.controller.pitchValue = position == 0 ? 3 : 0;  // so every row is a change
    emit shell.surface().pitchSlider(kOutputCategory)->userChanged(position);
    // Pitch has its own record in the fake, apart from the ordinary parameter writes, and holds
    // the signed position. PitchValueBytes turns that into four bytes with the value in the last
    // one.
    QCOMPARE(shell.controller.pitchWrites, std::vector<int>{position});
    const std::array<uint8_t, 4> expected{0, 0, 0, static_cast<uint8_t>(lastByte)};
    QCOMPARE(PitchValueBytes(shell.controller.pitchWrites.back()), expected);
    QCOMPARE(shell.surface().pitchSlider(kInputCategory)->value(), position);
    QCOMPARE(shell.surface().pitchPanel(kInputCategory)->caption(), english);
    QCOMPARE(shell.surface().pitchPanel(kOutputCategory)->caption(), english);
    // The caption is built from text and value together, so a language switch has to rebuild it
    // with the current position.
    shell.frame->toggleLanguage();
    QCOMPARE(shell.surface().pitchPanel(kInputCategory)->caption(), chinese);
}

void MainFrameTest::wheelAtTheEndWritesNothingMore() {
    Shell shell;
    StepSlider* gate = shell.surface().noiseGateSlider(kInputCategory);
    // Forty notches in one event: -4800 units. The value must stop at the minimum however far the
    // wheel turns.
    wheelOver(gate, -120 * 40);  // far past the bottom
    QCOMPARE(gate->value(), gate->minimum());
    // Clearing here separates the way down, which may write, from the turns at the end, which must
    // not: first one notch, then three at once.
    shell.controller.writes.clear();
    wheelOver(gate, -120);
    wheelOver(gate, -360);
    QVERIFY(shell.controller.writes.empty());
}

void MainFrameTest::windowShortcutsWorkFromATextField() {
    Shell shell;
    shell.frame->activateWindow();
    // Window shortcuts and keyboard focus depend on the window being active, and the window system
    // grants that asynchronously. Without the wait the key press could come too early.
    QVERIFY(QTest::qWaitForWindowActive(shell.frame.get()));
    // The field is a child of the view, so it belongs to the same window and is deleted with it.
    // It holds the focus, so F7 must get past a text field to reach the frame's shortcut.
    auto* field = new QLineEdit(shell.frame->view());
    field->show();
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QSignalSpy settings(shell.frame.get(), &MainFrame::deviceSettingsRequested);
    QTest::keyClick(field, Qt::Key_F7);
    QCOMPARE(settings.count(), 1);
}

void MainFrameTest::pagesBelongToTheirRibbonCategory() {
    // What a render with --page selects in the ribbon.
    for (int page : {kPageOutputs, kPageDelay, kPageLocation, kPageCompressor, kPageRecording}) {
        // The page number is the failure message, since the loop would otherwise not tell which
        // page was wrong.
        QVERIFY2(IsOutputPage(page), qPrintable(QString::number(page)));
    }
    for (int page : {kPageMicEffects, kPageEffectEq}) {
        QVERIFY2(!IsOutputPage(page), qPrintable(QString::number(page)));
    }
}

void MainFrameTest::wheelStepsOncePerNotch() {
    Shell shell;
    StepSlider* music = shell.surface().volumeSlider(MasterVolume::Music, kInputCategory);
    wheelOver(music, 120);
    // Music starts at 16, so one notch up gives 17. A wheel step shows up as two equal writes, and
    // the lists below follow the same pattern.
    QCOMPARE(shell.controller.writes, (std::vector<ParamWrite>{{4, 12, 17}, {4, 12, 17}}));
    QCOMPARE(shell.surface().volumeSlider(MasterVolume::Music, kOutputCategory)->value(), 17);

    // A touchpad's small deltas add up to one notch before anything moves.
    shell.controller.writes.clear();
    // Nine turns of -13 make -117, just short of a notch. They land on the label and the tenth
    // lands on the slider, so label and slider must add to the same running total.
    for (int i = 0; i < 9; ++i) {
        wheelOver(shell.surface().volumeLabel(MasterVolume::Music, kInputCategory), -13);
    }
    QVERIFY(shell.controller.writes.empty());
    wheelOver(music, -13);  // 130 units in all: one notch down, 10 kept
    QCOMPARE(shell.controller.writes, (std::vector<ParamWrite>{{4, 12, 16}, {4, 12, 16}}));

    // Two notches in one event step twice; over the noise gate the gate moves.
    shell.controller.writes.clear();
    // The 10 units left over from the music slider must not count against the gate. If they did,
    // 240 - 10 = 230 would make only one step, while the expected writes show two, from 0 to 1 and
    // then to 2.
    wheelOver(shell.surface().noiseGateSlider(kInputCategory), 240);
    QCOMPARE(shell.controller.writes,
             (std::vector<ParamWrite>{{4, 22, 1}, {4, 22, 1}, {4, 22, 2}, {4, 22, 2}}));
}

void MainFrameTest::accessibleAndKeyboardMovesWriteLikeTheMouse() {
    Shell shell(kEnglish);
    StepSlider* mic = shell.surface().volumeSlider(MasterVolume::Mic, kInputCategory);
    QCOMPARE(mic->accessibleName(), QStringLiteral("Mic Vol"));
    QCOMPARE(shell.surface().muteBox(MasterVolume::Mic, kInputCategory)->accessibleName(),
             QStringLiteral("Mic Vol Mute"));

    // An assistive tool sets the value through the accessibility interface: the label, the
    // other copy and the processor follow, as after a mouse move.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(mic);
    QVERIFY(accessible != nullptr && accessible->valueInterface() != nullptr);
    // The new value has to take the same path as a user's move. A plain refresh of the slider
    // would change the screen and send nothing to the controller.
    accessible->valueInterface()->setCurrentValue(42);
    QCOMPARE(shell.controller.writes.back(), (ParamWrite{1, 14, 42}));
    QCOMPARE(shell.surface().volumeSlider(MasterVolume::Mic, kOutputCategory)->value(), 42);
    QVERIFY(shell.surface()
                .volumeLabel(MasterVolume::Mic, kInputCategory)
                ->text()
                .contains(QStringLiteral("42")));

    // One key press is one step and one write per copy.
    shell.controller.writes.clear();
    // The key press goes to the slider left at 42 by the accessibility call, so a step to the
    // right gives 43.
    mic->setFocus();
    QTest::keyClick(mic, Qt::Key_Right);
    // Checked before back() is used, because back() on an empty vector is undefined.
    QVERIFY(!shell.controller.writes.empty());
    QCOMPARE(shell.controller.writes.back(), (ParamWrite{1, 14, 43}));
    QVERIFY(shell.surface()
                .volumeLabel(MasterVolume::Mic, kOutputCategory)
                ->text()
                .contains(QStringLiteral("43")));

    // Refreshing from the model writes nothing back.
    shell.controller.writes.clear();
    // The value is changed behind the surface's back, as a read from the device would do. If the
    // refresh went through the user path, each read would send its values straight back.
    shell.controller.values[{1, 14}] = 30;
    shell.surface().RefreshControlSurface();
    QVERIFY(shell.controller.writes.empty());
    QCOMPARE(mic->value(), 30);
}

// The first round checks Chinese and the toggle at its end sets up English for the second. Unnamed
// controls are collected before the check, so one failure lists them together with class, object
// name and tooltip.
void MainFrameTest::everyShellControlIsNamedInBothLanguages() {
    Shell shell;
    for (int round = 0; round < 2; ++round) {
        QStringList unnamed;
        for (QWidget* w : shell.frame->findChildren<QWidget*>()) {
            // Sliders are matched by QAbstractSlider, which is also the base of QScrollBar, so
            // scroll bars inside the frame need a name too.
            if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QAbstractSlider*>(w)) {
                continue;
            }
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w);
            if (accessible == nullptr || accessible->text(QAccessible::Name).trimmed().isEmpty()) {
                unnamed << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') +
                               w->objectName() + QLatin1Char(' ') + w->toolTip();
            }
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        shell.frame->toggleLanguage();
    }
}

void MainFrameTest::wheelElsewhereOnTheRibbonDoesNothing() {
    Shell shell;
    auto* tabs = shell.frame->ribbon()->findChild<QTabBar*>();
    QVERIFY(tabs != nullptr);
    // A QTabBar can change its tab on a wheel turn by itself. Here the ribbon must swallow the
    // turn: the category stays, and neither a parameter nor the pitch is written.
    wheelOver(tabs, -120);
    QCOMPARE(shell.frame->ribbon()->activeCategory(), kInputCategory);
    QVERIFY(shell.controller.writes.empty());
    QVERIFY(shell.controller.pitchWrites.empty());
}

void MainFrameTest::connectDialogDefaultsAndRefusal() {
    Shell shell(kEnglish);
    shell.frame->openConnectDialog();
    ConnectDialog* dialog = shell.frame->connectDialog();
    QVERIFY(dialog != nullptr && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Connect IP"));
    QCOMPARE(dialog->addressEdit()->text(), QStringLiteral("192.168.1.123"));
    QCOMPARE(dialog->portSpin()->value(), 30303);
    QVERIFY(dialog->portSpin()->isVisibleTo(dialog));

    // A result of 1 means connected, as the last part of this test shows. Here the value is an
    // error code, which goes into the message as it is.
    shell.controller.tcpResult = 111;  // connection refused
    QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
    QCOMPARE(dialog->errorLine()->text(), QStringLiteral("Connect failed. Error 111"));
    QVERIFY(dialog->isVisible());
    // A refused attempt must leave the stored settings alone. For the port the key itself is
    // looked up, since a getter may answer with a default when nothing is stored.
    QVERIFY(shell.settings.ipAddress().isEmpty());
    QVERIFY(!shell.settings.store().contains(QStringLiteral("IPPort")));

    // The language changes while the dialog is open, and the next failure must already use the new
    // wording.
    shell.frame->toggleLanguage();
    QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
    QCOMPARE(dialog->errorLine()->text(), QStringLiteral("错误111，请确认IP地址和端口号正确!"));

    // A good attempt stores the address, closes the dialog and starts the read-all.
    shell.controller.tcpResult = 1;
    dialog->addressEdit()->setText(QStringLiteral("127.0.0.1"));
    QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(shell.settings.ipAddress(), QStringLiteral("127.0.0.1"));
    QCOMPARE(shell.settings.ipPort(), 30303);
    // Success leads directly into reading the device, with the view's timers running to follow it.
    QCOMPARE(shell.controller.count(QStringLiteral("read-all")), 1);
    QVERIFY(shell.frame->view()->timersRunning());
}

void MainFrameTest::twoNoticesInARow() {
    Shell shell;
    shell.notices.ShowNotice(QStringLiteral("first"), 5000);
    // The 300 ms asked for is too short for two lines, so the popup takes the reading time of the
    // joined text instead.
    shell.notices.ShowNotice(QStringLiteral("second"), 300);
    QCOMPARE(shell.frame->findChildren<NoticePopup*>().size(), 1);
    // The first is not hidden unread by the second, and neither vanishes before it can be read.
    QCOMPARE(shell.noticeText(), QStringLiteral("first\nsecond"));
    QCOMPARE(shell.notices.popup()->intervalMs(), NoticeReadingMs(QStringLiteral("first\nsecond")));
    QVERIFY(shell.notices.popup()->intervalMs() >= 2000);
    QVERIFY(shell.notices.popup()->isVisible());
    // The next notice must come after the popup has gone. While it is on screen new text is
    // appended, and the comparison below expects the new line alone.
    QTRY_VERIFY_WITH_TIMEOUT(!shell.notices.popup()->isVisible(), 10000);
    // The offline undo hint stays long enough to read.
    shell.notices.ShowNotice(QStringLiteral("请先连接设备!"), 1100);
    QCOMPARE(shell.noticeText(), QStringLiteral("请先连接设备!"));
    // The bound is 2000 + 6 * 50 = 2300 ms, more than double the 1100 ms asked for.
    QVERIFY(shell.notices.popup()->intervalMs() >= 2000 + 6 * 50);
}

void MainFrameTest::languageToggledTwiceRestoresEveryRibbonText() {
    Shell shell;
    const QStringList chinese = ribbonTexts(*shell.frame);
    QVERIFY(chinese.contains(QStringLiteral("输入控制")));
    QVERIFY(chinese.contains(QStringLiteral("话筒音量: 50")));
    shell.frame->toggleLanguage();
    const QStringList english = ribbonTexts(*shell.frame);
    // The choice is saved on each toggle: 1 for English here, and 0 again after the way back.
    QCOMPARE(shell.settings.language(), 1);
    for (const char* text :
         {"Input", "Output", "Mic Vol", "Mute", "LoadMode", "SaveFile", "Connect IP",
          "Remote control", "Open(&O)", "Exit(&X)", "Noisegate:      0", "Mic    Vol:  50"}) {
        // This looks for a whole entry, not a part of one, so the padding inside the labels counts
        // too.
        QVERIFY2(english.contains(QString::fromUtf8(text)), text);
    }
    shell.frame->toggleLanguage();
    // The complete lists are compared, order included, so a text that is translated one way but
    // not back is caught even if it is missing from the samples above.
    QCOMPARE(ribbonTexts(*shell.frame), chinese);
    QCOMPARE(shell.settings.language(), 0);
}

void MainFrameTest::categorySwitchKeepsLastOutputChannel() {
    Shell shell;
    MainView* view = shell.frame->view();
    shell.frame->ribbon()->setActiveCategory(kOutputCategory);
    QCOMPARE(view->currentPage()->pageId(), kPageOutputs);
    // Channel 3 is what the output category has to remember. The input page shown next, with its
    // own index 1, must not overwrite it.
    view->ShowPage(kPageOutputs, 3);
    QCOMPARE(view->currentPage()->index(), 3);
    view->ShowPage(kPageEffectEq, 1);
    shell.frame->ribbon()->setActiveCategory(kInputCategory);
    QCOMPARE(view->currentPage()->pageId(), kPageMicEffects);
    QCOMPARE(view->currentPage()->index(), 0);
    shell.frame->ribbon()->setActiveCategory(kOutputCategory);
    QCOMPARE(view->currentPage()->pageId(), kPageOutputs);
    QCOMPARE(view->currentPage()->index(), 3);

    // Input while page 313 shows a selector keeps the page and resets the selector.
    shell.frame->ribbon()->setActiveCategory(kInputCategory);
    view->ShowPage(kPageMicEffects, 2);
    HostedPage* page = view->currentPage();
    // Input is already the active category, so the view is told directly instead of through the
    // ribbon.
    view->categoryChanged(kInputCategory);
    // The same object is expected, not merely a page with the same id: the page is kept and only
    // its selector goes back to 0.
    QCOMPARE(view->currentPage(), page);
    QCOMPARE(page->index(), 0);
}

void MainFrameTest::loadModeAsksOnlyWhenParametersChanged() {
    Shell shell(kEnglish);
    shell.controller.connected = true;
    // Modes count from 0 in commands and controller calls but from 1 in the text for the user:
    // item 1 becomes load-mode 1 and is called mode 2 in the question.
    shell.frame->runCommand(cmd::kLoadModeItem0 + 1);
    QVERIFY(shell.prompts.questions.empty());
    QCOMPARE(shell.controller.count(QStringLiteral("load-mode 1")), 1);

    shell.controller.changed = true;
    shell.prompts.answer = QMessageBox::No;
    shell.frame->runCommand(cmd::kLoadModeItem0 + 1);
    QCOMPARE(shell.prompts.questions,
             std::vector<QString>{QStringLiteral("Setting changed ! Are you sure load mode 2?")});
    // Still the one load from before the change flag was set, so the answer No stopped the second.
    QCOMPARE(shell.controller.count(QStringLiteral("load-mode 1")), 1);

    // Without a link the mode commands do nothing at all.
    shell.controller.connected = false;
    shell.frame->runCommand(cmd::kLoadModeItem0);
    shell.frame->runCommand(cmd::kSaveModeItem0);
    // The change flag is still set, so a load that got past the link check would have asked a
    // second question.
    QCOMPARE(shell.prompts.questions.size(), size_t{1});
}

void MainFrameTest::presetButtonsWithoutDevice() {
    Shell shell;
    // With a path ready, a load that slipped past the link check would go on and leave an action
    // behind.
    shell.prompts.openPath = QStringLiteral("/tmp/x.mode");
    for (int id : {cmd::kLoadFileIn, cmd::kSaveFileOut, cmd::kOpen}) {
        shell.frame->runCommand(id);
    }
    // Each of the three commands gives a notice, yet the text stays a single line: a repeated
    // message is not stacked the way two different ones are.
    QCOMPARE(shell.noticesShown(), 3);
    QCOMPARE(shell.noticeText(), QStringLiteral("请先连接设备!"));
    QVERIFY(shell.controller.actions.empty());
    // No file name was proposed, so the link check comes before the file dialog.
    QVERIFY(shell.prompts.proposedNames.empty());
}

void MainFrameTest::namedPresetIsStoredIntoItsModeAfterWriteAll() {
    // The slot comes from the start of the file name, an m in either case followed by a digit, and
    // counts from 0, so M3 gives 2. Directory names do not count, and a 5 is out of range. -1
    // means no slot.
    QCOMPARE(FileModeFromName(QStringLiteral("/a/M3-party.mode")), 2);
    QCOMPARE(FileModeFromName(QStringLiteral("m1")), 0);
    QCOMPARE(FileModeFromName(QStringLiteral("/m4dir/party.mode")), -1);
    QCOMPARE(FileModeFromName(QStringLiteral("M5.mode")), -1);

    Shell shell;
    shell.controller.connected = true;
    shell.prompts.openPath = shell.dir.filePath(QStringLiteral("M3-party.mode"));
    shell.frame->runCommand(cmd::kLoadFileOut);
    QCOMPARE(shell.controller.actions,
             (std::vector<QString>{QStringLiteral("load-file ") + shell.prompts.openPath,
                                   QStringLiteral("write-all")}));
    QCOMPARE(shell.settings.recentFiles().value(0), shell.prompts.openPath);
    MainView* view = shell.frame->view();
    // For SyncFinished the first number is 0 for a read-all and 1 for a write-all, and the second
    // is 1 for success and 0 for failure. The slot taken from the file name waits for a successful
    // write-all.
    view->handleEvent(Event::SyncFinished, 0, 1);  // a read-all ending meanwhile stores nothing
    QCOMPARE(shell.controller.count(QStringLiteral("file-into-mode 2")), 0);
    view->handleEvent(Event::SyncFinished, 1, 1);
    QCOMPARE(shell.controller.count(QStringLiteral("file-into-mode 2")), 1);
    // The slot is used up by the first success. Otherwise a later, unrelated write-all would store
    // into mode 2 again.
    view->handleEvent(Event::SyncFinished, 1, 1);  // once only
    QCOMPARE(shell.controller.count(QStringLiteral("file-into-mode 2")), 1);

    // party.mode leaves the current mode alone.
    shell.prompts.openPath = shell.dir.filePath(QStringLiteral("party.mode"));
    shell.frame->runCommand(cmd::kLoadFileIn);
    view->handleEvent(Event::SyncFinished, 1, 1);
    QCOMPARE(shell.controller.mode, 2);
    QCOMPARE(shell.controller.count(QStringLiteral("file-into-mode 2")), 1);
}

void MainFrameTest::failedLoadOrFailedWriteAllStoresNoMode() {
    Shell shell;
    shell.controller.connected = true;
    MainView* view = shell.frame->view();
    // A rejected m1 file leaves no pending slot behind for the next write-all.
    shell.controller.loadSucceeds = false;
    shell.prompts.openPath = QStringLiteral("/tmp/m1-old.mode");
    shell.frame->runCommand(cmd::kLoadFileIn);
    QCOMPARE(shell.prompts.messages,
             std::vector<QString>{QStringLiteral("模式文件版本不支持!\n/tmp/m1-old.mode")});
    // The slot must be clear after a rejected file. If it stayed, the success event sent below
    // would store a preset that was never loaded.
    QCOMPARE(view->pendingFileMode(), -1);
    QCOMPARE(shell.controller.count(QStringLiteral("write-all")), 0);
    view->handleEvent(Event::SyncFinished, 1, 1);
    QCOMPARE(shell.controller.mode, 0);

    // A write-all that failed is not taken for a success.
    shell.controller.loadSucceeds = true;
    shell.prompts.openPath = QStringLiteral("/tmp/m2-new.mode");
    shell.frame->runCommand(cmd::kLoadFileIn);
    // The write-all ends in failure, so slot 1 from the m2 name must not be stored: the device may
    // hold only part of the preset.
    view->handleEvent(Event::SyncFinished, 1, 0);
    QCOMPARE(shell.controller.count(QStringLiteral("file-into-mode 1")), 0);
    // Part of the preset may be in the processor now: a box that stays, not a passing notice.
    QCOMPARE(shell.frame->findChildren<QMessageBox*>(QStringLiteral("writeAllFailedBox")).size(),
             1);
    QCOMPARE(view->identityErrorsShown(), 0);
}

void MainFrameTest::identityErrorShownOnce() {
    Shell shell;
    shell.controller.connected = true;
    // The last field is shown in hexadecimal in the message: 17 appears as 11, and 19 further down
    // as 13.
    shell.controller.id = {QStringLiteral("Unknown"), QString(), QString(), 17};
    MainView* view = shell.frame->view();
    view->handleEvent(Event::SyncFinished, 0, 1);
    QCOMPARE(view->lastIdentityError(), QStringLiteral("E:Unknown_11 机器型号不匹配!"));
    QCOMPARE(shell.controller.count(QStringLiteral("close-link notice")), 1);
    QVERIFY(!view->timersRunning());
    // The first mismatch closed the link, so it has to be raised again before the next event. This
    // time the model is accepted and the communication version is not.
    shell.controller.connected = true;
    shell.controller.id = {QStringLiteral("NX830"), QString(), QString(), 19};
    view->handleEvent(Event::SyncFinished, 0, 1);
    QCOMPARE(view->lastIdentityError(), QStringLiteral("E:NX830_13 通信版本不匹配!"));
    // The second mismatch replaces the error text, but the box from the first is still there, so
    // no other is opened and the count stays at 1.
    QCOMPARE(view->identityErrorsShown(), 1);
    QCOMPARE(shell.frame->findChildren<QMessageBox*>(QStringLiteral("identityErrorBox")).size(), 1);

    // Once the box is gone the next mismatch shows one again.
    delete shell.frame->findChild<QMessageBox*>(QStringLiteral("identityErrorBox"));
    shell.controller.connected = true;
    view->handleEvent(Event::SyncFinished, 0, 1);
    QCOMPARE(view->identityErrorsShown(), 2);
}

void MainFrameTest::hostBusyClosesTheLink() {
    Shell shell(kEnglish);
    shell.controller.connected = true;
    shell.controller.kind = LinkKind::Tcp;
    // The busy event alone must drop the link, mark the host as busy and tell the user.
    shell.frame->view()->handleEvent(Event::HostBusy, 0, 0);
    QVERIFY(!shell.controller.connected);
    QVERIFY(shell.frame->view()->hostBusy());
    QCOMPARE(shell.noticeText(), QStringLiteral("Host is connected!"));
    QCOMPARE(shell.notices.popup()->intervalMs(), 3000);
    // The status bar is refreshed by hand, so the check does not have to wait for a timer.
    shell.frame->updateStatusBar();
    QCOMPARE(shell.frame->connectionPane()->text(), QStringLiteral("Disconnected"));
}

void MainFrameTest::savePresetWritesTheFileBeforeStoringTheMode() {
    Shell shell;
    shell.controller.connected = true;
    shell.controller.mode = 1;
    shell.controller.changed = true;
    shell.prompts.savePath = shell.dir.filePath(QStringLiteral("a.mode"));
    // With the file save failing, nothing after it may happen: no mode stored, the changes still
    // pending and no entry in the recent files. The user gets one message.
    shell.controller.saveSucceeds = false;
    shell.frame->runCommand(cmd::kSaveFileIn);
    QCOMPARE(shell.controller.count(QStringLiteral("store-mode 1")), 0);
    QVERIFY(shell.controller.changed);
    QVERIFY(shell.settings.recentFiles().isEmpty());
    QCOMPARE(shell.prompts.messages.size(), size_t{1});

    shell.controller.saveSucceeds = true;
    // Save takes the same path as the ribbon's save button. With the file written, mode 1, the
    // current one, is stored and the path enters the recent files.
    shell.frame->runCommand(cmd::kSave);
    QCOMPARE(shell.controller.actions.back(), QStringLiteral("store-mode 1"));
    QCOMPARE(shell.settings.recentFiles(), QStringList{shell.prompts.savePath});
    QCOMPARE(shell.prompts.proposedNames.back(), QStringLiteral("name"));
}

void MainFrameTest::closingAsks() {
    Shell shell;
    shell.controller.connected = true;
    shell.controller.changed = true;
    // close() returns false when the frame refuses. Cancel must leave the window visible and the
    // link untouched.
    shell.prompts.answer = QMessageBox::Cancel;
    QVERIFY(!shell.frame->close());
    QVERIFY(shell.frame->isVisible());
    QCOMPARE(shell.controller.count(QStringLiteral("close-link notice")), 0);

    // Yes, then backing out of the file dialog, stays open too.
    shell.prompts.answer = QMessageBox::Yes;
    // Yes alone is not enough to close: the changes would be lost if the window went away without
    // a file.
    QVERIFY(!shell.frame->close());
    QCOMPARE(shell.prompts.proposedNames.back(), QStringLiteral("preset"));
    QVERIFY(shell.controller.connected);

    shell.prompts.savePath = shell.dir.filePath(QStringLiteral("exit.mode"));
    QVERIFY(shell.frame->close());
    const auto& a = shell.controller.actions;
    // The last three actions show the order: file first, then the mode, then the link. The mode
    // can be stored only while the device is still connected.
    QCOMPARE(std::vector<QString>(a.end() - 3, a.end()),
             (std::vector<QString>{QStringLiteral("save-file ") + shell.prompts.savePath,
                                   QStringLiteral("store-mode 0"),
                                   QStringLiteral("close-link notice")}));
}

void MainFrameTest::windowAndPageMinimumSizes() {
    Shell shell;
    QCOMPARE(shell.frame->minimumSize(), QSize(kMinFrameWidth, kMinFrameHeight));
    MainView* view = shell.frame->view();
    // The view's own minimum is lifted so that it can be made smaller than a page. The page then
    // stays at its minimum size, while a larger view is filled exactly.
    view->setMinimumSize(0, 0);
    view->resize(600, 300);
    QCOMPARE(view->currentPage()->size(), QSize(kMinPageWidth, kMinPageHeight));
    view->resize(1300, 600);
    QCOMPARE(view->currentPage()->size(), QSize(1300, 600));
}

void MainFrameTest::musicSourceLayoutFollowsTheConnectedModel() {
    // The layout number depends on the model name, and case does not matter: nx480 here and NX480
    // below both give 528.
    QCOMPARE(MusicSourceLayout(QStringLiteral("nx480")), 528);
    QCOMPARE(MusicSourceLayout(QStringLiteral("GA9.3")), 536);
    QCOMPARE(MusicSourceLayout(QStringLiteral("8H830XZZ")), 537);
    QCOMPARE(MusicSourceLayout(QStringLiteral("BAK652")), 512);
    Shell shell;
    QSignalSpy spy(shell.frame.get(), &MainFrame::musicSourceRequested);
    // The request goes out without a link too, with 512, the same layout that BAK652 gives.
    shell.frame->runCommand(cmd::kInputSource);  // disconnected
    shell.controller.connected = true;
    shell.controller.id.moduleName = QStringLiteral("NX480");
    shell.frame->runCommand(cmd::kInputSource);
    shell.controller.id.moduleName = QStringLiteral("NX620");
    shell.frame->runCommand(cmd::kInputSource);
    QCOMPARE(spy.size(), 3);
    QCOMPARE(spy[0][0].toInt(), 512);
    QCOMPARE(spy[1][0].toInt(), 528);
    QCOMPARE(spy[2][0].toInt(), 529);
}

void MainFrameTest::applicationMenuOpensThroughTheAccessibilityInterface() {
    Shell shell;
    shell.frame->show();
    QToolButton* button = shell.frame->ribbon()->applicationButton();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
    QVERIFY(a != nullptr);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("应用程序菜单"));
    QVERIFY(
        a->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    // The entries can be found without opening the menu.
    QCOMPARE(a->childCount(), 1);
    // The menu itself is the button's single accessible child, and the index lookup has to lead
    // back to it.
    QCOMPARE(a->child(0)->object(), button->menu());
    QCOMPARE(a->indexOfChild(a->child(0)), 0);
    // The call returns before the menu opens (a screen reader must not wait on the menu), and the
    // menu opens right after, in its own loop: a timer sees it there and closes it.
    bool opened = false;
    QTimer watch;
    // The menu runs its own event loop, in which the test's next lines cannot run but timers still
    // fire. Without this timer closing it, the menu would stay open and the test would hang.
    connect(&watch, &QTimer::timeout, button, [&] {
        if (button->menu()->isVisible()) {
            opened = true;
            button->menu()->close();
        }
    });
    watch.start(10);
    a->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    // Still closed right after the call, so the opening was only queued. The wait below runs the
    // event loop that lets it happen.
    QVERIFY(!button->menu()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(opened, 5000);
}

// Supplies main() with the application object and runs the slots. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(MainFrameTest)
#include "MainFrame_test.moc"
