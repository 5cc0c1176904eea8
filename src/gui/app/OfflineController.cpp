#include "gui/app/OfflineController.h"

#include <QString>
#include <QTimer>

#include "core/model/Identity.h"

namespace dsptuner {

namespace {
// ECONNREFUSED: nothing is reachable without a transport.
constexpr int kNoTransportError = 111;
}  // namespace

IdentityVerdict JudgeIdentity(const QString& moduleName, int commVersion) {
    if (!IsSupportedModel(moduleName.toStdString())) {
        return IdentityVerdict::UnsupportedModel;
    }
    return commVersion == kRequiredCommVersion ? IdentityVerdict::Accepted
                                               : IdentityVerdict::WrongCommVersion;
}

OfflineController::OfflineController() {
    // Factory values of the control surface's parameters.
    m_values = {
        {{1, 14}, 50}, {{1, 15}, 100}, {{1, 16}, 50}, {{1, 17}, 100}, {{3, 24}, 50}, {{3, 25}, 100},
        {{2, 28}, 80}, {{2, 29}, 100}, {{4, 12}, 16}, {{4, 13}, 100}, {{4, 22}, 0},
    };
}

void OfflineController::connectTcp(const QString&, int, std::function<void(int)> done) {
    // Answer on a later turn of the event loop, as a real attempt would.
    QTimer::singleShot(0, [done = std::move(done)] { done(kNoTransportError); });
}

DeviceIdentityText OfflineController::identity() const {
    return {QStringLiteral("Unknown"), QStringLiteral("2016-10-03"), QStringLiteral("2016-11-30"),
            17};
}

IdentityVerdict OfflineController::checkIdentity() const {
    const DeviceIdentityText id = identity();
    return JudgeIdentity(id.moduleName, id.commVersion);
}

int OfflineController::paramValue(int group, int param) const {
    const auto it = m_values.find({group, param});
    return it == m_values.end() ? 0 : it->second;
}

bool OfflineController::SetParam(int group, int param, int value) {
    m_values[{group, param}] = value;
    m_changed = true;
    return false;  // stored, but nothing was sent
}

bool OfflineController::writePitch(int pitch) {
    m_pitch = pitch;
    m_changed = true;
    return false;
}

}  // namespace dsptuner
