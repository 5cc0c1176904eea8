// The main view keeps every page it has built and shows it again instead of building it anew:
// a kept page is the same object, and shown again it shows what the model holds now, whatever
// changed while it was hidden (a read-all, a mode load, a preset load, the language, the link
// going and coming back, another page's edit of a linked channel).

#include <QLabel>
#include <QPointer>
#include <QtTest>

#include "PageRig.h"
#include "core/Device.h"
#include "core/model/Outputs.h"
#include "core/model/ParamWrites.h"
#include "gui/app/CommandIds.h"
#include "gui/controls/PictureButton.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/CompressorPage.h"
#include "gui/pages/EffectEqPage.h"
#include "gui/pages/MicEffectsPage.h"
#include "gui/pages/OutputsPage.h"

using namespace dsptuner;
using namespace dsptuner::test;

namespace {

constexpr int kMicVolumeGroup = 1;
constexpr int kMicVolumeParam = 4;  // input 1 volume

// Shows the page and checks it is the one kept from before.
template <class Page>
Page* ShowKept(PageRig& rig, int pageId, int index, const QPointer<Page>& kept) {
    rig.view()->ShowPage(pageId, index);
    auto* page = rig.page<Page>();
    if (page == nullptr || page != kept.data() || !page->isVisible()) {
        qWarning("page %d was built anew or is not shown", pageId);
        return nullptr;
    }
    return page;
}

bool WaitForSync(PageRig& rig, int before) {
    return QTest::qWaitFor([&] { return rig.synchronisations > before; }, kWaitMs) &&
           QTest::qWaitFor([&] { return !rig.frame->syncDialogOpen(); }, kWaitMs);
}

}  // namespace

class KeptPagesTest : public QObject {
    Q_OBJECT
private slots:
    void aPageIsBuiltOnceAndHiddenWhileAnotherShows();
    void readAllWhileHidden();
    void modeLoadWhileHidden();
    void presetLoadWhileHidden();
    void languageSwitchWhileHidden();
    void linkGoesAndComesBackWhileHidden();
    void linkedChannelEditedOnAnotherPage();
};

void KeptPagesTest::aPageIsBuiltOnceAndHiddenWhileAnotherShows() {
    PageRig rig(kEnglish);
    QPointer<MicEffectsPage> mic(rig.page<MicEffectsPage>());
    QVERIFY(mic);
    rig.view()->ShowPage(kPageOutputs, 3);
    QPointer<OutputsPage> outputs(rig.page<OutputsPage>());
    QVERIFY(outputs && outputs->isVisible());
    QVERIFY(!mic->isVisible());
    QCOMPARE(rig.view()->keptPage(kPageMicEffects), mic.data());

    // Back and forth: the same objects, on the index asked for.
    QVERIFY(ShowKept(rig, kPageMicEffects, 2, mic));
    QCOMPARE(mic->index(), 2);
    QVERIFY(mic->subjectButton(2)->isChecked());
    QVERIFY(!outputs->isVisible());
    QVERIFY(ShowKept(rig, kPageOutputs, 5, outputs));
    QCOMPARE(outputs->channel(), 5);
    // The compressor page opens on the last output channel, kept or not.
    rig.view()->ShowPage(kPageCompressor, 0);
    QPointer<CompressorPage> compressor(rig.page<CompressorPage>());
    QVERIFY(compressor);
    QCOMPARE(compressor->channel(), 5);
    QVERIFY(ShowKept(rig, kPageOutputs, 1, outputs));
    QVERIFY(ShowKept(rig, kPageCompressor, 0, compressor));
    QCOMPARE(compressor->channel(), 1);
    // Only the shown page takes the application's wheel events.
    QVERIFY(compressor->isVisible() && !outputs->isVisible() && !mic->isVisible());
}

void KeptPagesTest::readAllWhileHidden() {
    PageRig rig(kEnglish);
    QVERIFY(rig.connectAndSync());
    QPointer<MicEffectsPage> mic(rig.page<MicEffectsPage>());
    rig.view()->ShowPage(kPageOutputs, 0);
    QPointer<OutputsPage> outputs(rig.page<OutputsPage>());
    QVERIFY(outputs);
    rig.view()->ShowPage(kPageMicEffects, 0);

    // The processor changes behind the tool's back; "Read device again" while the outputs page is
    // hidden, then the microphone page is hidden for a second read.
    SetSimCenti(rig.processor, OutputGroup(0), outparam::kSendDirect, 44);
    int before = rig.synchronisations;
    rig.frame->runCommand(cmd::kReadAgain);
    QVERIFY(WaitForSync(rig, before));
    QVERIFY(ShowKept(rig, kPageOutputs, 0, outputs));
    QCOMPARE(outputs->sendRow(0).slider->position(), 44);
    QCOMPARE(outputs->sendRow(0).value->text(), QStringLiteral("44%"));

    SetSimCenti(rig.processor, kMicVolumeGroup, kMicVolumeParam, 61);
    before = rig.synchronisations;
    rig.frame->runCommand(cmd::kReadAgain);
    QVERIFY(WaitForSync(rig, before));
    QVERIFY(ShowKept(rig, kPageMicEffects, 0, mic));
    QCOMPARE(mic->volumeSlider(0)->position(), 61);
    QCOMPARE(mic->volumeText(0)->text(), QStringLiteral("61"));
}

void KeptPagesTest::modeLoadWhileHidden() {
    PageRig rig(kEnglish);
    QVERIFY(rig.connectAndSync());
    QPointer<MicEffectsPage> mic(rig.page<MicEffectsPage>());
    // Mode 2 of the processor holds volume 23, its working memory 37.
    SetSimCenti(rig.processor, kMicVolumeGroup, kMicVolumeParam, 23);
    QVERIFY(rig.controller.StoreDeviceMode(1));
    QTRY_VERIFY_WITH_TIMEOUT(rig.processor.modeSlot(1) == rig.processor.paramMemory(), kWaitMs);
    SetSimCenti(rig.processor, kMicVolumeGroup, kMicVolumeParam, 37);
    int before = rig.synchronisations;
    rig.frame->runCommand(cmd::kReadAgain);
    QVERIFY(WaitForSync(rig, before));
    QCOMPARE(mic->volumeSlider(0)->position(), 37);

    rig.view()->ShowPage(kPageOutputs, 0);
    before = rig.synchronisations;
    rig.view()->loadDeviceMode(1);
    QVERIFY(WaitForSync(rig, before));
    QVERIFY(ShowKept(rig, kPageMicEffects, 0, mic));
    QCOMPARE(mic->volumeSlider(0)->position(), 23);
}

void KeptPagesTest::presetLoadWhileHidden() {
    PageRig rig(kEnglish);
    SetSimCenti(rig.processor, kMicVolumeGroup, kMicVolumeParam, 29);
    QVERIFY(rig.connectAndSync());
    QPointer<MicEffectsPage> mic(rig.page<MicEffectsPage>());
    const QString preset = rig.dir.filePath(QStringLiteral("party.mode"));
    QVERIFY(rig.controller.saveModeFile(preset));
    // The volume is changed on the page, then the preset of before is loaded on another page.
    mic->volumeSlider(0)->setFocus();
    QTest::keyClick(mic->volumeSlider(0), Qt::Key_Right);
    QCOMPARE(mic->volumeSlider(0)->position(), 30);

    rig.view()->ShowPage(kPageOutputs, 0);
    rig.prompts.openPath = preset;
    const int before = rig.synchronisations;
    rig.frame->runCommand(cmd::kLoadFileIn);
    QVERIFY(WaitForSync(rig, before));
    QVERIFY(ShowKept(rig, kPageMicEffects, 0, mic));
    QCOMPARE(mic->volumeSlider(0)->position(), 29);
    QCOMPARE(mic->volumeText(0)->text(), QStringLiteral("29"));
}

void KeptPagesTest::languageSwitchWhileHidden() {
    PageRig rig(kChinese);
    QPointer<MicEffectsPage> mic(rig.page<MicEffectsPage>());
    QCOMPARE(mic->subjectButton(0)->text(), QStringLiteral("话筒模式1"));
    rig.view()->ShowPage(kPageEffectEq, 1);
    QPointer<EffectEqPage> effectEq(rig.page<EffectEqPage>());
    QVERIFY(effectEq);
    QCOMPARE(effectEq->backButton()->text(), QStringLiteral("返回"));

    rig.frame->toggleLanguage();  // the microphone page is hidden
    QVERIFY(ShowKept(rig, kPageMicEffects, 0, mic));
    QCOMPARE(mic->subjectButton(0)->text(), QStringLiteral("Mic Mode 1"));
    QVERIFY(!mic->subjectButton(0)->accessibleName().contains(QStringLiteral("话筒")));
    // The effect EQ page was shown at the switch: it took English then and keeps it.
    QVERIFY(ShowKept(rig, kPageEffectEq, 1, effectEq));
    QCOMPARE(effectEq->backButton()->text(), QStringLiteral("Back"));
    QCOMPARE(effectEq->title()->text(), EffectEqPage::TitleOf(1, kEnglish));

    // And back, twice over a hidden page.
    rig.frame->toggleLanguage();
    rig.frame->toggleLanguage();
    rig.frame->toggleLanguage();
    QVERIFY(ShowKept(rig, kPageMicEffects, 0, mic));
    QCOMPARE(mic->subjectButton(0)->text(), QStringLiteral("话筒模式1"));
}

void KeptPagesTest::linkGoesAndComesBackWhileHidden() {
    sim::SimProcessorOptions options;
    options.inputFormat = 3;
    PageRig rig(kEnglish, options);
    QVERIFY(rig.connectAndSync());
    QPointer<MicEffectsPage> mic(rig.page<MicEffectsPage>());
    rig.view()->setLevelPolling(true);
    QTRY_COMPARE_WITH_TIMEOUT(mic->formatText()->text(), QStringLiteral("DTS-CD"), kWaitMs);

    // Offline while hidden: no device, no format.
    rig.view()->ShowPage(kPageOutputs, 0);
    rig.controller.closeLink(true);
    QVERIFY(ShowKept(rig, kPageMicEffects, 0, mic));
    QCOMPARE(mic->formatText()->text(), QString());

    // Online again while hidden, to a processor whose volume changed meanwhile.
    rig.view()->ShowPage(kPageOutputs, 0);
    SetSimCenti(rig.processor, kMicVolumeGroup, kMicVolumeParam, 52);
    QVERIFY(rig.connectAndSync());
    QVERIFY(ShowKept(rig, kPageMicEffects, 0, mic));
    QCOMPARE(mic->volumeSlider(0)->position(), 52);
}

void KeptPagesTest::linkedChannelEditedOnAnotherPage() {
    PageRig rig(kEnglish);
    QVERIFY(rig.connectAndSync());
    rig.view()->ShowPage(kPageOutputs, 0);
    QPointer<OutputsPage> outputs(rig.page<OutputsPage>());
    QVERIFY(outputs);
    const int before = outputs->sendRow(1).slider->position();
    // An edit the outputs page did not make (a paste, the compressor page, the command line's
    // twin): the page hears of it only when it is shown again.
    SetParam(rig.device(), OutputGroup(0), outparam::kSendDirect + 1, before == 70 ? 71 : 70);
    rig.view()->ShowPage(kPageCompressor, 0);
    QVERIFY(ShowKept(rig, kPageOutputs, 0, outputs));
    QCOMPARE(outputs->sendRow(1).slider->position(), before == 70 ? 71 : 70);
}

QTEST_MAIN(KeptPagesTest)
#include "KeptPages_test.moc"
