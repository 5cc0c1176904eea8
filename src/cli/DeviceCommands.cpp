// The device commands: each opens the link named by --tcp or --usb, does its work with bounded
// waits, and closes the link with the disconnect notice (DeviceSession's destructor does the
// last part on every way out, failures included).
//
// Every command but `info` starts with a read-all: it is the identity check that refuses a
// processor this tool does not support, and it gives `get`, `set` and the EQ a true picture of
// the processor before anything is changed.

#include <cmath>
#include <cstring>
#include <ostream>

#include "cli/CommandHandlers.h"
#include "cli/DeviceSession.h"
#include "cli/Json.h"
#include "cli/PresetView.h"
#include "core/link/LinkCommand.h"
#include "core/model/Identity.h"
#include "core/model/ModeFile.h"
#include "core/model/Modes.h"
#include "core/model/ParamRanges.h"
#include "core/model/ParamWrites.h"

namespace dsptuner::cli {
namespace {

// An index into the model's image. RunWriteAll looks at this byte in the file and in the image
// about to be sent, to tell the user when the two differ.
constexpr size_t kSourceSelectionByte = 2017;  // lowest byte of the (4, 23) value
constexpr double kMinBandFrequencyHz = 20.0;
constexpr double kMaxBandFrequencyHz = 20000.0;
constexpr double kMaxBandGainDb = 15.0;  // the band record holds -15..+15 dB
// At the limit, 65 x 1000 = 65000 is still below 65535, the largest 16-bit number; 66 would give
// 66000 and no longer fit.
constexpr double kMaxBandQ = 65.0;       // Q x 1000 must fit the record's 16 bits

template <size_t N>
std::string Text(const std::array<char, N>& field) {
    // strnlen stops at N, so a field filled to its last character without a terminating zero is
    // still read within its bounds.
    return std::string(field.data(), strnlen(field.data(), N));
}

// Adds its keys to an object the caller has already begun and leaves that object open, so a caller
// can put its own keys before and after them.
void WriteIdentityJson(JsonWriter& json, const Identity& id) {
    json.key("module").value(Text(id.moduleName));
    json.key("mcuVersion").value(Text(id.mcuVersion));
    json.key("dspVersion").value(Text(id.dspVersion));
    json.key("commVersion").value(id.commVersion);
}

std::string IdentityLine(const Identity& id) {
    return Text(id.moduleName) + " (MCU " + Text(id.mcuVersion) + ", DSP " + Text(id.dspVersion) +
           ", communication version " + std::to_string(id.commVersion) + ")";
}

std::string ParamName(int group, int param) {
    return "(" + std::to_string(group) + ", " + std::to_string(param) + ")";
}

// Connects and reads everything: the start of every command that changes the processor.
void OpenAndRead(DeviceSession& session) {
    session.connect();
    session.readAll();
}

// Turns the first two arguments into a parameter record. It runs before a session exists, so a
// wrong number is reported without opening the link. The null branch must not come back from
// usageError, because the pointer is dereferenced right after it.
const ParamRecordInfo& RecordArgument(const CommandContext& context) {
    const int group = context.integer(0, 1, 14);
    const int param = context.integer(1, 0, 255);
    // The two ranges above are only outer limits; a pair inside them can still have no record, so
    // the lookup decides.
    const ParamRecordInfo* record = FindParamRecord(group, param);
    if (record == nullptr) {
        context.usageError("the processor has no parameter " + ParamName(group, param));
    }
    return *record;
}

// The value a `set` may send, checked against what the encoding can carry: an integer encoding
// must not round or clamp behind the user's back.
double SetValueArgument(const CommandContext& context, const ParamEntry& entry) {
    const double value = context.number(2);
    const std::string name = ParamName(entry.group, entry.param);
    // First of two checks: this one asks whether the encoding can carry the number at all, and
    // --force does not lift it. A Byte parameter refuses 300 with or without the option.
    switch (entry.encoding) {
        case Encoding::Byte:
            // Comparing with the floor finds fractions: 3.5 has the floor 3 and is refused, while
            // 3.0 passes.
            if (value != std::floor(value) || value < 0 || value > 255) {
                context.usageError("VALUE of " + name + " must be a whole number from 0 to 255");
            }
            break;
        case Encoding::Centi:
        case Encoding::Tenk:
            // The bound of 2e9 stays inside a signed 32-bit integer, which ends at 2147483647.
            // Negative whole numbers are accepted here, unlike for Byte.
            if (value != std::floor(value) || std::fabs(value) > 2e9) {
                context.usageError("VALUE of " + name + " must be a whole number");
            }
            break;
        case Encoding::Delay:
            // Fractions of a millisecond are accepted, so there is no whole-number test in this
            // case.
            if (value < 0 || value > 1e6) {
                context.usageError("VALUE of " + name + " is a time in ms from 0 to 1000000");
            }
            break;
        // Other encodings get no check of their own and depend on the range test below.
        default:
            break;
    }
    // The pages' range: a number the encoding can carry may still be nothing the processor
    // should hear (a microphone volume of -2e9).
    if (const auto range = ParamValueRange(entry.group, entry.param);
        range && !range->contains(value) && !context.option("--force")) {
        context.usageError("VALUE of " + name + " must be from " + DescribeParamRange(*range) +
                           ", got " + std::string(context.arguments[2]) +
                           " (--force sends it anyway)");
    }
    return value;
}

}  // namespace

// Reads the identity alone and not the whole memory, so it can also describe a processor the other
// commands refuse. A mismatch is therefore printed as an answer, with the success status, and does
// not end the command as an error.
int RunInfo(CommandContext& context) {
    DeviceSession session(context.global);
    session.connect();
    const Identity id = session.readIdentity();
    session.close();

    const bool supported = IdentityOk(id);
    const std::string mismatch = IdentityMismatchText(id);
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        WriteIdentityJson(json, id);
        json.key("supported").value(supported);
        if (!supported) {
            json.key("mismatch").value(mismatch);
        }
        json.endObject().finish();
        return kExitSuccess;
    }
    context.out << "Module:                " << Text(id.moduleName) << '\n'
                << "MCU version:           " << Text(id.mcuVersion) << '\n'
                << "DSP version:           " << Text(id.dspVersion) << '\n'
                << "Communication version: " << id.commVersion << '\n'
                << "Supported:             " << (supported ? "yes" : "no (" + mismatch + ")")
                << '\n';
    return kExitSuccess;
}

int RunReadAll(CommandContext& context) {
    // An absent option and an empty one are different: without --out nothing is saved, while an
    // empty name is a usage error raised before connecting.
    const std::optional<std::string_view> out = context.option("--out");
    if (out && out->empty()) {
        context.usageError("--out needs a file name");
    }
    DeviceSession session(context.global);
    OpenAndRead(session);
    if (out) {
        const std::string path(*out);
        // The file is written from the device state that the read-all has just filled. A failed
        // save throws before anything is printed, so the output never reports a read whose
        // requested file is missing.
        const ModeFileResult saved = WriteModeFile(session.device(), path);
        if (!saved.ok()) {
            throw CommandFailure(DescribeModeFileError(saved, path));
        }
    }
    session.close();

    const Identity id = session.identity();
    // currentMode counts from 0 and the user's modes from 1, so 0 is shown as M1.
    const int mode = session.device().currentMode + 1;
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        WriteIdentityJson(json, id);
        json.key("currentMode").value(mode);
        json.key("imageBytes").value(static_cast<int>(kDeviceImageSize));
        if (out) {
            json.key("saved").value(*out);
        }
        json.endObject().finish();
        return kExitSuccess;
    }
    context.out << "Read " << IdentityLine(id) << '\n'
                << "Current mode: M" << mode << '\n'
                << "Parameter memory: " << kDeviceImageSize << " bytes in 63 blocks\n";
    if (out) {
        context.out << "Saved: " << *out << '\n';
    }
    return kExitSuccess;
}

// The preset is checked before any connection, so a bad file never touches the processor.
// It is read into the image only after the read-all: that read-all is the identity check, and
// the music source correction of the preset reader needs the connected model's name.
int RunWriteAll(CommandContext& context) {
    // The same path is read twice for two purposes: LoadPreset gives a separate copy that keeps
    // the file's own values, and ReadModeFile later fills the device that is sent.
    const std::string path(context.arguments[0]);
    const PresetFile preset = LoadPreset(path);

    DeviceSession session(context.global);
    OpenAndRead(session);
    // This must stay between the read-all and writeAll: earlier, the read-all would replace the
    // preset with the processor's own settings; later, the preset would not be what is sent. The
    // result is checked again because the second read can fail even though the first one
    // succeeded.
    const ModeFileResult read = ReadModeFile(session.device(), path);
    if (!read.ok()) {
        throw CommandFailure(DescribeModeFileError(read, path));
    }
    const int fileSource = preset.model().image[kSourceSelectionByte];
    // Taken after ReadModeFile and before the write, so it is the source that goes to the
    // processor, with the reader's correction included.
    const int source = session.device().withMirrors(
        [](const DeviceMirrors& m) { return int{m.model.image[kSourceSelectionByte]}; });
    // The text below says that all blocks were acknowledged, so it relies on this call leaving by
    // an exception when the write does not complete.
    session.writeAll();
    session.close();

    const Identity id = session.identity();
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        json.key("file").value(path);
        WriteIdentityJson(json, id);
        json.key("blocks").value(63);
        json.key("musicSource").value(source);
        json.key("musicSourceInFile").value(fileSource);
        json.endObject().finish();
        return kExitSuccess;
    }
    context.out << "Wrote " << path << " to " << IdentityLine(id) << '\n'
                << "All 63 blocks and the end of the write were acknowledged\n";
    // Printed only when the correction changed something: with 3 in the file and 1 in the image,
    // the line says that source 3 became 1. JSON output carries both numbers in either case.
    if (source != fileSource) {
        context.out << "Music source " << fileSource << " of the preset became " << source
                    << ", which the " << Text(id.moduleName) << " can play\n";
    }
    return kExitSuccess;
}

// The argument is resolved before connecting, and the value is taken from the mirror after the
// link is closed, since the read-all has already brought everything over.
int RunGet(CommandContext& context) {
    const ParamRecordInfo& record = RecordArgument(context);
    DeviceSession session(context.global);
    OpenAndRead(session);
    session.close();
    const RecordView view = session.device().withMirrors(
        [&](const DeviceMirrors& m) { return DescribeRecord(m.model, record); });
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        WriteRecordJson(json, view);
        json.endObject().finish();
    } else {
        context.out << ParamName(record.group, record.param) << ' ' << view.name << ": "
                    << FormatFields(view.fields) << '\n';
    }
    return kExitSuccess;
}

// Everything that can be refused without the processor is refused first. Then the old value is
// noted, the write is sent, its acknowledgement is awaited, and the new value is shown from the
// mirror.
int RunSet(CommandContext& context) {
    const ParamRecordInfo& record = RecordArgument(context);
    const ParamEntry* entry = FindParam(record.group, record.param);
    // A known record is not enough: it must also have an entry with one model value and a record
    // to write. The null test has to come first, as the other two use the pointer.
    if (entry == nullptr || !entry->hasModelValue() || !entry->hasRecord()) {
        // No processor has been read at this point, so an empty model stands in; only the name and
        // the layout of the view are used, not its values.
        const RecordView view = DescribeRecord(ParamModel{}, record);
        context.usageError(ParamName(record.group, record.param) + " " + view.name +
                           " is not a single value (" + view.layout + "); set cannot write it");
    }
    const double value = SetValueArgument(context, *entry);

    DeviceSession session(context.global);
    OpenAndRead(session);
    // Must be read before SetParam, or the "previous" value in the output could already be the new
    // one. A parameter for which the model gives no value counts as 0.
    const double before = session.device()
                              .withMirrors([&](const DeviceMirrors& m) {
                                  return m.model.value(record.group, record.param);
                              })
                              .value_or(0.0);
    // Marks where the replies to this write begin. Taken after sending, the count could already
    // include a quick acknowledgement, and the wait would then miss it.
    const size_t from = session.replyCount();
    if (!SetParam(session.device(), record.group, record.param, value)) {
        throw CommandFailure("the write of " + ParamName(record.group, record.param) +
                             " could not be sent");
    }
    const int group = record.group;
    const int param = record.param;
    session.awaitReply(
        from,
        [group, param](const ReplyLog::Reply& r) {
            // The size is tested first because bytes 2 and 3 are read after it. Group and
            // parameter must both match, so the answer to another write does not end the wait.
            return r.size() >= 4 && Is(r[0], LinkCommand::SetParam) && r[2] == group &&
                   r[3] == param;
        },
        "the write of " + ParamName(group, param));
    session.close();

    const RecordView view = session.device().withMirrors(
        [&](const DeviceMirrors& m) { return DescribeRecord(m.model, record); });
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        WriteRecordJson(json, view);
        json.key("previous").value(before);
        json.endObject().finish();
    } else {
        // Copying the new field and replacing only its value gives both sides of the arrow the
        // same formatting. front() needs at least one field, which the single-value check at the
        // top is there to ensure.
        ValueField previous = view.fields.front();
        previous.value = before;
        context.out << ParamName(record.group, record.param) << ' ' << view.name << ": "
                    << FormatFields({previous}) << " -> " << FormatFields(view.fields) << '\n';
    }
    return kExitSuccess;
}

// All six arguments are checked before the link is opened. After the write is acknowledged, the
// band is read back from the mirror for the output.
int RunEq(CommandContext& context) {
    const int set = context.integer(0, 0, static_cast<int>(kEqSetCount) - 1);
    // The set has to be validated before this line, since it indexes the table. The band limit
    // then depends on the set: one with 5 slots takes bands 0 to 4.
    const int slots = kEqSets[static_cast<size_t>(set)].slotCount;
    const int band = context.integer(1, 0, slots - 1);
    const FilterType type = context.filterType(2);
    const double frequencyHz = context.number(3);
    const double gainDb = context.number(4);
    const double q = context.number(5);
    if (frequencyHz < kMinBandFrequencyHz || frequencyHz > kMaxBandFrequencyHz) {
        context.usageError("FREQ must be from 20 to 20000 Hz, got " +
                           std::string(context.arguments[3]));
    }
    if (std::fabs(gainDb) > kMaxBandGainDb) {
        context.usageError("GAIN must be from -15 to +15 dB, got " +
                           std::string(context.arguments[4]));
    }
    // Zero is excluded while 65 itself is allowed; frequency and gain accept both of their ends.
    if (q <= 0.0 || q > kMaxBandQ) {
        context.usageError("Q must be greater than 0 and at most 65, got " +
                           std::string(context.arguments[5]));
    }
    // Dereferenced without a test, which relies on the set and band ranges checked above.
    const size_t address = *EqBandAddress(set, band);

    DeviceSession session(context.global);
    OpenAndRead(session);
    const size_t from = session.replyCount();
    SetEqBand(session.device(), set, band, static_cast<int>(type), frequencyHz, gainDb, q);
    // The band record follows the coefficients through the same queue, so its acknowledgement
    // comes last; a refused coefficient write is reply 10 before it.
    session.awaitReply(
        from,
        [address](const ReplyLog::Reply& r) {
            // The reply carries the address high byte first: for 0x0123, byte 1 must be 0x01 and
            // byte 2 must be 0x23. At least three bytes are needed before they are compared.
            return r.size() >= 3 && Is(r[0], LinkCommand::EqWrite) && r[1] == (address >> 8) &&
                   r[2] == (address & 0xFF);
        },
        "the band write of set " + std::to_string(set) + " band " + std::to_string(band));
    session.close();

    // The output shows the band as the model now holds it and not the typed arguments, so a
    // difference between the two is visible to the user.
    const EqBand stored =
        session.device()
            .withMirrors([&](const DeviceMirrors& m) { return ReadEqBand(m.model, set, band); })
            .value_or(EqBand{});
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        json.key("set").value(set);
        json.key("setName").value(EqSetName(set));
        json.key("band").value(band);
        WriteBandJson(json, stored);
        json.endObject().finish();
    } else {
        context.out << "EQ set " << set << " (" << EqSetName(set) << ") band " << band << ": "
                    << FormatBand(stored) << '\n';
    }
    return kExitSuccess;
}

namespace {

// The order matters: the numeric value indexes kActions in RunMode.
enum class ModeAction { Load, Store, Factory };

// The three mode commands share argument, connection and output, and differ in what they send and
// wait for. Load and Factory wait for a reload, because the working settings change under the
// mirror; Store waits for one acknowledgement.
int RunMode(CommandContext& context, ModeAction action) {
    const int number = context.integer(0, 1, 4);  // M1..M4 as the processor's buttons say
    // The device functions and the store reply count modes from 0, so M3 is sent as 2. Messages
    // use the number the user typed.
    const int index = number - 1;
    DeviceSession session(context.global);
    OpenAndRead(session);
    // Both counts are taken before the command is sent, so that the wait looks only at what
    // arrives afterwards and not at traffic from the read-all.
    const size_t replies = session.replyCount();
    const size_t events = session.eventCount();
    const std::string name = "M" + std::to_string(number);
    switch (action) {
        case ModeAction::Load:
        case ModeAction::Factory: {
            const bool load = action == ModeAction::Load;
            const bool sent = load ? LoadDeviceMode(session.device(), index)
                                   : RecallFactoryMode(session.device(), index);
            if (!sent) {
                throw CommandFailure("the link closed before the mode command was sent");
            }
            // The first argument differs between the two commands, 5 for a load and 6 for a
            // factory recall, so it must stay in step with the function chosen above.
            session.awaitReload(load ? 5 : 6, replies, events);
            break;
        }
        case ModeAction::Store:
            if (!StoreDeviceMode(session.device(), index)) {
                throw CommandFailure("the link closed before the mode command was sent");
            }
            session.awaitReply(
                replies,
                [index](const ReplyLog::Reply& r) {
                    // The index is compared too, so an acknowledgement for another mode is not
                    // taken for this one.
                    return r.size() >= 2 && Is(r[0], LinkCommand::ModeStore) && r[1] == index;
                },
                "the store into " + name);
            break;
    }
    session.close();

    // Read after the wait, so it reflects a completed load. It is reported apart from the
    // requested number because the two can differ: storing into M3 does not by itself mean that M3
    // is the current mode.
    const int current = session.device().currentMode + 1;
    // Must follow the order of ModeAction: Load is 0, Store is 1 and Factory is 2.
    static constexpr const char* kActions[] = {"load", "store", "factory"};
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        json.key("action").value(kActions[static_cast<int>(action)]);
        json.key("mode").value(number);
        json.key("currentMode").value(current);
        json.endObject().finish();
        return kExitSuccess;
    }
    switch (action) {
        case ModeAction::Load:
            context.out << "Loaded " << name << " and read the processor again\n";
            break;
        case ModeAction::Factory:
            context.out << "Recalled the factory settings of " << name
                        << " and read the processor again\n";
            break;
        case ModeAction::Store:
            context.out << "Stored the working settings into " << name << '\n';
            break;
    }
    context.out << "Current mode: M" << current << '\n';
    return kExitSuccess;
}

}  // namespace

int RunModeLoad(CommandContext& context) {
    return RunMode(context, ModeAction::Load);
}
int RunModeStore(CommandContext& context) {
    return RunMode(context, ModeAction::Store);
}
int RunModeFactory(CommandContext& context) {
    return RunMode(context, ModeAction::Factory);
}

}  // namespace dsptuner::cli
