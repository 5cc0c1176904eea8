#pragma once

// The machine settings dialog (F7, dialog 335): edits the processor's 14-byte settings block
// (power-on volumes, volume ceilings, how changes are stored, locks, the power-on mode, HDMI
// mute and the side-output routing), sends it with "应用设置", and offers the factory recall of
// the four modes.
//
// The device keeps two copies of the block: as last read and as edited. Opening copies the read
// block into the edited one, so what Apply sends is exactly what the controls show; Cancel and
// closing throw the edits away and give the live volumes back that the power-on sliders changed.

#include <QDialog>
#include <array>
#include <cstdint>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace dsptuner {

class PictureSlider;
struct PageContext;

class DeviceSettingsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 335;
    static constexpr int kNoticeMs = 1100;

    explicit DeviceSettingsDialog(PageContext& context, QWidget* parent = nullptr);

    // Fills every control from the block as read (and makes the edited copy equal to it).
    void reload();
    void relabel();

    // The models whose HDMI mute group is hidden.
    static bool HidesHdmi(const QString& moduleName);

    // Actions of the buttons, for the keyboard and the tests.
    void apply();
    void cancel();
    void recallFactoryMode(int mode);

    // The edited block as it stands.
    std::array<uint8_t, 14> editedBlock() const;

    PictureSlider* powerOnSlider(int which) const { return m_powerOn.at(which); }
    QCheckBox* powerOnBox(int which) const { return m_powerOnBox.at(which); }
    QLabel* powerOnLabel(int which) const { return m_powerOnLabel.at(which); }
    PictureSlider* ceilingSlider(int which) const { return m_ceiling.at(which); }
    QLabel* ceilingLabel(int which) const { return m_ceilingLabel.at(which); }
    QRadioButton* storeRadio(int which) const { return m_store.at(which); }
    QCheckBox* panelLockBox() const { return m_panelLock; }
    QComboBox* powerOnModeList() const { return m_powerOnMode; }
    QCheckBox* hdmiMuteBox() const { return m_hdmiMute; }
    QGroupBox* hdmiGroup() const { return m_hdmiGroup; }
    QRadioButton* routingRadio(int which) const { return m_routing.at(which); }
    QPushButton* factoryButton(int mode) const { return m_factory.at(mode); }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

public slots:
    void reject() override;

private:
    // which: 0 microphone, 1 music.
    void powerOnMoved(int which, int value);
    void powerOnTicked(int which, bool ticked);
    void ceilingMoved(int which, int value);
    void showPowerOnLabel(int which);
    void editByte(size_t index, uint8_t value);
    uint8_t editedByte(size_t index) const;
    void restoreLiveVolumes();

    PageContext& m_context;
    bool m_filling = false;
    // The live microphone and music volumes at opening, given back by Cancel when a power-on
    // slider changed them.
    std::array<int, 2> m_liveAtOpen{};
    std::array<bool, 2> m_liveChanged{};

    std::array<QLabel*, 2> m_powerOnCaption{};
    std::array<PictureSlider*, 2> m_powerOn{};
    std::array<QLabel*, 2> m_powerOnLabel{};
    std::array<QCheckBox*, 2> m_powerOnBox{};
    std::array<QLabel*, 2> m_ceilingCaption{};
    std::array<PictureSlider*, 2> m_ceiling{};
    std::array<QLabel*, 2> m_ceilingLabel{};
    QGroupBox* m_volumeGroup = nullptr;
    QGroupBox* m_storeGroup = nullptr;
    std::array<QRadioButton*, 2> m_store{};
    QGroupBox* m_lockGroup = nullptr;
    QCheckBox* m_panelLock = nullptr;
    QCheckBox* m_volumeLock = nullptr;
    QCheckBox* m_modeLock = nullptr;
    QGroupBox* m_modeGroup = nullptr;
    QLabel* m_powerOnModeCaption = nullptr;
    QComboBox* m_powerOnMode = nullptr;
    QGroupBox* m_hdmiGroup = nullptr;
    QCheckBox* m_hdmiMute = nullptr;
    QGroupBox* m_routingGroup = nullptr;
    std::array<QRadioButton*, 3> m_routing{};
    QButtonGroup* m_routingButtons = nullptr;
    QGroupBox* m_factoryGroup = nullptr;
    std::array<QPushButton*, 4> m_factory{};
    QPushButton* m_apply = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace dsptuner
