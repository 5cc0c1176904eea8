/*
 * Builds the volume, noise gate, pitch and preset controls on both ribbon categories and keeps the
 * two copies in step with each other and with the controller's parameters. A user's change goes
 * through volumeChanged, noiseGateChanged or pitchChanged, which limit the value, set both copies,
 * write to the controller and renew the text. In the other direction RefreshControlSurface copies
 * the controller's values into the widgets. Menu items and file buttons only emit commandTriggered
 * with their command id. build() has to run before the other methods that touch widgets, because
 * it creates them.
 */
#include "gui/app/ControlSurface.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/app/CommandIds.h"
#include "gui/app/DeviceController.h"
#include "gui/app/Language.h"
#include "gui/app/Notices.h"
#include "gui/app/Ribbon.h"
#include "gui/app/StepSlider.h"

namespace dsptuner {

namespace {

// The rows must stay in the order of the MasterVolume enumerators, since VolumeSpec and the loops
// index this table by the enumerator's value. Each pair of ids is indexed by category, Input first
// and Output second.
const std::array<MasterVolumeSpec, kMasterVolumeCount> kVolumes = {{
    {1,
     14,
     1,
     15,
     {32829, 32858},
     {32832, 32857},
     {32847, 32859},
     "话筒音量:",
     "Mic    Vol: ",
     "话筒音量",
     "Mic Vol",
     true},
    {1,
     16,
     1,
     17,
     {32830, 32861},
     {32833, 32860},
     {32939, 32940},
     "效果总音量:",
     "Effect    Vol:",
     "效果总音量",
     "Effect Vol",
     false},
    {3,
     24,
     3,
     25,
     {32918, 32919},
     {32920, 32921},
     {32848, 32862},
     "混响音量:  ",
     "Reverb Vol:",
     "混响音量",
     "Reverb Vol",
     true},
    {2,
     28,
     2,
     29,
     {32806, 32864},
     {32837, 32863},
     {32849, 32865},
     "回声音量:",
     "Echo Vol:",
     "回声音量",
     "Echo Vol",
     true},
    {4,
     12,
     4,
     13,
     {32831, 32867},
     {32834, 32866},
     {32850, 32868},
     "音乐音量:",
     "Music Vol:",
     "音乐音量",
     "Music Vol",
     true},
}};

constexpr int kGateGroup = 4, kGateParam = 22;
constexpr int kVolumeMax = 99;
constexpr int kGateMax = 100;
constexpr int kPitchMin = -5, kPitchMax = 5;
constexpr int kVolumeSliderWidth = 90;
constexpr int kWideSliderWidth = 100;
// Qt reports wheel turns in eighths of a degree, and a usual notch is 15 degrees: 15 * 8 = 120.
constexpr int kWheelNotch = 120;
constexpr int kNoticeMs = 1100;

// Indexes into m_panels after the volume panels, which take 0 to 4. Adding a volume means moving
// these three up, or its panel would share a slot with the pitch panel.
constexpr int kPitchPanel = 5;
constexpr int kLoadPanel = 6;
constexpr int kSavePanel = 7;

// These tables are indexed by category, so the Input id comes first and the Output id second.
const int kLoadMode[kCategoryCount] = {cmd::kLoadModeIn, cmd::kLoadModeOut};
const int kSaveMode[kCategoryCount] = {cmd::kSaveModeIn, cmd::kSaveModeOut};
const int kLoadFile[kCategoryCount] = {cmd::kLoadFileIn, cmd::kLoadFileOut};
const int kSaveFile[kCategoryCount] = {cmd::kSaveFileIn, cmd::kSaveFileOut};
const int kGateLabel[kCategoryCount] = {cmd::kNoiseGateLabelIn, cmd::kNoiseGateLabelOut};
const int kGateSlider[kCategoryCount] = {cmd::kNoiseGateIn, cmd::kNoiseGateOut};
const int kPitchSlider[kCategoryCount] = {cmd::kPitchIn, cmd::kPitchOut};

StepSlider* makeSlider(QWidget* parent, int id, int minimum, int maximum, int width) {
    auto* slider = new StepSlider(parent);
    SetControlId(slider, id);
    slider->setRange(minimum, maximum);
    slider->setFixedWidth(width);
    return slider;
}

QLabel* makeLabel(QWidget* parent, int id) {
    auto* label = new QLabel(parent);
    SetControlId(label, id);
    // Values are right-aligned numbers; a fixed-pitch digit width keeps them from jittering.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

const MasterVolumeSpec& VolumeSpec(MasterVolume volume) {
    return kVolumes[static_cast<size_t>(volume)];
}

// Zero counts as positive: 0 gives "+0", 3 gives "+3" and -3 gives "-3". The sign is written
// separately, hence the absolute value.
QString SignedText(int value) {
    return (value >= 0 ? QStringLiteral("+") : QStringLiteral("-")) +
           QString::number(std::abs(value));
}

// Only keeps references, so the ribbon, controller, notices and language must outlive this object.
// No widget exists until build() is called.
ControlSurface::ControlSurface(RibbonBar& ribbon, DeviceController& controller, Notices& notices,
                               Language& language, QObject* parent)
    : QObject(parent),
      m_ribbon(ribbon),
      m_controller(controller),
      m_notices(notices),
      m_language(language) {}

void ControlSurface::build() {
    // One pair of menus serves both categories. The ribbon is their parent and deletes them.
    m_loadMenu = new QMenu(&m_ribbon);
    m_saveMenu = new QMenu(&m_ribbon);
    for (int slot = 0; slot < 4; ++slot) {
        const QString name = QStringLiteral("M%1").arg(slot + 1);
        QAction* load = m_loadMenu->addAction(name);
        load->setCheckable(true);
        // The action carries its command id as data, which the triggered handler below emits: M1
        // to M4 load with 32910 to 32913 and save with 32914 to 32917.
        load->setData(cmd::kLoadModeItem0 + slot);
        QAction* save = m_saveMenu->addAction(name);
        save->setCheckable(true);
        save->setData(cmd::kSaveModeItem0 + slot);
    }
    for (QMenu* menu : {m_loadMenu, m_saveMenu}) {
        // The item of the current mode is ticked.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            // Qt flips a checkable action when it is chosen, so the ticks are set afresh at each
            // opening. The position in the menu is compared with the mode number, so M1 is mode 0,
            // and a mode outside 0 to 3 ticks nothing.
            const auto actions = menu->actions();
            for (int i = 0; i < actions.size(); ++i) {
                actions[i]->setChecked(i == m_controller.currentMode());
            }
        });
        connect(menu, &QMenu::triggered, this,
                [this](QAction* action) { emit commandTriggered(action->data().toInt()); });
    }
    for (int category = 0; category < kCategoryCount; ++category) {
        buildCategory(category);
    }
    // Both calls go through the widgets of every category, so they must follow the loop above.
    // relabel() supplies the captions and button texts that buildCategory leaves empty.
    relabel();
    RefreshControlSurface();
}

// Creates one category's copy of the controls and files each widget under [volume][category] or
// [category], the arrays through which the handlers later reach both copies. Panels are added in
// display order: the volumes, gate with pitch, load, save.
void ControlSurface::buildCategory(int category) {
    RibbonCategory* page = m_ribbon.category(category);
    for (int v = 0; v < kMasterVolumeCount; ++v) {
        const auto volume = static_cast<MasterVolume>(v);
        const MasterVolumeSpec& spec = VolumeSpec(volume);
        RibbonPanel* panel = page->addPanel(QString());
        m_panels[v][category] = panel;
        QVBoxLayout* column = panel->addColumn();
        QLabel* label = makeLabel(panel, spec.label[category]);
        StepSlider* slider =
            makeSlider(panel, spec.slider[category], 0, kVolumeMax, kVolumeSliderWidth);
        auto* mute = new QCheckBox(panel);
        SetControlId(mute, spec.mute[category]);
        column->addWidget(label);
        column->addWidget(slider);
        column->addWidget(mute);
        m_volume[v][category] = slider;
        m_volumeLabel[v][category] = label;
        m_mute[v][category] = mute;
        connect(slider, &StepSlider::userChanged, this,
                [this, volume, category](int value) { volumeChanged(volume, category, value); });
        // Whatever checked the box (a click, a key, the accessibility interface's toggle), the
        // processor follows the box; refreshing the box from the model writes nothing.
        connect(mute, &QCheckBox::toggled, this, [this, volume](bool checked) {
            const MasterVolumeSpec& spec = VolumeSpec(volume);
            // A checked box stands for a mute parameter of 0. With the parameter at 100, checking
            // the box gives true against false, so muteClicked runs. When the other copy is then
            // checked to match a parameter that now reads 0, both sides are true and the chain
            // ends.
            if (checked != (m_controller.paramValue(spec.muteGroup, spec.muteParam) == 0)) {
                muteClicked(volume);
            }
        });
    }

    RibbonPanel* pitchPanel = page->addPanel(QString());
    m_panels[kPitchPanel][category] = pitchPanel;
    m_pitchPanel[category] = pitchPanel;
    QVBoxLayout* column = pitchPanel->addColumn();
    m_gateLabel[category] = makeLabel(pitchPanel, kGateLabel[category]);
    m_gate[category] = makeSlider(pitchPanel, kGateSlider[category], 0, kGateMax, kWideSliderWidth);
    m_pitch[category] =
        makeSlider(pitchPanel, kPitchSlider[category], kPitchMin, kPitchMax, kWideSliderWidth);
    // One tick for each of the eleven pitch steps from -5 to +5.
    m_pitch[category]->setTickPosition(QSlider::TicksBelow);
    m_pitch[category]->setTickInterval(1);
    column->addWidget(m_gateLabel[category]);
    column->addWidget(m_gate[category]);
    column->addWidget(m_pitch[category]);
    connect(m_gate[category], &StepSlider::userChanged, this,
            [this, category](int value) { noiseGateChanged(category, value); });
    connect(m_pitch[category], &StepSlider::userChanged, this,
            [this, category](int value) { pitchChanged(category, value); });

    RibbonPanel* load = page->addPanel(QString());
    m_panels[kLoadPanel][category] = load;
    // The four button slots are load mode, load file, save mode and save file. relabel() and the
    // connections below rely on these positions.
    m_modeButtons[category][0] = load->addLargeButton(
        kLoadMode[category], QString(), RibbonIcon(QStringLiteral("load-mode")), m_loadMenu);
    m_modeButtons[category][1] = load->addLargeButton(kLoadFile[category], QString(),
                                                      RibbonIcon(QStringLiteral("load-file")));
    RibbonPanel* save = page->addPanel(QString());
    m_panels[kSavePanel][category] = save;
    m_modeButtons[category][2] = save->addLargeButton(
        kSaveMode[category], QString(), RibbonIcon(QStringLiteral("save-mode")), m_saveMenu);
    m_modeButtons[category][3] = save->addLargeButton(kSaveFile[category], QString(),
                                                      RibbonIcon(QStringLiteral("save-file")));
    // The split buttons act only through their menu items (their big part opens the menu); the
    // preset buttons act at once.
    for (int i : {1, 3}) {
        // The command emitted is the button's own control id, so one handler serves both file
        // buttons in both categories.
        const int id = ControlId(m_modeButtons[category][i]);
        connect(m_modeButtons[category][i], &QToolButton::clicked, this,
                [this, id] { emit commandTriggered(id); });
    }
}

StepSlider* ControlSurface::volumeSlider(MasterVolume volume, int category) const {
    return m_volume[static_cast<size_t>(volume)][category];
}

QLabel* ControlSurface::volumeLabel(MasterVolume volume, int category) const {
    return m_volumeLabel[static_cast<size_t>(volume)][category];
}

QCheckBox* ControlSurface::muteBox(MasterVolume volume, int category) const {
    return m_mute[static_cast<size_t>(volume)][category];
}

QString ControlSurface::volumeLabelText(MasterVolume volume, int value) const {
    const MasterVolumeSpec& spec = VolumeSpec(volume);
    // The number is padded with spaces to three characters, so 7 and 99 take the same number of
    // characters after the prefix.
    return m_language.pick(spec.prefixZh, spec.prefixEn) + QStringLiteral("%1").arg(value, 3);
}

QString ControlSurface::gateLabelText(int value) const {
    // The field widths differ by language: a gate of 12 gets five leading spaces in English and
    // one in Chinese.
    return m_language.english() ? QStringLiteral("Noisegate:%1").arg(value, 7)
                                : QStringLiteral("音乐噪声门:%1").arg(value, 3);
}

void ControlSurface::writeVolumeLabels(MasterVolume volume) {
    // The value is read from the controller, not taken from a slider, so a caller that changes the
    // volume must call SetParam first.
    const int value = m_controller.paramValue(VolumeSpec(volume).group, VolumeSpec(volume).param);
    for (QLabel* label : m_volumeLabel[static_cast<size_t>(volume)]) {
        label->setText(volumeLabelText(volume, value));
    }
}

void ControlSurface::writeGateLabels() {
    const int value = m_controller.paramValue(kGateGroup, kGateParam);
    for (QLabel* label : m_gateLabel) {
        label->setText(gateLabelText(value));
    }
}

// The pitch has no label of its own; its value is shown in the panel captions of both categories.
// The text is built from the argument as given, so callers pass a value already clamped to the
// slider's range.
void ControlSurface::setPitchCaptions(int pitch) {
    const QString caption = m_language.pick("音乐变调:", "Music Pitch:") + SignedText(pitch);
    for (RibbonPanel* panel : m_pitchPanel) {
        panel->setCaption(caption);
    }
}

// Only Mic and Music have a ceiling of their own; the other volumes may go to 99. A ceiling of 0
// is accepted and holds the volume at 0, while -1 or 120 is replaced by 99.
int ControlSurface::ceilingFor(MasterVolume volume) const {
    int ceiling = kVolumeMax;
    if (volume == MasterVolume::Mic) {
        ceiling = m_controller.micCeiling();
    } else if (volume == MasterVolume::Music) {
        ceiling = m_controller.musicCeiling();
    }
    // A ceiling outside the slider's range can only be a settings block nobody has read yet.
    return (ceiling < 0 || ceiling > kVolumeMax) ? kVolumeMax : ceiling;
}

// Handles one volume change from either copy. With a Mic ceiling of 60, moving the slider to 75
// shows the notice, sets both sliders to 60 and writes 60. The category is unused because both
// copies are treated alike.
void ControlSurface::volumeChanged(MasterVolume volume, int /*category*/, int value) {
    const MasterVolumeSpec& spec = VolumeSpec(volume);
    value = std::clamp(value, 0, kVolumeMax);
    if (volume == MasterVolume::Mic || volume == MasterVolume::Music) {
        const int ceiling = ceilingFor(volume);
        if (value > ceiling) {
            value = ceiling;
            m_notices.ShowNotice(
                volume == MasterVolume::Mic
                    ? m_language.pick("不能超过最大话筒音量!", "Mic vol can't over max value!")
                    : m_language.pick("不能超过最大音乐音量!", "Music vol can't over max value!"),
                kNoticeMs);
        }
    }
    // The slider that was moved is included, so it returns to the ceiling when the value was cut.
    for (StepSlider* slider : m_volume[static_cast<size_t>(volume)]) {
        slider->setValueQuietly(value);
    }
    m_controller.SetParam(spec.group, spec.param, value);
    // The volume has been written even though the channel is muted; the notice only explains why
    // no change is heard. Rows without muteNotice skip it.
    if (spec.muteNotice && m_controller.paramValue(spec.muteGroup, spec.muteParam) == 0) {
        m_notices.ShowNotice(m_language.pick("当前是静音状态", "vol is mute"), kNoticeMs);
    }
    // Must follow SetParam, because the labels show what the controller holds.
    writeVolumeLabels(volume);
}

// The same path as a volume, but with neither a ceiling nor a mute: limit to 0..100, set both
// copies, write, then renew the labels from the controller.
void ControlSurface::noiseGateChanged(int /*category*/, int value) {
    value = std::clamp(value, 0, kGateMax);
    for (StepSlider* slider : m_gate) {
        slider->setValueQuietly(value);
    }
    m_controller.SetParam(kGateGroup, kGateParam, value);
    writeGateLabels();
}

void ControlSurface::pitchChanged(int /*category*/, int value) {
    value = std::clamp(value, kPitchMin, kPitchMax);
    // The signal goes out before the write, so directly connected slots run while the controller
    // has not yet been given the new pitch. Without a connection it is not emitted, though
    // writePitch is still called.
    if (m_controller.isConnected()) {
        emit pitchTouched();
    }
    m_controller.writePitch(value);
    for (StepSlider* slider : m_pitch) {
        slider->setValueQuietly(value);
    }
    setPitchCaptions(value);
}

// Flips the stored state without looking at the box, so the toggled handler calls it only when box
// and parameter disagree; calling it when they agree would undo the choice. Any nonzero value
// counts as audible and goes to 0, and unmuting writes 100 whatever the value was before.
void ControlSurface::muteClicked(MasterVolume volume) {
    const MasterVolumeSpec& spec = VolumeSpec(volume);
    const int current = m_controller.paramValue(spec.muteGroup, spec.muteParam);
    m_controller.SetParam(spec.muteGroup, spec.muteParam, current == 0 ? 100 : 0);
    updateMuteChecks();
}

void ControlSurface::updateMuteChecks() {
    for (int v = 0; v < kMasterVolumeCount; ++v) {
        const MasterVolumeSpec& spec = kVolumes[v];
        const bool off = m_controller.paramValue(spec.muteGroup, spec.muteParam) == 0;
        for (QCheckBox* box : m_mute[v]) {
            // setChecked emits toggled when the state changes. The handler then compares the box
            // with the same parameter, finds them equal and writes nothing, so this may run at any
            // time after the parameter is set.
            box->setChecked(off);
        }
    }
}

void ControlSurface::refreshPitch() {
    // The caption is plain text that no slider range would limit, so the value is clamped first: a
    // pitch of 9 appears as +5 in both places. The controller's own value is not changed here.
    const int pitch = std::clamp(m_controller.pitch(), kPitchMin, kPitchMax);
    for (StepSlider* slider : m_pitch) {
        slider->setRange(kPitchMin, kPitchMax);
        slider->setValueQuietly(pitch);
    }
    setPitchCaptions(pitch);
}

// Brings the widgets up to date from the controller and calls no SetParam or writePitch itself.
// Use it after parameters have changed by some way other than these controls.
void ControlSurface::RefreshControlSurface() {
    for (int v = 0; v < kMasterVolumeCount; ++v) {
        const auto volume = static_cast<MasterVolume>(v);
        const int value = m_controller.paramValue(kVolumes[v].group, kVolumes[v].param);
        for (StepSlider* slider : m_volume[v]) {
            slider->setValueQuietly(value);
        }
        writeVolumeLabels(volume);
    }
    const int gate = m_controller.paramValue(kGateGroup, kGateParam);
    for (StepSlider* slider : m_gate) {
        slider->setValueQuietly(gate);
    }
    writeGateLabels();
    updateMuteChecks();
    // Both categories carry the surface, so the pitch is always on show.
    refreshPitch();
}

// Applies the current language to both categories. It reads the controller for the texts that
// contain a value but leaves slider positions and mute ticks alone, which is why build() also
// calls RefreshControlSurface.
void ControlSurface::relabel() {
    static const char* const kOtherCaptions[][2] = {{"调用", "Load"}, {"保存", "Save"}};
    for (int category = 0; category < kCategoryCount; ++category) {
        for (int v = 0; v < kMasterVolumeCount; ++v) {
            m_panels[v][category]->setCaption(
                m_language.pick(kVolumes[v].captionZh, kVolumes[v].captionEn));
            m_mute[v][category]->setText(m_language.pick("静音", "Mute"));
            // Screen readers and the accessibility interface find a slider by its caption, and
            // a mute box by the volume it silences.
            const QString caption = m_language.pick(kVolumes[v].captionZh, kVolumes[v].captionEn);
            m_volume[v][category]->setAccessibleName(caption);
            m_mute[v][category]->setAccessibleName(caption + QLatin1Char(' ') +
                                                   m_language.pick("静音", "Mute"));
        }
        m_gate[category]->setAccessibleName(m_language.pick("音乐噪声门", "Noisegate"));
        m_pitch[category]->setAccessibleName(m_language.pick("音乐变调", "Music Pitch"));
        m_panels[kLoadPanel][category]->setCaption(
            m_language.pick(kOtherCaptions[0][0], kOtherCaptions[0][1]));
        m_panels[kSavePanel][category]->setCaption(
            m_language.pick(kOtherCaptions[1][0], kOtherCaptions[1][1]));
        m_modeButtons[category][0]->setText(m_language.pick("载入模式", "LoadMode"));
        m_modeButtons[category][1]->setText(m_language.pick("载入文件", "LoadFile"));
        m_modeButtons[category][2]->setText(m_language.pick("保存模式", "SaveMode"));
        m_modeButtons[category][3]->setText(m_language.pick("保存文件", "SaveFile"));
        m_modeButtons[category][0]->setToolTip(m_language.pick(
            "载入机器中保存的模式M1..M4", "Load one of the modes M1..M4 stored in the processor"));
        m_modeButtons[category][1]->setToolTip(
            m_language.pick("从文件载入预设并写入机器 (Ctrl+O)",
                            "Load a preset file and write it to the processor (Ctrl+O)"));
        m_modeButtons[category][2]->setToolTip(m_language.pick(
            "把当前参数保存到机器的模式M1..M4", "Store the current settings in mode M1..M4"));
        m_modeButtons[category][3]->setToolTip(
            m_language.pick("把当前参数保存为预设文件 (Ctrl+S)",
                            "Save the current settings as a preset file (Ctrl+S)"));
    }
    for (int v = 0; v < kMasterVolumeCount; ++v) {
        // These texts join a translated prefix to a number, so a change of language has to rebuild
        // them whole.
        writeVolumeLabels(static_cast<MasterVolume>(v));
    }
    writeGateLabels();
    setPitchCaptions(std::clamp(m_controller.pitch(), kPitchMin, kPitchMax));
}

// Returns true when the pointer is over a control that takes the wheel, even if the turn was too
// small to move it or the control is at its end. False means nothing was done.
bool ControlSurface::wheel(QWidget* target, int angleDelta) {
    const int category = m_ribbon.activeCategory();
    if (target == nullptr || category < 0 || category >= kCategoryCount) {
        return false;
    }
    // What is under the pointer: one of the five volume panels, or the gate or pitch slider.
    int volumeIndex = -1;
    StepSlider* single = nullptr;
    QWidget* key = nullptr;
    for (int v = 0; v < kMasterVolumeCount && key == nullptr; ++v) {
        RibbonPanel* panel = m_panels[v][category];
        // The whole panel counts, so turning the wheel over the label or the mute box also moves
        // that volume.
        if (panel == target || panel->isAncestorOf(target)) {
            volumeIndex = v;
            key = panel;
        }
    }
    // Gate and pitch share one panel, so only the sliders themselves are matched; the panel could
    // not tell which of them is meant.
    for (StepSlider* slider : {m_gate[category], m_pitch[category]}) {
        if (key == nullptr && (slider == target || slider->isAncestorOf(target))) {
            single = slider;
            key = slider;
        }
    }
    if (key == nullptr) {
        return false;
    }
    // A partial turn left from one control must not count towards another. The two categories have
    // separate widgets, so a change of category also starts from zero.
    if (key != m_wheelTarget) {
        m_wheelTarget = key;
        m_wheelRemainder = 0;
    }
    // Fine-grained wheels send small deltas, which add up here. A delta of 200 gives one notch and
    // leaves 80, and a further 40 completes the next. A delta of -100 gives none and is kept.
    m_wheelRemainder += angleDelta;
    const int notches = m_wheelRemainder / kWheelNotch;  // truncates towards zero for both signs
    m_wheelRemainder -= notches * kWheelNotch;
    const int step = notches > 0 ? 1 : -1;
    for (int n = 0; n < std::abs(notches); ++n) {
        // One step of the control; each copy then reports it, as a real step of either would.
        StepSlider* moved = volumeIndex >= 0 ? m_volume[volumeIndex][category] : single;
        // Read again for each notch, because volumeChanged may have cut the previous step back to
        // the ceiling.
        const int value = moved->value() + step;
        if (value < moved->minimum() || value > moved->maximum()) {
            break;  // at its end: nothing changed, so nothing is written again
        }
        // The value was fixed before this loop, so calling the handler for each copy still moves
        // the control by one step, not two. The write and any notice are issued once per copy.
        for (int copy = 0; copy < kCategoryCount; ++copy) {
            if (volumeIndex >= 0) {
                volumeChanged(static_cast<MasterVolume>(volumeIndex), copy, value);
            } else if (single == m_gate[category]) {
                noiseGateChanged(copy, value);
            } else {
                pitchChanged(copy, value);
            }
        }
    }
    return true;
}

}  // namespace dsptuner
