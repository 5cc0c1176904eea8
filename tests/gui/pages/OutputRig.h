#pragma once

// The shared window rig for the output-side page tests, with readers of the parameter and block
// writes the processor received and a fence that proves everything sent so far has arrived.

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "core/Device.h"
#include "core/model/ParamWrites.h"
#include "gui/app/AppSettings.h"
#include "gui/app/ConnectDialog.h"
#include "gui/app/DemoProcessor.h"
#include "gui/app/Language.h"
#include "gui/app/LinkController.h"
#include "gui/app/MainFrame.h"
#include "gui/app/MainView.h"
#include "gui/app/Notices.h"
#include "gui/app/Prompts.h"
#include "gui/app/QtEventSink.h"
#include "gui/pages/PageContext.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"
#include "support/WindowRig.h"

namespace dsptuner::test {

using Bytes = std::vector<uint8_t>;
inline constexpr int kWaitMs = 10000;

struct AskedQuestion {
    QString title;
    QString text;
};

class RecordingPrompts : public Prompts {
public:
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::vector<AskedQuestion> questions;

    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons) override {
        questions.push_back({title, text});
        return answer;
    }
    void message(QWidget*, QMessageBox::Icon, const QString&, const QString&) override {}
    QString openModeFile(QWidget*) override { return {}; }
    QString saveModeFile(QWidget*, const QString&) override { return {}; }
};

struct OutputRig : WindowRig<RecordingPrompts> {
    explicit OutputRig(int languageIndex = kEnglish) : WindowRig(languageIndex) {}

    Device& device() { return frame->pageContext()->device; }
    template <class Page>
    Page* show(int pageId, int index = 0) {
        view()->ShowPage(pageId, index);
        return qobject_cast<Page*>(view()->currentPage());
    }

    // Parameter writes (command 9) the processor received: (group, param, value bytes).
    struct ParamMessage {
        int group, param;
        Bytes values;
    };
    std::vector<ParamMessage> paramWrites() const {
        std::vector<ParamMessage> out;
        for (const sim::SimLogEntry& e : processor.log()) {
            if (e.command() == 9 && e.message.size() >= 5) {
                out.push_back(
                    {e.message[2], e.message[3], Bytes(e.message.begin() + 5, e.message.end())});
            }
        }
        return out;
    }
    std::vector<std::pair<int, int>> paramTargets() const {
        std::vector<std::pair<int, int>> out;
        for (const auto& m : paramWrites()) {
            out.emplace_back(m.group, m.param);
        }
        return out;
    }
    // The first block write at an address (empty when none).
    Bytes firstBlock(int address) const {
        const auto all = blockWrites(address);
        return all.empty() ? Bytes{} : all.front();
    }
    // Block writes (command 133) at an address.
    std::vector<Bytes> blockWrites(int address) const {
        std::vector<Bytes> out;
        for (const sim::SimLogEntry& e : processor.log()) {
            if (e.command() == 133 && e.message.size() >= 4 &&
                ((e.message[1] << 8) | e.message[2]) == address) {
                out.push_back(Bytes(e.message.begin() + 4, e.message.end()));
            }
        }
        return out;
    }
    bool received(int group, int param) const {
        for (const auto& m : paramWrites()) {
            if (m.group == group && m.param == param) {
                return true;
            }
        }
        return false;
    }
    bool waitFor(int group, int param) const {
        return QTest::qWaitFor([&] { return received(group, param); }, kWaitMs);
    }
    size_t count(int group, int param) const {
        size_t n = 0;
        for (const auto& m : paramWrites()) {
            n += m.group == group && m.param == param;
        }
        return n;
    }
    // A marker write (the music volume) that, once received, proves that everything sent before
    // it has arrived: the link keeps the order of different parameters.
    bool fence() {
        const size_t before = count(4, 12);
        m_fenceValue = m_fenceValue == 10 ? 11 : 10;
        SetParam(device(), 4, 12, m_fenceValue);
        return QTest::qWaitFor([&] { return count(4, 12) > before; }, kWaitMs);
    }
    // Waits until everything sent so far has arrived, then forgets it: what the log holds next
    // is what the test's own step sends.
    bool settleAndClear() {
        const bool settled = fence();
        processor.clearLog();
        return settled;
    }
    int m_fenceValue = 10;
};

}  // namespace dsptuner::test
