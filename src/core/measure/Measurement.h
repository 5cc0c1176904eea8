#pragma once

// Measured frequency responses: what a room-measurement program exports, read into one form the
// fit, the command line and the curve editor share.
//
// Readers take the file's bytes, never a path, so the same code serves files, drops and fuzzing.
// Each refuses the whole file at its first bad data line and names that line: a measurement with
// a silently skipped point would be fitted as if the room had no feature there. Comment and
// header lines are not data and are read past.
//
// Pure functions, no state: safe from any thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dsptuner {

// No measurement or impulse response we read comes near this; larger files are refused unread.
inline constexpr size_t kMaxMeasurementBytes = 20u << 20;

struct Measurement {
    std::string name;    // shown in lists and legends: the file's stem unless the file names it
    std::string source;  // where it came from: a path, or "drop", "predicted", ...
    std::vector<double> frequencyHz;  // strictly rising, positive, finite
    std::vector<double> magnitudeDb;  // one per frequency, finite
    std::vector<double> phaseDeg;     // empty, or one per frequency (wrapped to -180..180)

    bool hasPhase() const { return !phaseDeg.empty(); }
    size_t size() const { return frequencyHz.size(); }
    bool empty() const { return frequencyHz.empty(); }
};

struct MeasurementError {
    int line = 0;  // 1-based line of a text file; 0 for the file as a whole
    std::string message;
};

// "line 12: 3 columns expected, found 1".
std::string DescribeMeasurementError(const MeasurementError& error);

// A magnitude (and optional phase) response as text. Accepted, with any mix of line endings:
//   - comment lines starting with '*' or '#' (the measurement program's "export as text", FRD);
//   - one header line of column names before the first data line (CSV and similar);
//   - data lines of two or three numbers: frequency in Hz, level in dB, optional phase in
//     degrees, separated by tabs, spaces, commas or semicolons (a comma is a separator, never a
//     decimal mark, once the line has a semicolon or tab it is taken as a decimal mark).
// Every data line must have as many columns as the first; frequencies must rise.
bool ReadMeasurementText(std::string_view text, Measurement& out, MeasurementError& error);

// An impulse response exported as text: '*' comment lines, header values "value // name"
// (sample interval, start time and data offset are used), "* Data start", then one sample a
// line. Converted with ImpulseToResponse; t = 0 is the header's start time.
bool ReadImpulseText(std::string_view text, Measurement& out, MeasurementError& error);

// An impulse response as a WAV file (mono; 16-, 24-, 32-bit integer or 32-bit float). The file
// carries no timing: t = 0 is its first sample and the level is relative to full scale.
bool ReadImpulseWav(std::span<const uint8_t> bytes, Measurement& out, MeasurementError& error);

// How an impulse response becomes a frequency response.
struct ImpulseOptions {
    double leftWindowMs = 125.0;   // half-Hann rise ending at the peak
    double rightWindowMs = 500.0;  // flat from the peak, its last quarter a half-Hann fall
    int pointsPerOctave = 96;      // output on a logarithmic grid
    double minHz = 10.0;
};

// samples at sampleRateHz; startTimeS is the time of samples[0] relative to t = 0 (phase is
// referenced to t = 0); levelOffsetDb is added to every magnitude. Returns false for an empty
// response, a non-finite sample or a response too short for its window.
bool ImpulseToResponse(std::span<const double> samples, double sampleRateHz, double startTimeS,
                       double levelOffsetDb, const ImpulseOptions& options, Measurement& out,
                       std::string& message);

// Reads a file of any of the forms above, chosen by its content (a WAV header, an impulse text's
// "* Data start", else a response text). The name defaults to the file's stem; paths may hold
// any characters the file system allows.
bool LoadMeasurementFile(const std::filesystem::path& path, Measurement& out,
                         MeasurementError& error);
// The same for bytes already in memory; `name` becomes the measurement's name.
bool ReadMeasurementBytes(std::span<const uint8_t> bytes, std::string_view name, Measurement& out,
                          MeasurementError& error);

// Writes a response in the measurement program's text form ('*' comments, tab separated), so
// that program can import it.
std::string WriteMeasurementText(const Measurement& m);

// ---- Processing ------------------------------------------------------------------------------

enum class SmoothingKind { Magnitude, Complex };

// Fractional-octave smoothing: each point becomes the average over the band one `fraction` of an
// octave wide centred on it (1/48 ... 1/3; 0 = none). Magnitude smoothing averages power;
// complex smoothing averages the complex response (falls back to magnitude without phase).
Measurement Smooth(const Measurement& m, double fraction,
                   SmoothingKind kind = SmoothingKind::Magnitude);

// "1/6" -> 1/6, "none" or "0" -> 0; nullopt for anything else than none, 1/48, 1/24, 1/12, 1/6,
// 1/3.
std::optional<double> ParseSmoothing(std::string_view text);

// The level at each frequency, interpolated linearly over log frequency; NaN outside the
// measured range.
std::vector<double> ResampleDb(const Measurement& m, std::span<const double> frequencyHz);

// The mean of the level over the points within [f0, f1] (all points when none lie there; 0 for
// an empty measurement).
double MeanLevelDb(const Measurement& m, double f0, double f1);

// A copy shifted so its mean over [f0, f1] is `levelDb`.
Measurement AlignLevel(const Measurement& m, double f0, double f1, double levelDb = 0.0);

// ---- Targets ---------------------------------------------------------------------------------

struct Target {
    enum class Kind { Flat, Tilt, File } kind = Kind::Flat;
    double tiltDbPerOctave = 0.0;  // Tilt: slope, pivoting on the range's log centre
    double bassDb = 0.0;           // Tilt: a low shelf of this gain ...
    double bassHz = 0.0;           // ... at this corner (0 = none)
    Measurement curve;             // File
};

// "flat", "tilt:-1", "tilt:-1,6@80"; anything else is taken as a file name by callers. nullopt
// with `message` for a malformed flat/tilt form.
std::optional<Target> ParseTargetSpec(std::string_view text, std::string& message);

// The target at `frequencyHz`, placed so that its mean over [f0, f1] equals the measurement's
// mean over the same range: every kind of target is drawn and fitted the same way.
std::vector<double> TargetCurveDb(const Target& target, const Measurement& measured, double f0,
                                  double f1, std::span<const double> frequencyHz);

}  // namespace dsptuner
