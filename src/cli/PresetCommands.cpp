// Offline preset tools: what a .mode file holds, and how two of them differ, decoded into
// parameter names and model values.

#include <ostream>

#include "cli/CommandHandlers.h"
#include "cli/Json.h"
#include "cli/PresetView.h"

namespace dsptuner::cli {
namespace {

// The extension bytes between the band area and the parameter area, by what they hold.
struct ExtensionRegion {
    // Counted from the start of the model's image, the same base that bytesDiffer and the hex
    // dumps use.
    size_t offset;
    size_t size;
    // Used as the text label, as the object key in the JSON of show and as the "region" value in
    // the JSON of diff, so rewording a name changes the JSON as well.
    const char* name;
};
// The last entry takes whatever remains before kParamAreaOffset, so the list reaches exactly to
// the parameter area even when that offset moves.
constexpr ExtensionRegion kExtensionRegions[] = {
    {kLocationLevelsOffset, 32, "location levels"},
    {kLocationBlockOffset, kLocationBlockSize, "location block"},
    {kBassBoostOffset, 4, "bass boost"},
    {kLocateCodeOffset, 4, "locate code"},
    {kLocateCodeOffset + 4, kParamAreaOffset - kLocateCodeOffset - 4, "spare extension bytes"},
};
// These tie the literal sizes 32 and 4 in the table to the offset constants. If a constant moves,
// the build stops, where otherwise the tools would skip bytes or show some of them twice.
static_assert(kLocationLevelsOffset + 32 == kLocationBlockOffset);
static_assert(kLocationBlockOffset + kLocationBlockSize == kBassBoostOffset);
static_assert(kBassBoostOffset + 4 == kLocateCodeOffset);

// Calls f(set, band, address) once per band slot, sets and bands ascending, where address is the
// offset of the band's record in the image. Because f is a call of its own, a return inside the
// callback skips one band, as continue would in a loop.
template <class F>
void ForEachBand(F&& f) {
    for (size_t set = 0; set < kEqSetCount; ++set) {
        for (int band = 0; band < kEqSets[set].slotCount; ++band) {
            // The result of EqBandAddress is dereferenced without a check, so it must have an
            // address for each set below kEqSetCount and each band below that set's slotCount.
            f(static_cast<int>(set), band, *EqBandAddress(static_cast<int>(set), band));
        }
    }
}

// Adds keys to an object that the caller has already opened and has to close.
void WriteHeaderJson(JsonWriter& json, const PresetFile& preset) {
    json.key("commVersion").value(preset.commVersion());
    json.key("module").value(preset.moduleName());
    json.key("mcuVersion").value(preset.mcuVersion());
    json.key("dspVersion").value(preset.dspVersion());
}

std::string HeaderLine(const PresetFile& preset) {
    return preset.moduleName() + " (MCU " + preset.mcuVersion() + ", DSP " + preset.dspVersion() +
           ", communication version " + std::to_string(preset.commVersion()) + ")";
}

// The number pair leads because it identifies the record: group 4, param 14 gives a label that
// starts with "(4, 14) ".
std::string RecordLabel(const RecordView& view) {
    return "(" + std::to_string(view.info->group) + ", " + std::to_string(view.info->param) + ") " +
           view.name;
}

}  // namespace

// The preset is loaded before anything is written, so a refused file throws without leaving half a
// JSON document behind. Both output forms then walk the records, the EQ bands and the extension
// bytes in that order. arguments[0] is read unchecked, so the caller must have made sure that it
// exists.
int RunPresetShow(CommandContext& context) {
    const std::string path(context.arguments[0]);
    const PresetFile preset = LoadPreset(path);
    // Refers into the Device that preset owns, so preset has to stay in scope as long as model is
    // used.
    const ParamModel& model = preset.model();

    // This branch returns by itself, which keeps the text output further down out of the JSON
    // document.
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        json.key("file").value(path);
        json.key("header").beginObject();
        WriteHeaderJson(json, preset);
        json.endObject();
        json.key("parameters").beginArray();
        for (const ParamRecordInfo& record : ParamRecords()) {
            json.beginObject();
            // WriteRecordJson writes only keys, so the braces around them are opened and closed
            // here.
            WriteRecordJson(json, DescribeRecord(model, record));
            json.endObject();
        }
        json.endArray();
        json.key("eqSets").beginArray();
        for (size_t set = 0; set < kEqSetCount; ++set) {
            json.beginObject();
            json.key("set").value(static_cast<int>(set));
            json.key("name").value(EqSetName(static_cast<int>(set)));
            json.key("bands").beginArray();
            // The bound is read per set because slotCount belongs to the set, and it keeps the
            // dereference of ReadEqBand below within the set's slots.
            for (int band = 0; band < kEqSets[set].slotCount; ++band) {
                json.beginObject();
                json.key("band").value(band);
                WriteBandJson(json, *ReadEqBand(model, static_cast<int>(set), band));
                json.endObject();
            }
            json.endArray();
            json.endObject();
        }
        json.endArray();
        json.key("extension").beginObject();
        for (const ExtensionRegion& region : kExtensionRegions) {
            // These bytes are dumped as stored, without decoding, under the region's name as key.
            json.key(region.name).value(HexBytes(model.image.data() + region.offset, region.size));
        }
        json.endObject();
        json.endObject().finish();
        return kExitSuccess;
    }

    std::ostream& out = context.out;
    out << "File: " << path << '\n' << "Saved from: " << HeaderLine(preset) << "\n\nParameters:\n";
    for (const ParamRecordInfo& record : ParamRecords()) {
        const RecordView view = DescribeRecord(model, record);
        out << "  " << RecordLabel(view) << ": " << FormatFields(view.fields) << '\n';
    }
    out << "\nEQ bands:\n";
    for (size_t set = 0; set < kEqSetCount; ++set) {
        out << "  set " << set << " (" << EqSetName(static_cast<int>(set)) << ")\n";
        for (int band = 0; band < kEqSets[set].slotCount; ++band) {
            out << "    band " << band << ": "
                << FormatBand(*ReadEqBand(model, static_cast<int>(set), band)) << '\n';
        }
    }
    out << "\nExtension bytes:\n";
    for (const ExtensionRegion& region : kExtensionRegions) {
        out << "  " << region.name << ": "
            << HexBytes(model.image.data() + region.offset, region.size) << '\n';
    }
    return kExitSuccess;
}

// Compares the stored bytes, so a difference the decoded values hide (a float's last bit, a
// spare byte) still shows; each difference is printed decoded on both sides.
int RunPresetDiff(CommandContext& context) {
    const std::string pathA(context.arguments[0]);
    const std::string pathB(context.arguments[1]);
    // Each PresetFile owns its own Device, so loading the second file leaves the first image
    // untouched. Both are loaded before any output, so a failure in either one prints no partial
    // comparison.
    const PresetFile a = LoadPreset(pathA);
    const PresetFile b = LoadPreset(pathB);
    const ParamModel& ma = a.model();
    const ParamModel& mb = b.model();

    // Holds both sides as text so that one comparison serves numbers and strings alike. As a
    // result diff hands commVersion to the JSON writer as a string, while show hands it over as an
    // integer.
    struct HeaderField {
        const char* name;
        std::string a, b;
    };
    const HeaderField headerFields[] = {
        {"commVersion", std::to_string(a.commVersion()), std::to_string(b.commVersion())},
        {"module", a.moduleName(), b.moduleName()},
        {"mcuVersion", a.mcuVersion(), b.mcuVersion()},
        {"dspVersion", a.dspVersion(), b.dspVersion()},
    };
    // Compares the whole record, from its offset over size() bytes. The form of std::equal with
    // three iterators takes its length from the first range, which is enough here because both
    // images have the same type and layout.
    auto recordDiffers = [&](const ParamRecordInfo& record) {
        return !std::equal(ma.image.begin() + record.offset,
                           ma.image.begin() + record.offset + record.size(),
                           mb.image.begin() + record.offset);
    };
    // The same test for a plain byte range, used for EQ bands and extension regions, which have no
    // ParamRecordInfo.
    auto bytesDiffer = [&](size_t offset, size_t size) {
        return !std::equal(ma.image.begin() + offset, ma.image.begin() + offset + size,
                           mb.image.begin() + offset);
    };
    // Counts differing records, bands and extension regions. Differing header fields are listed
    // but not added, so two files with the same image and different module names report 0.
    size_t differences = 0;

    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        json.key("a").value(pathA);
        json.key("b").value(pathB);
        json.key("header").beginArray();
        for (const HeaderField& field : headerFields) {
            if (field.a != field.b) {
                json.beginObject();
                json.key("field").value(field.name);
                json.key("a").value(field.a).key("b").value(field.b);
                json.endObject();
            }
        }
        json.endArray();
        json.key("parameters").beginArray();
        for (const ParamRecordInfo& record : ParamRecords()) {
            // Equal records are left out, so an empty "parameters" array means that the parameter
            // records match.
            if (!recordDiffers(record)) {
                continue;
            }
            ++differences;
            json.beginObject();
            json.key("group").value(static_cast<int>(record.group));
            json.key("param").value(static_cast<int>(record.param));
            // Both sides are full record objects, so "a" and "b" repeat the group and param
            // written above and can be read on their own.
            json.key("a").beginObject();
            WriteRecordJson(json, DescribeRecord(ma, record));
            json.endObject();
            json.key("b").beginObject();
            WriteRecordJson(json, DescribeRecord(mb, record));
            json.endObject();
            json.endObject();
        }
        json.endArray();
        json.key("bands").beginArray();
        // The lambda captures json and differences by reference, so its output lands in the open
        // "bands" array and its count in the shared total.
        ForEachBand([&](int set, int band, size_t address) {
            if (!bytesDiffer(address, kEqBandRecordSize)) {
                return;
            }
            ++differences;
            json.beginObject();
            json.key("set").value(set).key("band").value(band);
            json.key("a").beginObject();
            WriteBandJson(json, *ReadEqBand(ma, set, band));
            json.endObject();
            json.key("b").beginObject();
            WriteBandJson(json, *ReadEqBand(mb, set, band));
            json.endObject();
            json.endObject();
        });
        json.endArray();
        json.key("extension").beginArray();
        // Here the regions form an array of entries, unlike in show, where they are keys of one
        // object, because only the differing ones are written.
        for (const ExtensionRegion& region : kExtensionRegions) {
            if (!bytesDiffer(region.offset, region.size)) {
                continue;
            }
            ++differences;
            json.beginObject();
            json.key("region").value(region.name);
            json.key("a").value(HexBytes(ma.image.data() + region.offset, region.size));
            json.key("b").value(HexBytes(mb.image.data() + region.offset, region.size));
            json.endObject();
        }
        json.endArray();
        json.key("differences").value(static_cast<int>(differences));
        json.endObject().finish();
        // Differences are reported in the output and not through the exit code: a comparison that
        // ran to the end is a success.
        return kExitSuccess;
    }

    // The text form follows the same order as the JSON: header, records, bands, extension bytes,
    // then the total.
    std::ostream& out = context.out;
    out << "--- " << pathA << '\n' << "+++ " << pathB << '\n';
    for (const HeaderField& field : headerFields) {
        if (field.a != field.b) {
            out << "header " << field.name << ": " << field.a << " -> " << field.b << '\n';
        }
    }
    for (const ParamRecordInfo& record : ParamRecords()) {
        if (!recordDiffers(record)) {
            continue;
        }
        ++differences;
        // Both views describe the same record entry, so the label taken from va below holds for vb
        // too.
        const RecordView va = DescribeRecord(ma, record);
        const RecordView vb = DescribeRecord(mb, record);
        out << RecordLabel(va) << ": " << FormatFields(va.fields) << " -> "
            << FormatFields(vb.fields) << '\n';
    }
    ForEachBand([&](int set, int band, size_t address) {
        if (!bytesDiffer(address, kEqBandRecordSize)) {
            return;
        }
        ++differences;
        out << "EQ set " << set << " (" << EqSetName(set) << ") band " << band << ": "
            << FormatBand(*ReadEqBand(ma, set, band)) << " -> "
            << FormatBand(*ReadEqBand(mb, set, band)) << '\n';
    });
    for (const ExtensionRegion& region : kExtensionRegions) {
        if (!bytesDiffer(region.offset, region.size)) {
            continue;
        }
        ++differences;
        out << region.name << ": " << HexBytes(ma.image.data() + region.offset, region.size)
            << " -> " << HexBytes(mb.image.data() + region.offset, region.size) << '\n';
    }
    // The singular is chosen for exactly one: a count of 1 ends in "1 difference", a count of 3 in
    // "3 differences".
    out << (differences == 0
                ? std::string("no differences in the parameters and EQ bands")
                : std::to_string(differences) + " difference" + (differences == 1 ? "" : "s"))
        << '\n';
    return kExitSuccess;
}

}  // namespace dsptuner::cli
