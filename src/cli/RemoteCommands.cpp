// The remote-control commands: save the processor's remote key table to a ".remo" file, load one
// into it, and learn one key. Each starts with a read-all like every device command; save and
// load also wait for the table that the read-all asks for last, so a short file is laid over
// the processor's own table and never over stale bytes.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ostream>

#include "cli/CommandHandlers.h"
#include "cli/DeviceSession.h"
#include "cli/Json.h"
#include "core/link/LinkCommand.h"
#include "core/remote/RemoteFile.h"
#include "core/remote/RemoteKeys.h"

namespace dsptuner::cli {
namespace {

constexpr int kDefaultLearnTimeoutS = 30;
constexpr int kMaxLearnTimeoutS = 3600;

std::string Hex(const uint8_t* bytes, size_t count, const char* separator) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        if (i > 0) {
            text += separator;
        }
        text += digits;
    }
    return text;
}

std::string Hex(const RemoteKeyTable& table) {
    return Hex(table.data(), table.size(), " ");
}

std::string HexByte(uint8_t value) {
    return Hex(&value, 1, "");
}

// Waits for the table the read-all asked for last (its answer is not awaited by the read-all
// itself) and insists on all 30 bytes: a short answer would leave stale bytes in the mirror.
void AwaitRemoteTable(DeviceSession& session, size_t repliesFrom) {
    const ReplyLog::Reply reply = session.awaitReply(
        repliesFrom, [](const ReplyLog::Reply& r) { return Is(r[0], LinkCommand::RemoteRead); },
        "the remote key table request");
    if (reply.size() < 1 + kRemoteKeyTableSize) {
        throw CommandFailure("the processor's remote key table carried " +
                             std::to_string(reply.size() - 1) + " of " +
                             std::to_string(kRemoteKeyTableSize) + " bytes");
    }
}

void CheckFile(const RemoteFileResult& result, const std::string& path) {
    if (!result.ok()) {
        throw CommandFailure(DescribeRemoteFileError(result, path));
    }
}

// Ctrl+C while a key is being learned gives the learning up on the processor instead of leaving
// it waiting for a key; only this flag is touched from the signal handler.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
    g_interrupted = true;
}

class InterruptGuard {
public:
    InterruptGuard() {
        g_interrupted = false;
        m_previous = std::signal(SIGINT, OnInterrupt);
    }
    ~InterruptGuard() { std::signal(SIGINT, m_previous == SIG_ERR ? SIG_DFL : m_previous); }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    void (*m_previous)(int) = SIG_DFL;
};

}  // namespace

int RunRemoteSave(CommandContext& context) {
    const std::string path = RemoteFileName(std::string(context.arguments[0]));
    DeviceSession session(context.global);
    session.connect();
    const size_t replies = session.replyCount();
    session.readAll();
    AwaitRemoteTable(session, replies);
    session.close();

    const RemoteKeyTable table = ReadRemoteKeyTable(session.device());
    CheckFile(WriteRemoteFile(path, table), path);
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        json.key("file").value(path);
        json.key("bytes").value(static_cast<int>(table.size()));
        json.key("table").value(Hex(table));
        json.endObject().finish();
        return kExitSuccess;
    }
    context.out << "Saved the remote key table to " << path << '\n' << Hex(table) << '\n';
    return kExitSuccess;
}

int RunRemoteLoad(CommandContext& context) {
    const std::string path = RemoteFileName(std::string(context.arguments[0]));
    // The file is checked before anything is sent.
    RemoteKeyTable scratch{};
    CheckFile(ReadRemoteFile(path, scratch), path);

    DeviceSession session(context.global);
    session.connect();
    const size_t tableReplies = session.replyCount();
    session.readAll();
    AwaitRemoteTable(session, tableReplies);

    const size_t replies = session.replyCount();
    const RemoteFileResult loaded = LoadRemoteFile(session.device(), path);
    if (loaded.error == RemoteFileError::NotSent) {
        throw CommandFailure("the link closed before the remote key table was sent");
    }
    CheckFile(loaded, path);
    session.awaitReply(
        replies, [](const ReplyLog::Reply& r) { return Is(r[0], LinkCommand::RemoteWrite); },
        "the remote key table write");
    session.close();

    const RemoteKeyTable table = ReadRemoteKeyTable(session.device());
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        json.key("file").value(path);
        json.key("bytes").value(static_cast<int>(loaded.bytes));
        json.key("table").value(Hex(table));
        json.endObject().finish();
        return kExitSuccess;
    }
    context.out << "Loaded " << path << " (" << loaded.bytes
                << (loaded.bytes == 1 ? " byte" : " bytes")
                << ") into the processor's remote key table\n"
                << Hex(table) << '\n';
    return kExitSuccess;
}

int RunRemoteLearn(CommandContext& context) {
    const int key = context.integer(0, 1, kRemoteKeyCount);
    int timeoutS = kDefaultLearnTimeoutS;
    if (const auto seconds = context.optionNumber("--timeout")) {
        if (*seconds != static_cast<int>(*seconds) || *seconds < 1 ||
            *seconds > kMaxLearnTimeoutS) {
            context.usageError("--timeout takes whole seconds from 1 to " +
                               std::to_string(kMaxLearnTimeoutS));
        }
        timeoutS = static_cast<int>(*seconds);
    }
    const RemoteKeyFunction& function = *FindRemoteKeyFunction(key);
    const std::string name(function.captionEnglish);

    DeviceSession session(context.global);
    session.connect();
    const size_t tableReplies = session.replyCount();
    session.readAll();
    // The learned key is stored with the whole table, so the table must be the processor's own.
    AwaitRemoteTable(session, tableReplies);

    InterruptGuard interrupts;
    const size_t replies = session.replyCount();
    if (StartKeyLearning(session.device(), key) <= 0) {
        throw CommandFailure("the link closed before the learning request was sent");
    }
    if (!context.global.json) {
        context.err << function.promptEnglish << ": press the key on the remote (giving up after "
                    << timeoutS << " s or on Ctrl+C)" << std::endl;
    }
    const std::string what = "the learning of key " + std::to_string(key);
    const auto answer = session.awaitReplyUntil(
        replies,
        [key](const ReplyLog::Reply& r) {
            return Is(r[0], LinkCommand::LearnKey) && r.size() >= 4 && r[2] == key;
        },
        what, std::chrono::seconds(timeoutS), [] { return g_interrupted.load(); });
    if (!answer) {
        const size_t cancelFrom = session.replyCount();
        CancelKeyLearning(session.device());
        session.awaitReply(
            cancelFrom, [](const ReplyLog::Reply& r) { return Is(r[0], LinkCommand::LearnCancel); },
            "the cancel of the learning");
        session.close();
        throw CommandFailure(
            g_interrupted
                ? "interrupted: the learning of key " + std::to_string(key) + " was given up"
                : "no key arrived within " + std::to_string(timeoutS) + " s: the learning of key " +
                      std::to_string(key) + " was given up");
    }
    // The processor keeps a learned key only once its table is written back (command 99), as the
    // window's Apply does; the mirror already holds the new code and common code.
    const size_t storeFrom = session.replyCount();
    if (WriteRemoteKeyTable(session.device()) <= 0) {
        throw CommandFailure("the link closed before the learned key could be stored");
    }
    session.awaitReply(
        storeFrom, [](const ReplyLog::Reply& r) { return Is(r[0], LinkCommand::RemoteWrite); },
        "the store of the remote key table");
    session.close();

    const uint8_t common = (*answer)[1];
    const uint8_t code = (*answer)[3];
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        json.key("key").value(key);
        json.key("name").value(name);
        json.key("code").value(static_cast<int>(code));
        json.key("codeHex").value(HexByte(code));
        json.key("commonCode").value(static_cast<int>(common));
        json.endObject().finish();
        return kExitSuccess;
    }
    context.out << "Key " << key << " (" << name << "): " << HexByte(code) << " (remote code "
                << HexByte(common) << ")\n";
    return kExitSuccess;
}

}  // namespace dsptuner::cli
