#pragma once

// Parametric filter lists in the plain-text form that room-measurement tools and system-wide
// equalisers exchange:
//
//     Preamp: -3.0 dB
//     Filter 1: ON PK Fc 100 Hz Gain -3.0 dB Q 1.41
//     Filter 2: ON LSC Fc 80 Hz Gain 4.0 dB Q 0.707
//     Filter 3: OFF HP Fc 30 Hz
//
// Reading happens in two steps. ReadFilterText checks the text line by line and refuses the
// whole file at its first bad line (the error names the line), so a half-understood file never
// reaches a band. ImportFilters then fits the list to one EQ set: it maps every filter to a band
// type the set supports, keeps to the set's band count and to what a band record can hold (gain
// in 0.1 dB steps within +-15 dB, whole hertz from 20 to 20000, Q to 0.001 within the band
// editor's range), and reports every filter it rounded, clamped, converted or dropped, with the
// reason. Nothing is changed silently: a caller shows the notes before it writes the bands.
//
// Pure functions, no state: safe from any thread, and the text may be any bytes.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Encoding.h"

namespace dsptuner {

// Larger texts are refused before they are read: no filter list comes near this.
inline constexpr size_t kMaxFilterTextBytes = 1 << 20;
inline constexpr size_t kMaxFilterLineLength = 4096;

// The limits a band takes from the band editor (what the pages let a user set) and from the
// band record (what the processor stores).
inline constexpr int kFilterMinFrequencyHz = 20;
inline constexpr int kFilterMaxFrequencyHz = 20000;
inline constexpr double kFilterMaxGainDb = 15.0;
inline constexpr double kFilterMinQ = 0.1;
inline constexpr double kFilterMaxPeakingQ = 30.0;  // peaking bands
inline constexpr double kFilterMaxOtherQ = 2.0;     // low-/high-pass and shelving bands

enum class FilterNoteKind {
    Rounded,    // a value moved to the processor's resolution
    Clamped,    // a value moved into the band's range
    Converted,  // a form the processor has no direct equivalent for, translated (BW, slope)
    Dropped,    // a filter or preamp that is not imported, with the reason
    Ignored,    // a line that is not a filter (a header, another equaliser command)
    Flat,       // a band the list does not fill, set flat (peaking, 0 dB)
};

const char* FilterNoteKindName(FilterNoteKind kind);  // "rounded", "clamped", ...

struct FilterNote {
    int line = 0;  // 1-based line of the text; 0 when the note concerns no single line
    FilterNoteKind kind = FilterNoteKind::Ignored;
    std::string text;    // English, one sentence without the line number
    std::string textZh;  // the same in Chinese, for the application's Chinese texts
};

// "line 3: rounded: gain -3.04 dB stored as -3.0 dB".
std::string DescribeFilterNote(const FilterNote& note);

// One filter line as written, before it meets an EQ set. Values the line does not give are
// empty; units are already applied (kHz to Hz).
struct FilterSpec {
    int line = 0;
    bool on = true;
    std::string type;  // upper case: "PK", "LSC", "HPQ", ...
    std::optional<double> frequencyHz;
    std::optional<double> gainDb;
    std::optional<double> q;
    std::optional<double> bandwidthOctaves;  // "BW Oct 1.0", instead of Q
    std::optional<double> slopeDbPerOctave;  // "LSC 6 dB", a shelf's slope instead of Q
    std::optional<double> t60TargetMs;       // "Modal ... T60 target 300 ms": information only
};

struct FilterList {
    std::vector<FilterSpec> filters;
    std::optional<double> preampDb;
    int preampLine = 0;
    std::vector<FilterNote> notes;  // lines that were read past (Ignored)
};

struct FilterTextError {
    int line = 0;  // 1-based; 0 for the text as a whole (too large)
    std::string message;
};

// "line 4: Fc 'abc' is not a number".
std::string DescribeFilterTextError(const FilterTextError& error);

// Reads a filter list. Returns false, with the first bad line in `error`, when a filter or
// preamp line cannot be understood or names a filter type this reader does not know; `list` is
// then left empty. Headers, comments ('#'), blank lines and other equalisers' commands are read
// past (the latter with an Ignored note).
bool ReadFilterText(std::string_view text, FilterList& list, FilterTextError& error);

// How many bands an import may fill in `set`: the bands its EQ editor shows, except on the
// output channels, where only the nine equaliser bands are filled and the crossover band (with
// its linked sections) is left as it is. 0 for a set outside 0..15.
int FilterImportBandCount(int set);

struct FilterImport {
    int set = 0;
    // Bands 0..n-1 of the set (n = FilterImportBandCount), as they are to be written with
    // SetEqBand: the listed filters in their order, then flat bands.
    std::vector<EqBand> bands;
    std::vector<int> lines;         // the line each band came from; 0 for a band set flat
    int imported = 0;               // filters that became bands
    int dropped = 0;                // filters (and a preamp) that did not
    std::vector<FilterNote> notes;  // in line order; flat bands last
};

// Fits `list` to `set`. `current` holds the set's bands now (at least the first
// FilterImportBandCount); a band the list does not fill keeps its frequency and Q and becomes
// a flat peaking band, so the set afterwards equals the list's correction and nothing else.
FilterImport ImportFilters(const FilterList& list, int set, std::span<const EqBand> current);

// Writes bands as a filter list in the same text form, so measurement tools and equalisers open
// it. `title` becomes a comment line at the top. Bands whose type has no equivalent in the form
// (the all-pass "OFF" type, crossover sections) are written switched off, with a comment.
// Values are written at the processor's resolution, so ImportFilters of the text gives the same
// band records back.
std::string WriteFilterText(std::span<const EqBand> bands, std::string_view title);

}  // namespace dsptuner
