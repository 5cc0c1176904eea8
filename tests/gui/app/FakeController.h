/*
 * Stands in for the device and for the user's answers, so that the shell can run with no hardware
 * and no real dialog. The state lies in plain public members, which a test sets before an action
 * and reads back afterwards. Device calls go to one list in the order they came, while parameter
 * and pitch writes have lists of their own. The prompts give their preset answers at once and keep
 * the texts they were handed. Nothing here runs later: even the TCP callback is called before
 * connectTcp() returns.
 */
#pragma once

// A DeviceController for the widget tests: model values in memory, every write and device action
// recorded, the link state and the answers set by the test.

#include <QString>
#include <map>
#include <utility>
#include <vector>

#include "gui/app/DeviceController.h"
#include "gui/app/OfflineController.h"
#include "gui/app/Prompts.h"

namespace dsptuner::test {

// The defaulted comparison covers group, param and value, so a whole list of writes can be
// compared with an expected one in a single check.
struct ParamWrite {
    int group, param, value;
    bool operator==(const ParamWrite&) const = default;
};

class FakeController : public DeviceController {
public:
    bool connected = false;
    LinkKind kind = LinkKind::Usb;
    // Handed out as they stand; SetParam() does not clamp to them.
    int mic = 99, music = 99;
    int mode = 0;
    // SetParam() sets it and StoreDeviceMode() clears it. writePitch(), StoreFileIntoMode() and
    // saveModeFile() leave it alone, so a test that needs another state assigns it.
    bool changed = false;
    bool loadSucceeds = true;
    bool saveSucceeds = true;
    bool usbOpens = false;
    // Passed on to the connectTcp() callback; 1 is the one value that also brings the link up.
    int tcpResult = 1;
    bool closedOnRequest = true;    // false: the link is "lost", not closed by the shell
    PresetFileResult presetResult;  // why loading or saving failed
    DeviceIdentityText id{QStringLiteral("NX830"), QStringLiteral("2017-01-01"),
                          QStringLiteral("2017-01-02"), 20};
    std::map<std::pair<int, int>, int> values;
    int pitchValue = 0;

    std::vector<ParamWrite> writes;
    std::vector<int> pitchWrites;
    std::vector<QString> actions;  // "load-mode 1", "store-mode 0", "file-into-mode 2", ...
    std::vector<QString> savedFiles;

    bool isConnected() const override { return connected; }
    // kind keeps its last value while the link is down; hiding it behind connected keeps the two
    // answers from contradicting each other.
    LinkKind linkKind() const override { return connected ? kind : LinkKind::None; }
    bool openUsb() override {
        actions.push_back(QStringLiteral("open-usb"));
        // A link that is already up stays up even with usbOpens false, so the call fails only when
        // there was no link before.
        connected = connected || usbOpens;
        return connected;
    }
    void connectTcp(const QString& address, int port, std::function<void(int)> done) override {
        actions.push_back(QStringLiteral("connect %1:%2").arg(address).arg(port));
        if (tcpResult == 1) {
            connected = true;
            kind = LinkKind::Tcp;
        }
        // The link state is set first, so a callback that asks isConnected() already sees the new
        // link.
        done(tcpResult);
    }
    void closeLink(bool notice) override {
        actions.push_back(notice ? QStringLiteral("close-link notice")
                                 : QStringLiteral("close-link"));
        connected = false;
        // Overrides what the test had set: a link closed through here counts as closed by the
        // shell. To act out a lost link, clear connected and this flag directly.
        closedOnRequest = true;
    }
    bool linkClosedOnRequest() const override { return closedOnRequest; }
    PresetFileResult lastPresetFileResult() const override { return presetResult; }
    DeviceIdentityText identity() const override { return id; }
    IdentityVerdict checkIdentity() const override {
        // The verdict is worked out from the current id and not scripted, so a test chooses it by
        // changing id.
        return JudgeIdentity(id.moduleName, id.commVersion);
    }
    std::array<int, 6> hardwareCodes() const override { return {}; }

    int paramValue(int group, int param) const override {
        // find() and not operator[], which would insert an entry for each parameter asked about
        // and cannot be used in a const method.
        auto it = values.find({group, param});
        return it == values.end() ? 0 : it->second;
    }
    bool SetParam(int group, int param, int value) override {
        // Stored and recorded even with no link; the false returned then is the only sign of it.
        values[{group, param}] = value;
        writes.push_back({group, param, value});
        changed = true;
        return connected;
    }
    int pitch() const override { return pitchValue; }
    bool writePitch(int p) override {
        pitchValue = p;
        pitchWrites.push_back(p);
        return connected;
    }
    int micCeiling() const override { return mic; }
    int musicCeiling() const override { return music; }
    int currentMode() const override { return mode; }
    bool parametersChanged() const override { return changed; }
    bool LoadDeviceMode(int slot) override {
        // Only recorded: mode and values stay as they were, so a test that expects the new mode
        // has to set it.
        actions.push_back(QStringLiteral("load-mode %1").arg(slot));
        return true;
    }
    bool StoreDeviceMode(int slot) override {
        actions.push_back(QStringLiteral("store-mode %1").arg(slot));
        mode = slot;
        changed = false;
        return true;
    }
    bool StoreFileIntoMode(int slot) override {
        actions.push_back(QStringLiteral("file-into-mode %1").arg(slot));
        // Unlike StoreDeviceMode(), this leaves changed as it was.
        mode = slot;
        return true;
    }
    bool loadModeFile(const QString& path) override {
        actions.push_back(QStringLiteral("load-file ") + path);
        return loadSucceeds;
    }
    bool saveModeFile(const QString& path) override {
        actions.push_back(QStringLiteral("save-file ") + path);
        // actions holds the attempt either way; savedFiles holds only the paths whose save
        // succeeded.
        if (saveSucceeds) {
            savedFiles.push_back(path);
        }
        return saveSucceeds;
    }
    bool startReadAll() override {
        actions.push_back(QStringLiteral("read-all"));
        return connected;
    }
    bool startWriteAll() override {
        actions.push_back(QStringLiteral("write-all"));
        return connected;
    }
    void pollStatus() override {}
    bool machineReset() override {
        actions.push_back(QStringLiteral("machine-reset"));
        return true;
    }

    // Compares the whole string, argument included: after "load-mode 1", "load-mode 1" and
    // "load-mode 2", the count for "load-mode 1" is 2 and for "load-mode" it is 0.
    int count(const QString& action) const {
        int n = 0;
        for (const QString& a : actions) {
            n += a == action ? 1 : 0;
        }
        return n;
    }
};

// Answers the shell's questions and file dialogs from a script.
class ScriptedPrompts : public Prompts {
public:
    // Returned whatever buttons the question offers, so a test must pick one that the question
    // has.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    QString openPath;
    QString savePath;
    std::vector<QString> questions;
    std::vector<QString> messages;
    // Once both kinds have occurred, an index here no longer matches the same index in questions
    // or messages; back() belongs to whichever came last.
    std::vector<QString> titles;  // of the questions and messages, in order
    std::vector<QString> proposedNames;

    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons) override {
        titles.push_back(title);
        questions.push_back(text);
        return answer;
    }
    void message(QWidget*, QMessageBox::Icon, const QString& title, const QString& text) override {
        titles.push_back(title);
        messages.push_back(text);
    }
    QString openModeFile(QWidget*) override { return openPath; }
    QString saveModeFile(QWidget*, const QString& proposed) override {
        proposedNames.push_back(proposed);
        return savePath;
    }
};

}  // namespace dsptuner::test
