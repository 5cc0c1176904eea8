// Measured responses: reading them from text, impulse text and WAV files (the file readers share
// one set of number, line and libsndfile memory helpers), then smoothing, resampling, level
// alignment and target curves. Kept as one file past the usual size because the processing and
// target parts use the same private parsing helpers as the readers.

#include "core/measure/Measurement.h"

#include <fftw3.h>
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#include "core/dsp/FilterMath.h"
#include "core/measure/Decibels.h"

namespace dsptuner {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The result is a view into the caller's storage, so that text must outlive it. The casts to
// unsigned char matter: isspace is undefined for the negative values a plain char can take on
// bytes above 0x7F. Text that is all whitespace comes back empty. This also removes the '\r' that
// ForEachLine leaves at the end of CRLF lines.
std::string_view TrimView(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// Visits the lines of a text with their 1-based numbers; stops when `visit` returns false.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    int line = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        ++line;
        if (!visit(line, text.substr(start, end - start))) {
            return;
        }
        // When the last line has no newline, end equals the size and start moves past it, ending
        // the loop. A final newline adds no empty line: "a\nb\n" is visited as two lines.
        start = end + 1;
    }
}

// The whole token must be consumed, so "12abc" yields nothing rather than 12. from_chars ignores
// the locale but refuses a leading '+', hence the strip. It does accept "inf" and "nan", so
// callers have to test isfinite themselves.
std::optional<double> ParseNumber(std::string_view token) {
    if (!token.empty() && token.front() == '+') {
        token.remove_prefix(1);
    }
    if (token.empty()) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc() || end != token.data() + token.size()) {
        return std::nullopt;
    }
    return value;
}

// Prepares file content for an error message: at most 32 bytes, with control and non-ASCII bytes
// turned into '?'. Working byte by byte means a UTF-8 character cut at the limit cannot leave a
// broken sequence behind.
std::string Shown(std::string_view text) {
    std::string shown(text.substr(0, 32));
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            c = '?';
        }
    }
    return "'" + shown + (text.size() > 32 ? "...'" : "'");
}

// Splits a data line into its fields. A semicolon or a tab marks a line whose commas may be
// decimal marks (tools under a European locale write "31,5;78,2"); otherwise commas separate.
std::vector<std::string> SplitFields(std::string_view line) {
    const bool semicolons = line.find(';') != std::string_view::npos;
    const bool tabs = line.find('\t') != std::string_view::npos;
    // With a tab, the comma is a decimal mark only if the line has no '.': "31,5<tab>78,2" gives
    // 31.5 and 78.2, while "31.5,78.2" splits at the comma. The choice is made afresh for each
    // line.
    const bool commaIsDecimal = semicolons || (tabs && line.find('.') == std::string_view::npos);
    std::vector<std::string> fields;
    std::string current;
    // Empty fields are dropped, so runs of separators collapse and "20, 75" gives two fields, not
    // three. The clear() is needed because a moved-from string has an unspecified value.
    auto flush = [&] {
        if (!current.empty()) {
            fields.push_back(std::move(current));
            current.clear();
        }
    };
    for (const char c : line) {
        if (c == ';' || c == ' ' || c == '\t' || c == '\r' || (c == ',' && !commaIsDecimal)) {
            flush();
        } else {
            current += (c == ',') ? '.' : c;
        }
    }
    flush();
    return fields;
}

bool HasBinary(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// The FFTW planner is not thread-safe (executing a plan is); fits and imports run on workers.
std::mutex& PlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

// In-memory reading for libsndfile, so a WAV is read from bytes like every other format.
struct MemoryFile {
    // Only a view: the bytes, and this struct itself, must stay alive as long as the libsndfile
    // handle that reads through them. The position is kept within 0..size by the callbacks below.
    std::span<const uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t MemoryLength(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

// Whence values other than SEEK_CUR and SEEK_END count from the start. The clamp keeps the
// position inside the data, and MemoryRead relies on that: its size - position must not go
// negative.
sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file->bytes.size());
    sf_count_t base = 0;
    if (whence == SEEK_CUR) {
        base = file->position;
    } else if (whence == SEEK_END) {
        base = size;
    }
    file->position = std::clamp<sf_count_t>(base + offset, 0, size);
    return file->position;
}

// Returns fewer bytes than asked near the end and 0 at the end, which is how libsndfile learns
// that the data has run out.
sf_count_t MemoryRead(void* out, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file->bytes.size());
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, size - file->position);
    if (n > 0) {
        std::memcpy(out, file->bytes.data() + file->position, static_cast<size_t>(n));
    }
    file->position += n;
    return n;
}

// Fills the write slot of the callback table; the file is opened with SFM_READ, so reporting zero
// bytes written is enough.
sf_count_t MemoryWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t MemoryTell(void* user) {
    return static_cast<MemoryFile*>(user)->position;
}

}  // namespace

std::string DescribeMeasurementError(const MeasurementError& error) {
    if (error.line > 0) {
        return "line " + std::to_string(error.line) + ": " + error.message;
    }
    return error.message;
}

// Parses into a local Measurement and moves it to `out` only at the end, so a failed read leaves
// `out` as it was. On success `out` is replaced whole, name and source included; a caller that
// wants to keep those must set them again.
bool ReadMeasurementText(std::string_view text, Measurement& out, MeasurementError& error) {
    Measurement read;
    error = {};
    if (text.size() > kMaxMeasurementBytes) {
        error = {0, "the file is larger than 20 MB; it is not a measurement"};
        return false;
    }
    // A UTF-8 byte order mark would otherwise stick to the first field or hide a leading '*', and
    // the first line would be misjudged.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    bool headerSeen = false;
    size_t columns = 0;
    bool ok = true;
    ForEachLine(text, [&](int line, std::string_view raw) {
        if (raw.find('\0') != std::string_view::npos) {
            error = {line, "the line holds binary data; this is not a measurement text"};
            // The assignment does two jobs: its value false stops ForEachLine, and `ok` tells the
            // code after the loop that it ended on an error rather than at the end of the text.
            return ok = false;
        }
        const std::string_view content = TrimView(raw);
        if (content.empty() || content.front() == '*' || content.front() == '#') {
            return true;
        }
        const std::vector<std::string> fields = SplitFields(content);
        std::vector<double> values;
        // A line of separators alone, such as ",,,", is not blank after trimming yet yields no
        // fields; it counts as non-numeric.
        bool numeric = !fields.empty();
        for (const std::string& field : fields) {
            const std::optional<double> v = ParseNumber(field);
            if (!v) {
                numeric = false;
                break;
            }
            values.push_back(*v);
        }
        if (!numeric) {
            // One line of column names may come before the data (CSV, some exports).
            if (read.empty() && !headerSeen) {
                headerSeen = true;
                return true;
            }
            error = {line, "not a data line: " + Shown(content)};
            return ok = false;
        }
        // The first numeric line fixes the column count for the rest of the file, so the phase is
        // present for all points or for none.
        if (columns == 0) {
            if (values.size() < 2 || values.size() > 3) {
                error = {line, "2 or 3 columns expected (frequency, level, phase), found " +
                                   std::to_string(values.size())};
                return ok = false;
            }
            columns = values.size();
        } else if (values.size() != columns) {
            error = {line, std::to_string(columns) + " columns expected, found " +
                               std::to_string(values.size())};
            return ok = false;
        }
        for (const double v : values) {
            if (!std::isfinite(v)) {
                error = {line, "a value is not a finite number"};
                return ok = false;
            }
        }
        // Smoothing and resampling work on the logarithm of frequency, which needs values above
        // zero.
        if (values[0] <= 0.0) {
            error = {line, "the frequency must be greater than 0 Hz"};
            return ok = false;
        }
        // Strictly rising order is an invariant later code depends on: ResampleDb does a binary
        // search and divides by the log of the ratio of two neighbours, which would be zero for
        // equal frequencies.
        if (!read.empty() && values[0] <= read.frequencyHz.back()) {
            error = {line, "the frequency does not rise (" + std::to_string(values[0]) +
                               " Hz after " + std::to_string(read.frequencyHz.back()) + " Hz)"};
            return ok = false;
        }
        read.frequencyHz.push_back(values[0]);
        read.magnitudeDb.push_back(values[1]);
        if (columns == 3) {
            read.phaseDeg.push_back(WrapDegrees(values[2]));
        }
        return true;
    });
    if (!ok) {
        return false;
    }
    if (read.size() < 2) {
        error = {0, read.empty() ? "the file holds no data lines"
                                 : "the file holds only one data line; a response needs two"};
        return false;
    }
    out = std::move(read);
    return true;
}

// Works in two phases. Until a '*' line containing "data start", lines are '*' comments or "value
// // name" headers; after it, each non-blank line must be exactly one sample. The samples then go
// through ImpulseToResponse, which alone writes `out`.
bool ReadImpulseText(std::string_view text, Measurement& out, MeasurementError& error) {
    error = {};
    if (text.size() > kMaxMeasurementBytes) {
        error = {0, "the file is larger than 20 MB; it is not an impulse response"};
        return false;
    }
    std::optional<double> interval;
    double startTime = 0.0;
    double offsetDb = 0.0;
    std::optional<double> length;
    bool inData = false;
    int lastLine = 0;
    std::vector<double> samples;
    bool ok = true;
    ForEachLine(text, [&](int line, std::string_view raw) {
        lastLine = line;
        if (raw.find('\0') != std::string_view::npos) {
            error = {line, "the line holds binary data; this is not an impulse response text"};
            return ok = false;
        }
        const std::string_view content = TrimView(raw);
        if (content.empty()) {
            return true;
        }
        // Comments are recognised only in the header. Once the data has begun, a '*' line fails as
        // a bad sample.
        if (!inData) {
            if (content.front() == '*') {
                std::string lower(content);
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char c) { return std::tolower(c); });
                inData = lower.find("data start") != std::string::npos;
                return true;
            }
            const size_t slashes = content.find("//");
            if (slashes == std::string_view::npos) {
                error = {line, "a header value must be followed by '// name': " + Shown(content)};
                return ok = false;
            }
            const std::optional<double> value = ParseNumber(TrimView(content.substr(0, slashes)));
            if (!value || !std::isfinite(*value)) {
                error = {line, "the header value is not a number: " + Shown(content)};
                return ok = false;
            }
            std::string name(TrimView(content.substr(slashes + 2)));
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            // Names are matched by lower-cased prefix, so "0.00002 // Sample interval (seconds)"
            // sets the interval to 0.00002 s. Other names are ignored, though their value must
            // still be a finite number.
            if (name.starts_with("sample interval")) {
                // Excluding zero also protects the division 1 / interval below. ImpulseToResponse
                // narrows the range further, by accepting only 1000 Hz to 1 MHz.
                if (*value <= 0.0 || *value > 1.0) {
                    error = {line, "the sample interval must be between 0 and 1 s"};
                    return ok = false;
                }
                interval = *value;
            } else if (name.starts_with("start time")) {
                startTime = *value;
            } else if (name.starts_with("data offset")) {
                offsetDb = *value;
            } else if (name.starts_with("response length")) {
                length = *value;
            }
            return true;
        }
        const std::optional<double> value = ParseNumber(content);
        if (!value) {
            error = {line, "one sample per line expected: " + Shown(content)};
            return ok = false;
        }
        if (!std::isfinite(*value)) {
            error = {line, "the sample is not a finite number"};
            return ok = false;
        }
        samples.push_back(*value);
        return true;
    });
    if (!ok) {
        return false;
    }
    if (!inData) {
        error = {0, "no '* Data start' line: this is not an impulse response text"};
        return false;
    }
    if (!interval) {
        error = {0, "the header gives no sample interval"};
        return false;
    }
    // The length header is optional, but when present it must match exactly; this is what catches
    // a file cut off in the middle, which would otherwise parse cleanly.
    if (length && *length != static_cast<double>(samples.size())) {
        error = {lastLine, "the response length says " + std::to_string(std::llround(*length)) +
                               " samples, the file holds " + std::to_string(samples.size()) +
                               " (truncated?)"};
        return false;
    }
    std::string message;
    if (!ImpulseToResponse(samples, 1.0 / *interval, startTime, offsetDb, ImpulseOptions{}, out,
                           message)) {
        error = {0, message};
        return false;
    }
    return true;
}

// Decodes a mono WAV held in memory and passes its samples to ImpulseToResponse. Each property
// from the header is checked before the sample buffer is allocated.
bool ReadImpulseWav(std::span<const uint8_t> bytes, Measurement& out, MeasurementError& error) {
    error = {};
    if (bytes.size() > kMaxMeasurementBytes) {
        error = {0, "the file is larger than 20 MB; it is not an impulse response"};
        return false;
    }
    // `file` and `io` are declared before `closer`, so they are destroyed after it and still exist
    // while sf_close runs.
    MemoryFile file{bytes, 0};
    SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
    SF_INFO info{};
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (sound == nullptr) {
        error = {0, std::string("not a readable WAV file: ") + sf_strerror(nullptr)};
        return false;
    }
    // Closes the handle on every return path below, error or not.
    struct Closer {
        SNDFILE* s;
        ~Closer() { sf_close(s); }
    } closer{sound};
    // libsndfile packs the container and the sample encoding into one integer; the two masks
    // separate them.
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64) {
        error = {0, "not a WAV file"};
        return false;
    }
    if (subtype != SF_FORMAT_PCM_16 && subtype != SF_FORMAT_PCM_24 && subtype != SF_FORMAT_PCM_32 &&
        subtype != SF_FORMAT_FLOAT) {
        error = {0, "the WAV sample format is not 16-, 24-, 32-bit integer or 32-bit float"};
        return false;
    }
    if (info.channels != 1) {
        error = {0, "the WAV file has " + std::to_string(info.channels) +
                        " channels; an impulse response has one"};
        return false;
    }
    if (info.samplerate < 8000 || info.samplerate > 768000) {
        error = {0, "the WAV sample rate " + std::to_string(info.samplerate) +
                        " Hz is outside 8000..768000 Hz"};
        return false;
    }
    // The frame count comes from the header and sizes the allocation below. A mono frame in the
    // accepted formats takes at least two bytes, so a count above the number of bytes cannot be
    // real; the check caps the buffer at eight bytes per input byte.
    if (info.frames <= 0 || static_cast<uint64_t>(info.frames) > bytes.size()) {
        error = {0, "the WAV file holds no samples"};
        return false;
    }
    std::vector<double> samples(static_cast<size_t>(info.frames));
    // Integer formats arrive scaled to -1..1, the libsndfile default for reads into double, so all
    // accepted formats share one scale.
    const sf_count_t got = sf_readf_double(sound, samples.data(), info.frames);
    if (got != info.frames) {
        error = {0, "the WAV file is truncated: " + std::to_string(info.frames) +
                        " samples announced, " + std::to_string(std::max<sf_count_t>(got, 0)) +
                        " read"};
        return false;
    }
    std::string message;
    // No start time or level offset is taken from the WAV: the first sample is t = 0 and the
    // levels are relative to digital full scale.
    if (!ImpulseToResponse(samples, info.samplerate, 0.0, 0.0, ImpulseOptions{}, out, message)) {
        error = {0, message};
        return false;
    }
    return true;
}

// Finds the peak, windows around it, transforms with the peak at index 0, then reads the spectrum
// at log-spaced frequencies and puts the delay back into the phase. `out` is written only on
// success and keeps the name and source it came with.
bool ImpulseToResponse(std::span<const double> samples, double sampleRateHz, double startTimeS,
                       double levelOffsetDb, const ImpulseOptions& options, Measurement& out,
                       std::string& message) {
    if (samples.size() < 16) {
        message =
            "the impulse response is too short (" + std::to_string(samples.size()) + " samples)";
        return false;
    }
    // Written as a negated range so that a NaN rate, for which every comparison is false, is
    // rejected too.
    if (!(sampleRateHz >= 1000.0 && sampleRateHz <= 1e6) || !std::isfinite(startTimeS) ||
        !std::isfinite(levelOffsetDb)) {
        message = "the impulse response's timing is not usable";
        return false;
    }
    size_t peak = 0;
    // Starting below zero makes the first sample a candidate even if it is 0, so an all-zero input
    // ends with 0 and is reported as silent. The strict comparison keeps the earliest of equal
    // peaks.
    double peakValue = -1.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (!std::isfinite(samples[i])) {
            message = "sample " + std::to_string(i + 1) + " is not a finite number";
            return false;
        }
        if (std::fabs(samples[i]) > peakValue) {
            peakValue = std::fabs(samples[i]);
            peak = i;
        }
    }
    if (peakValue <= 0.0) {
        message = "the impulse response is silent";
        return false;
    }
    // Window around the peak: the pre-roll before the left window and reflections after the
    // right one are noise for the response we want.
    const auto left = static_cast<size_t>(options.leftWindowMs * 1e-3 * sampleRateHz);
    const auto right = static_cast<size_t>(options.rightWindowMs * 1e-3 * sampleRateHz);
    // Near the start of the file the left window shrinks to what exists: with left = 100 and the
    // peak at sample 40, first is 0 and the fade-in runs over 40 samples.
    const size_t first = peak > left ? peak - left : 0;
    const size_t last = std::min(samples.size(), peak + right);  // one past
    // The smallest power of two that is at least twice the window. The zero padding narrows the
    // bin spacing, and it keeps the wrapped pre-peak part clear of the tail. A window of 6000
    // samples gives n = 16384.
    size_t n = 1;
    while (n < 2 * (last - first)) {
        n *= 2;
    }
    // The peak goes to index 0 and what precedes it to the end of the buffer, so the phase left
    // in each bin is small and interpolating between bins is accurate; the time of the peak is
    // put back analytically below.
    std::vector<double> buffer(n, 0.0);
    // Zero when the peak is the first sample; the loop then does not run, so the division by it is
    // never reached.
    const size_t rise = peak - first;
    for (size_t i = first; i < peak; ++i) {
        const double x = static_cast<double>(i - first) / static_cast<double>(rise);
        const double w = 0.5 - 0.5 * std::cos(kPi * x);
        // Negative time wraps to the end of the buffer: the sample just before the peak lands at n
        // - 1.
        buffer[n - (peak - i)] = samples[i] * w;
    }
    const size_t span = last - peak;
    // Only the last quarter of the right window fades out. With span = 8, flat is 6: samples 0 to
    // 6 have weight 1 and sample 7 has 0.5. Below 4 samples there is no fade.
    const size_t flat = span - span / 4;
    for (size_t i = peak; i < last; ++i) {
        const size_t k = i - peak;
        double w = 1.0;
        if (k >= flat && span > flat) {
            const double x = static_cast<double>(k - flat) / static_cast<double>(span - flat);
            w = 0.5 + 0.5 * std::cos(kPi * x);
        }
        buffer[k] = samples[i] * w;
    }
    // A real transform of n samples has n / 2 + 1 distinct bins, from 0 Hz up to half the sample
    // rate.
    std::vector<std::complex<double>> spectrum(n / 2 + 1);
    {
        fftw_plan plan;
        {
            const std::lock_guard lock(PlannerMutex());
            // FFTW_ESTIMATE plans without touching the arrays. The measuring planner modes
            // overwrite them, and the buffer is already filled here.
            plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), buffer.data(),
                                        reinterpret_cast<fftw_complex*>(spectrum.data()),
                                        FFTW_ESTIMATE);
        }
        fftw_execute(plan);
        // Destroying a plan changes planner state too, so it needs the same lock; only
        // fftw_execute runs outside it, letting several workers transform at once.
        const std::lock_guard lock(PlannerMutex());
        fftw_destroy_plan(plan);
    }
    const double peakTime = startTimeS + static_cast<double>(peak) / sampleRateHz;
    const double binHz = sampleRateHz / static_cast<double>(n);
    // Stays below half the sample rate, where converter filters dominate, and never goes above 24
    // kHz: 48000 Hz gives 21600 Hz, 96000 Hz gives 24000 Hz.
    const double maxHz = std::min(0.45 * sampleRateHz, 24000.0);
    // The lowest point is at least two bins up, since below that there is little but
    // interpolation. At 48000 Hz with n = 16384 that floor is about 5.9 Hz.
    const double minHz = std::max(options.minHz, 2.0 * sampleRateHz / static_cast<double>(n));
    Measurement result;
    result.name = out.name;
    result.source = out.source;
    // The lower bound of 1 prevents a division by zero in the exponent below.
    const int ppo = std::clamp(options.pointsPerOctave, 1, 384);
    for (int k = 0;; ++k) {
        // Computed from the index rather than by repeated multiplication, so rounding does not
        // build up along the grid.
        const double f = minHz * std::pow(2.0, static_cast<double>(k) / ppo);
        if (f > maxHz) {
            break;
        }
        // The fractional bin gives the interpolation weights. With bins of 2.93 Hz, 100 Hz falls
        // at 34.13, so bin 34 counts 0.87 and bin 35 counts 0.13.
        const double position = f / binHz;
        const auto bin = static_cast<size_t>(position);
        const double t = position - static_cast<double>(bin);
        const std::complex<double> h =
            spectrum[bin] * (1.0 - t) + spectrum[std::min(bin + 1, n / 2)] * t;
        // Back from "peak at 0" to the file's t = 0.
        const std::complex<double> rotated = h * std::polar(1.0, -2.0 * kPi * f * peakTime);
        result.frequencyHz.push_back(f);
        // The level can use `h` directly, because the rotation has magnitude 1 and changes only
        // the phase. The phase from arg lies within -180..180 degrees.
        result.magnitudeDb.push_back(PowerToDb(std::norm(h)) + levelOffsetDb);
        result.phaseDeg.push_back(std::arg(rotated) * 180.0 / kPi);
    }
    out = std::move(result);
    return true;
}

// Chooses the reader by content, not by file extension: a RIFF-type header marked WAVE goes to the
// WAV reader, text with a "* data start" line to the impulse reader, and other text to the
// response reader. `out` changes only on success.
bool ReadMeasurementBytes(std::span<const uint8_t> bytes, std::string_view name, Measurement& out,
                          MeasurementError& error) {
    Measurement read;
    read.name = std::string(name);
    bool ok = false;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The format tag sits at bytes 8 to 11, after the container tag and its size. The length test
    // must come first, because substr throws when its start lies past the end.
    if (bytes.size() >= 12 &&
        (text.starts_with("RIFF") || text.starts_with("RF64") || text.starts_with("RIFX")) &&
        text.substr(8, 4) == "WAVE") {
        ok = ReadImpulseWav(bytes, read, error);
    } else if (HasBinary(text.substr(0, 4096))) {
        error = {0, "the file holds binary data and is not a WAV file"};
        return false;
    } else {
        // Only the first 64 KiB are searched for the marker, on a lower-cased copy. The reader
        // still gets the original text, so the messages quote the file as written.
        std::string head(text.substr(0, 1 << 16));
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        ok = head.find("* data start") != std::string::npos
                 ? ReadImpulseText(text, read, error)
                 : ReadMeasurementText(text, read, error);
    }
    if (!ok) {
        return false;
    }
    // Set again because ReadMeasurementText replaces the whole Measurement, dropping the name
    // given above.
    read.name = std::string(name);
    out = std::move(read);
    return true;
}

// Checks the size before allocating, reads the file whole and leaves the format to
// ReadMeasurementBytes. The name becomes the file's stem and the source its full path, both in
// UTF-8. An empty file gets through the read and fails later as holding no data lines.
bool LoadMeasurementFile(const std::filesystem::path& path, Measurement& out,
                         MeasurementError& error) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = {0, "cannot read the file: " + ec.message()};
        return false;
    }
    if (size > kMaxMeasurementBytes) {
        error = {0, "the file is larger than 20 MB; it is not a measurement"};
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // Asking for the full size makes a short read count as a failure, for example when the file
    // shrank after its size was taken.
    if (!in ||
        !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        error = {0, "cannot read the file"};
        return false;
    }
    const std::u8string stem = path.stem().u8string();
    if (!ReadMeasurementBytes(bytes, std::string(stem.begin(), stem.end()), out, error)) {
        return false;
    }
    // Has to come after the read, which replaces `out` and its source.
    const std::u8string full = path.u8string();
    out.source = std::string(full.begin(), full.end());
    return true;
}

// Writes the form ReadMeasurementText accepts: the two '*' lines are skipped there and the
// tab-separated values use '.' decimals. Values are rounded on the way, to six significant digits
// of frequency, 0.001 dB and 0.01 degrees.
std::string WriteMeasurementText(const Measurement& m) {
    std::string text = "* " + m.name + "\n* Freq(Hz)\tSPL(dB)" +
                       std::string(m.hasPhase() ? "\tPhase(degrees)" : "") + "\n";
    char line[128];
    for (size_t i = 0; i < m.size(); ++i) {
        if (m.hasPhase()) {
            std::snprintf(line, sizeof line, "%.6g\t%.3f\t%.2f\n", m.frequencyHz[i],
                          m.magnitudeDb[i], m.phaseDeg[i]);
        } else {
            std::snprintf(line, sizeof line, "%.6g\t%.3f\n", m.frequencyHz[i], m.magnitudeDb[i]);
        }
        text += line;
    }
    return text;
}

// ---- Processing ------------------------------------------------------------------------------

Measurement Smooth(const Measurement& m, double fraction, SmoothingKind kind) {
    // `fraction` is the full window width in octaves. The negated test also catches NaN; in these
    // cases the input comes back unchanged.
    if (!(fraction > 0.0) || m.size() < 2) {
        return m;
    }
    const size_t n = m.size();
    // Complex averaging needs the phase; without one, the power average is used instead.
    const bool complex = kind == SmoothingKind::Complex && m.hasPhase();
    // Each point stands for the stretch of log frequency half-way to its neighbours, so the
    // average is the same whether the points are dense or sparse.
    std::vector<double> logF(n), weight(n);
    for (size_t i = 0; i < n; ++i) {
        logF[i] = std::log2(m.frequencyHz[i]);
    }
    for (size_t i = 0; i < n; ++i) {
        // An end point has a neighbour on one side only and so gets half a stretch: points at 100,
        // 200 and 400 Hz weigh 0.5, 1 and 0.5. The tiny floor keeps the divisor below above zero.
        const double lo = i > 0 ? logF[i - 1] : logF[i];
        const double hi = i + 1 < n ? logF[i + 1] : logF[i];
        weight[i] = std::max((hi - lo) / 2.0, 1e-12);
    }
    // Prefix sums of weight, power (or real and imaginary parts).
    std::vector<double> sw(n + 1, 0.0), sa(n + 1, 0.0), sb(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i) {
        // Power is averaged, not decibels: equal weights of 0 dB and 20 dB give (1 + 100) / 2 =
        // 50.5, or about 17 dB instead of 10. In complex mode the real and imaginary parts are
        // averaged, so contributions of opposite phase cancel.
        const double amplitude = std::pow(10.0, m.magnitudeDb[i] / 20.0);
        double a = amplitude * amplitude;
        double b = 0.0;
        if (complex) {
            const double phase = m.phaseDeg[i] * kPi / 180.0;
            a = amplitude * std::cos(phase);
            b = amplitude * std::sin(phase);
        }
        sw[i + 1] = sw[i] + weight[i];
        sa[i + 1] = sa[i] + weight[i] * a;
        sb[i + 1] = sb[i] + weight[i] * b;
    }
    // The copy carries over the name, source and frequencies. In power mode an existing phase also
    // stays, unsmoothed.
    Measurement out = m;
    // The window is lo up to, not including, hi. Since the frequencies rise, both ends only move
    // forward, and with the prefix sums the whole pass takes linear time whatever the width.
    size_t lo = 0;
    size_t hi = 0;
    for (size_t i = 0; i < n; ++i) {
        // A hair of tolerance: on a regular grid the window edges fall on points, and rounding
        // must not take a point in at one end and leave it out at the other.
        while (logF[lo] < logF[i] - fraction / 2.0 - 1e-9) {
            ++lo;
        }
        while (hi < n && logF[hi] <= logF[i] + fraction / 2.0 + 1e-9) {
            ++hi;
        }
        // Never zero: point i always lies in its own window, and each weight is positive.
        const double w = sw[hi] - sw[lo];
        const double a = (sa[hi] - sa[lo]) / w;
        const double b = (sb[hi] - sb[lo]) / w;
        if (complex) {
            out.magnitudeDb[i] = PowerToDb(a * a + b * b);
            out.phaseDeg[i] = std::atan2(b, a) * 180.0 / kPi;
        } else {
            out.magnitudeDb[i] = PowerToDb(a);
        }
    }
    return out;
}

// Returns the width in octaves for Smooth, where 0 means no smoothing. Only the listed fractions
// are accepted, so "1/5" gives nothing.
std::optional<double> ParseSmoothing(std::string_view text) {
    if (text == "none" || text == "0") {
        return 0.0;
    }
    for (const int d : {48, 24, 12, 6, 3}) {
        if (text == "1/" + std::to_string(d)) {
            return 1.0 / d;
        }
    }
    return std::nullopt;
}

// Interpolates the decibel values linearly over log frequency. Frequencies outside the measured
// range stay NaN instead of being extrapolated, and callers must test for that; fewer than two
// points give NaN throughout.
std::vector<double> ResampleDb(const Measurement& m, std::span<const double> frequencyHz) {
    std::vector<double> out(frequencyHz.size(), std::nan(""));
    if (m.size() < 2) {
        return out;
    }
    for (size_t k = 0; k < frequencyHz.size(); ++k) {
        const double f = frequencyHz[k];
        if (!(f >= m.frequencyHz.front() && f <= m.frequencyHz.back())) {
            continue;
        }
        const auto it = std::upper_bound(m.frequencyHz.begin(), m.frequencyHz.end(), f);
        // upper_bound finds the first point above f, and f >= front ensures j is at least 1. At
        // exactly the last frequency it returns the end, so j is pulled back and t becomes 1.
        // Between 80 dB at 100 Hz and 86 dB at 400 Hz, 200 Hz has t = 0.5 and gives 83 dB.
        const size_t j = std::min(static_cast<size_t>(it - m.frequencyHz.begin()), m.size() - 1);
        const size_t i = j - 1;
        const double t =
            std::log(f / m.frequencyHz[i]) / std::log(m.frequencyHz[j] / m.frequencyHz[i]);
        out[k] = m.magnitudeDb[i] + (m.magnitudeDb[j] - m.magnitudeDb[i]) * t;
    }
    return out;
}

// A plain mean of the decibel values, each point counting once, so densely measured regions weigh
// more. If no point lies in the range, all points are used; an empty measurement gives 0.
double MeanLevelDb(const Measurement& m, double f0, double f1) {
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < m.size(); ++i) {
        if (m.frequencyHz[i] >= f0 && m.frequencyHz[i] <= f1) {
            sum += m.magnitudeDb[i];
            ++count;
        }
    }
    if (count == 0) {
        for (const double v : m.magnitudeDb) {
            sum += v;
        }
        count = m.size();
    }
    return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

Measurement AlignLevel(const Measurement& m, double f0, double f1, double levelDb) {
    Measurement out = m;
    // One constant for all points, so the shape is untouched: a mean of 78 dB aligned to 0 lowers
    // everything by 78 dB.
    const double shift = levelDb - MeanLevelDb(m, f0, f1);
    for (double& v : out.magnitudeDb) {
        v += shift;
    }
    return out;
}

// ---- Targets ---------------------------------------------------------------------------------

std::optional<Target> ParseTargetSpec(std::string_view text, std::string& message) {
    Target target;
    if (text == "flat") {
        return target;
    }
    if (!text.starts_with("tilt:")) {
        message = "not a target form (flat, tilt:DB_PER_OCT[,BASS_DB@HZ])";
        return std::nullopt;
    }
    // From "tilt:-0.8,4@105" this leaves "-0.8,4@105", read as a tilt of -0.8 dB per octave with a
    // bass shelf of 4 dB at 105 Hz. Without a comma, substr(0, npos) takes the whole rest as the
    // tilt.
    text.remove_prefix(5);
    target.kind = Target::Kind::Tilt;
    const size_t comma = text.find(',');
    const std::optional<double> tilt = ParseNumber(text.substr(0, comma));
    if (!tilt || !std::isfinite(*tilt) || std::fabs(*tilt) > 6.0) {
        message = "the tilt must be a number of dB per octave within -6..6";
        return std::nullopt;
    }
    target.tiltDbPerOctave = *tilt;
    if (comma != std::string_view::npos) {
        const std::string_view bass = text.substr(comma + 1);
        const size_t at = bass.find('@');
        const std::optional<double> db = ParseNumber(bass.substr(0, at));
        const std::optional<double> hz =
            at == std::string_view::npos ? std::nullopt : ParseNumber(bass.substr(at + 1));
        // The frequency tests are negated so that NaN fails them. A missing '@' leaves hz empty
        // and ends here as well.
        if (!db || !hz || !std::isfinite(*db) || std::fabs(*db) > 15.0 || !(*hz >= 20.0) ||
            !(*hz <= 1000.0)) {
            message = "the bass shelf must read DB@HZ (within +-15 dB, 20..1000 Hz)";
            return std::nullopt;
        }
        target.bassDb = *db;
        target.bassHz = *hz;
    }
    return target;
}

// Builds the target's shape first and then shifts it so that its mean over the range equals the
// measurement's. The target is therefore relative: only its shape matters, not the absolute level
// of a tilt or a target file.
std::vector<double> TargetCurveDb(const Target& target, const Measurement& measured, double f0,
                                  double f1, std::span<const double> frequencyHz) {
    std::vector<double> shape(frequencyHz.size(), 0.0);
    auto shapeAt = [&](double f) {
        switch (target.kind) {
            case Target::Kind::Flat:
                return 0.0;
            case Target::Kind::Tilt: {
                // The tilt pivots at the geometric centre of the range, about 632 Hz for 20 to
                // 20000 Hz, so -1 dB per octave gives -1 dB at 1265 Hz. While the range holds
                // measured points, the level shift below cancels the effect of the pivot.
                double db = target.tiltDbPerOctave * std::log2(f / std::sqrt(f0 * f1));
                if (target.bassHz > 0.0 && target.bassDb != 0.0) {
                    const Biquad b =
                        ComputeBiquad(FilterType::LowShelf, target.bassDb, target.bassHz, 0.7071);
                    // This is the unit delay, z to the power -1, on the unit circle at f; the
                    // biquad's response is its two polynomials in it, with the leading denominator
                    // coefficient being 1.
                    const std::complex<double> z = std::polar(1.0, -kTwoPi * f / kSampleRateHz);
                    const std::complex<double> h =
                        (b.b0 + b.b1 * z + b.b2 * z * z) / (1.0 + b.a1 * z + b.a2 * z * z);
                    db += PowerToDb(std::norm(h));
                }
                return db;
            }
            case Target::Kind::File: {
                // NaN also results at every frequency when the file curve has a single point; the
                // fallback then yields that one value throughout.
                const double v = ResampleDb(target.curve, std::span(&f, 1))[0];
                if (std::isnan(v)) {
                    // Outside the file's range the target holds its end value.
                    return f < target.curve.frequencyHz.front() ? target.curve.magnitudeDb.front()
                                                                : target.curve.magnitudeDb.back();
                }
                return v;
            }
        }
        return 0.0;
    };
    // Must come before the first call of shapeAt, which takes front() and back() of the curve.
    // With no curve, the target is a flat line at the measured mean.
    if (target.kind == Target::Kind::File && target.curve.empty()) {
        return std::vector<double>(frequencyHz.size(), MeanLevelDb(measured, f0, f1));
    }
    // Level: the target's mean over the measured points of the range matches the measurement's.
    double sum = 0.0;
    size_t count = 0;
    // Uses the same points and equal weights as MeanLevelDb, so measured minus target averages to
    // zero over the range.
    for (size_t i = 0; i < measured.size(); ++i) {
        if (measured.frequencyHz[i] >= f0 && measured.frequencyHz[i] <= f1) {
            sum += shapeAt(measured.frequencyHz[i]);
            ++count;
        }
    }
    const double shapeMean = count > 0 ? sum / static_cast<double>(count) : 0.0;
    // With a measured mean of 75 dB and a shape mean of -2 dB, level is 77, and a shape value of
    // -2 comes out at 75. With no measured point in the range, the shape mean is 0 and MeanLevelDb
    // falls back to the whole measurement.
    const double level = MeanLevelDb(measured, f0, f1) - shapeMean;
    for (size_t k = 0; k < frequencyHz.size(); ++k) {
        shape[k] = shapeAt(frequencyHz[k]) + level;
    }
    return shape;
}

}  // namespace dsptuner
