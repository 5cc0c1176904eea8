#pragma once

// The control surface of the ribbon: five master volumes with their mutes, the music noise gate
// and pitch, the mode and preset buttons, each built once per category (Input, Output) and kept
// showing the same value. Every user change writes one parameter through the DeviceController at
// once; `RefreshControlSurface` sets every copy from the model.

#include <QObject>
#include <QPointer>
#include <array>

class QCheckBox;
class QLabel;
class QMenu;
class QToolButton;
class QWidget;

namespace dsptuner {

class DeviceController;
class Language;
class Notices;
class RibbonBar;
class RibbonPanel;
class StepSlider;

enum class MasterVolume : int { Mic = 0, Effect, Reverb, Echo, Music };
inline constexpr int kMasterVolumeCount = 5;
inline constexpr int kInputCategory = 0;
inline constexpr int kOutputCategory = 1;
inline constexpr int kCategoryCount = 2;

struct MasterVolumeSpec {
    int group, param;          // the volume parameter
    int muteGroup, muteParam;  // its mute switch: 100 passes, 0 silences
    int slider[kCategoryCount];
    int label[kCategoryCount];
    int mute[kCategoryCount];
    const char* prefixZh;
    const char* prefixEn;
    const char* captionZh;
    const char* captionEn;
    bool muteNotice;  // the effect volume never says "vol is mute"
};

const MasterVolumeSpec& VolumeSpec(MasterVolume volume);

// "%s%+-d": the sign always, no padding.
QString SignedText(int value);

class ControlSurface : public QObject {
    Q_OBJECT
public:
    ControlSurface(RibbonBar& ribbon, DeviceController& controller, Notices& notices,
                   Language& language, QObject* parent = nullptr);

    // Builds the eight panels into both categories of the ribbon (which must have them).
    void build();

    void RefreshControlSurface();
    // Rewrites every fixed text of the surface in the current language (panel captions, labels,
    // mute boxes, mode and preset buttons).
    void relabel();
    // The check state of the mute boxes follows the model.
    void updateMuteChecks();

    // The handlers of the controls; `category` is the copy the user moved.
    void volumeChanged(MasterVolume volume, int category, int value);
    void noiseGateChanged(int category, int value);
    void pitchChanged(int category, int value);
    void muteClicked(MasterVolume volume);

    // A wheel turn with `angleDelta` (1/8 degree units, 120 per notch) over `target`. Steps the
    // control under the pointer one position per whole notch, keeping partial turns for the next
    // event. False when the pointer is over nothing the surface steps.
    bool wheel(QWidget* target, int angleDelta);

    StepSlider* volumeSlider(MasterVolume volume, int category) const;
    QLabel* volumeLabel(MasterVolume volume, int category) const;
    QCheckBox* muteBox(MasterVolume volume, int category) const;
    StepSlider* noiseGateSlider(int category) const { return m_gate[category]; }
    QLabel* noiseGateLabel(int category) const { return m_gateLabel[category]; }
    StepSlider* pitchSlider(int category) const { return m_pitch[category]; }
    RibbonPanel* pitchPanel(int category) const { return m_pitchPanel[category]; }
    QMenu* loadModeMenu() const { return m_loadMenu; }
    QMenu* saveModeMenu() const { return m_saveMenu; }
    // Sets both pitch sliders and the captions from the model pitch (the pitch refresh timer).
    void refreshPitch();

signals:
    // A command of the surface that the view carries out (mode menus, preset buttons).
    void commandTriggered(int commandId);
    // The user moved the pitch; the view restarts its pitch refresh timer.
    void pitchTouched();

private:
    void buildCategory(int category);
    void writeVolumeLabels(MasterVolume volume);
    void writeGateLabels();
    void setPitchCaptions(int pitch);
    int ceilingFor(MasterVolume volume) const;
    QString volumeLabelText(MasterVolume volume, int value) const;
    QString gateLabelText(int value) const;

    RibbonBar& m_ribbon;
    DeviceController& m_controller;
    Notices& m_notices;
    Language& m_language;

    std::array<std::array<StepSlider*, kCategoryCount>, kMasterVolumeCount> m_volume{};
    std::array<std::array<QLabel*, kCategoryCount>, kMasterVolumeCount> m_volumeLabel{};
    std::array<std::array<QCheckBox*, kCategoryCount>, kMasterVolumeCount> m_mute{};
    std::array<std::array<RibbonPanel*, kCategoryCount>, 8> m_panels{};
    std::array<StepSlider*, kCategoryCount> m_gate{};
    std::array<QLabel*, kCategoryCount> m_gateLabel{};
    std::array<StepSlider*, kCategoryCount> m_pitch{};
    std::array<RibbonPanel*, kCategoryCount> m_pitchPanel{};
    std::array<std::array<QToolButton*, 4>, kCategoryCount> m_modeButtons{};
    QMenu* m_loadMenu = nullptr;
    QMenu* m_saveMenu = nullptr;

    // Partial wheel turns, kept for the control they were turned over.
    QPointer<QWidget> m_wheelTarget;
    int m_wheelRemainder = 0;
};

}  // namespace dsptuner
