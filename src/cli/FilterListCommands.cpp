// Filter lists in and out of one EQ set: offline on a preset (preset eq-import, preset
// eq-export) and on the processor (eq import, eq export). A filter file is read and checked
// before any connection, so a bad file never touches the processor; the report of what was
// rounded, clamped or dropped is printed whether or not the bands are then written.

#include <cstring>
#include <ostream>

#include "cli/CommandHandlers.h"
#include "cli/DeviceSession.h"
#include "cli/Json.h"
#include "cli/PresetView.h"
#include "core/link/LinkCommand.h"
#include "core/model/FilterText.h"
#include "core/model/Identity.h"
#include "core/model/ModeFile.h"
#include "core/model/ParamWrites.h"
#include "core/model/WholeFile.h"

namespace dsptuner::cli {
namespace {

// Both kinds of failure, a file that can't be read and text that doesn't parse, leave as
// CommandFailure. A caller that gets a list back can therefore use it without checking anything
// further.
FilterList LoadFilterList(const std::string& path) {
    std::vector<uint8_t> bytes;
    const WholeFileResult read = ReadWholeFile(path, kMaxFilterTextBytes, bytes);
    if (!read.ok()) {
        throw CommandFailure(DescribeWholeFileError(read, path, kMaxFilterTextBytes));
    }
    FilterList list;
    FilterTextError error;
    // The view is built from pointer and length because the bytes carry no terminator. It borrows
    // from the local vector, which lives until this function returns.
    if (!ReadFilterText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        list, error)) {
        throw CommandFailure(path + ": " + DescribeFilterTextError(error));
    }
    return list;
}

// Sets count from 0, so the highest number accepted is one less than kEqSetCount. The cast comes
// before the subtraction to keep the arithmetic signed.
int SetArgument(const CommandContext& context, size_t index) {
    return context.integer(index, 0, static_cast<int>(kEqSetCount) - 1);
}

// The position in the result is the band number. A band the model can't give is therefore filled
// with a default EqBand instead of being skipped: if band 2 were left out, band 3 would land at
// index 2.
std::vector<EqBand> SetBands(const ParamModel& model, int set) {
    std::vector<EqBand> bands;
    for (int b = 0; b < FilterImportBandCount(set); ++b) {
        bands.push_back(ReadEqBand(model, set, b).value_or(EqBand{}));
    }
    return bands;
}

std::string SetLabel(int set) {
    return "EQ set " + std::to_string(set) + " (" + EqSetName(set) + ")";
}

// As stored: the value the processor will hold, not a half-step helper value.
EqBand Stored(const EqBand& band) {
    // Encoding to the record's bytes and decoding them again puts the record's rounding into the
    // figures the report prints.
    return DecodeEqBand(EncodeEqBand(band).data());
}

// The two formats tell the outcome differently: JSON carries only the written flag, plain text
// only the outcome sentence. RunPresetEqImport calls this after the save has succeeded, so a
// failed save throws before any report appears.
void PrintImport(CommandContext& context, const FilterImport& import, const std::string& file,
                 const std::string& outcome, bool written) {
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        json.key("set").value(import.set);
        json.key("setName").value(EqSetName(import.set));
        json.key("file").value(file);
        json.key("imported").value(import.imported);
        json.key("dropped").value(import.dropped);
        json.key("written").value(written);
        json.key("bands").beginArray();
        for (size_t b = 0; b < import.bands.size(); ++b) {
            json.beginObject();
            // The cast picks the int overload. JsonWriter::value has none for size_t, and the call
            // would be ambiguous between int, float, double and bool.
            json.key("band").value(static_cast<int>(b));
            WriteBandJson(json, Stored(import.bands[b]));
            json.key("line").value(import.lines[b]);
            json.endObject();
        }
        json.endArray();
        json.key("notes").beginArray();
        for (const FilterNote& note : import.notes) {
            json.beginObject();
            json.key("line").value(note.line);
            json.key("kind").value(FilterNoteKindName(note.kind));
            json.key("text").value(note.text);
            json.endObject();
        }
        json.endArray();
        json.endObject().finish();
        return;
    }
    std::ostream& out = context.out;
    out << SetLabel(import.set) << ": " << import.imported << " filter"
        << (import.imported == 1 ? "" : "s") << " from " << file << ", " << import.dropped
        << " dropped\n";
    for (const FilterNote& note : import.notes) {
        out << "  " << DescribeFilterNote(note) << '\n';
    }
    for (size_t b = 0; b < import.bands.size(); ++b) {
        out << "  band " << b << ": " << FormatBand(Stored(import.bands[b]));
        // import.lines runs parallel to import.bands. A band whose entry is 0 is printed without a
        // line reference, while the JSON form prints the 0 as it stands.
        if (import.lines[b] > 0) {
            out << " (line " << import.lines[b] << ")";
        }
        out << '\n';
    }
    out << outcome << '\n';
}

// Every entry of import.bands is written, not just as many as import.imported counts, and its
// position is the band number. The same code serves a preset's device without a link and a
// connected one.
void WriteImportedBands(Device& device, const FilterImport& import) {
    for (size_t b = 0; b < import.bands.size(); ++b) {
        const EqBand& band = import.bands[b];
        SetEqBand(device, import.set, static_cast<int>(b), band.type, band.frequencyHz, band.gainDb,
                  band.q);
    }
}

void EmitFilterText(CommandContext& context, const std::string& text,
                    std::optional<std::string> path) {
    // Without a path the bare filter text goes to the output, even under --json, so it can be
    // redirected into a file. With a path, the output gets only the confirmation, and that is
    // where --json makes a difference.
    if (!path) {
        context.out << text;
        return;
    }
    const WholeFileResult written = WriteWholeFile(
        *path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    if (!written.ok()) {
        throw CommandFailure(DescribeWholeFileError(written, *path));
    }
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject().key("saved").value(*path).endObject().finish();
    } else {
        context.out << "Saved: " << *path << '\n';
    }
}

}  // namespace

int RunPresetEqImport(CommandContext& context) {
    const std::string presetPath(context.arguments[0]);
    const int set = SetArgument(context, 1);
    const std::string filterPath(context.arguments[2]);
    const bool dryRun = context.option("--dry-run").has_value();
    const std::optional<std::string_view> out = context.option("--out");
    // A dry run needs no --out, and one given with it is ignored. Past this check a real run has a
    // non-empty name, which the dereference of out further down relies on.
    if (!dryRun && (!out || out->empty())) {
        context.usageError("needs --out NEW.mode (or --dry-run to see the report only)");
    }
    const FilterList list = LoadFilterList(filterPath);
    PresetFile preset = LoadPreset(presetPath);
    // The device belongs to preset, so preset has to stay alive for as long as this reference is
    // used.
    Device& device = *preset.device;
    const FilterImport import = ImportFilters(list, set, SetBands(preset.model(), set));
    if (dryRun) {
        PrintImport(context, import, filterPath, "Dry run: nothing was written", false);
        return kExitSuccess;
    }
    // WriteModeFile is handed the device alone, so the identity read from the input preset's
    // header has to be in the mirrors before the save.
    ReadIdentityHeader(preset.header, device.mirrors.identity);
    WriteImportedBands(device, import);  // no link: the mirrors only
    const std::string outPath(*out);
    const ModeFileResult saved = WriteModeFile(device, outPath);
    if (!saved.ok()) {
        throw CommandFailure(DescribeModeFileError(saved, outPath));
    }
    PrintImport(context, import, filterPath, "Saved: " + outPath, true);
    return kExitSuccess;
}

int RunPresetEqExport(CommandContext& context) {
    const std::string presetPath(context.arguments[0]);
    const int set = SetArgument(context, 1);
    const PresetFile preset = LoadPreset(presetPath);
    // The label and the preset's path form the title handed to WriteFilterText, as in "EQ set 3
    // (...) of hall.mode".
    const std::string text =
        WriteFilterText(SetBands(preset.model(), set), SetLabel(set) + " of " + presetPath);
    EmitFilterText(
        context, text,
        context.hasArgument(2) ? std::optional(std::string(context.arguments[2])) : std::nullopt);
    return kExitSuccess;
}

int RunEqImport(CommandContext& context) {
    const int set = SetArgument(context, 0);
    const std::string filterPath(context.arguments[1]);
    const bool dryRun = context.option("--dry-run").has_value();
    const FilterList list = LoadFilterList(filterPath);

    DeviceSession session(context.global);
    session.connect();
    // SetBands reads the mirrors, so they must be filled from the processor before the import is
    // worked out.
    session.readAll();
    // The callback returns the bands by value, so ImportFilters works on its own copy and not on
    // the mirrors themselves.
    const FilterImport import =
        ImportFilters(list, set, session.device().withMirrors([set](const DeviceMirrors& m) {
            return SetBands(m.model, set);
        }));
    // Even a dry run connects and reads, because the import is computed against the set's present
    // bands. Only the writes are left out.
    if (dryRun) {
        session.close();
        PrintImport(context, import, filterPath, "Dry run: nothing was written", false);
        return kExitSuccess;
    }
    // The mark is taken before the first write. Taken later, it could skip an acknowledgement that
    // has already arrived; without it, an older reply for the same address could pass for the new
    // one.
    const size_t from = session.replyCount();
    WriteImportedBands(session.device(), import);
    // Each band's record follows its coefficients through the same queue, so the last band's
    // record acknowledgement is the last answer of the import.
    const int last = static_cast<int>(import.bands.size()) - 1;
    // With no bands last is -1: nothing was sent, so there is no acknowledgement to wait for.
    if (last >= 0) {
        const size_t address = *EqBandAddress(set, last);
        session.awaitReply(
            from,
            [address](const ReplyLog::Reply& r) {
                // The size test comes first so that a short reply isn't indexed past its end. The
                // address is compared high byte first: 0x0123 matches r[1] == 0x01 and r[2] ==
                // 0x23.
                return r.size() >= 3 && Is(r[0], LinkCommand::EqWrite) && r[1] == (address >> 8) &&
                       r[2] == (address & 0xFF);
            },
            "the band writes of " + SetLabel(set));
    }
    session.close();
    PrintImport(context, import, filterPath,
                "Written to the processor: " + std::to_string(import.bands.size()) + " bands",
                true);
    return kExitSuccess;
}

int RunEqExport(CommandContext& context) {
    const int set = SetArgument(context, 0);
    DeviceSession session(context.global);
    session.connect();
    session.readAll();
    // The link is needed only for reading. The identity and the bands below come from what the
    // session still holds after closing.
    session.close();
    const Identity id = session.identity();
    // strnlen stops at kModuleNameSize, so a name that fills the whole field without a terminator
    // is still read within bounds.
    const std::string module(id.moduleName.data(), strnlen(id.moduleName.data(), kModuleNameSize));
    const std::string text =
        WriteFilterText(session.device().withMirrors(
                            [set](const DeviceMirrors& m) { return SetBands(m.model, set); }),
                        SetLabel(set) + " of the " + module);
    EmitFilterText(
        context, text,
        context.hasArgument(1) ? std::optional(std::string(context.arguments[1])) : std::nullopt);
    return kExitSuccess;
}

}  // namespace dsptuner::cli
