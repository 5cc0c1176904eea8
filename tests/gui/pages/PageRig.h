#pragma once

// The shared window rig for the page and dialog tests (the microphone page shown first, the level
// poll paused once connected), with readers of what the simulator received.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "core/link/HidBackend.h"
#include "core/model/DeviceImage.h"
#include "gui/app/AppSettings.h"
#include "gui/app/ConnectDialog.h"
#include "gui/app/DemoProcessor.h"
#include "gui/app/FakeController.h"
#include "gui/app/Language.h"
#include "gui/app/LinkController.h"
#include "gui/app/MainFrame.h"
#include "gui/app/MainView.h"
#include "gui/app/Notices.h"
#include "gui/app/QtEventSink.h"
#include "gui/pages/InputDialogs.h"
#include "gui/pages/PageContext.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"
#include "support/WindowRig.h"

namespace dsptuner::test {

using Bytes = std::vector<uint8_t>;
inline constexpr int kWaitMs = 10000;

inline float BeFloat(const uint8_t* p) {
    const uint32_t bits = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    return std::bit_cast<float>(bits);
}

inline int32_t BeInt(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
                                p[3]);
}

// The centi encoding of a whole percentage, as the processor receives it.
inline float CentiFloat(int value) {
    return value == 0 ? 0.0f : static_cast<float>(value / 100.0 + 0.0000001);
}

// Writes one parameter value (4 big-endian bytes) into the simulator's working memory.
inline void SetSimValue(sim::SimProcessor& processor, uint8_t group, uint8_t param, uint32_t bits) {
    sim::ParamMemory memory = processor.paramMemory();
    const auto record = sim::FindRecord(memory, group, param);
    QVERIFY(record.has_value());
    for (int i = 0; i < 4; ++i) {
        memory[record->valueOffset + static_cast<size_t>(i)] =
            static_cast<uint8_t>(bits >> (24 - 8 * i));
    }
    processor.setParamMemory(memory);
}
inline void SetSimCenti(sim::SimProcessor& processor, uint8_t group, uint8_t param, int value) {
    SetSimValue(processor, group, param,
                std::bit_cast<uint32_t>(static_cast<float>(value) / 100.0f));
}

struct PageRig : WindowRig<ScriptedPrompts> {
    explicit PageRig(int languageIndex = kChinese, sim::SimProcessorOptions options = {})
        : WindowRig(languageIndex, options, kPageMicEffects) {}

    Device& device() { return controller.device(); }
    InputDialogs* dialogs() { return frame->findChild<InputDialogs*>(); }
    template <class Page>
    Page* page() {
        return qobject_cast<Page*>(view()->currentPage());
    }
    // Connects to the simulator's host and waits for the read-all to be accepted; the status
    // poll is paused so the level meters keep what a test puts into the status block.
    bool connectAndSync() {
        const bool synced = WindowRig::connectAndSync();
        view()->setLevelPolling(false);
        processor.clearLog();
        return synced;
    }

    // Every command 9 the simulator received for (group, param), oldest first.
    std::vector<Bytes> paramWrites(int group, int param) const {
        std::vector<Bytes> out;
        for (const Bytes& m : sent(9)) {
            if (m.size() >= 9 && m[2] == group && m[3] == param) {
                out.push_back(m);
            }
        }
        return out;
    }
    // The value bytes of the newest write of (group, param), none before the first.
    std::optional<Bytes> lastParam(int group, int param) const {
        const auto writes = paramWrites(group, param);
        if (writes.empty()) {
            return std::nullopt;
        }
        return Bytes(writes.back().begin() + 5, writes.back().end());
    }
    // The newest value of (group, param) read as a float, or NaN before the first write.
    float lastFloat(int group, int param) const {
        const auto bytes = lastParam(group, param);
        return bytes && bytes->size() >= 4 ? BeFloat(bytes->data()) : std::nanf("");
    }
    int32_t lastInt(int group, int param) const {
        const auto bytes = lastParam(group, param);
        return bytes && bytes->size() >= 4 ? BeInt(bytes->data()) : INT32_MIN;
    }
    // The EQ band records written with command 133, by address.
    std::vector<int> bandAddressesWritten() const {
        std::vector<int> out;
        for (const Bytes& m : sent(133)) {
            if (m.size() >= 4 + 7 && m[3] == 7) {
                out.push_back(m[1] << 8 | m[2]);
            }
        }
        return out;
    }
};

}  // namespace dsptuner::test
