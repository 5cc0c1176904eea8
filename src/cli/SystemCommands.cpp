// The outputs together on the command line: `predict` prints each output's predicted response
// through the processor (from a preset or the processor itself) and their sum, `align` suggests
// the delay and polarity that make two outputs add up at their crossover and writes it when
// asked. Files are read and the search is done before anything is written.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/CommandHandlers.h"
#include "cli/DeviceSession.h"
#include "cli/PresetView.h"
#include "core/link/LinkCommand.h"
#include "core/measure/Alignment.h"
#include "core/model/Identity.h"
#include "core/model/ModeFile.h"
#include "core/model/Outputs.h"
#include "core/model/ParamWrites.h"

namespace dsptuner::cli {
namespace {

// One output as named on the command line. The channel is held zero-based, while messages and JSON
// show it plus one, and the measurement stays empty until LoadMeasurements fills it from the path.
struct OutputArgument {
    int channel = 0;  // 0..7
    std::string path;
    Measurement measurement;
};

// Every "--output CH=FILE", in the order given; CH is 1..8, each at most once.
std::vector<OutputArgument> OutputArguments(const CommandContext& context) {
    std::vector<OutputArgument> outputs;
    for (const auto& [name, value] : context.options) {
        if (name != "--output") {
            continue;
        }
        // The text before the first '=' is the channel, so a path may itself contain '='.
        // "3=woofer.txt" gives equals = 1, channel 3 and path "woofer.txt".
        const size_t equals = value.find('=');
        const std::optional<int> channel =
            equals == std::string_view::npos ? std::nullopt : ParseInteger(value.substr(0, equals));
        // With no '=' the channel is already empty and the test stops there, so the wrapped value
        // of npos + 1 is never looked at. "3=" is refused too: equals + 1 is 2, which equals the
        // size. The code below relies on usageError not returning, because it dereferences
        // channel.
        if (!channel || *channel < 1 || *channel > 8 || equals + 1 >= value.size()) {
            context.usageError("--output takes CH=FILE with CH an output 1..8 (e.g. 3=woofer.txt)");
        }
        // The stored channels are zero-based, so the typed number is reduced by one before the
        // comparison.
        for (const OutputArgument& o : outputs) {
            if (o.channel == *channel - 1) {
                context.usageError("output " + std::to_string(*channel) + " is given twice");
            }
        }
        // The position in this list matters later: chains, response curves and alignment entries
        // are matched to outputs by the same index k.
        outputs.push_back({*channel - 1, std::string(value.substr(equals + 1)), {}});
    }
    return outputs;
}

// Fills the measurements in place and stops at the first file that cannot be loaded, naming it in
// the failure. The callers do this before they open a preset or connect, so a bad measurement file
// ends the command early. They later keep pointers to these measurements, so the vector must not
// grow or shrink after that.
void LoadMeasurements(std::vector<OutputArgument>& outputs) {
    for (OutputArgument& o : outputs) {
        MeasurementError error;
        if (!LoadMeasurementFile(std::filesystem::u8path(o.path), o.measurement, error)) {
            throw CommandFailure(o.path + ": " + DescribeMeasurementError(error));
        }
    }
}

std::string ChannelText(int channel) {
    return "CH " + std::to_string(channel + 1);
}

// The format must take exactly one double. Text beyond 63 characters would be cut off by the
// buffer size.
std::string Number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// JSON has no NaN or infinity, so a point without a finite value becomes null and still keeps its
// place in the array.
nlohmann::ordered_json NumberOrNull(double value) {
    return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

// The chains of the given outputs, from whichever source the command line names.
template <typename Read>
void ReadChains(const Read& read, std::vector<OutputChain>& chains,
                const std::vector<OutputArgument>& outputs) {
    // RunAlign passes a vector already filled with default chains, so it has to be emptied first;
    // appending would shift the entries. Afterwards chains[k] belongs to outputs[k].
    chains.clear();
    for (const OutputArgument& o : outputs) {
        chains.push_back(read(o.channel));
    }
}

// ---- predict ---------------------------------------------------------------------------------

void PrintPrediction(CommandContext& context, const std::vector<OutputArgument>& outputs,
                     const std::vector<OutputChain>& chains, const SystemResponse& r, bool sum,
                     const std::string& source) {
    // The JSON form is complete in itself and returns before the text table starts, so the two
    // never mix on the output.
    if (context.global.json) {
        nlohmann::ordered_json json;
        json["source"] = source;
        json["frequencies_hz"] = r.frequencyHz;
        json["outputs"] = nlohmann::ordered_json::array();
        // The index k ties together three lists: the outputs as given, their chains and the
        // response curves. RunPredict builds the system in the same order, which is what makes
        // this lookup valid.
        for (size_t k = 0; k < outputs.size(); ++k) {
            const OutputCurve& c = r.outputs[k];
            nlohmann::ordered_json o;
            o["output"] = outputs[k].channel + 1;
            o["file"] = outputs[k].path;
            o["has_phase"] = c.hasPhase;
            // Delays are held in samples at 48 per millisecond, so 96 samples are reported as 2.0
            // ms.
            o["delay_ms"] = chains[k].delaySamples / 48.0;
            o["inverted"] = chains[k].inverted;
            o["muted"] = chains[k].muted;
            o["magnitude_db"] = nlohmann::ordered_json::array();
            for (const double v : c.magnitudeDb) {
                // A value that is not finite is pushed as null instead of being skipped, so entry
                // i still belongs to entry i of frequencies_hz.
                o["magnitude_db"].push_back(NumberOrNull(v));
            }
            if (c.hasPhase) {
                o["phase_deg"] = nlohmann::ordered_json::array();
                for (const double v : c.phaseDeg) {
                    o["phase_deg"].push_back(NumberOrNull(v));
                }
            } else {
                // The key is present even without phase data, so a reader can tell "no phase" from
                // an empty curve by the null.
                o["phase_deg"] = nullptr;
            }
            json["outputs"].push_back(o);
        }
        if (sum) {
            nlohmann::ordered_json s;
            // The pairs hold pointers to the curves, so this loop builds the three arrays without
            // copying the vectors first.
            for (const auto& [key, values] :
                 {std::pair{"magnitude_db", &r.sumDb}, std::pair{"phase_deg", &r.sumPhaseDeg},
                  std::pair{"power_db", &r.powerSumDb}}) {
                s[key] = nlohmann::ordered_json::array();
                for (const double v : *values) {
                    s[key].push_back(NumberOrNull(v));
                }
            }
            json["sum"] = s;
        } else {
            // Null here means that --sum was not given. A sum that was asked for but could not be
            // computed has already ended the command in RunPredict.
            json["sum"] = nullptr;
        }
        json["junctions"] = nlohmann::ordered_json::array();
        for (const Junction& j : r.junctions) {
            json["junctions"].push_back({{"outputs", {j.lower + 1, j.upper + 1}},
                                         {"crossover_hz", j.frequencyHz},
                                         {"loss_db", NumberOrNull(j.lossDb)}});
        }
        context.out << json.dump() << '\n';
        return;
    }
    // Lines that start with '#' carry the settings, junctions and column names; the rows below
    // them are plain tab-separated numbers.
    context.out << "# predicted response through " << source << '\n';
    for (size_t k = 0; k < outputs.size(); ++k) {
        context.out << "# " << ChannelText(outputs[k].channel) << ": " << outputs[k].path
                    << ", delay " << Number("%.3f", chains[k].delaySamples / 48.0) << " ms"
                    << (chains[k].inverted ? ", inverted" : "")
                    << (chains[k].muted ? ", muted" : "")
                    << (r.outputs[k].hasPhase ? "" : ", no phase") << '\n';
    }
    // The loss of a junction is not finite when it could not be worked out, and the text then says
    // so instead of printing a number.
    for (const Junction& j : r.junctions) {
        context.out << "# junction " << ChannelText(j.lower) << " / " << ChannelText(j.upper)
                    << " at " << Number("%.0f", j.frequencyHz) << " Hz: loss "
                    << (std::isfinite(j.lossDb) ? Number("%.2f", j.lossDb) + " dB"
                                                : std::string("unknown (no phase)"))
                    << '\n';
    }
    std::string header = "# Hz";
    for (const OutputArgument& o : outputs) {
        const std::string name = "CH" + std::to_string(o.channel + 1);
        header += "\t" + name + " dB";
        // The address difference gives the index of o in outputs, which is also the index of its
        // curve. The "deg" column is added under the same hasPhase condition as in the rows below;
        // if the two differed, headings and values would no longer line up.
        if (r.outputs[&o - outputs.data()].hasPhase) {
            header += "\t" + name + " deg";
        }
    }
    if (sum) {
        header += "\tsum dB\tsum deg\tpower dB";
    }
    context.out << header << '\n';
    // A missing value is written as "nan" instead of being left blank, which keeps the number of
    // columns equal in all rows.
    auto cell = [](double v, const char* format) {
        return std::isfinite(v) ? Number(format, v) : std::string("nan");
    };
    // One row per frequency. The curves are indexed with the same i, so they must be as long as
    // frequencyHz.
    for (size_t i = 0; i < r.frequencyHz.size(); ++i) {
        std::string line = Number("%.6g", r.frequencyHz[i]);
        for (const OutputCurve& c : r.outputs) {
            line += "\t" + cell(c.magnitudeDb[i], "%.3f");
            if (c.hasPhase) {
                line += "\t" + cell(c.phaseDeg[i], "%.2f");
            }
        }
        if (sum) {
            line += "\t" + cell(r.sumDb[i], "%.3f") + "\t" + cell(r.sumPhaseDeg[i], "%.2f") + "\t" +
                    cell(r.powerSumDb[i], "%.3f");
        }
        context.out << line << '\n';
    }
}

// ---- align -----------------------------------------------------------------------------------

nlohmann::ordered_json ChoiceJson(const AlignmentChoice& c) {
    // The delayed and the inverted output are named separately because a choice can delay one
    // output and set the polarity of the other. A delaySamples of 24 is written as 0.5 ms.
    nlohmann::ordered_json json;
    json["delay"] = {{"output", c.delayedChannel + 1}, {"ms", c.delaySamples / 48.0}};
    json["inverted"] = {{"output", c.invertedChannel + 1}, {"value", c.inverted}};
    json["junction_loss_db"] = {{"before", NumberOrNull(c.lossBeforeDb)},
                                {"after", NumberOrNull(c.lossAfterDb)}};
    json["phase_difference_deg"] = {{"before", NumberOrNull(c.phaseBeforeDeg)},
                                    {"after", NumberOrNull(c.phaseAfterDeg)}};
    return json;
}

nlohmann::ordered_json PairJson(const PairAlignment& a) {
    nlohmann::ordered_json json;
    json["outputs"] = {a.first + 1, a.second + 1};
    json["crossover_hz"] = a.crossoverHz;
    // The best choice is kept in a named variable because items() refers to the object it is
    // called on; a temporary made inside the range expression could be gone before the loop body
    // runs.
    const nlohmann::ordered_json best = ChoiceJson(a.best);
    // The fields of the best choice are copied to the top level of the pair, whereas the runner-up
    // stays a nested object of its own, or null if there is none.
    for (const auto& [key, value] : best.items()) {
        json[key] = value;
    }
    json["runner_up"] = a.runnerUp ? ChoiceJson(*a.runnerUp) : nlohmann::ordered_json(nullptr);
    json["estimated_offset_ms"] = a.estimatedOffsetMs;
    json["notes"] = a.notes;
    return json;
}

// Builds two lines, both ended by a newline, so callers add none. A delay of 0 is worded as "delay
// off", which matches how WriteAlignment writes it. Otherwise both units are shown: 37 samples
// read "0.771 ms (37 samples)", since 37 / 48 = 0.7708.
std::string ChoiceText(const AlignmentChoice& c, double fc) {
    std::string text = "delay " + ChannelText(c.delayedChannel) + " to " +
                       (c.delaySamples == 0 ? std::string("0 ms (delay off)")
                                            : Number("%.3f", c.delaySamples / 48.0) + " ms (" +
                                                  std::to_string(c.delaySamples) + " samples)") +
                       ", " + ChannelText(c.invertedChannel) + " " +
                       (c.inverted ? "inverted (phase 180°)" : "normal polarity") + "\n";
    text += "  junction loss " + Number("%.2f", c.lossBeforeDb) + " dB -> " +
            Number("%.2f", c.lossAfterDb) + " dB; phase difference at " + Number("%.0f", fc) +
            " Hz " + Number("%.1f", c.phaseBeforeDeg) + "° -> " + Number("%.1f", c.phaseAfterDeg) +
            "°\n";
    return text;
}

// The offset is worded as the second output arriving after the first, so a negative number means
// that it arrives earlier.
void PrintPair(CommandContext& context, const PairAlignment& a) {
    context.out << "# " << ChannelText(a.first) << " and " << ChannelText(a.second)
                << ", crossover " << Number("%.0f", a.crossoverHz) << " Hz; the second arrives "
                << Number("%.3f", a.estimatedOffsetMs) << " ms after the first (estimate)\n";
    context.out << ChoiceText(a.best, a.crossoverHz);
    if (a.runnerUp) {
        context.out << "runner-up: " << ChoiceText(*a.runnerUp, a.crossoverHz);
    }
    for (const std::string& note : a.notes) {
        context.out << "note: " << note << '\n';
    }
}

// Writes every changed delay and phase switch; returns the number of writes.
int WriteAlignment(Device& device, const std::vector<AlignmentOutput>& before,
                   const std::vector<AlignmentOutput>& after, int& lastGroup, int& lastParam) {
    // Entry k of one list is compared with entry k of the other, so both must hold the same
    // outputs in the same order. The count is of changed settings, not of SetParam calls:
    // switching a delay on takes two calls but adds one.
    int writes = 0;
    for (size_t k = 0; k < after.size(); ++k) {
        const OutputChain& was = before[k].chain;
        const OutputChain& now = after[k].chain;
        const int group = OutputGroup(after[k].channel);
        if (now.delaySamples != was.delaySamples) {
            // The time is set before the switch, so a delay that was off comes on with its new
            // time already in place. For 0 the switch alone is written and the stored time is left
            // as it was. The time goes out in milliseconds: 48 samples are written as 1.0.
            if (now.delaySamples > 0) {
                SetParam(device, group, outparam::kDelayTime, now.delaySamples / 48.0);
                SetParam(device, group, outparam::kDelayOff, 0);
            } else {
                SetParam(device, group, outparam::kDelayOff, 1);
            }
            // In both branches the switch is the last parameter written, so it is the one
            // reported. The two references name the final SetParam call of the whole run and keep
            // the caller's values if nothing changed.
            lastGroup = group;
            lastParam = outparam::kDelayOff;
            ++writes;
        }
        if (now.inverted != was.inverted) {
            // The phase parameter takes -100 for inverted and 100 for normal polarity.
            SetParam(device, group, outparam::kPhase, now.inverted ? -100 : 100);
            lastGroup = group;
            lastParam = outparam::kPhase;
            ++writes;
        }
    }
    return writes;
}

}  // namespace

// Goes from arguments to measurement files, then to the chains, the computation and the printing.
// Nothing is written to the preset or through SetParam on this path.
int RunPredict(CommandContext& context) {
    std::vector<OutputArgument> outputs = OutputArguments(context);
    if (outputs.empty()) {
        context.usageError("needs at least one --output CH=FILE");
    }
    const std::optional<std::string_view> preset = context.option("--preset");
    // The two sides are equal when both sources are given or when neither is, so this one test
    // demands exactly one of them.
    if (preset.has_value() == (context.global.link != LinkKind::None)) {
        context.usageError("needs the outputs' settings: --preset FILE.mode, --tcp HOST or --usb");
    }
    const bool sum = context.option("--sum").has_value();
    LoadMeasurements(outputs);

    std::vector<OutputChain> chains;
    std::string source;
    if (preset) {
        const PresetFile file = LoadPreset(std::string(*preset));
        ReadChains([&](int c) { return ReadOutputChain(file.model(), c); }, chains, outputs);
        source = std::string(*preset);
    } else {
        DeviceSession session(context.global);
        session.connect();
        // The chains below are taken from the device's mirrors, so these must first be filled by a
        // full read.
        session.readAll();
        // The chains are built inside the callback, while the mirrors are at hand. The returned 0
        // is not used.
        session.device().withMirrors([&](const DeviceMirrors& m) {
            ReadChains([&](int c) { return ReadOutputChain(m.model, c); }, chains, outputs);
            return 0;
        });
        // The computation needs just the chains and the measurements, so the link is closed before
        // it starts.
        session.close();
        source = "the processor";
    }
    std::vector<SystemOutput> system;
    for (size_t k = 0; k < outputs.size(); ++k) {
        // The entry points at the measurement inside outputs, so that vector must stay unchanged
        // until the response has been computed.
        system.push_back({outputs[k].channel, "", &outputs[k].measurement, chains[k], true});
    }
    const SystemResponse r = ComputeSystemResponse(system, SystemGrid());
    // A sum that cannot be formed is an error only if it was asked for; without --sum the single
    // curves are still printed.
    if (sum && !r.summed) {
        throw CommandFailure(r.sumError);
    }
    PrintPrediction(context, outputs, chains, r, sum, source);
    return kExitSuccess;
}

// Settles the arguments first, then loads the measurements and the chains, searches, and writes
// last. A failure up to the end of the search therefore leaves preset and processor settings as
// they were.
int RunAlign(CommandContext& context) {
    std::vector<OutputArgument> outputs = OutputArguments(context);
    if (outputs.size() < 2) {
        context.usageError("needs two --output CH=FILE (or more, for a whole system)");
    }
    const std::optional<std::string_view> preset = context.option("--preset");
    const std::optional<std::string_view> presetOut = context.option("--out");
    const bool apply = context.option("--apply").has_value();
    const std::optional<double> xover = context.optionNumber("--xover");
    if (preset && context.global.link != LinkKind::None) {
        context.usageError("take the outputs from a preset or from the processor, not both");
    }
    // The range is tested in negated form so that NaN is refused as well: both comparisons with it
    // are false.
    if (xover && !(*xover >= 20.0 && *xover <= 20000.0)) {
        context.usageError("--xover takes a frequency from 20 to 20000 Hz");
    }
    if (xover && outputs.size() > 2) {
        context.usageError(
            "--xover is for two outputs; a system's junctions come from its crossovers");
    }
    // Flat means that the command names no source for the settings. The outputs then keep their
    // default chains, which is why a crossover has to be typed in and why --apply has nothing to
    // write to.
    const bool flat = !preset && context.global.link == LinkKind::None;
    if (flat && !xover) {
        context.usageError("without --preset or a processor the outputs are flat: give --xover HZ");
    }
    if (flat && outputs.size() > 2) {
        context.usageError("a whole system needs its crossovers: give --preset or a processor");
    }
    if (apply && flat) {
        context.usageError(
            "--apply writes to a preset (--preset IN.mode --out NEW.mode) or the processor");
    }
    if (apply && preset && !presetOut) {
        context.usageError("--apply to a preset needs --out NEW.mode");
    }
    // This refuses --out without --apply and also --out together with a processor, where no new
    // file would be made.
    if (presetOut && !(apply && preset)) {
        context.usageError("--out NEW.mode goes with --preset IN.mode and --apply");
    }
    LoadMeasurements(outputs);

    // Both sources outlive the search because --apply writes back through them: the preset's
    // device is changed and saved, or the open session sends the settings.
    std::optional<PresetFile> file;
    std::unique_ptr<DeviceSession> session;
    // Sized up front so that the flat case has a default chain for each output; the other two
    // cases replace the contents in ReadChains.
    std::vector<OutputChain> chains(outputs.size());
    if (preset) {
        file = LoadPreset(std::string(*preset));
        ReadChains([&](int c) { return ReadOutputChain(file->model(), c); }, chains, outputs);
    } else if (!flat) {
        session = std::make_unique<DeviceSession>(context.global);
        session->connect();
        session->readAll();
        session->device().withMirrors([&](const DeviceMirrors& m) {
            ReadChains([&](int c) { return ReadOutputChain(m.model, c); }, chains, outputs);
            return 0;
        });
    }
    std::vector<AlignmentOutput> before;
    for (size_t k = 0; k < outputs.size(); ++k) {
        before.push_back({outputs[k].channel, &outputs[k].measurement, chains[k]});
    }

    // Holds one entry for two outputs, or the steps of the system search. The printing below looks
    // at this list, not at the number of outputs.
    std::vector<PairAlignment> steps;
    std::vector<AlignmentOutput> after = before;
    if (outputs.size() == 2) {
        PairOptions options;
        // A crossover of 0 stands for "not given". It can reach AlignPair only when the chains
        // come from a preset or the processor, since the flat case without --xover was refused
        // above.
        options.crossoverHz = xover.value_or(0.0);
        PairAlignment pair = AlignPair(before[0], before[1], options);
        if (!pair.ok) {
            throw CommandFailure(pair.error);
        }
        // The delay goes to whichever of the two outputs the choice names, and the other one keeps
        // its own. For CH 3 and CH 4 with delayedChannel 3, the zero-based number of CH 4, the
        // first test fails and entry 1 is changed.
        after[pair.best.delayedChannel == before[0].channel ? 0 : 1].chain.delaySamples =
            pair.best.delaySamples;
        // The polarity is set on the second output given, whichever of the two is delayed.
        after[1].chain.inverted = pair.best.inverted;
        // The pair is moved away here, so this has to follow the last use of pair.best.
        steps.push_back(std::move(pair));
    } else {
        SystemAlignment system = AlignSystem(before);
        if (!system.ok) {
            throw CommandFailure(system.error);
        }
        steps = std::move(system.steps);
        after = std::move(system.outputs);
    }

    std::string outcome = "Not written: give --apply";
    bool written = false;
    if (apply && file) {
        Device& device = *file->device;
        // The identity fields are filled from the preset's own header before the device is handed
        // to WriteModeFile.
        ReadIdentityHeader(file->header, device.mirrors.identity);
        int group = 0, param = 0;
        WriteAlignment(device, before, after, group, param);  // no link: the mirrors only
        const std::string outPath(*presetOut);
        // The file is written even if the search changed nothing, so --out still yields a preset.
        const ModeFileResult saved = WriteModeFile(device, outPath);
        if (!saved.ok()) {
            throw CommandFailure(DescribeModeFileError(saved, outPath));
        }
        outcome = "Saved: " + outPath;
        written = true;
    } else if (apply && session) {
        // The mark is taken before the first write, so an answer that arrives while later writes
        // are still being issued lies after it.
        const size_t from = session->replyCount();
        int group = 0, param = 0;
        const int writes = WriteAlignment(session->device(), before, after, group, param);
        // With no writes there is no answer to wait for, and group and param would still be 0.
        if (writes > 0) {
            // The writes go out in order through one queue: the last one's answer comes last.
            session->awaitReply(
                from,
                [group, param](const ReplyLog::Reply& r) {
                    // The length is checked before bytes 2 and 3 are read. The command, group and
                    // parameter must match the last write; earlier answers differ in one of these,
                    // because the delay switch and the phase are written at most once per output.
                    return r.size() >= 4 && Is(r[0], LinkCommand::SetParam) && r[2] == group &&
                           r[3] == param;
                },
                "the delay and phase writes");
        }
        outcome = "Written to the processor: " + std::to_string(writes) + " setting(s)";
        written = true;
    }
    if (session) {
        session->close();
    }

    if (context.global.json) {
        nlohmann::ordered_json json;
        // The JSON has two shapes: a single pair puts its fields at the top level, several steps
        // go into a "steps" array. "written" is at the top level in both.
        if (steps.size() == 1) {
            json = PairJson(steps[0]);
        } else {
            json["steps"] = nlohmann::ordered_json::array();
            for (const PairAlignment& s : steps) {
                json["steps"].push_back(PairJson(s));
            }
        }
        json["written"] = written;
        context.out << json.dump(2) << '\n';
        return kExitSuccess;
    }
    for (const PairAlignment& s : steps) {
        PrintPair(context, s);
    }
    context.out << "# " << outcome << '\n';
    return kExitSuccess;
}

}  // namespace dsptuner::cli
