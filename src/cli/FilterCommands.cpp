// Offline filter math: the coefficients the processor would receive for a band, and the curve
// the EQ editor would draw for it.

#include <ostream>

#include "cli/CommandHandlers.h"
#include "cli/Json.h"
#include "core/dsp/BandCurve.h"

namespace dsptuner::cli {
namespace {

struct FilterArguments {
    FilterType type;
    double gainDb;
    double frequencyHz;
    double q;
};

// Arguments 0 to 3 are type, gain, frequency and Q. The braces evaluate them from left to right,
// so a bad type is met before a bad gain. Frequency and Q must be above zero, while the gain may
// have either sign.
FilterArguments ReadFilterArguments(const CommandContext& context) {
    const FilterArguments band{context.filterType(0), context.number(1), context.number(2),
                               context.number(3)};
    if (band.frequencyHz <= 0.0) {
        context.usageError("FREQ must be greater than 0 Hz, got " +
                           std::string(context.arguments[2]));
    }
    if (band.q <= 0.0) {
        context.usageError("Q must be greater than 0, got " + std::string(context.arguments[3]));
    }
    return band;
}

// Writes into an object the caller has already begun and leaves it open, so both commands start
// their JSON with the same four fields. The type is written as its enumerator's number, not as a
// name.
void WriteBandFields(JsonWriter& json, const FilterArguments& band) {
    json.key("type").value(static_cast<int>(band.type));
    json.key("gainDb").value(band.gainDb);
    json.key("frequencyHz").value(band.frequencyHz);
    json.key("q").value(band.q);
}

}  // namespace

int RunBiquad(CommandContext& context) {
    const FilterArguments band = ReadFilterArguments(context);
    // Without --level the band is computed at 0 dB.
    const double levelDb = context.optionNumber("--level").value_or(0.0);
    const Biquad b = ComputeBiquad(band.type, band.gainDb, band.frequencyHz, band.q, levelDb);
    if (!IsFinite(b)) {
        // Only absurd gains or levels get here (10^(GAIN/20) overflows a double).
        context.usageError("these values give coefficients that are not finite numbers");
    }
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        WriteBandFields(json, band);
        json.key("levelDb").value(levelDb);
        json.key("sampleRateHz").value(kSampleRateHz);
        json.key("a1").value(b.a1).key("a2").value(b.a2);
        json.key("b0").value(b.b0).key("b1").value(b.b1).key("b2").value(b.b2);
        json.endObject().finish();
    } else {
        // Same order as in the JSON, a1 a2 b0 b1 b2, on one line separated by spaces. Scripts
        // depend on the position, as no names are printed.
        context.out << FormatDouble(b.a1) << ' ' << FormatDouble(b.a2) << ' ' << FormatDouble(b.b0)
                    << ' ' << FormatDouble(b.b1) << ' ' << FormatDouble(b.b2) << '\n';
    }
    return kExitSuccess;
}

int RunCurve(CommandContext& context) {
    const FilterArguments band = ReadFilterArguments(context);
    const FrequencyAxis axis(kCurvePoints);
    // The frequency comes before the gain here, the reverse of the ComputeBiquad call. Both are
    // plain numbers, so the compiler would not notice a swap.
    const BandCurve curve =
        ComputeBandCurve({band.type, band.frequencyHz, band.gainDb, band.q}, axis);
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        WriteBandFields(json, band);
        json.key("axis").beginObject();
        json.key("minHz").value(axis.minHz()).key("maxHz").value(axis.maxHz());
        json.key("points").value(static_cast<int>(kCurvePoints));
        json.endObject();
        json.key("frequenciesHz").beginArray();
        for (size_t i = 0; i < kCurvePoints; ++i) {
            json.value(axis.pointFrequencyHz(i));
        }
        json.endArray();
        // Runs parallel to frequenciesHz: entry i is the curve's value at frequency i, so both
        // arrays must keep the order of the axis.
        json.key("valuesDb").beginArray();
        for (const float value : curve) {
            json.value(value);
        }
        json.endArray();
        json.endObject().finish();
    } else {
        // The plain output has one value per line in axis order and no frequencies; those appear
        // only in the JSON.
        for (const float value : curve) {
            context.out << FormatFloat(value) << '\n';
        }
    }
    return kExitSuccess;
}

}  // namespace dsptuner::cli
