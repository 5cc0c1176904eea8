/*
 * Edits the processor's settings block in a dialog that works on a copy. The mirror holds two
 * blocks: settingsRead, as it came from the device, and settings, which the controls change byte
 * by byte. Opening starts with reload, which copies the first over the second and fills the
 * controls; Apply sends the edited block, and Cancel, Escape or closing the window puts the read
 * one back. The power-on sliders also change the live volume at once, so its earlier level is
 * remembered and restored on cancel. Recalling a factory mode is separate from the block and acts
 * as soon as the user confirms it.
 */
#include "gui/pages/DeviceSettingsDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "core/Device.h"
#include "core/model/Machine.h"
#include "core/model/ModelProfiles.h"
#include "core/model/Modes.h"
#include "core/model/ParamWrites.h"
#include "gui/app/Language.h"
#include "gui/app/Notices.h"
#include "gui/app/Prompts.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/PageContext.h"
#include "gui/pages/PageKit.h"

namespace dsptuner {

namespace {

// Bytes of the settings block.
constexpr size_t kStoreByte = 0;  // 1 and 2 follow it
// In this and the other two-element arrays, index 0 is the microphone and index 1 the music. A
// power-on byte of 0 means that the level is not in use.
constexpr size_t kPowerOnByte[2] = {3, 4};
constexpr size_t kCeilingByte[2] = {5, 6};
constexpr size_t kPanelLockByte = 7;
// Several locks share this byte, so a handler must read it, change its own bits and write the rest
// back unchanged.
constexpr size_t kLockBitsByte = 8;
// Holds the position in the mode list: 0 is Auto, 1 to 4 are M1 to M4.
constexpr size_t kPowerOnModeByte = 11;
// Two settings share this byte: the low four bits hold the HDMI mute, the high four bits the SL/SR
// routing.
constexpr size_t kHdmiRoutingByte = 12;
constexpr uint8_t kVolumeLockBits = 0x83;  // bits 0, 1 and 7
constexpr uint8_t kModeLockBit = 0x10;

// The live volume each power-on slider lets the user hear: (1, 14) and (4, 12).
constexpr int kLiveGroup[2] = {1, 4};
// Pairs with kLiveGroup by index, giving group and parameter of the live volume for the microphone
// and for the music.
constexpr int kLiveParam[2] = {14, 12};

}  // namespace

bool DeviceSettingsDialog::HidesHdmi(const QString& moduleName) {
    return !HasHdmi(moduleName.toStdString());
}

DeviceSettingsDialog::DeviceSettingsDialog(PageContext& context, QWidget* parent)
    : QDialog(parent), m_context(context) {
    // The dialog does not block the main window, so live values can change elsewhere while it is
    // open.
    setModal(false);
    SetDialogId(this, kDialogId);
    UsePageBackground(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    // Volumes at power-on and their ceilings.
    m_volumeGroup = new QGroupBox(this);
    auto* volumes = new QGridLayout(m_volumeGroup);
    constexpr int kPowerOnIds[2] = {1014, 1015};
    constexpr int kPowerOnLabelIds[2] = {1145, 1146};
    constexpr int kPowerOnBoxIds[2] = {1039, 1040};
    constexpr int kCeilingIds[2] = {1016, 1019};
    constexpr int kCeilingLabelIds[2] = {1147, 1150};
    for (int w = 0; w < 2; ++w) {
        m_powerOnCaption[w] = new QLabel(m_volumeGroup);
        // The range of 0 to 99 holds only until reload or ceilingMoved narrows it to the current
        // ceiling.
        m_powerOn[w] = MakePageSlider(m_volumeGroup, kPowerOnIds[w], 0, 99);
        m_powerOn[w]->setMinimumWidth(180);
        m_powerOnLabel[w] = new QLabel(m_volumeGroup);
        SetControlId(m_powerOnLabel[w], kPowerOnLabelIds[w]);
        m_powerOnLabel[w]->setMinimumWidth(50);
        m_powerOnBox[w] = new QCheckBox(m_volumeGroup);
        SetControlId(m_powerOnBox[w], kPowerOnBoxIds[w]);
        m_ceilingCaption[w] = new QLabel(m_volumeGroup);
        m_ceiling[w] = MakePageSlider(m_volumeGroup, kCeilingIds[w], 1, 99);
        m_ceiling[w]->setMinimumWidth(180);
        m_ceilingLabel[w] = new QLabel(m_volumeGroup);
        SetControlId(m_ceilingLabel[w], kCeilingLabelIds[w]);
        m_ceilingLabel[w]->setMinimumWidth(50);
        // Each volume takes two grid rows, the power-on level above its ceiling: rows 0 and 1 for
        // the microphone, 2 and 3 for the music.
        const int row = 2 * w;
        volumes->addWidget(m_powerOnCaption[w], row, 0);
        volumes->addWidget(m_powerOn[w], row, 1);
        volumes->addWidget(m_powerOnLabel[w], row, 2);
        volumes->addWidget(m_powerOnBox[w], row, 3);
        volumes->addWidget(m_ceilingCaption[w], row + 1, 0);
        volumes->addWidget(m_ceiling[w], row + 1, 1);
        volumes->addWidget(m_ceilingLabel[w], row + 1, 2);
        connect(m_powerOn[w], &PictureSlider::SliderMoved, this,
                [this, w](int, int value) { powerOnMoved(w, value); });
        connect(m_powerOnBox[w], &QCheckBox::clicked, this,
                [this, w](bool ticked) { powerOnTicked(w, ticked); });
        connect(m_ceiling[w], &PictureSlider::SliderMoved, this,
                [this, w](int, int value) { ceilingMoved(w, value); });
    }
    volumes->setColumnStretch(1, 1);
    layout->addWidget(m_volumeGroup);

    auto* middle = new QHBoxLayout;
    m_storeGroup = new QGroupBox(this);
    auto* store = new QVBoxLayout(m_storeGroup);
    auto* storeButtons = new QButtonGroup(this);
    for (int s = 0; s < 2; ++s) {
        m_store[s] = new QRadioButton(m_storeGroup);
        SetControlId(m_store[s], s == 0 ? 1190 : 1191);
        storeButtons->addButton(m_store[s], s);
        store->addWidget(m_store[s]);
        connect(m_store[s], &QRadioButton::clicked, this, [this, s] {
            // The choice is written to three bytes in a row, all with the same value, 0 or 1. When
            // loading, reload looks only at the first of them.
            for (size_t b = kStoreByte; b < kStoreByte + 3; ++b) {
                editByte(b, static_cast<uint8_t>(s));
            }
        });
    }
    middle->addWidget(m_storeGroup, 1);

    m_lockGroup = new QGroupBox(this);
    auto* locks = new QVBoxLayout(m_lockGroup);
    m_panelLock = new QCheckBox(m_lockGroup);
    SetControlId(m_panelLock, 1046);
    m_volumeLock = new QCheckBox(m_lockGroup);
    SetControlId(m_volumeLock, 1047);
    m_modeLock = new QCheckBox(m_lockGroup);
    SetControlId(m_modeLock, 1048);
    // The volume and mode locks are not offered on the delivered models.
    m_volumeLock->hide();
    m_modeLock->hide();
    locks->addWidget(m_panelLock);
    locks->addWidget(m_volumeLock);
    locks->addWidget(m_modeLock);
    // The other two locks can be changed only while the panel lock is on. Clearing it disables
    // their boxes but leaves their bits in the block as they are.
    connect(m_panelLock, &QCheckBox::clicked, this, [this](bool on) {
        editByte(kPanelLockByte, on ? 1 : 0);
        m_volumeLock->setEnabled(on);
        m_modeLock->setEnabled(on);
    });
    connect(m_volumeLock, &QCheckBox::clicked, this, [this](bool on) {
        const uint8_t b = editedByte(kLockBitsByte);
        // All three bits are set or cleared together and the others kept: 0x10 becomes 0x93 when
        // ticked, and 0x93 becomes 0x10 again when cleared.
        editByte(kLockBitsByte, on ? (b | kVolumeLockBits) : (b & ~kVolumeLockBits));
    });
    connect(m_modeLock, &QCheckBox::clicked, this, [this](bool on) {
        const uint8_t b = editedByte(kLockBitsByte);
        // Changes a single bit, so the volume lock survives: 0x93 with the mode lock cleared
        // becomes 0x83.
        editByte(kLockBitsByte, on ? (b | kModeLockBit) : (b & ~kModeLockBit));
    });
    middle->addWidget(m_lockGroup, 1);

    m_modeGroup = new QGroupBox(this);
    auto* mode = new QVBoxLayout(m_modeGroup);
    m_powerOnModeCaption = new QLabel(m_modeGroup);
    m_powerOnMode = new QComboBox(m_modeGroup);
    SetControlId(m_powerOnMode, 1134);
    // The order of the items is part of the data format, as the chosen position is stored in the
    // block as it stands.
    m_powerOnMode->addItems({QStringLiteral("Auto"), QStringLiteral("M1"), QStringLiteral("M2"),
                             QStringLiteral("M3"), QStringLiteral("M4")});
    mode->addWidget(m_powerOnModeCaption);
    mode->addWidget(m_powerOnMode);
    connect(m_powerOnMode, &QComboBox::activated, this,
            [this](int position) { editByte(kPowerOnModeByte, static_cast<uint8_t>(position)); });
    middle->addWidget(m_modeGroup, 1);
    layout->addLayout(middle);

    auto* outputs = new QHBoxLayout;
    m_hdmiGroup = new QGroupBox(this);
    auto* hdmi = new QVBoxLayout(m_hdmiGroup);
    m_hdmiMute = new QCheckBox(m_hdmiGroup);
    SetControlId(m_hdmiMute, 1049);
    hdmi->addWidget(m_hdmiMute);
    hdmi->addStretch(1);
    connect(m_hdmiMute, &QCheckBox::clicked, this, [this](bool on) {
        const uint8_t b = editedByte(kHdmiRoutingByte);
        // Ticking sets bit 0, but clearing empties the whole low half, because reload takes any
        // nonzero low half as muted. The routing is kept both ways: 0x20 becomes 0x21 when ticked
        // and 0x20 when cleared.
        editByte(kHdmiRoutingByte, on ? (b | 0x01) : (b & 0xF0));
    });
    outputs->addWidget(m_hdmiGroup, 1);

    m_routingGroup = new QGroupBox(this);
    auto* routing = new QVBoxLayout(m_routingGroup);
    m_routingButtons = new QButtonGroup(this);
    constexpr int kRoutingIds[3] = {1192, 1195, 1199};
    for (int r = 0; r < 3; ++r) {
        m_routing[r] = new QRadioButton(m_routingGroup);
        SetControlId(m_routing[r], kRoutingIds[r]);
        m_routingButtons->addButton(m_routing[r], r);
        routing->addWidget(m_routing[r]);
        connect(m_routing[r], &QRadioButton::clicked, this, [this, r] {
            const uint8_t b = editedByte(kHdmiRoutingByte);
            // The button number goes into the high half and the mute bits stay: with 0x01 stored,
            // the third button (r = 2) gives 0x21.
            editByte(kHdmiRoutingByte, static_cast<uint8_t>((b & 0x0F) | (r << 4)));
        });
    }
    outputs->addWidget(m_routingGroup, 2);
    layout->addLayout(outputs);

    m_factoryGroup = new QGroupBox(this);
    auto* factory = new QHBoxLayout(m_factoryGroup);
    for (int m = 0; m < 4; ++m) {
        m_factory[m] = new QPushButton(QStringLiteral("M%1").arg(m + 1), m_factoryGroup);
        SetControlId(m_factory[m], 32823 + m);
        // The buttons are checkable so that the current mode can be marked. A click also toggles
        // the button, which recallFactoryMode undoes first.
        m_factory[m]->setCheckable(true);
        factory->addWidget(m_factory[m]);
        connect(m_factory[m], &QPushButton::clicked, this, [this, m] { recallFactoryMode(m); });
    }
    layout->addWidget(m_factoryGroup);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_apply = new QPushButton(this);
    SetControlId(m_apply, 1073);
    // Enter triggers Apply.
    m_apply->setDefault(true);
    m_cancel = new QPushButton(this);
    SetControlId(m_cancel, 2);
    buttons->addWidget(m_apply);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_apply, &QPushButton::clicked, this, &DeviceSettingsDialog::apply);
    connect(m_cancel, &QPushButton::clicked, this, &DeviceSettingsDialog::cancel);

    relabel();
    // Loading comes last, when all controls exist and have their texts. It also replaces the
    // power-on labels that relabel wrote from controls not yet filled.
    reload();
}

// Reads the edited block, not the one last read from the device, so handlers that change single
// bits build on earlier edits. An index outside the block throws.
uint8_t DeviceSettingsDialog::editedByte(size_t index) const {
    std::lock_guard lock(m_context.device.mirrorMutex);
    return m_context.device.mirrors.settings.at(index);
}

void DeviceSettingsDialog::editByte(size_t index, uint8_t value) {
    // While reload fills the controls, their signals must not write back into the block it is
    // loading.
    if (m_filling) {
        return;
    }
    // Only the local copy changes here; nothing reaches the device until apply sends the whole
    // block.
    std::lock_guard lock(m_context.device.mirrorMutex);
    m_context.device.mirrors.settings.at(index) = value;
}

std::array<uint8_t, 14> DeviceSettingsDialog::editedBlock() const {
    // The block is copied under the lock, so the caller gets all bytes from one moment and can use
    // them without holding it.
    std::lock_guard lock(m_context.device.mirrorMutex);
    return m_context.device.mirrors.settings;
}

// Discards pending edits and shows the block as last read. Both blocks and the module name are
// handled under one lock, then the controls are filled from the local copy.
void DeviceSettingsDialog::reload() {
    std::array<uint8_t, kDeviceSettingsSize> block{};
    QString module;
    {
        std::lock_guard lock(m_context.device.mirrorMutex);
        // Apply sends exactly what the controls show: the edits start from the block as read.
        m_context.device.mirrors.settings = m_context.device.mirrors.settingsRead;
        block = m_context.device.mirrors.settingsRead;
        // The length is limited to kModuleNameSize because a name that fills the array has no
        // terminating zero.
        module = QString::fromLatin1(
            m_context.device.mirrors.identity.moduleName.data(),
            static_cast<int>(
                qstrnlen(m_context.device.mirrors.identity.moduleName.data(), kModuleNameSize)));
    }
    for (int w = 0; w < 2; ++w) {
        // This is the level that cancel goes back to. Clearing the flag with it means that only
        // volumes moved after this point are restored.
        m_liveAtOpen[w] = ModelInt(m_context.device, kLiveGroup[w], kLiveParam[w]);
        m_liveChanged[w] = false;
    }
    // From here to the end editByte does nothing, so setting the controls cannot alter the block.
    m_filling = true;
    for (int w = 0; w < 2; ++w) {
        const int ceiling = block[kCeilingByte[w]];
        // A ceiling of 0 would leave a slider without travel; the byte stays as read.
        m_powerOn[w]->setRange(0, std::max(ceiling, 1));
        m_ceiling[w]->setPosition(ceiling);
        m_ceilingLabel[w]->setText(QString::number(ceiling));
        const int powerOn = block[kPowerOnByte[w]];
        // The range has to be set before the position, which is limited by it: a stored level of
        // 80 under a ceiling of 60 ends up at 60.
        m_powerOn[w]->setPosition(powerOn);
        // A power-on level above the ceiling shows as the ceiling (the slider stops there), and
        // so it is sent: the edited block follows what the controls show.
        if (m_powerOn[w]->position() != powerOn) {
            // The byte is written directly, since editByte ignores calls while m_filling is set.
            std::lock_guard lock(m_context.device.mirrorMutex);
            m_context.device.mirrors.settings[kPowerOnByte[w]] =
                static_cast<uint8_t>(m_powerOn[w]->position());
        }
        m_powerOnBox[w]->setChecked(powerOn != 0);
        m_powerOn[w]->setEnabled(powerOn != 0);
        m_powerOnLabel[w]->setEnabled(powerOn != 0);
        // The label is made from the box and the slider, so both must be set before this call.
        showPowerOnLabel(w);
    }
    // Any nonzero value counts as storing with the mode.
    m_store[block[kStoreByte] != 0 ? 1 : 0]->setChecked(true);
    const bool panelLock = block[kPanelLockByte] != 0;
    m_panelLock->setChecked(panelLock);
    // The box is ticked only when all three bits are set; a byte of 0x81 shows as not locked.
    m_volumeLock->setChecked((block[kLockBitsByte] & kVolumeLockBits) == kVolumeLockBits);
    m_modeLock->setChecked((block[kLockBitsByte] & kModeLockBit) != 0);
    m_volumeLock->setEnabled(panelLock);
    m_modeLock->setEnabled(panelLock);
    // A byte above 4 has no list entry, so nothing is selected, and the byte stays as read until
    // the user picks a mode.
    m_powerOnMode->setCurrentIndex(block[kPowerOnModeByte] <= 4 ? block[kPowerOnModeByte] : -1);
    m_hdmiMute->setChecked((block[kHdmiRoutingByte] & 0x0F) != 0);
    const int routing = block[kHdmiRoutingByte] >> 4;
    // An exclusive group does not let its last ticked button be cleared. Lifting the rule for the
    // loop allows a routing value of 3 or more to leave all three buttons unticked.
    m_routingButtons->setExclusive(false);
    for (int r = 0; r < 3; ++r) {
        m_routing[r]->setChecked(r == routing);
    }
    m_routingButtons->setExclusive(true);
    // Depends on the module name just read, so the group is shown or hidden again at every load.
    m_hdmiGroup->setVisible(!HidesHdmi(module));
    const int current = m_context.device.currentMode.load();
    for (int m = 0; m < 4; ++m) {
        // A current mode outside 0 to 3 leaves all four buttons unmarked.
        m_factory[m]->setChecked(m == current);
    }
    m_filling = false;
}

// Works from the box and the slider and not from the block, so callers update those two first.
void DeviceSettingsDialog::showPowerOnLabel(int which) {
    if (m_powerOnBox[which]->isChecked()) {
        m_powerOnLabel[which]->setText(QString::number(m_powerOn[which]->position()));
    } else {
        m_powerOnLabel[which]->setText(m_context.language.pick("无效", "Invalid"));
    }
}

void DeviceSettingsDialog::powerOnMoved(int which, int value) {
    editByte(kPowerOnByte[which], static_cast<uint8_t>(value));
    // The user hears the level at once.
    SetParam(m_context.device, kLiveGroup[which], kLiveParam[which], value);
    m_liveChanged[which] = true;
    showPowerOnLabel(which);
    // The callback is optional; it lets the control surface follow the changed live volume.
    if (m_context.refreshControlSurface) {
        m_context.refreshControlSurface();
    }
}

void DeviceSettingsDialog::powerOnTicked(int which, bool ticked) {
    m_powerOn[which]->setEnabled(ticked);
    m_powerOnLabel[which]->setEnabled(ticked);
    if (ticked) {
        // The level the user hears now, but never above the ceiling the block allows.
        const int live = ModelInt(m_context.device, kLiveGroup[which], kLiveParam[which]);
        // The slider's maximum already follows the ceiling, so it serves as the limit: a live
        // volume of 70 under a ceiling of 60 gives 60.
        const int level = std::clamp(live, 0, m_powerOn[which]->maximum());
        m_powerOn[which]->setPosition(level);
        editByte(kPowerOnByte[which], static_cast<uint8_t>(level));
    } else {
        // A 0 in the byte switches the level off. The slider keeps its position and the live
        // volume is not touched.
        editByte(kPowerOnByte[which], 0);
    }
    showPowerOnLabel(which);
}

void DeviceSettingsDialog::ceilingMoved(int which, int value) {
    editByte(kCeilingByte[which], static_cast<uint8_t>(value));
    m_ceilingLabel[which]->setText(QString::number(value));
    // The slider's range has to follow the ceiling at once, because powerOnTicked takes its limit
    // from the slider's maximum.
    m_powerOn[which]->setRange(0, std::max(value, 1));
    // A power-on level above the new ceiling comes down with it, but only while it is in use:
    // an unticked level is 0 and must stay so.
    if (m_powerOnBox[which]->isChecked() && editedByte(kPowerOnByte[which]) > value) {
        m_powerOn[which]->setPosition(value);
        // Going through powerOnMoved keeps byte, live volume, label and control surface in step.
        // With a level of 50 and the ceiling dragged to 40, the byte and the live volume both
        // become 40.
        powerOnMoved(which, value);
    }
}

// Sends the edited block to the device. The dialog stays open in every case and a notice tells how
// it went.
void DeviceSettingsDialog::apply() {
    Device& device = m_context.device;
    // A missing callback counts as not connected, so nothing is sent.
    if (!m_context.isConnected || !m_context.isConnected()) {
        m_context.notices.ShowNotice(
            m_context.language.pick("请先连接设备!", "Please connect device!"), kNoticeMs);
        return;
    }
    // On failure the function returns before the remembered volumes are replaced. The edits stay
    // in the block for another try, and Cancel can still restore the old levels.
    if (!WriteDeviceSettings(device)) {
        m_context.notices.ShowNotice(
            m_context.language.pick("机器设置发送失败!", "Setting could not be sent!"), kNoticeMs);
        return;
    }
    // The applied power-on levels are kept: Cancel no longer takes the live volumes back.
    for (int w = 0; w < 2; ++w) {
        // If the dialog opened at 30 and the slider was moved to 45 and applied, 45 is the new
        // starting point: a later move to 60 is cancelled back to 45.
        m_liveAtOpen[w] = ModelInt(device, kLiveGroup[w], kLiveParam[w]);
        m_liveChanged[w] = false;
    }
    m_context.notices.ShowNotice(m_context.language.pick("机器设置已生效!", "Setting valid"),
                                 kNoticeMs);
}

void DeviceSettingsDialog::restoreLiveVolumes() {
    for (int w = 0; w < 2; ++w) {
        // A volume not moved in this dialog is left alone, so a change made elsewhere in the
        // meantime is not overwritten. Clearing the flag makes a second call do nothing, which
        // matters because cancel can be reached in several ways.
        if (m_liveChanged[w]) {
            SetParam(m_context.device, kLiveGroup[w], kLiveParam[w], m_liveAtOpen[w]);
            m_liveChanged[w] = false;
        }
    }
}

void DeviceSettingsDialog::cancel() {
    {
        // The lock is held just for the copy and released before the volumes are written and the
        // callback runs.
        std::lock_guard lock(m_context.device.mirrorMutex);
        m_context.device.mirrors.settings = m_context.device.mirrors.settingsRead;
    }
    restoreLiveVolumes();
    hide();
    // This comes after the volumes are restored, so the control surface picks up the old levels.
    if (m_context.refreshControlSurface) {
        m_context.refreshControlSurface();
    }
}

// QDialog calls this when Escape is pressed, so Escape undoes the edits just as the Cancel button
// does.
void DeviceSettingsDialog::reject() {
    cancel();
    QDialog::reject();
}

// Closing the window discards the edits as well. The event is accepted here without passing it to
// QDialog, since cancel has already hidden the dialog.
void DeviceSettingsDialog::closeEvent(QCloseEvent* event) {
    cancel();
    event->accept();
}

void DeviceSettingsDialog::recallFactoryMode(int mode) {
    // The buttons only mark the current mode; a click never leaves one ticked by itself.
    const int current = m_context.device.currentMode.load();
    // The marks are put right before any of the early returns below, so a refused or declined
    // recall leaves them correct too.
    for (int m = 0; m < 4; ++m) {
        m_factory[m]->setChecked(m == current);
    }
    if (mode < 0 || mode > 3) {
        return;
    }
    if (!m_context.isConnected || !m_context.isConnected()) {
        m_context.notices.ShowNotice(
            m_context.language.pick("请先连接设备!", "Please connect device!"), kNoticeMs);
        return;
    }
    // Modes count from 0 inside the program and from 1 on screen: mode 2 is asked about as M3.
    const QString question =
        m_context.language.english()
            ? QStringLiteral("Recall the factory settings of mode M%1?").arg(mode + 1)
            : QStringLiteral("确定要将模式M%1恢复为出厂设置吗?").arg(mode + 1);
    // Anything other than Yes ends the function before the device is touched.
    if (m_context.prompts.question(this, m_context.language.pick("信息", "Information"), question,
                                   QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    if (!RecallFactoryMode(m_context.device, mode)) {
        // Another transfer holds the link (a home-automation read, a backup): say so.
        m_context.notices.ShowNotice(
            m_context.language.pick("设备正忙，请稍后再试!",
                                    "The processor is busy with another transfer; try again "
                                    "when it has finished."),
            kNoticeMs);
        return;
    }
    // The recall's answer starts a read-all; like every read-all it runs under the
    // synchronisation dialog, so nothing is edited against a half-read image.
    if (m_context.runSyncDialog) {
        m_context.runSyncDialog();
    }
}

void DeviceSettingsDialog::wheelEvent(QWheelEvent* event) {
    // The wheel goes to one of the four sliders if it has the focus; otherwise the event gets
    // QDialog's normal handling.
    if (!ForwardWheelToFocused(event, {m_powerOn[0], m_powerOn[1], m_ceiling[0], m_ceiling[1]})) {
        QDialog::wheelEvent(event);
    }
}

// Works in three steps whose order matters: the built-in texts, then the language table, then the
// accessible captions taken from the finished texts.
void DeviceSettingsDialog::relabel() {
    const Language& lang = m_context.language;
    setWindowTitle(lang.pick("机器设置", "Machine Set"));
    m_volumeGroup->setTitle(lang.pick("音量", "Volume"));
    m_powerOnCaption[0]->setText(lang.pick("话筒开机音量", "Mic power-on vol"));
    m_powerOnCaption[1]->setText(lang.pick("音乐开机音量", "Music power-on vol"));
    m_ceilingCaption[0]->setText(lang.pick("话筒最大音量", "Mic max vol"));
    m_ceilingCaption[1]->setText(lang.pick("音乐最大音量", "Music max vol"));
    for (int w = 0; w < 2; ++w) {
        m_powerOnBox[w]->setText(lang.pick("启用", "Enable"));
        // The label shows a translated word while its level is switched off, so it has to be
        // written again when the language changes.
        showPowerOnLabel(w);
    }
    m_storeGroup->setTitle(lang.pick("参数保存方式", "Parameter storing"));
    m_store[0]->setText(lang.pick("更改后自动保存", "Store after every change"));
    m_store[1]->setText(lang.pick("随模式保存", "Store with the mode"));
    m_lockGroup->setTitle(lang.pick("锁定", "Lock"));
    m_panelLock->setText(lang.pick("锁定面板", "Lock panel"));
    m_volumeLock->setText(lang.pick("锁定音量", "Lock volume"));
    m_modeLock->setText(lang.pick("锁定模式", "Lock mode"));
    m_modeGroup->setTitle(lang.pick("开机模式", "Power-on mode"));
    m_powerOnModeCaption->setText(lang.pick("机器开机指定模式", "Mode at power-on"));
    m_hdmiGroup->setTitle(lang.pick("HDMI静音", "HDMI mute"));
    m_hdmiMute->setText(lang.pick("HDMI输出口静音", "Mute the HDMI output"));
    m_routingGroup->setTitle(lang.pick("SL/SR路由选项", "SL/SR routing"));
    m_routing[0]->setText(lang.pick("SL/SR 输出至SL/SR", "SL/SR to SL/SR"));
    m_routing[1]->setText(lang.pick("SL/SR 输出至SBL/SBR", "SL/SR to SBL/SBR"));
    m_routing[2]->setText(lang.pick("SL/SR 输出至SL/SR和SBL/SBR", "SL/SR to SL/SR and SBL/SBR"));
    m_factoryGroup->setTitle(lang.pick("重置机器模式", "Factory reset of a mode"));
    m_apply->setText(lang.pick("应用设置", "Apply"));
    m_cancel->setText(lang.pick("取消设置", "Cancel"));

    // Runs after the built-in texts, so that entries in the table take precedence, and before the
    // captions below, which read the texts back from the controls.
    ApplyLanguageTable(this, kDialogId, lang.table());

    for (int w = 0; w < 2; ++w) {
        SetAccessibleCaption(m_powerOn[w], m_powerOnCaption[w]->text());
        SetAccessibleCaption(m_powerOnLabel[w], m_powerOnCaption[w]->text());
        // Both boxes have the same text, so the caption puts the name of the volume in front to
        // tell them apart.
        SetAccessibleCaption(m_powerOnBox[w], m_powerOnCaption[w]->text() + QLatin1Char(' ') +
                                                  m_powerOnBox[w]->text());
        SetAccessibleCaption(m_ceiling[w], m_ceilingCaption[w]->text());
        SetAccessibleCaption(m_ceilingLabel[w], m_ceilingCaption[w]->text());
    }
    // Radio buttons, check boxes and push buttons are handled in one loop through their common
    // base class, each using its own visible text.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             m_store[0], m_store[1], m_panelLock, m_volumeLock, m_modeLock, m_hdmiMute,
             m_routing[0], m_routing[1], m_routing[2], m_apply, m_cancel}) {
        SetAccessibleCaption(b, b->text());
    }
    SetAccessibleCaption(m_powerOnMode, m_powerOnModeCaption->text());
    for (int m = 0; m < 4; ++m) {
        // "M1" alone says nothing about a reset, so the title of the group is put before it.
        SetAccessibleCaption(m_factory[m],
                             m_factoryGroup->title() + QLatin1Char(' ') + m_factory[m]->text());
    }
}

}  // namespace dsptuner
