// The filter-list text form: reading it, turning a list into bands of an EQ set, writing bands
// back. One file, just past the usual size: the reader, the import and the writer share the one
// type table below and its private token and number helpers, and read best side by side.

#include "core/model/FilterText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/model/DeviceImage.h"

namespace dsptuner {
namespace {

// What each filter type of the text form becomes. A row with band type 0 is a type the text
// form knows but the processor's bands cannot be: such filters are dropped with the reason.
struct TypeRule {
    // FindRule compares this exactly with an upper-cased type, so a new row must spell its token
    // in capitals or it can never match.
    std::string_view token;
    int bandType;     // 1 PEQ, 2 LP, 3 HP, 4 LS, 5 HS; 0 dropped
    bool needsGain;   // the line must give Gain
    bool needsQ;      // the line must give Q (or BW for a peaking filter)
    bool takesSlope;  // a shelf may give its slope in dB per octave instead of Q
    // Set in rows with band type 0 and null elsewhere. ImportFilters appends both reasons to
    // strings, so a row with band type 0 needs both texts.
    const char* dropReason;
    const char* dropReasonZh;
};

// 1/sqrt(2), the Q of a second-order Butterworth response. ImportFilters starts from it, so an LP,
// HP or shelf line without Q, BW or slope is stored with Q code 707.
constexpr double kButterworthQ = 0.70710678118654752;

// ParseFilterLine uses the rows to decide which fields are required, ImportFilters to choose the
// band type. WriteFilterText emits PK, LPQ, HPQ, LSC and HSC, so those rows must stay for its
// output to be readable again.
constexpr TypeRule kTypeRules[] = {
    {"PK", 1, true, true, false, nullptr, nullptr},
    {"PEQ", 1, true, true, false, nullptr, nullptr},
    {"LP", 2, false, false, false, nullptr, nullptr},
    {"LPQ", 2, false, true, false, nullptr, nullptr},
    {"HP", 3, false, false, false, nullptr, nullptr},
    {"HPQ", 3, false, true, false, nullptr, nullptr},
    {"LS", 4, true, false, true, nullptr, nullptr},
    {"LSC", 4, true, false, true, nullptr, nullptr},
    {"HS", 5, true, false, true, nullptr, nullptr},
    {"HSC", 5, true, false, true, nullptr, nullptr},
    {"NO", 0, false, false, false, "notch filters are not available on the processor's bands",
     "处理器的频段没有陷波滤波器"},
    {"BP", 0, false, false, false, "band-pass filters are not available on the processor's bands",
     "处理器的频段没有带通滤波器"},
    {"AP", 0, false, false, false, "all-pass filters do not change the level; not imported",
     "全通滤波器不改变电平，未导入"},
    {"IIR", 0, false, false, false, "raw IIR coefficients cannot be taken over",
     "无法导入原始IIR系数"},
    // A measurement program's room-mode correction: a peaking filter whose Q it chose for a
    // decay-time target. The target itself is information for the user, not a filter value.
    {"MODAL", 1, true, true, false, nullptr, nullptr},
};

// The pointer refers to the static table, so callers may keep it; null means an unknown type. The
// comparison is case-sensitive, so pass text that has been through Upper.
const TypeRule* FindRule(std::string_view token) {
    for (const TypeRule& rule : kTypeRules) {
        if (rule.token == token) {
            return &rule;
        }
    }
    return nullptr;
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // toupper is undefined for negative values other than EOF, and bytes of non-ASCII text can
        // be negative as plain char, hence the cast.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && Upper(text.substr(0, prefix.size())) == Upper(prefix);
}

// Returns a view into the same characters, so the caller's buffer must outlive it. It also takes
// off the carriage return of a CRLF line, since ReadFilterText splits at the line feed alone.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// The views point into `text`, which must outlive them. Runs of whitespace and blanks at either
// end give no empty tokens: "  Fc  100 Hz " yields "Fc", "100", "Hz".
std::vector<std::string_view> Tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        const size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        if (i > start) {
            tokens.push_back(text.substr(start, i - start));
        }
    }
    return tokens;
}

// A finite number in the C locale; a lone comma is taken as the decimal mark, as tools running
// under a European locale write it.
std::optional<double> ParseNumberText(std::string_view text) {
    std::string s(text);
    // "0,707" becomes "0.707". With a point also present nothing is replaced, so "1,234.5" keeps
    // its comma and fails the check below that the whole text was consumed.
    if (s.find('.') == std::string::npos && std::count(s.begin(), s.end(), ',') == 1) {
        std::replace(s.begin(), s.end(), ',', '.');
    }
    std::string_view v(s);
    // from_chars does not accept a leading plus sign, so it is removed first; otherwise "+3.5"
    // would be refused.
    if (v.starts_with('+')) {
        v.remove_prefix(1);
    }
    // from_chars would also read words such as "inf" and "nan"; demanding a digit, minus or point
    // in front keeps them out. "-inf" gets past this test and is stopped by isfinite below.
    if (v.empty() || !(std::isdigit(static_cast<unsigned char>(v.front())) || v.front() == '-' ||
                       v.front() == '.')) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    // Comparing `end` refuses trailing characters as in "1.2.3", and `ec` catches numbers too
    // large for a double, such as "1e999".
    if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Splits "100Hz" into "100" and "Hz"; a token without a unit gives an empty unit.
std::pair<std::string_view, std::string_view> SplitUnit(std::string_view token) {
    size_t i = 0;
    while (i < token.size()) {
        const char c = token[i];
        // An 'e' belongs to the number only when a digit or sign follows, and the two characters
        // are then consumed together: "1e3Hz" splits into "1e3" and "Hz". Without the look-ahead,
        // a unit beginning with 'e' would be pulled into the number.
        const bool exponent = (c == 'e' || c == 'E') && i + 1 < token.size() &&
                              (std::isdigit(static_cast<unsigned char>(token[i + 1])) ||
                               token[i + 1] == '-' || token[i + 1] == '+');
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == ',' || c == '+' ||
            c == '-' || exponent) {
            i += exponent ? 2 : 1;
            continue;
        }
        break;
    }
    // The split goes by character class alone, so the first part may be malformed or empty ("Hz"
    // gives an empty number). ParseNumberText makes the final decision.
    return {token.substr(0, i), token.substr(i)};
}

// Makes text from the file fit for a one-line message. It is cut at 40 bytes, and control and
// non-ASCII bytes each become '?', so cutting through a multi-byte character cannot leave broken
// UTF-8.
std::string Quote(std::string_view text) {
    std::string shown(text.substr(0, 40));
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            c = '?';
        }
    }
    return "'" + shown + (text.size() > 40 ? "...'" : "'");
}

// Reads the number of `key` at tokens[i] (the unit attached or as the next token). `scales`
// lists the units it may carry with their factors; a missing unit means factor 1.
struct Unit {
    std::string_view name;
    double factor;
};

// On success `i` stands after the number and its unit, ready for the next key. On failure
// `message` is set, and `i` may already have moved, so callers give up on the line instead of
// trying another reading.
bool TakeValue(const std::vector<std::string_view>& tokens, size_t& i, std::string_view key,
               std::span<const Unit> units, double& value, std::string& message) {
    if (i >= tokens.size()) {
        message = std::string(key) + " has no value";
        return false;
    }
    auto [number, unit] = SplitUnit(tokens[i]);
    const std::optional<double> parsed = ParseNumberText(number);
    if (!parsed) {
        message = std::string(key) + " " + Quote(tokens[i]) + " is not a number";
        return false;
    }
    ++i;
    // A separate token is taken as the unit only if it matches a known name. In "Fc 100 Gain 3"
    // the word "Gain" therefore stays in place as the next key, while "Fc 2 kHz" consumes "kHz".
    if (unit.empty() && i < tokens.size()) {
        for (const Unit& u : units) {
            if (Upper(tokens[i]) == Upper(u.name)) {
                unit = tokens[i];
                ++i;
                break;
            }
        }
    }
    double factor = 1.0;
    if (!unit.empty()) {
        bool known = false;
        for (const Unit& u : units) {
            if (Upper(unit) == Upper(u.name)) {
                factor = u.factor;
                known = true;
            }
        }
        // Reached by a unit attached to the number, as in "100foo"; a separate unknown word was
        // left alone above and is judged by the caller.
        if (!known) {
            message =
                std::string(key) + " " + Quote(number) + " has an unknown unit " + Quote(unit);
            return false;
        }
    }
    value = *parsed * factor;
    // The parsed number is finite, but the factor can still overflow it: 1e308 kHz becomes
    // infinite.
    if (!std::isfinite(value)) {
        message = std::string(key) + " " + Quote(number) + " is out of range";
        return false;
    }
    return true;
}

// Factors lead to hertz, which is also the meaning of a bare number: "1.5 kHz" and "1500" both
// give 1500. A shortened "1.5k" matches neither name and is refused.
constexpr Unit kFrequencyUnits[] = {{"Hz", 1.0}, {"kHz", 1000.0}};
constexpr Unit kGainUnits[] = {{"dB", 1.0}};
constexpr Unit kNoUnits[] = {{"", 1.0}};

// Everything after "Filter n:".
bool ParseFilterLine(std::string_view rest, int line, FilterSpec& spec, bool& emptySlot,
                     std::string& message) {
    const std::vector<std::string_view> tokens = Tokens(rest);
    // Clears whatever the caller's spec held, so optional fields left unset really mean that the
    // line did not give them.
    spec = FilterSpec{};
    spec.line = line;
    emptySlot = false;
    size_t i = 0;
    // The switch word is optional; without it the spec keeps its default `on` value.
    if (i < tokens.size() && (Upper(tokens[i]) == "ON" || Upper(tokens[i]) == "OFF")) {
        spec.on = Upper(tokens[i]) == "ON";
        ++i;
    }
    if (i >= tokens.size()) {
        message = "the filter has no type";
        return false;
    }
    spec.type = Upper(tokens[i++]);
    // Success with emptySlot set makes ReadFilterText skip the line without a filter or a note.
    // The rest of the line is not looked at.
    if (spec.type == "NONE") {
        emptySlot = true;  // a measurement tool's unused filter slot
        return true;
    }
    const TypeRule* rule = FindRule(spec.type);
    // An unknown type fails the whole read, unlike a known type with band type 0, which goes
    // through and is reported by ImportFilters.
    if (rule == nullptr) {
        message = "unknown filter type " + Quote(tokens[i - 1]);
        return false;
    }
    if (rule->bandType == 0) {
        // The spec returned here may have no frequency, so ImportFilters has to test the band type
        // before it uses frequencyHz.
        return true;  // dropped whole: its fields are not ours to judge
    }
    // A shelf's slope comes right after the type: "LSC 6 dB", "LS 12dB".
    if (rule->takesSlope && i < tokens.size()) {
        const auto [number, unit] = SplitUnit(tokens[i]);
        // A number directly after the type can only be a slope. In "LSC Fc 100 Hz" the token "Fc"
        // has an empty number part, so nothing is consumed and the key loop below starts with it.
        if (!number.empty() && ParseNumberText(number)) {
            double slope = 0.0;
            if (!TakeValue(tokens, i, "slope", kGainUnits, slope, message)) {
                return false;
            }
            // ImportFilters divides by the slope, so zero must not get past this point.
            if (slope <= 0.0) {
                message = "the shelf slope must be greater than 0 dB per octave";
                return false;
            }
            spec.slopeDbPerOctave = slope;
        }
    }
    // Keys may come in any order, and a repeated key replaces its earlier value. Once a key has
    // been read, `tokens[i - 1]` still holds its original spelling for the error message.
    while (i < tokens.size()) {
        const std::string key = Upper(tokens[i++]);
        double value = 0.0;
        if (key == "FC") {
            if (!TakeValue(tokens, i, "Fc", kFrequencyUnits, value, message)) {
                return false;
            }
            // Zero and negative frequencies are errors, while a positive one outside the
            // processor's range is accepted here and clamped with a note by ImportFilters.
            if (value <= 0.0) {
                message = "Fc must be greater than 0 Hz";
                return false;
            }
            spec.frequencyHz = value;
        } else if (key == "GAIN") {
            if (!TakeValue(tokens, i, "Gain", kGainUnits, value, message)) {
                return false;
            }
            spec.gainDb = value;
        } else if (key == "Q") {
            if (!TakeValue(tokens, i, "Q", kNoUnits, value, message)) {
                return false;
            }
            if (value <= 0.0) {
                message = "Q must be greater than 0";
                return false;
            }
            spec.q = value;
        } else if (key == "BW") {
            // Accepts both "BW Oct 0.5" and "BW 0.5".
            if (i < tokens.size() && Upper(tokens[i]) == "OCT") {
                ++i;
            }
            if (!TakeValue(tokens, i, "BW", kNoUnits, value, message)) {
                return false;
            }
            // Zero octaves would make the divisor 2^BW - 1 zero in the conversion to Q, so the
            // lower end itself is refused; exactly 10 is accepted.
            if (value <= 0.0 || value > 10.0) {
                message = "BW must be from 0 to 10 octaves";
                return false;
            }
            spec.bandwidthOctaves = value;
        } else if (key == "T60" && spec.type == "MODAL") {
            // The word "target" is optional, and the result is in milliseconds: "T60 target 0.3 s"
            // gives 300. For types other than MODAL the key falls through to the error below.
            if (i < tokens.size() && Upper(tokens[i]) == "TARGET") {
                ++i;
            }
            constexpr Unit kTimeUnits[] = {{"ms", 1.0}, {"s", 1000.0}};
            if (!TakeValue(tokens, i, "T60 target", kTimeUnits, value, message)) {
                return false;
            }
            if (value <= 0.0) {
                message = "the T60 target must be greater than 0 ms";
                return false;
            }
            spec.t60TargetMs = value;
        } else {
            message = "unexpected " + Quote(tokens[i - 1]) + " in the filter";
            return false;
        }
    }
    // ImportFilters dereferences frequencyHz without testing it for each type that becomes a band;
    // this check is what makes that valid.
    if (!spec.frequencyHz) {
        message = "the filter has no Fc (frequency)";
        return false;
    }
    if (rule->needsGain && !spec.gainDb) {
        message = "the filter has no Gain";
        return false;
    }
    // BW replaces Q for peaking types alone: "PK Fc 100 Hz Gain 3 dB BW Oct 1" passes, while an
    // LPQ line with BW and no Q is refused.
    if (rule->needsQ && !spec.q && !(rule->bandType == 1 && spec.bandwidthOctaves)) {
        message = "the filter has no Q";
        return false;
    }
    return true;
}

// Equaliser commands of a system-wide equaliser's configuration that are not filters. They
// change the sound in that equaliser, so the report says they were not taken over.
constexpr std::string_view kOtherCommands[] = {
    "CHANNEL", "DEVICE", "INCLUDE", "GRAPHICEQ", "DELAY", "COPY",  "CONVOLUTION",
    "STAGE",   "EVAL",   "IF",      "ELSEIF",    "ELSE",  "ENDIF", "LOUDNESSCORRECTION"};

std::string Number(double value) {
    char text[40];
    // Six significant digits without trailing zeros: 1000 shows as "1000" and 0.70710678 as
    // "0.707107".
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string Gain(double db) {
    char text[40];
    // The sign is printed for boosts too, as in "+3.0 dB". A preamp has no upper limit in the
    // reader, so a huge value can exceed the buffer; snprintf then cuts the text instead of
    // overrunning it.
    std::snprintf(text, sizeof text, "%+.1f dB", db);
    return text;
}

std::string QText(double q) {
    char text[40];
    // Three decimals match the record's Q step of 0.001, so a stored Q is shown in full.
    std::snprintf(text, sizeof text, "%.3f", q);
    return text;
}

}  // namespace

const char* FilterNoteKindName(FilterNoteKind kind) {
    switch (kind) {
        case FilterNoteKind::Rounded:
            return "rounded";
        case FilterNoteKind::Clamped:
            return "clamped";
        case FilterNoteKind::Converted:
            return "converted";
        case FilterNoteKind::Dropped:
            return "dropped";
        case FilterNoteKind::Ignored:
            return "ignored";
        case FilterNoteKind::Flat:
            return "flat";
    }
    // Reached by a value that is none of the enumerators. Leaving out a default case lets the
    // compiler warn when a new kind lacks a name.
    return "note";
}

std::string DescribeFilterNote(const FilterNote& note) {
    std::string text;
    if (note.line > 0) {
        text = "line " + std::to_string(note.line) + ": ";
    }
    return text + FilterNoteKindName(note.kind) + ": " + note.text;
}

std::string DescribeFilterTextError(const FilterTextError& error) {
    if (error.line > 0) {
        return "line " + std::to_string(error.line) + ": " + error.message;
    }
    return error.message;
}

// Reads everything or nothing: the first bad line stops the read with its number, and `list` is
// then left empty. Text that is merely not a filter becomes an Ignored note and does not fail the
// read. `error` is written on failure only.
bool ReadFilterText(std::string_view text, FilterList& list, FilterTextError& error) {
    list = FilterList{};
    if (text.size() > kMaxFilterTextBytes) {
        error = {0, "the file is larger than 1 MiB; it is not a filter list"};
        return false;
    }
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);  // a byte-order mark some editors put first
    }
    // Collected locally and moved into `list` at the very end, so a failure halfway leaves no
    // partial list with the caller.
    FilterList read;
    int line = 0;
    size_t start = 0;
    // With `<=`, empty text still makes one pass, and text ending in a line feed gets a last empty
    // line. For "A\n" the second pass starts at 2, equal to the size, finds nothing and ends.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        ++line;
        std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        // Measured before trimming, so blanks and a carriage return count towards the limit.
        if (raw.size() > kMaxFilterLineLength) {
            error = {line, "the line is longer than 4096 characters"};
            return false;
        }
        // Besides real binary files, this catches Latin text saved as UTF-16, where every other
        // byte is zero.
        if (raw.find('\0') != std::string_view::npos) {
            error = {line, "the line holds binary data; this is not a filter list"};
            return false;
        }
        const std::string_view content = Trim(raw);
        if (content.empty() || content.front() == '#') {
            if (end == text.size()) {
                break;
            }
            continue;
        }
        const size_t colon = content.find(':');
        if (StartsWithNoCase(content, "filter")) {
            // "Filter:", "Filter 1:", "Filter  12:"
            const std::string_view head =
                Trim(content.substr(6, colon == std::string_view::npos ? 0 : colon - 6));
            // all_of is true for an empty range, so "Filter:" without a number passes. The number
            // itself is not used: bands are filled in the order of the lines.
            const bool numbered = std::all_of(head.begin(), head.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            });
            // The colon test is needed as well: without a colon `head` is empty and counts as
            // numbered, so "Filter Settings file" would otherwise be parsed as a filter.
            if (colon != std::string_view::npos && numbered) {
                FilterSpec spec;
                bool emptySlot = false;
                std::string message;
                if (!ParseFilterLine(content.substr(colon + 1), line, spec, emptySlot, message)) {
                    error = {line, message};
                    return false;
                }
                if (!emptySlot) {
                    // Filters that are switched off or of a dropped type are kept too, so that
                    // ImportFilters can report each with its line.
                    read.filters.push_back(std::move(spec));
                }
            } else {
                // "Filter Settings file" and similar headers of measurement tools.
                read.notes.push_back(
                    {line, FilterNoteKind::Ignored, "not a filter line", "不是滤波器行"});
            }
        } else if (StartsWithNoCase(content, "preamp") && colon != std::string_view::npos &&
                   Trim(content.substr(6, colon - 6)).empty()) {
            const std::vector<std::string_view> tokens = Tokens(content.substr(colon + 1));
            size_t i = 0;
            double value = 0.0;
            std::string message;
            if (!TakeValue(tokens, i, "Preamp", kGainUnits, value, message)) {
                error = {line, message};
                return false;
            }
            // A preamp takes one value, so leftover words are an error instead of being silently
            // skipped.
            if (i != tokens.size()) {
                error = {line, "unexpected " + Quote(tokens[i]) + " after the preamp"};
                return false;
            }
            // A later preamp line replaces an earlier one, value and line number together.
            read.preampDb = value;
            read.preampLine = line;
        } else {
            // Without a colon the key is empty and matches no command, so such a line is noted as
            // "not a filter line".
            const std::string key =
                Upper(Trim(content.substr(0, colon == std::string_view::npos ? 0 : colon)));
            // "Channel: ALL" of a measurement program's filter file applies the list to every
            // channel, which is what an import into one set does anyway: nothing to report.
            if (key == "CHANNEL" && colon != std::string_view::npos &&
                Upper(Trim(content.substr(colon + 1))) == "ALL") {
                if (end == text.size()) {
                    break;
                }
                continue;
            }
            // The command names are stored in capitals and the key was upper-cased, so "Include:
            // room.txt" is found and its note names INCLUDE.
            const bool command = std::find(std::begin(kOtherCommands), std::end(kOtherCommands),
                                           key) != std::end(kOtherCommands);
            read.notes.push_back(
                {line, FilterNoteKind::Ignored,
                 command ? Upper(key) + " is not a filter; not taken over" : "not a filter line",
                 command ? Upper(key) + " 不是滤波器，未导入" : "不是滤波器行"});
        }
        if (end == text.size()) {
            break;
        }
    }
    list = std::move(read);
    return true;
}

// How many bands an import may fill, counted from band 0. An invalid set gives 0, which makes
// ImportFilters drop each usable filter and return no bands.
int FilterImportBandCount(int set) {
    if (set < 0 || set >= static_cast<int>(kEqSetCount)) {
        return 0;
    }
    // The table's editedBands is 13 for these output channels, so using it here would let an
    // import overwrite the crossover bands.
    if (set >= 7 && set <= 14) {
        return 9;  // bands 9..12 are the channel's crossover
    }
    // For the music set this gives 10, although the set owns 11 records.
    return kEqSets[static_cast<size_t>(set)].editedBands;
}

// Places the usable filters in bands in file order, converting each to values the record can hold,
// then fills the set up to its band count with flat bands. `current` supplies the frequency and Q
// of those flat bands. Each change to a value or filter that is left out is meant to be traceable
// through the notes, which carry the source line.
FilterImport ImportFilters(const FilterList& list, int set, std::span<const EqBand> current) {
    FilterImport result;
    result.set = set;
    const int count = FilterImportBandCount(set);
    std::vector<FilterNote> notes = list.notes;
    auto note = [&](int line, FilterNoteKind kind, std::string text, std::string textZh) {
        notes.push_back({line, kind, std::move(text), std::move(textZh)});
    };

    // A preamp of 0 dB changes nothing and needs no note. Any other value adds to `dropped`, so
    // that count can exceed the number of filters left out.
    if (list.preampDb && *list.preampDb != 0.0) {
        ++result.dropped;
        note(list.preampLine, FilterNoteKind::Dropped,
             "preamp " + Gain(*list.preampDb) +
                 " not imported: an EQ set has no level of its own; set the channel's level "
                 "on its page to keep the headroom",
             "前级增益 " + Gain(*list.preampDb) +
                 " 未导入：均衡组没有自己的电平；请在通道页面上调整电平以保留余量");
    }

    for (const FilterSpec& spec : list.filters) {
        const TypeRule* rule = FindRule(spec.type);
        // Tested first, so a filter that is off is reported as such whatever its type, and it
        // takes up no band.
        if (!spec.on) {
            ++result.dropped;
            note(spec.line, FilterNoteKind::Dropped, "the filter is switched off in the file",
                 "文件中此滤波器已关闭");
            continue;
        }
        // ReadFilterText refuses unknown types, so a null rule means the list was built some other
        // way. The test also protects the frequency access below, as dropped types may have no Fc.
        if (rule == nullptr || rule->bandType == 0) {
            ++result.dropped;
            note(spec.line, FilterNoteKind::Dropped,
                 spec.type + ": " + (rule ? rule->dropReason : "unknown type"),
                 spec.type + ": " + (rule ? rule->dropReasonZh : "未知类型"));
            continue;
        }
        // Comes after the other reasons for dropping, so filters that are off or unsupported do
        // not use up bands. For the music set the eleventh usable filter is the first to be
        // refused here.
        if (static_cast<int>(result.bands.size()) >= count) {
            ++result.dropped;
            note(spec.line, FilterNoteKind::Dropped,
                 "the EQ set has only " + std::to_string(count) + " bands",
                 "均衡组只有 " + std::to_string(count) + " 个频段");
            continue;
        }
        const int type = rule->bandType;
        EqBand band;
        band.type = static_cast<uint8_t>(type);
        if (spec.type == "MODAL") {
            const std::string t60 = spec.t60TargetMs
                                        ? " (its T60 target of " + Number(*spec.t60TargetMs) +
                                              " ms is information only; the band does not store it)"
                                        : "";
            const std::string t60Zh =
                spec.t60TargetMs
                    ? "(其 T60 目标 " + Number(*spec.t60TargetMs) + " ms 仅供参考，频段不存储)"
                    : "";
            note(spec.line, FilterNoteKind::Converted,
                 "modal filter imported as a peaking band with its Fc, gain and Q" + t60,
                 "模态滤波器按其频率、增益和Q值导入为参量频段" + t60Zh);
        }

        // Frequency: whole hertz within the editor's range.
        const double f = *spec.frequencyHz;
        const double fClamped =
            std::clamp(f, double{kFilterMinFrequencyHz}, double{kFilterMaxFrequencyHz});
        // Rounding follows the clamp, so the value is sure to fit an int however large the file's
        // number was.
        band.frequencyHz = static_cast<int>(std::lround(fClamped));
        // Clamping takes precedence over rounding, so one frequency gives at most one note: 19.6
        // Hz is reported as clamped to 20, and 99.6 Hz as rounded to 100.
        if (fClamped != f) {
            note(spec.line, FilterNoteKind::Clamped,
                 "Fc " + Number(f) + " Hz is outside 20..20000 Hz: set to " +
                     std::to_string(band.frequencyHz) + " Hz",
                 "频率 " + Number(f) + " Hz 超出 20..20000 Hz：设为 " +
                     std::to_string(band.frequencyHz) + " Hz");
        } else if (band.frequencyHz != f) {
            note(spec.line, FilterNoteKind::Rounded,
                 "Fc " + Number(f) + " Hz stored as " + std::to_string(band.frequencyHz) + " Hz",
                 "频率 " + Number(f) + " Hz 存为 " + std::to_string(band.frequencyHz) + " Hz");
        }

        // Gain: 0.1 dB steps within +-15 dB, for the types that have one.
        double gain = spec.gainDb.value_or(0.0);
        // Passes have no gain, so a given one is noted and set to zero. The filter itself is still
        // imported, which is why `dropped` is not increased.
        if (type == 2 || type == 3) {
            if (gain != 0.0) {
                note(spec.line, FilterNoteKind::Dropped,
                     "gain " + Gain(gain) +
                         " of a low-/high-pass is not used: the band's level "
                         "stays 0 dB",
                     "低通/高通的增益 " + Gain(gain) + " 不使用：频段电平保持 0 dB");
            }
            gain = 0.0;
        } else if (std::fabs(gain) > kFilterMaxGainDb) {
            const double clamped = std::clamp(gain, -kFilterMaxGainDb, kFilterMaxGainDb);
            note(spec.line, FilterNoteKind::Clamped,
                 "gain " + Gain(gain) + " is outside +-15 dB: set to " + Gain(clamped),
                 "增益 " + Gain(gain) + " 超出 ±15 dB：设为 " + Gain(clamped));
            gain = clamped;
        }
        // The band record's own rounding, so the value reported is the value stored.
        const int gainCode =
            std::clamp(static_cast<int>(std::trunc((gain + 0.05 + 15.0) * 10.0)), 0, 300);
        // Turns the code back into dB. For 3.26 dB, (3.26 + 0.05 + 15) x 10 = 183.1 truncates to
        // 183, which is 3.3 dB; codes 0 and 300 are -15 and +15 dB.
        const double storedGain = gainCode / 10.0 - 15.0;
        // The division and subtraction leave tiny binary errors, so an exact comparison would
        // report rounding for gains that are already on a 0.1 dB step.
        if (std::fabs(storedGain - gain) > 1e-9) {
            note(spec.line, FilterNoteKind::Rounded,
                 "gain " + Number(gain) + " dB stored as " + Gain(storedGain),
                 "增益 " + Number(gain) + " dB 存为 " + Gain(storedGain));
        }
        band.gainDb = storedGain;

        // Q: given, or from a bandwidth, or from a shelf's slope, or the usual 0.707.
        double q = kButterworthQ;
        // An explicit Q wins over a bandwidth, and a bandwidth over the default. BW on a type that
        // is not peaking is not used for the Q.
        if (spec.q) {
            q = *spec.q;
        } else if (spec.bandwidthOctaves && type == 1) {
            // Q = sqrt(2^N) / (2^N - 1) for N octaves: one octave gives 1.414 and two give 2 / 3 =
            // 0.667.
            const double p = std::pow(2.0, *spec.bandwidthOctaves);
            q = std::sqrt(p) / (p - 1.0);
            note(spec.line, FilterNoteKind::Converted,
                 "bandwidth " + Number(*spec.bandwidthOctaves) + " octaves taken as Q " + QText(q),
                 "带宽 " + Number(*spec.bandwidthOctaves) + " 倍频程换算为 Q " + QText(q));
        } else if (spec.slopeDbPerOctave && (type == 4 || type == 5)) {
            // The shelf slope S of the usual biquad shelf, 1 at 12 dB per octave.
            const double s = *spec.slopeDbPerOctave / 12.0;
            // Uses the stored gain, not the file's, so the Q belongs to the gain the band really
            // gets.
            const double a = std::pow(10.0, storedGain / 40.0);
            // At 12 dB per octave s is 1, the first term vanishes and Q is 1/sqrt(2) at every
            // gain. At 6 dB per octave and 0 dB gain, a is 1 and the radicand 2 x 1 + 2 = 4,
            // giving Q 0.5.
            const double radicand = (a + 1.0 / a) * (1.0 / s - 1.0) + 2.0;
            // Steep slopes with much gain have no real solution: 96 dB per octave at +12 dB gives
            // a radicand of about -0.18. The highest Q for the type is used then.
            q = radicand > 0.0 ? 1.0 / std::sqrt(radicand) : kFilterMaxOtherQ;
            note(
                spec.line, FilterNoteKind::Converted,
                "slope " + Number(*spec.slopeDbPerOctave) + " dB per octave taken as Q " + QText(q),
                "斜率 " + Number(*spec.slopeDbPerOctave) + " dB/倍频程换算为 Q " + QText(q));
        } else if (type == 4 || type == 5) {
            note(spec.line, FilterNoteKind::Converted,
                 "no Q given: Q 0.707 (a 12 dB per octave shelf)",
                 "未给出Q值：Q 0.707 (12 dB/倍频程的搁架)");
        }
        // Peaking bands have their own upper Q limit. A converted Q passes through the same clamp,
        // so one filter can get both a conversion and a clamping note.
        const double maxQ = type == 1 ? kFilterMaxPeakingQ : kFilterMaxOtherQ;
        if (q < kFilterMinQ || q > maxQ) {
            const double clamped = std::clamp(q, kFilterMinQ, maxQ);
            note(spec.line, FilterNoteKind::Clamped,
                 "Q " + Number(q) + " is outside " + Number(kFilterMinQ) + ".." + Number(maxQ) +
                     " for this band type: set to " + QText(clamped),
                 "Q " + Number(q) + " 超出此类型频段的 " + Number(kFilterMinQ) + ".." +
                     Number(maxQ) + "：设为 " + QText(clamped));
            q = clamped;
        }
        const long qCode = std::lround(q * 1000.0);
        const double stored = static_cast<double>(qCode) / 1000.0;
        // Reported only for a Q the file gave; a converted or default Q was never the user's
        // number, and the conversion notes already show three decimals.
        if (spec.q && std::fabs(stored - q) > 1e-9) {
            note(spec.line, FilterNoteKind::Rounded,
                 "Q " + Number(q) + " stored as " + QText(stored),
                 "Q " + Number(q) + " 存为 " + QText(stored));
        }
        // The record takes Q x 1000 truncated in single precision; where that product lands a
        // hair below the whole number, half a step more keeps the code the one reported.
        band.q = stored;
        // A trial encoding, needing the band's other fields to be set already. Bytes 4 and 5 hold
        // the Q code, high byte first.
        const EqBandRecord record = EncodeEqBand(band);
        if (record[4] * 256 + record[5] != qCode) {
            // Puts Q midway between two codes, far from either edge: for code 1410 it becomes
            // 1.4105, whose product of about 1410.5 truncates to 1410.
            band.q = (static_cast<double>(qCode) + 0.5) / 1000.0;
        }
        result.bands.push_back(band);
        // `lines` runs parallel to `bands`: entry k is the source line of band k, and the flat
        // bands added below get 0.
        result.lines.push_back(spec.line);
        ++result.imported;
    }

    // The rest of the set goes flat, so it holds the list's correction and nothing else.
    const int first = static_cast<int>(result.bands.size());
    for (int b = first; b < count; ++b) {
        EqBand flat;
        flat.type = 1;
        flat.gainDb = 0.0;
        // `current` may be shorter than the set. A missing band reads as frequency 0 and Q 0,
        // which the range checks below turn into 1000 Hz and 1.41.
        const EqBand now = static_cast<size_t>(b) < current.size() ? current[b] : EqBand{};
        flat.frequencyHz =
            now.frequencyHz >= kFilterMinFrequencyHz && now.frequencyHz <= kFilterMaxFrequencyHz
                ? now.frequencyHz
                : 1000;
        // A NaN fails both comparisons and so also ends up as 1.41.
        flat.q = now.q >= kFilterMinQ && now.q <= kFilterMaxPeakingQ ? now.q : 1.41;
        result.bands.push_back(flat);
        result.lines.push_back(0);
    }
    // Merges the reader's notes with those made here in line order. The sort must be stable so
    // that several notes about one filter stay in the order of the steps above.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const FilterNote& a, const FilterNote& b) { return a.line < b.line; });
    if (first < count) {
        note(0, FilterNoteKind::Flat,
             (count - first == 1
                  ? "band " + std::to_string(count)
                  : "bands " + std::to_string(first + 1) + " to " + std::to_string(count)) +
                 " set flat (peaking, 0 dB), keeping their frequency and Q",
             (count - first == 1
                  ? "频段 " + std::to_string(count)
                  : "频段 " + std::to_string(first + 1) + " 至 " + std::to_string(count)) +
                 " 设为平直(参量, 0 dB)，保留其频率和Q值");
    }
    // Must follow the last use of the `note` lambda, which appends to this vector by reference.
    result.notes = std::move(notes);
    return result;
}

// Writes one numbered filter line per band, counted from 1, in the forms ParseFilterLine reads.
// Title and remarks start with '#', which ReadFilterText skips.
std::string WriteFilterText(std::span<const EqBand> bands, std::string_view title) {
    std::string out;
    if (!title.empty()) {
        out += "# " + std::string(title) + "\n";
    }
    out += "# At the processor's resolution: gain in 0.1 dB steps, whole hertz, Q to 0.001.\n";
    char line[512];
    int n = 0;
    for (const EqBand& given : bands) {
        ++n;
        // Written as stored, so reading the text back gives the same band record.
        const EqBand band = DecodeEqBand(EncodeEqBand(given).data());
        // Gains are stored in 0.1 dB steps, so a magnitude below 0.05 can only be the 0 dB code.
        // Replacing it with exact zero keeps a tiny negative remainder from printing as "-0.0".
        const double gain = std::fabs(band.gainDb) < 0.05 ? 0.0 : band.gainDb;
        switch (band.type) {
            case 1:
                std::snprintf(line, sizeof line, "Filter %d: ON PK Fc %d Hz Gain %.1f dB Q %.3f\n",
                              n, band.frequencyHz, gain, band.q);
                break;
            case 2:
            case 3:
                // No gain is written: for these types the import would set it to 0 dB and note any
                // other value.
                std::snprintf(line, sizeof line, "Filter %d: ON %s Fc %d Hz Q %.3f\n", n,
                              band.type == 2 ? "LPQ" : "HPQ", band.frequencyHz, band.q);
                break;
            case 4:
            case 5:
                // "Fc" directly follows the type, so the reader finds no slope there and the
                // written Q decides the shelf's shape.
                std::snprintf(line, sizeof line, "Filter %d: ON %s Fc %d Hz Gain %.1f dB Q %.3f\n",
                              n, band.type == 4 ? "LSC" : "HSC", band.frequencyHz, gain, band.q);
                break;
            default:
                // The reader checks the fields of an OFF line as well, and PK requires Gain and Q,
                // so both are written even though the filter is switched off.
                std::snprintf(line, sizeof line,
                              "# band %d has type %d (all-pass or crossover section), which this "
                              "form cannot express: written switched off\n"
                              "Filter %d: OFF PK Fc %d Hz Gain 0.0 dB Q %.3f\n",
                              n, band.type, n, band.frequencyHz, band.q);
                break;
        }
        out += line;
    }
    return out;
}

}  // namespace dsptuner
