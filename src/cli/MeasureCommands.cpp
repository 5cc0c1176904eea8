// Measured responses on the command line: `measure show` reads one and prints it, `autoeq` fits
// an EQ set to it and prints the bands (as a filter list) with the report, and writes them into a
// preset or the processor when asked. Files are read and the fit is done before any connection,
// so a bad file never touches the processor.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/CommandHandlers.h"
#include "cli/DeviceSession.h"
#include "cli/PresetView.h"
#include "core/link/LinkCommand.h"
#include "core/measure/FitEq.h"
#include "core/model/FilterText.h"
#include "core/model/Identity.h"
#include "core/model/ModeFile.h"
#include "core/model/ParamWrites.h"

namespace dsptuner::cli {
namespace {

// The path is taken as UTF-8. A file that can't be loaded ends the command with a CommandFailure
// naming it, so callers get a loaded measurement or don't continue.
Measurement LoadMeasurement(const std::string& path) {
    Measurement m;
    MeasurementError error;
    if (!LoadMeasurementFile(std::filesystem::u8path(path), m, error)) {
        throw CommandFailure(path + ": " + DescribeMeasurementError(error));
    }
    return m;
}

// "--range 40-500": both ends in hertz, rising, within 10..24000 Hz.
std::optional<std::pair<double, double>> RangeOption(const CommandContext& context) {
    const std::optional<std::string_view> text = context.option("--range");
    if (!text) {
        return std::nullopt;
    }
    // The search starts at index 1 so that a leading minus sign isn't taken for the separator.
    // "40-500" splits at index 2; "-5-100" splits into -5 and 100 and then fails the lower bound.
    const size_t dash = text->find('-', 1);
    const std::optional<double> f0 =
        dash == std::string_view::npos ? std::nullopt : ParseNumber(text->substr(0, dash));
    const std::optional<double> f1 =
        dash == std::string_view::npos ? std::nullopt : ParseNumber(text->substr(dash + 1));
    // The comparisons are written as negations so that a NaN fails them too. The upper end must be
    // more than 10% above the lower: 100-111 passes, while 100-105 is refused.
    if (!f0 || !f1 || !(*f0 >= 10.0) || !(*f1 <= 24000.0) || !(*f0 * 1.1 < *f1)) {
        context.usageError("--range takes F0-F1 in hertz, rising, within 10..24000 (e.g. 40-500)");
    }
    return std::pair(*f0, *f1);
}

double SmoothingOption(const CommandContext& context, const char* fallback) {
    // The fallback goes through the same parser as the user's text, so a caller must pass a
    // spelling that ParseSmoothing accepts.
    const std::string_view text = context.option("--smooth").value_or(fallback);
    const std::optional<double> fraction = ParseSmoothing(text);
    if (!fraction) {
        context.usageError("--smooth takes none, 1/48, 1/24, 1/12, 1/6 or 1/3");
    }
    return *fraction;
}

// "--smooth-kind magnitude|complex": complex smoothing averages the response with its phase
// (what the room-measurement programs offer for a response measured with timing), falling back
// to magnitude for a file without phase.
SmoothingKind SmoothingKindOption(const CommandContext& context) {
    const std::string_view text = context.option("--smooth-kind").value_or("magnitude");
    if (text == "magnitude") {
        return SmoothingKind::Magnitude;
    }
    if (text != "complex") {
        context.usageError("--smooth-kind takes magnitude or complex");
    }
    return SmoothingKind::Complex;
}

// Turns the fraction back into its option spelling. Rounding the reciprocal gives the whole number
// even where 1.0 / fraction is slightly off, so a twelfth reads "1/12". The kind is left out when
// there is no smoothing.
std::string SmoothingName(double fraction, SmoothingKind kind = SmoothingKind::Magnitude) {
    if (!(fraction > 0.0)) {
        return "none";
    }
    return "1/" + std::to_string(std::lround(1.0 / fraction)) +
           (kind == SmoothingKind::Complex ? " complex" : "");
}

// The measurement's own span, within the editable 20..20000 Hz.
std::pair<double, double> DefaultRange(const Measurement& m) {
    // The measurement must hold at least one point, and its ends are the lowest and highest
    // frequency only if the points rise. A file from 5 to 22000 Hz gives 20 to 20000; one from 30
    // to 15000 Hz keeps its own ends.
    return {std::max(20.0, m.frequencyHz.front()), std::min(20000.0, m.frequencyHz.back())};
}

// Both limits are inclusive and a NaN is refused. The fallback is returned without a check, so it
// has to lie within the limits already.
double BoundedOption(const CommandContext& context, std::string_view name, double fallback,
                     double min, double max) {
    const std::optional<double> value = context.optionNumber(name);
    if (!value) {
        return fallback;
    }
    if (!(*value >= min && *value <= max)) {
        char text[160];
        std::snprintf(text, sizeof text, "%s must be from %g to %g", std::string(name).c_str(), min,
                      max);
        context.usageError(text);
    }
    return *value;
}

// The index is the band number, so a band that can't be read is filled with a default to keep the
// later ones in place. The count comes from FitBandCount, the same limit that --bands is held to.
std::vector<EqBand> SetBands(const ParamModel& model, int set) {
    std::vector<EqBand> bands;
    for (int b = 0; b < FitBandCount(set); ++b) {
        bands.push_back(ReadEqBand(model, set, b).value_or(EqBand{}));
    }
    return bands;
}

// The records exactly as fitted: the processor stores the bytes the report was computed from.
void WriteFittedBands(Device& device, int set, const FitResult& fit) {
    // The band number comes from the entry, not from its position. RunAutoEq waits for the band
    // numbered size() - 1, so it relies on the entries running from 0 without gaps and on that
    // band being written last.
    for (const FitBandInfo& band : fit.bands) {
        SetEqBandRecord(device, set, band.band, band.record);
    }
}

void PrintFit(CommandContext& context, const FitResult& fit, int set, const std::string& file,
              const std::string& outcome, bool written) {
    const FitReport& report = fit.report;
    // The keys are printed in the order they are assigned, since ordered_json keeps insertion
    // order. The outcome sentence appears only in the text form; here the written flag stands in
    // for it.
    if (context.global.json) {
        nlohmann::ordered_json json;
        json["set"] = set;
        json["file"] = file;
        json["bands"] = nlohmann::ordered_json::array();
        for (const FitBandInfo& band : fit.bands) {
            // A braced list of pairs that each start with a string becomes a JSON object, whereas
            // the two bare numbers of range_hz below become an array.
            json["bands"].push_back({{"band", band.band},
                                     {"type", band.stored.type},
                                     {"frequency_hz", band.stored.frequencyHz},
                                     {"gain_db", band.stored.gainDb},
                                     {"q", band.stored.q},
                                     {"fitted", band.fitted},
                                     {"kept", band.kept},
                                     {"text", band.text}});
        }
        json["rms_before_db"] = report.rmsBeforeDb;
        json["max_before_db"] = report.maxBeforeDb;
        json["rms_after_db"] = report.rmsAfterDb;
        json["max_after_db"] = report.maxAfterDb;
        json["range_hz"] = {report.f0, report.f1};
        json["points"] = report.points;
        json["dips_left_hz"] = report.dipsLeftHz;
        json["ms"] = report.ms;
        json["written"] = written;
        context.out << json.dump(2) << '\n';
        return;
    }
    // The listing uses the stored values, so it shows what the records hold and not the finer
    // figures of the fit.
    std::vector<EqBand> stored;
    for (const FitBandInfo& band : fit.bands) {
        stored.push_back(band.stored);
    }
    // The report as comments, so the whole output is itself a filter list others can import.
    std::string text;
    for (const std::string& line : report.lines) {
        text += "# " + line + "\n";
    }
    text += WriteFilterText(stored, "automatic EQ of " + file + " for EQ set " +
                                        std::to_string(set) + " (" + EqSetName(set) + ")");
    // The outcome gets a comment sign as well, or the last line would break the output as a filter
    // list.
    context.out << text << "# " << outcome << '\n';
}

}  // namespace

int RunMeasureShow(CommandContext& context) {
    const std::string path(context.arguments[0]);
    // The options are parsed before the file is opened, so a usage error is reported ahead of any
    // trouble with the file.
    const double smoothing = SmoothingOption(context, "none");
    const SmoothingKind kind = SmoothingKindOption(context);
    const std::optional<std::pair<double, double>> range = RangeOption(context);
    const Measurement read = LoadMeasurement(path);
    const Measurement m = Smooth(read, smoothing, kind);
    // Complex smoothing needs phase; without it the file was smoothed by magnitude.
    const SmoothingKind used = read.hasPhase() ? kind : SmoothingKind::Magnitude;
    // Without --range the whole measurement is used. The level is averaged over the same span that
    // is printed, so narrowing the range changes both.
    const auto [f0, f1] = range.value_or(std::pair(m.frequencyHz.front(), m.frequencyHz.back()));
    const double level = MeanLevelDb(m, f0, f1);
    // Indices are collected instead of values because frequency, magnitude and phase sit in
    // parallel arrays. A range that falls between two points leaves the list empty, and the output
    // then has 0 points.
    std::vector<size_t> shown;
    for (size_t i = 0; i < m.size(); ++i) {
        if (m.frequencyHz[i] >= f0 && m.frequencyHz[i] <= f1) {
            shown.push_back(i);
        }
    }
    if (context.global.json) {
        nlohmann::ordered_json json;
        json["name"] = m.name;
        json["file"] = path;
        json["points"] = shown.size();
        json["range_hz"] = {f0, f1};
        json["level_db"] = level;
        json["smoothing"] = SmoothingName(smoothing, used);
        json["has_phase"] = m.hasPhase();
        json["curve"] = nlohmann::ordered_json::array();
        for (const size_t i : shown) {
            // Two numbers in braces make a JSON array, and the phase is appended as a third
            // element: [100.0, -3.2] becomes [100.0, -3.2, 45.0].
            nlohmann::ordered_json point = {m.frequencyHz[i], m.magnitudeDb[i]};
            if (m.hasPhase()) {
                point.push_back(m.phaseDeg[i]);
            }
            json["curve"].push_back(point);
        }
        context.out << json.dump() << '\n';
        return kExitSuccess;
    }
    char line[160];
    std::snprintf(line, sizeof line,
                  "# %s: %zu points, %.6g-%.6g Hz, level %.2f dB, smoothing %s%s\n", m.name.c_str(),
                  shown.size(), f0, f1, level, SmoothingName(smoothing, used).c_str(),
                  m.hasPhase() ? ", with phase" : "");
    context.out << line << (m.hasPhase() ? "# Hz\tdB\tdegrees\n" : "# Hz\tdB\n");
    for (const size_t i : shown) {
        if (m.hasPhase()) {
            std::snprintf(line, sizeof line, "%.6g\t%.3f\t%.2f\n", m.frequencyHz[i],
                          m.magnitudeDb[i], m.phaseDeg[i]);
        } else {
            std::snprintf(line, sizeof line, "%.6g\t%.3f\n", m.frequencyHz[i], m.magnitudeDb[i]);
        }
        context.out << line;
    }
    return kExitSuccess;
}

// All options are checked and the measurement is loaded before the work splits three ways: into a
// preset, to the output only, or into the processor. The first and last take the set's present
// bands into limits.current before fitting.
int RunAutoEq(CommandContext& context) {
    const std::string path(context.arguments[0]);
    const std::optional<std::string_view> setText = context.option("--set");
    // A missing --set and one that isn't a number both end as an empty optional, so the single
    // test below covers them along with the range.
    const std::optional<int> set = setText ? ParseInteger(*setText) : std::nullopt;
    if (!set || *set < 0 || *set >= static_cast<int>(kEqSetCount)) {
        context.usageError("needs --set N, an EQ set 0..15 (7..14 are the output channels)");
    }
    const std::optional<std::string_view> presetIn = context.option("--preset");
    const std::optional<std::string_view> presetOut = context.option("--out");
    // Comparing the two for inequality refuses one without the other. From here on, testing
    // presetIn alone is enough to know that presetOut can be dereferenced.
    if (presetIn.has_value() != presetOut.has_value()) {
        context.usageError("--preset IN.mode and --out OUT.mode go together");
    }
    if (presetIn && context.global.link != LinkKind::None) {
        context.usageError("write into a preset or into the processor, not both");
    }
    FitConstraints limits;
    limits.set = *set;
    limits.maxBoostDb = BoundedOption(context, "--max-boost", 6.0, 0.0, 15.0);
    // The cut is accepted with either sign and stored as negative or zero: 12 and -12 both give
    // -12.
    limits.maxCutDb = -std::fabs(BoundedOption(context, "--max-cut", -15.0, -15.0, 15.0));
    limits.maxQ = BoundedOption(context, "--max-q", 10.0, 0.1, 30.0);
    // Shelves get a cap of 2.0, or lower if --max-q is lower: 10 gives 2, 1.5 gives 1.5.
    limits.maxShelfQ = std::min(2.0, limits.maxQ);
    // The option is read as a double and cut to a whole number, so 4.7 means 4 bands. 0 is
    // accepted.
    limits.maxBands = static_cast<int>(
        BoundedOption(context, "--bands", FitBandCount(*set), 0, FitBandCount(*set)));
    limits.cutsOnly = context.option("--cuts-only").has_value();
    const double smoothing = SmoothingOption(context, "none");
    const SmoothingKind kind = SmoothingKindOption(context);
    const std::optional<std::pair<double, double>> range = RangeOption(context);

    const Measurement measured = Smooth(LoadMeasurement(path), smoothing, kind);
    // The default range depends on the file, so it can be settled only after loading. A --range
    // from the user is taken as given, even where it goes beyond 20 to 20000 Hz.
    std::tie(limits.f0, limits.f1) = range.value_or(DefaultRange(measured));
    Target target;
    const std::string_view targetText = context.option("--target").value_or("flat");
    // Anything other than "flat" or a "tilt:" text is taken as a file name, so a misspelt keyword
    // ends as a file failure and not as a usage error. The target curve is used as loaded;
    // --smooth applies only to the measurement.
    if (targetText == "flat" || targetText.starts_with("tilt:")) {
        std::string message;
        const std::optional<Target> parsed = ParseTargetSpec(targetText, message);
        if (!parsed) {
            context.usageError("--target: " + message);
        }
        target = *parsed;
    } else {
        target.kind = Target::Kind::File;
        target.curve = LoadMeasurement(std::string(targetText));
    }

    if (presetIn) {
        PresetFile preset = LoadPreset(std::string(*presetIn));
        limits.current = SetBands(preset.model(), *set);
        const FitResult fit = FitEq(measured, target, limits);
        // A failed fit leaves before any band is written and before the output file is touched.
        if (!fit.ok) {
            throw CommandFailure(fit.error);
        }
        Device& device = *preset.device;
        // The identity must be in the mirrors before WriteModeFile, which is given only the
        // device.
        ReadIdentityHeader(preset.header, device.mirrors.identity);
        WriteFittedBands(device, *set, fit);  // no link: the mirrors only
        const std::string outPath(*presetOut);
        const ModeFileResult saved = WriteModeFile(device, outPath);
        if (!saved.ok()) {
            throw CommandFailure(DescribeModeFileError(saved, outPath));
        }
        PrintFit(context, fit, *set, path, "Saved: " + outPath, true);
        return kExitSuccess;
    }
    // With nowhere to write, limits.current keeps its default: there is no preset or processor to
    // read the set's bands from.
    if (context.global.link == LinkKind::None) {
        const FitResult fit = FitEq(measured, target, limits);
        if (!fit.ok) {
            throw CommandFailure(fit.error);
        }
        PrintFit(context, fit, *set, path, "Not written: give --preset/--out or --tcp/--usb",
                 false);
        return kExitSuccess;
    }
    // On this path the fit has to wait for the connection, because limits.current comes from the
    // processor. The measurement and the target have been loaded by now, so a bad file has already
    // ended the command.
    DeviceSession session(context.global);
    session.connect();
    session.readAll();
    limits.current = session.device().withMirrors(
        [&](const DeviceMirrors& m) { return SetBands(m.model, *set); });
    const FitResult fit = FitEq(measured, target, limits);
    // The session is closed before the throw, and no band has been written at this point.
    if (!fit.ok) {
        session.close();
        throw CommandFailure(fit.error);
    }
    // Marking the reply count before the writes makes the wait below look only at replies that
    // came after it, so an earlier acknowledgement for the same address doesn't count.
    const size_t from = session.replyCount();
    WriteFittedBands(session.device(), *set, fit);
    // Each record follows its coefficients through the same queue: the last band's record
    // acknowledgement is the last answer of the writes.
    const int last = static_cast<int>(fit.bands.size()) - 1;
    // A fit without bands gives -1 here. Nothing was sent then, and waiting would be for a reply
    // that has no cause to come.
    if (last >= 0) {
        const size_t address = *EqBandAddress(*set, last);
        session.awaitReply(
            from,
            [address](const ReplyLog::Reply& r) {
                // A reply too short to hold an address is ruled out before it is indexed. The
                // address follows the command byte, high byte first: 0x0245 is matched as 0x02,
                // then 0x45.
                return r.size() >= 3 && Is(r[0], LinkCommand::EqWrite) && r[1] == (address >> 8) &&
                       r[2] == (address & 0xFF);
            },
            "the band writes of EQ set " + std::to_string(*set));
    }
    session.close();
    PrintFit(context, fit, *set, path,
             "Written to the processor: " + std::to_string(fit.bands.size()) + " bands", true);
    return kExitSuccess;
}

}  // namespace dsptuner::cli
