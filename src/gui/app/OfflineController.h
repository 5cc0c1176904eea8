#pragma once

// A DeviceController without a device: the factory values of the control surface kept in memory,
// no link. The application runs on it until the synchronisation engine and the transports are
// wired in; every device action reports "not connected".

#include <map>
#include <utility>

#include "gui/app/DeviceController.h"

namespace dsptuner {

class OfflineController : public DeviceController {
public:
    OfflineController();

    bool isConnected() const override { return false; }
    LinkKind linkKind() const override { return LinkKind::None; }
    bool openUsb() override { return false; }
    void connectTcp(const QString& address, int port, std::function<void(int)> done) override;
    void closeLink(bool) override {}

    DeviceIdentityText identity() const override;
    IdentityVerdict checkIdentity() const override;
    std::array<int, 6> hardwareCodes() const override { return {}; }

    int paramValue(int group, int param) const override;
    bool SetParam(int group, int param, int value) override;
    int pitch() const override { return m_pitch; }
    bool writePitch(int pitch) override;
    int micCeiling() const override { return 99; }
    int musicCeiling() const override { return 99; }

    int currentMode() const override { return 0; }
    bool parametersChanged() const override { return m_changed; }
    bool LoadDeviceMode(int) override { return false; }
    bool StoreDeviceMode(int) override { return false; }
    bool StoreFileIntoMode(int) override { return false; }

    bool loadModeFile(const QString&) override { return false; }
    bool saveModeFile(const QString&) override { return false; }
    bool startReadAll() override { return false; }
    bool startWriteAll() override { return false; }
    void pollStatus() override {}
    bool machineReset() override { return false; }

private:
    std::map<std::pair<int, int>, int> m_values;
    int m_pitch = 0;
    bool m_changed = false;
};

// The identity rule shared by the offline controller and the tests: a supported module name
// (case-insensitive) and communication version 20.
IdentityVerdict JudgeIdentity(const QString& moduleName, int commVersion);

}  // namespace dsptuner
