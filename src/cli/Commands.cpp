// The command table. To add a command: write its handler (declared in CommandHandlers.h), its
// argument and option lists, and one row below; parsing, usage errors and help follow from it.
// Kept as one file past the usual size on purpose: it is a table of rows, and the whole command
// set read in one place (grouped by the sections below) is what keeps names and options uniform.

#include "cli/Cli.h"
#include "cli/CommandHandlers.h"

namespace dsptuner::cli {
namespace {

// The biquad, curve and eq help pages share this paragraph, so a change here shows on each of
// them. From 2 to 21 the codes run in low/high pairs, apart from the two shelves at 4 and 5: an
// even code is a low-pass and the odd one after it the matching high-pass, so 10 is the 1st-order
// low-pass and 11 the high-pass. It is text alone: changing a line here changes no computation.
constexpr std::string_view kFilterTypesHelp = R"(Filter types (TYPE is a code or a name):
  1  peq      peaking: GAIN boost or cut at FREQ, width Q
  2  lp       2nd-order low-pass with Q
  3  hp       2nd-order high-pass with Q
  4  ls       low shelf: GAIN below FREQ, slope Q
  5  hs       high shelf: GAIN above FREQ, slope Q
  6, 7        Chebyshev low-/high-pass, 2nd order, 0.1 dB ripple up to FREQ
  8, 9        low-/high-pass, Q = 1/sqrt(3) (Bessel)
  10, 11      1st-order low-/high-pass
  12, 13      low-/high-pass, Q = 1/sqrt(2) (Butterworth)
  14, 15      low-/high-pass, Q = 1
  16, 17      low-/high-pass, Q = 0.5
  18, 19      low-/high-pass, Q = 1.3066
  20, 21      low-/high-pass, Q = 0.5412
  0  allpass  all-pass (so is every code from 22 to 255); GAIN is ignored
Codes 2-21 use GAIN as a flat level; codes 6-21 have their own Q and ignore the one given.
Every computation runs at the processor's 48000 Hz.
)";

// Handlers read positionals by index, so the order of these rows is the command's syntax. Here
// GAIN comes before FREQ, the reverse of the eq command: a 3 dB cut at 1000 Hz is "biquad peq -3
// 1000 1.41" but "eq 6 2 peq 1000 -3 1.41". Swapping two rows changes the help but not the index a
// handler reads.
constexpr ArgumentSpec kFilterArguments[] = {
    {"TYPE", "filter type: a code 0-255 or peq, lp, hp, ls, hs, allpass (see below)"},
    {"GAIN", "gain in dB (e.g. -6, +4.5)"},
    {"FREQ", "centre or corner frequency in Hz, greater than 0"},
    {"Q", "quality factor, greater than 0"},
};

// A non-empty valueName marks an option that takes a value. The same DB means different factors by
// type: 6 dB gives 10^(6/20) = 1.995 for peaking but 10^(6/40) = 1.413 for all-pass. The curve row
// passes an empty option list, so this option belongs to biquad alone.
constexpr OptionSpec kBiquadOptions[] = {
    {"--level", "DB",
     "flat level of peaking (10^(DB/20)) and all-pass (10^(DB/40)) sections; default 0"},
};

// With the plus signs in this denominator a filter loop subtracts the feedback terms: y = b0 x +
// b1 x1 + b2 x2 - a1 y1 - a2 y2. Code that expects the opposite sign has to negate a1 and a2.
// Seventeen significant digits are what a double needs to survive printing and reading back, as
// FormatDouble provides.
constexpr std::string_view kBiquadDetails =
    R"(Output: the five coefficients of the section, normalised so that a0 = 1,
  H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2),
on one line in the order the processor takes them, each with 17 significant digits:
  a1 a2 b0 b1 b2
With --json, one object: {"type", "gainDb", "frequencyHz", "q", "levelDb", "sampleRateHz",
"a1", "a2", "b0", "b1", "b2"}.
)";

// The exponent divides by 512, not 511, which is why the top of the axis is never reached: i = 0
// gives 18 Hz, i = 256 gives sqrt(18 * 23000) = 643 Hz and i = 511 about 22681 Hz. Nine digits
// match FormatFloat, enough to restore a float exactly.
constexpr std::string_view kCurveDetails =
    R"(Output: the magnitude response in dB at the 512 points of the EQ editor's axis, one value
per line with 9 significant digits (every digit of a float). Point i lies at
18 Hz * (23000/18)^(i/512), from 18 Hz up to just below 23000 Hz. For a peaking band the point
under the centre frequency reads GAIN exactly, as the editor draws it on a 512-pixel plot.
Values lie within +-300 dB.
With --json, one object: {"type", "gainDb", "frequencyHz", "q", "axis": {"minHz", "maxHz",
"points"}, "frequenciesHz": [512 numbers], "valuesDb": [512 numbers]}.
)";

// CommandSpec holds its details as a span, which owns nothing, so the paragraphs need a named
// array that outlives the table; a constexpr array at namespace scope does. The command's own text
// comes first and shared reference text after it, a pattern the other help arrays follow.
constexpr std::string_view kBiquadHelp[] = {kBiquadDetails, kFilterTypesHelp};
// The filter types have to stay in this list and in kBiquadHelp, because the TYPE row of
// kFilterArguments sends the reader to them with "see below".
constexpr std::string_view kCurveHelp[] = {kCurveDetails, kFilterTypesHelp};

// The help row requires none of these, so "help", "help biquad" and "help preset show" pass the
// count check with 0, 1 and 2 positionals. A command name of two words reaches the handler as two
// separate arguments, not as one string.
constexpr ArgumentSpec kHelpArguments[] = {
    {"COMMAND", "the command to explain"},
    {"ACTION", "the second word of a two-word command (preset show, mode load)"},
};

// ---- Presets -----------------------------------------------------------------------------

constexpr ArgumentSpec kPresetShowArguments[] = {
    {"FILE.mode", "a preset file saved by dsptuner or read-all --out"},
};
// The order gives the report its direction: the first file is the left side of "A -> B", so
// swapping the files swaps the sides of each line.
constexpr ArgumentSpec kPresetDiffArguments[] = {
    {"A.mode", "the first preset"},
    {"B.mode", "the second preset"},
};

// The sizes leave 3578 - 60 = 3518 bytes for the parameter memory. The quoted refusal is the
// application's wording, so its grammar stays as it is. Five help pages share this paragraph:
// preset show, preset diff, preset eq-import, preset eq-export and diff.
constexpr std::string_view kPresetFileHelp =
    R"(A preset is 3578 bytes: a 60-byte header naming the processor it was saved from
(communication version, module, MCU and DSP versions), then the processor's whole parameter
memory. Files of another version than 20, and cut-off files, are refused with the
application's own message "Mode file version not support!" and exit status 1.
)";

// "value fields..." in the JSON stands for keys that depend on the record: a single-valued record
// and a compressor do not carry the same ones. A reader should look at "layout" before picking
// fields. The get command describes its record in the same form, so the two texts need to change
// together.
constexpr std::string_view kPresetShowDetails =
    R"(Output: the header, then every one of the 232 parameter records as
  (GROUP, PARAM) name: value
with its model value (the number the pages show: 16 for a music volume of 16, 247 ms for an
echo time), or for a record of several values its fields (a compressor's threshold, ratio,
attack and release); then the 16 EQ sets with every band's type, frequency, gain and Q, and
the extension bytes (location, bass boost) in hexadecimal.
With --json, one object: {"file", "header": {"commVersion", "module", "mcuVersion",
"dspVersion"}, "parameters": [{"group", "param", "name", "layout", value fields..., "raw"}],
"eqSets": [{"set", "name", "bands": [{"band", "type", "typeName", "frequencyHz", "gainDb",
"q"}]}], "extension": {region: hex}}.
)";

// Since the status does not tell equal from different, a script has to read "differences" or the
// last line of the output. Two values that print alike can still be listed, because the bytes are
// compared and not the decoded text.
constexpr std::string_view kPresetDiffDetails =
    R"(Output: one line per difference, "A -> B": header fields, parameters (decoded on both
sides), EQ bands and extension regions, then the number of differences. Bytes are compared,
so a difference hidden by rounding still shows. Identical presets print
"no differences in the parameters and EQ bands". The exit status is 0 either way.
With --json, one object: {"a", "b", "header": [...], "parameters": [{"group", "param",
"a": {...}, "b": {...}}], "bands": [{"set", "band", "a", "b"}], "extension": [...],
"differences"}.
)";

// Output format first, file format second: the second paragraph explains the header whose fields
// the first one lists.
constexpr std::string_view kPresetShowHelp[] = {kPresetShowDetails, kPresetFileHelp};
// The file paragraph matters here too, as either of the two files can be refused for its version
// or length.
constexpr std::string_view kPresetDiffHelp[] = {kPresetDiffDetails, kPresetFileHelp};

// ---- Device --------------------------------------------------------------------------------

constexpr std::string_view kDeviceHelp =
    R"(Every device command but info first reads the whole processor (as the application does
after connecting): this checks that the processor is a supported model speaking communication
version 20, and refuses it otherwise. The link is closed with the disconnect notice at the end.
A failure prints one line on stderr and exits with status 1: a refused or timed-out connection
(with its error code), a host busy with another client, a host that fell silent, a link lost
mid-transfer, an unsupported processor, a processor that did not answer. No wait is unbounded:
a connection attempt gives up after 3 s, a single answer after 5 s, a whole transfer after 30 s.
)";

// This is the one device command that reports an unsupported processor instead of failing on it,
// so a script must test "supported" and not the exit status. The square brackets around "mismatch"
// mark a key that may be absent; they are not part of the JSON.
constexpr std::string_view kInfoDetails =
    R"(Output: the processor's module name, MCU and DSP versions, communication version, and
whether this tool supports it (the exit status is 0 either way; an unsupported processor is
shown with its mismatch text). Only the four identity requests are sent.
With --json: {"module", "mcuVersion", "dspVersion", "commVersion", "supported"[, "mismatch"]}.
)";

// Without this option the command still reads the processor but keeps nothing on disk. Writing to
// a neighbouring file and renaming it means that a write that fails half-way leaves an earlier
// FILE.mode intact.
constexpr OptionSpec kReadAllOptions[] = {
    {"--out", "FILE.mode",
     "save what was read as a preset (written beside it first, then renamed over it)"},
};

// The read is all or nothing for the file: one block still missing after its second request means
// no preset, never a partly filled one. The optional "saved" key goes with --out.
constexpr std::string_view kReadAllDetails =
    R"(Reads the identity, the current mode and the whole parameter memory (63 blocks), the
device settings and the remote key table. A block that never arrives is asked for once more; if
it is still missing the read-all fails and nothing is saved.
With --json: {"module", "mcuVersion", "dspVersion", "commVersion", "currentMode", "imageBytes"
[, "saved"]}.
)";

// One required argument and no options: write-all has no switch for storing into a mode, which
// takes a separate mode store.
constexpr ArgumentSpec kWriteAllArguments[] = {
    {"FILE.mode", "the preset to send to the processor"},
};

// Two music sources appear in the JSON because the one sent can differ from the one in the file
// after the correction for the model. The write reaches the working settings only, so keeping a
// preset in M2 takes two commands: "write-all X.mode", then "mode store 2".
constexpr std::string_view kWriteAllDetails =
    R"(The preset is checked before anything is sent. Then the processor is read (the identity
check), the preset is taken into the image with the music source corrected for the connected
model (as the application does when it opens a preset), and the whole image is written in 63
blocks followed by the end-of-write command. Success is reported only when the processor
acknowledged every block and the end. The preset is not stored into a mode; use mode store.
With --json: {"file", "module", ..., "blocks", "musicSource", "musicSourceInFile"}.
)";

// Two rows of the table share this array: set uses the three entries, get takes a span of the
// first two. VALUE must therefore stay last; an entry put before it would silently become an
// argument of get. Output CH n is group n + 4, so CH 3 is group 7, while its EQ set is n + 6 = 9.
constexpr ArgumentSpec kParamArguments[] = {
    {"GROUP",
     "parameter group 1..14 (1 microphones, 2 echo, 3 reverb, 4 music, 5..12 outputs "
     "CH 1..8, 13 recording, 14 exciter)"},
    {"PARAM", "parameter number in the group (see preset show for every one)"},
    {"VALUE", "the model value, as the pages show it (delays in ms)"},
};

// The record has the form that preset show uses, so one parser can serve a file and the live
// processor. set builds on it as well, adding "previous".
constexpr std::string_view kGetDetails =
    R"(Output: "(GROUP, PARAM) name: value" with the model value decoded from the processor's
memory, or the fields of a record that holds several values.
With --json: {"group", "param", "name", "layout", value fields..., "raw"}.
)";

// An empty valueName makes this a flag: the word after it on the command line is not taken as its
// value.
constexpr OptionSpec kSetOptions[] = {
    {"--force", "", "send a value outside the range the tool's pages allow (for technicians)"},
};

// Records with several fields, such as a compressor's, are outside this command even though get
// can show them. The range comes from the control in the window, not from the encoding, which is
// why --force can go past it.
constexpr std::string_view kSetDetails =
    R"(Writes one parameter that holds a single value (SetParam: the processor hears it at once)
and waits until the processor acknowledged it. A value outside the range the window's control
for that parameter allows is refused, naming the range, unless --force is given. Whole-number
encodings take whole numbers only; byte parameters take 0..255.
Output: "(GROUP, PARAM) name: old -> new". With --json: the record as get prints it, and
"previous".
)";

// Six positionals, read by index, with FREQ before GAIN, unlike kFilterArguments. SET and BAND
// count from 0, so "band 2" is the third band, and the highest band index depends on the set: 14
// is valid for an output but too high for music, which ends at 10. The table checks the number of
// arguments, not these limits.
constexpr ArgumentSpec kEqArguments[] = {
    {"SET",
     "EQ set 0..15: 0/1 microphone A/B, 2/3 echo A/B, 4/5 reverb A/B, 6 music, "
     "7..14 outputs CH 1..8, 15 recording"},
    {"BAND",
     "band index from 0 (microphones and outputs 0..14, effects 0..6, music 0..10, "
     "recording 0..4)"},
    {"TYPE", "filter type: a code 0-255 or peq, lp, hp, ls, hs, allpass"},
    {"FREQ", "centre or corner frequency, 20..20000 Hz (stored as whole Hz)"},
    {"GAIN", "gain, -15..+15 dB"},
    {"Q", "quality factor, greater than 0 and at most 65"},
};

// The sample line is what "eq 6 2 peq 1000 -3 1.41" leads to: set 6 is music, and peq is shown
// with its code 1. It reports the band as stored, so a fractional frequency comes back in whole
// hertz.
constexpr std::string_view kEqDetails =
    R"(Sends the band's five coefficients and its 7-byte band record (SetEqBand) and waits until
the processor acknowledged them. Output: the band as now stored, e.g.
"EQ set 6 (music) band 2: peq (type 1) 1000 Hz, -3 dB, Q 1.41".
With --json: {"set", "setName", "band", "type", "typeName", "frequencyHz", "gainDb", "q"}.
)";

// The load, store and factory rows share this argument. Modes count from 1, unlike scenes and EQ
// sets. ArgumentSpec has no field for bounds, so "mode load 9" passes the count check and the
// range is left to the handler, for which CommandContext::integer takes a minimum and a maximum.
constexpr ArgumentSpec kModeArguments[] = {
    {"N", "the mode, 1..4 (M1..M4)"},
};

// Loading replaces the working settings, so whatever was read from the processor before is stale;
// that is why the command lasts until the second read is complete.
constexpr std::string_view kModeLoadDetails =
    R"(The processor loads the mode into its working settings and answers; the whole processor
is then read again, and the command waits for that read to finish.
With --json: {"action", "mode", "currentMode"}.
)";
// No second read is described here, unlike load and factory: storing copies the working settings
// into the mode and leaves them as they were.
constexpr std::string_view kModeStoreDetails =
    R"(Stores the processor's working settings into the mode and waits for its acknowledgement.
With --json: {"action", "mode", "currentMode"}.
)";
// This changes two things, the stored mode and the working settings, so unsaved work is lost along
// with what the mode held.
constexpr std::string_view kModeFactoryDetails =
    R"(The processor restores the factory settings of the mode, loads them and answers; the
whole processor is then read again, and the command waits for that read to finish.
With --json: {"action", "mode", "currentMode"}.
)";

// The shared device paragraph is added even here, where its first sentence makes the exception for
// info; its link failures and time limits still apply.
constexpr std::string_view kInfoHelp[] = {kInfoDetails, kDeviceHelp};
constexpr std::string_view kReadAllHelp[] = {kReadAllDetails, kDeviceHelp};
constexpr std::string_view kWriteAllHelp[] = {kWriteAllDetails, kDeviceHelp};
constexpr std::string_view kGetHelp[] = {kGetDetails, kDeviceHelp};
constexpr std::string_view kSetHelp[] = {kSetDetails, kDeviceHelp};
// Three paragraphs, since eq needs the filter codes as well as the device notes. The type list
// stands between them so that it follows the text that uses TYPE.
constexpr std::string_view kEqHelp[] = {kEqDetails, kFilterTypesHelp, kDeviceHelp};
constexpr std::string_view kModeLoadHelp[] = {kModeLoadDetails, kDeviceHelp};
constexpr std::string_view kModeStoreHelp[] = {kModeStoreDetails, kDeviceHelp};
constexpr std::string_view kModeFactoryHelp[] = {kModeFactoryDetails, kDeviceHelp};

// ---- Home automation (Z-Wave) -------------------------------------------------------------

constexpr std::string_view kZwaveHelp =
    R"(The processor carries a Z-Wave controller that switches and dims the room's sockets and
drives an infrared node. Every zwave command checks the processor's identity, asks the
controller for its node list and reads the home-automation memory (each socket's record and the
six scenes) before it does its work. A processor without a controller fails with
"同步失败！..." and exit status 1.
)";

// The range starts at 2 because node 1 is the controller itself, and 232 is the highest id in a
// classic Z-Wave network. The on and off rows both use this list.
constexpr ArgumentSpec kZwaveNodeArguments[] = {
    {"NODE", "the socket's node id, 2..232 (see zwave nodes)"},
};
// The NODE entry is repeated here, not shared with kZwaveNodeArguments, so a change to its wording
// has to be made in both. The scale ends at 99, not 100, and is not a byte range: 99 is full
// level.
constexpr ArgumentSpec kZwaveLevelArguments[] = {
    {"NODE", "the socket's node id, 2..232 (see zwave nodes)"},
    {"LEVEL", "0..99: 0 off, 99 maximum (a switching socket is on at any level but 0)"},
};
// Six scenes numbered from 0, so the last one, PowerOFF, is 5. This differs from modes, which
// start at 1.
constexpr ArgumentSpec kZwaveSceneArguments[] = {
    {"S", "scene 0..5 or its name: TV, Movie, Karaoke, Music, PowerON, PowerOFF"},
};
// Both options may be left out, as their defaults show. The sample names are Chinese characters in
// a narrow string literal, so the encoding of this source file has to survive editing or the help
// prints garbled text.
constexpr OptionSpec kZwaveAddOptions[] = {
    {"--kind", "K", "switch (a switching socket, default) or dimmer (a dimming socket)"},
    {"--name", "NAME",
     "the socket's name, at most 11 characters; default: the first free of 开关1, 开关2, ..."},
};
// OptionSpec has no way to mark an option as required, so the table accepts "zwave reset" without
// --yes. The refusal is up to the handler.
constexpr OptionSpec kZwaveResetOptions[] = {
    {"--yes", "", "really reset: without it the command refuses"},
};

// The infrared node and other nodes share the network with the sockets, but the lines here are for
// sockets, and node 1 is left out for that reason.
constexpr std::string_view kZwaveNodesDetails =
    R"(Output: one line per socket: node id, kind (Switch or Knob) and name. The controller
itself (node 1) is not a socket.
With --json: {"nodes": [{"id", "kind", "kindName", "name"}]}.
)";
// The command joins two other outputs, so a change to the form of zwave nodes or zwave scene show
// has to be carried through here.
constexpr std::string_view kZwaveReadDetails =
    R"(Output: the sockets as zwave nodes prints them, then the six scenes as zwave scene show
prints them.
With --json: {"nodes": [...], "scenes": [{"scene", "name", "commands": [...]}]}.
)";
// The rows for on, off and level all point at this text, which is why it lists "on" and "off"
// beside a level. The wait here is up to 30 s for one command, against 6 s for a command inside a
// scene.
constexpr std::string_view kZwaveLevelDetails =
    R"(Sends the level to the socket (ZW_SendData, Basic Set) and waits until the controller
confirms it was delivered. A socket that does not answer fails with "set timeout"; without any
answer within 30 s the command is called back (the Serial API's abort) and fails.
Output: "NAME (node N): on | off | level L% | maximum".
With --json: {"node", "name", "value", "confirmed"}.
)";
// The first empty entry ends the list, so a command stored behind a gap is not shown. Skipped
// commands still appear in the output, marked as such, which explains a scene that does less than
// its list suggests.
constexpr std::string_view kZwaveSceneShowDetails =
    R"(Output: the scene's commands in order, up to its first empty entry: a socket's level,
on, a remote key the infrared node sends, a wait in seconds, an HDMI step. Commands for nodes
that are not in the network, and targets that are no socket, are shown as skipped.
With --json: {"scene", "name", "commands": [{"target", "value", "kind", "text"}]}.
)";
// There is no fixed upper limit for the whole run: five socket commands that get no answer take up
// to 5 * 6 = 30 s, and the scene's own waits come on top. The status turns to 1 on a single
// failure even when the other commands were confirmed.
constexpr std::string_view kZwaveSceneRunDetails =
    R"(Runs the scene as the power buttons do: each command in turn, each level or key command
waited for (at most 6 s), each wait step slept. Exit status 1 when a socket command was refused
or not answered.
Output: "Scene S (NAME) ran: C of N socket commands confirmed".
With --json: {"scene", "name", "commands", "confirmed", "failed", "timedOut"}.
)";
// A Z-Wave device belongs to one network at a time, so a socket that still remembers an old one
// has to be removed before it can join; hence the button is pressed twice, once for each step.
// Prompts go to stderr so that stdout holds nothing but the result, also with --json.
constexpr std::string_view kZwaveAddDetails =
    R"(Adds a socket: the controller first removes it from any network it belonged to, then
adds it. Press and hold the socket's button for 3 seconds twice, when told (the prompts come on
stderr). The new socket's record (kind and name) is written into the processor. Gives up after
30 s and tells the controller to stop.
Output: "Added NAME (KIND) as node N". With --json: {"node", "kind", "kindName", "name"}.
)";
// No node id is asked for because the button press picks the socket. A socket that was in no
// network is therefore a normal answer with its own text, not a usage error.
constexpr std::string_view kZwaveRemoveDetails =
    R"(Removes the socket whose button is pressed (hold it for 3 seconds when told). Gives up
after 30 s and tells the controller to stop.
Output: "Removed node N", or that the socket belonged to no network. With --json: {"node"}.
)";
// The order protects the scenes: they are emptied after the controller has confirmed, so a failed
// reset does not leave sockets in the network with their scenes gone. The infrared key lists are
// outside the processor and survive.
constexpr std::string_view kZwaveResetDetails =
    R"(Resets the Z-Wave controller to its factory state (every socket leaves the network),
empties the six scenes in the processor and reads everything back. Nothing is changed when the
controller does not confirm the reset. The infrared key lists kept by the application are not
touched. Needs --yes.
Output: "The Z-Wave controller was reset: ...". With --json: {"reset", "nodes"}.
)";

// Three levels from special to general: the command, Z-Wave as a whole, then any device command.
// The other Z-Wave lists keep this order.
constexpr std::string_view kZwaveNodesHelp[] = {kZwaveNodesDetails, kZwaveHelp, kDeviceHelp};
constexpr std::string_view kZwaveReadHelp[] = {kZwaveReadDetails, kZwaveHelp, kDeviceHelp};
// One list serves zwave on, zwave off and zwave level, so nothing in it may hold for just one of
// them without saying so.
constexpr std::string_view kZwaveLevelHelp[] = {kZwaveLevelDetails, kZwaveHelp, kDeviceHelp};
constexpr std::string_view kZwaveSceneShowHelp[] = {kZwaveSceneShowDetails, kZwaveHelp,
                                                    kDeviceHelp};
constexpr std::string_view kZwaveSceneRunHelp[] = {kZwaveSceneRunDetails, kZwaveHelp, kDeviceHelp};
constexpr std::string_view kZwaveAddHelp[] = {kZwaveAddDetails, kZwaveHelp, kDeviceHelp};
constexpr std::string_view kZwaveRemoveHelp[] = {kZwaveRemoveDetails, kZwaveHelp, kDeviceHelp};
constexpr std::string_view kZwaveResetHelp[] = {kZwaveResetDetails, kZwaveHelp, kDeviceHelp};
// ---- Remote control ------------------------------------------------------------------------

constexpr ArgumentSpec kRemoteFileArguments[] = {
    {"FILE.remo",
     "a remote key file; its extension is always .remo (keys and keys.txt both "
     "name keys.remo)"},
};

// The 30 bytes add up as 1 remote code + 25 key codes + 4 carried bytes. Length is the sole
// criterion named here: 1 to 30 bytes is a remote file, 0 or 31 is not.
constexpr std::string_view kRemoteFileHelp =
    R"(A remote key file holds the processor's remote key table: 30 bytes, byte 0 the code of the
remote, bytes 1..25 the codes of the 25 keys, 26..29 carried as they are. A shorter file holds
the first bytes of a table; an empty file, or one longer than 30 bytes, is not a remote file.
)";

// The four carried bytes are saved with the rest, so loading the file later puts back the full
// table and not just the keys.
constexpr std::string_view kRemoteSaveDetails =
    R"(Reads the processor (with its remote key table, all 30 bytes) and writes the table to the
file, beside it first and then renamed over it, so a failed write keeps an old file.
Output: the file name and the table in hexadecimal.
With --json: {"file", "bytes", "table"}.
)";

// A short file is merged, not padded: one of 10 bytes replaces bytes 0..9 and leaves 10..29 as the
// processor had them. That is why the table has to be read before it is written, and why the
// output shows the resulting table and not just the file's bytes.
constexpr std::string_view kRemoteLoadDetails =
    R"(The file is checked before anything is sent. Then the processor is read (with its remote
key table), the file's bytes replace the first bytes of that table, and the whole table is
written (command 99); the command waits for the processor's acknowledgement.
Output: the file name, its size and the table now in the processor.
With --json: {"file", "bytes", "table"}.
)";

// The numbers run 1..25, as many as there are key codes in the table; 0 is not a key, since byte 0
// holds the code of the remote. Pairs such as 12/13 list volume up first, then down.
constexpr ArgumentSpec kRemoteLearnArguments[] = {
    {"K",
     "the key, 1..25: 1 Power, 2 Home, 3 Input, 4 Up, 5 Down, 6 Left, 7 Right, 8 OK/Enter, "
     "9 Menu, 10 Mute, 11 Esc, 12/13 Mic Vol+/-, 14/15 Effect Vol+/-, 16/17 Music Vol+/-, "
     "18 Record, 19..22 Mode1..Mode4, 23 UP Tone, 24 Org Tone, 25 Down Tone"},
};

// The default of 30 and the limits are stated in text only. The option reaches the handler as a
// string, or not at all, so a change of default here needs the same change there.
constexpr OptionSpec kRemoteLearnOptions[] = {
    {"--timeout", "S", "give up after S whole seconds (1..3600); default 30"},
};

// The delimiter txt is needed: the text contains a closing bracket followed directly by a quote,
// after COMMON, and a plain raw string would end at that point. Any other paragraph that gains
// this pair of characters needs a delimiter too.
constexpr std::string_view kRemoteLearnDetails =
    R"txt(Asks the processor to learn key K (command 96) and waits until the key is pressed on the
remote, then stores the processor's table with the new code in it (command 99, as the window's
Apply does): a learned key that is not stored is lost when the processor is switched off. When no
key arrives in time, or on Ctrl+C, the learning is given up on the processor (command 97),
nothing is stored and the exit status is 1.
Output: "Key K (name): CODE (remote code COMMON)" in hexadecimal.
With --json: {"key", "name", "code", "codeHex", "commonCode"}.
)txt";

// The file paragraph follows in the save and load lists because it defines the byte positions that
// the hexadecimal table shows.
constexpr std::string_view kRemoteSaveHelp[] = {kRemoteSaveDetails, kRemoteFileHelp, kDeviceHelp};
constexpr std::string_view kRemoteLoadHelp[] = {kRemoteLoadDetails, kRemoteFileHelp, kDeviceHelp};
// No file paragraph here: learn writes to the processor and neither reads nor creates a remote key
// file.
constexpr std::string_view kRemoteLearnHelp[] = {kRemoteLearnDetails, kDeviceHelp};
// ---- Filter lists -------------------------------------------------------------------------

constexpr std::string_view kFilterListHelp =
    R"(Filter lists are the plain text that room-measurement tools and system-wide equalisers
exchange, one filter per line:
  Preamp: -3.0 dB
  Filter 1: ON PK Fc 100 Hz Gain -3.0 dB Q 1.41
  Filter 2: ON LSC Fc 80 Hz Gain 4.0 dB Q 0.707      (also LS/HS/HSC, with Q or "6 dB" slope)
  Filter 3: ON HPQ Fc 25 Hz Q 0.5                    (also LP/HP with Q 0.707, LPQ)
Comments (#), headers and blank lines are read past; a filter line that cannot be understood
refuses the whole file, naming its line. Filters fill the set's bands in their order (an output
channel's nine equaliser bands; its crossover is left alone); the bands left over are set flat.
Every value is fitted to what a band holds (gain in 0.1 dB steps within +-15 dB, whole hertz
from 20 to 20000, Q to 0.001 from 0.1 to 30, or to 2 for pass and shelf bands), and the report
lists each value rounded or clamped and each filter dropped (switched off, no such band type,
no band left, a preamp), with its line.
)";

// ---- Measurements and the automatic EQ -------------------------------------------------------

constexpr std::string_view kMeasurementFilesHelp =
    R"(Measurement files: a measurement program's "export as text" ('*' or '#' comments; columns
frequency, SPL dB, optional phase; tabs, spaces, commas or semicolons), FRD, CSV with a header
line, an impulse response exported as text ("* Data start", t = 0 from its start time) or a WAV
impulse response (mono, 16/24/32-bit integer or 32-bit float). A bad data line refuses the file,
naming its line.
)";

// The format is not an option: the measurement paragraph lists the kinds of file that FILE may be.
constexpr ArgumentSpec kMeasureShowArguments[] = {
    {"FILE", "the measurement"},
};
// A range is one token with a hyphen, as in "--range 40-200", not two values. It also changes the
// mean level, which is taken over the same points. --smooth-kind chooses how to average and
// --smooth how widely; complex smoothing without phase data falls back to magnitude.
constexpr OptionSpec kMeasureShowOptions[] = {
    {"--smooth", "1/N", "fractional-octave smoothing: none, 1/48, 1/24, 1/12, 1/6, 1/3"},
    {"--smooth-kind", "K",
     "magnitude (default: averages power) or complex (averages the response with its phase; "
     "a file without phase is smoothed by magnitude)"},
    {"--range", "F0-F1", "only the points from F0 to F1 Hz (and the level over them)"},
};
// A point of "curve" has two or three elements, so a reader should check "has_phase" before
// reaching for the third. The inner brackets in the text mark that optional part and are not JSON.
constexpr std::string_view kMeasureShowDetails =
    R"(Output: one comment line (name, points, range, mean level over the range, smoothing), then
the curve as columns: Hz, dB and, when the file has it, phase in degrees.
With --json: {"name", "file", "points", "range_hz": [f0, f1], "level_db", "smoothing",
"has_phase", "curve": [[hz, db(, degrees)]...]}.
)";
constexpr std::string_view kMeasureShowHelp[] = {kMeasureShowDetails, kMeasurementFilesHelp};

// The measurement is the sole positional. The EQ set is given as an option even though the fit
// needs it.
constexpr ArgumentSpec kAutoEqArguments[] = {
    {"FILE", "the measurement"},
};
// Although --set is called required, the table cannot enforce that, because OptionSpec carries no
// such mark; its absence has to be caught by the handler. The help for --preset ends in dots that
// the help for --out takes up again, so these two entries must stay next to each other and in this
// order. --max-cut takes either sign: 6 and -6 mean the same limit.
constexpr OptionSpec kAutoEqOptions[] = {
    {"--set", "N", "the EQ set to fit (required): 0..15, 7..14 the output channels"},
    {"--range", "F0-F1",
     "the range fitted and reported, Hz (default: the file's, within 20-20000)"},
    {"--target", "T", "flat (default), tilt:DB_PER_OCT[,BASS_DB@HZ] or a target FILE"},
    {"--max-boost", "DB", "largest boost of a band, 0..15 dB (default 6)"},
    {"--max-cut", "DB", "largest cut of a band, 0..15 dB, either sign (default 15)"},
    {"--max-q", "Q", "largest Q of a peaking band (default 10; shelves at most 2)"},
    {"--bands", "K", "use at most K bands (default: every band the set has)"},
    {"--cuts-only", "", "no boosts"},
    {"--smooth", "1/N", "smooth the measurement first: none (default), 1/48 ... 1/3"},
    {"--smooth-kind", "K", "magnitude (default) or complex, as for measure show"},
    {"--preset", "IN.mode", "write the bands into this preset's set ..."},
    {"--out", "OUT.mode", "... saved as OUT.mode (written beside it first, then renamed)"},
};
// Bands are counted from 1 here, while the eq command counts from 0: band 15 of an output is index
// 14 there. Truncation, not rounding, fixes Q: 1.4149 is stored as 1414, which reads back as
// 1.414. Although the row is in the Offline group, a link option makes the command write to the
// processor.
constexpr std::string_view kAutoEqDetails =
    R"(Fits the set's bands so that the measurement plus the EQ follows the target over the range.
Every band is what the processor stores (gain in 0.1 dB steps, whole hertz, Q code
trunc(Q x 1000)) and the figures are computed from those stored bands. Crossover bands of the
set are kept and fitted around; on an output channel the fit uses the bands its EQ editor shows
(bands 11..13 are band 10's linked crossover sections, 14 and 15 the high-frequency delay), so at
most 10. Dips narrower than 1/6 octave get at most 3 dB of boost and are named in the report.
Output: the report as '#' comments, then the bands as a filter list (which eq import reads).
Without --preset/--out or --tcp/--usb nothing is written; with --tcp/--usb the bands are
written to the processor's set after a read-all (the set's current crossover bands are kept).
With --json: {"set", "file", "bands": [{"band", "type", "frequency_hz", "gain_db", "q",
"fitted", "kept", "text"}], "rms_before_db", "max_before_db", "rms_after_db", "max_after_db",
"range_hz": [f0, f1], "points", "dips_left_hz", "ms", "written"}.
)";
// Device notes are left out, though the command can use a link; the details above say what is
// written in that case.
constexpr std::string_view kAutoEqHelp[] = {kAutoEqDetails, kMeasurementFilesHelp};

// ---- The outputs together -----------------------------------------------------------------

constexpr std::string_view kSystemHelp =
    R"(An output's chain is what the processor does to it: every section of its EQ set (crossover
sections included, and the high-frequency-delay filters while that delay mode is on), its delay
in whole samples at 48 kHz (off, or 1.5 to 100 ms), its 180-degree phase switch and its mute.
The predicted response of an output is its measurement times its chain. Sums need phase: a
measurement without phase is shown but refused for a sum. Measurements must share one time
reference (loopback or the same trigger) for the sum to mean anything.
The junction loss is the power sum minus the complex sum in dB, averaged within a third of an
octave of the crossover: above 0 the outputs cancel there, below 0 they add better than random
phase would (an aligned Linkwitz-Riley pair reads about -3 dB at its crossover).
)";

// The --output option is meant to be repeated, but CommandContext::option returns the last one
// given. Reading it that way would keep a single output, so a handler has to walk the options
// vector to collect each CH=FILE pair.
constexpr OptionSpec kPredictOptions[] = {
    {"--output", "CH=FILE", "output 1..8 and its measurement; give it once per output"},
    {"--preset", "FILE.mode", "the outputs' settings from this preset (or use --tcp/--usb)"},
    {"--sum", "", "also the complex and the power sum of the outputs"},
};
// From 20 Hz to 20 kHz is just under ten octaves, so 48 points an octave make about 480 lines. The
// number of columns varies with phase data and with --sum, so the position of a column is not
// fixed. "nan" keeps a row complete where a measurement has no data.
constexpr std::string_view kPredictDetails =
    R"(Output: '#' lines naming each output's delay and polarity and each crossover junction with
its loss, then columns from 20 Hz to 20 kHz (48 points an octave): Hz, then per output dB (and
degrees when its measurement has phase), then with --sum the sum's dB and degrees and the power
sum's dB. "nan" outside a measurement's range.
With --json: {"source", "frequencies_hz", "outputs": [{"output", "file", "has_phase",
"delay_ms", "inverted", "muted", "magnitude_db", "phase_deg"}], "sum": {"magnitude_db",
"phase_deg", "power_db"} or null, "junctions": [{"outputs": [CH, CH], "crossover_hz",
"loss_db"}]}.
)";
// The chain and sum terms used in the first paragraph are defined in the second, and the file
// formats come last.
constexpr std::string_view kPredictHelp[] = {kPredictDetails, kSystemHelp, kMeasurementFilesHelp};

// The table treats each option on its own and does not know which ones belong together: --out
// makes sense with --preset and --apply, and --xover can be omitted when a crossover can be taken
// from the outputs. At least two --output entries are needed, to be collected from the options
// vector, since a lookup by name gives the last one.
constexpr OptionSpec kAlignOptions[] = {
    {"--output", "CH=FILE", "output 1..8 and its measurement with phase; twice (or more)"},
    {"--preset", "IN.mode", "the outputs' settings from this preset (or use --tcp/--usb)"},
    {"--xover", "HZ", "the crossover frequency (default: from the outputs' crossover sections)"},
    {"--apply", "", "write the delay and phase switch (to the processor, or to --out)"},
    {"--out", "NEW.mode", "with --preset and --apply: the preset to write"},
};
// One sample at 48 kHz is 0.0208 ms, so the delays of 1.5 to 100 ms are 72 to 4800 samples. At a
// 100 Hz crossover a period is 10 ms or 480 samples, and a delay wrong by that much still lines up
// the phase at the crossover itself; the arrival-time estimate is there to tell such solutions
// apart. The flatness of the sum would be judged from 50 to 200 Hz.
constexpr std::string_view kAlignDetails =
    R"(Searches the delay of either output (every whole sample the processor can hold) and the
polarity of the second for the least junction loss, then the flattest sum from half to twice
the crossover frequency. A solution a whole period away from the arrival-time estimate (the
peak of the two responses' cross-correlation envelope) is avoided when one at the estimate is
within 0.1 dB, and said when chosen; a different solution within 0.5 dB is the runner-up.
Without --preset or a processor both outputs are flat chains and --xover is required. With
more than two outputs the whole system is aligned pairwise from the lowest junction up, each
step keeping the earlier ones.
Output: the suggestion (delay, polarity, junction loss and phase difference before and after),
the runner-up and notes, then whether it was written.
With --json: {"outputs": [CH_A, CH_B], "crossover_hz", "delay": {"output", "ms"},
"inverted": {"output", "value"}, "junction_loss_db": {"before", "after"},
"phase_difference_deg": {"before", "after"}, "runner_up": {same fields} or null,
"estimated_offset_ms", "notes", "written"}; for a system {"steps": [those], "written"}.
)";
// The junction loss and its sign are explained in the system paragraph, without which the before
// and after figures are hard to read.
constexpr std::string_view kAlignHelp[] = {kAlignDetails, kSystemHelp, kMeasurementFilesHelp};

// The order is file, set, list, where eq import has set, list. Handlers for the two forms
// therefore find SET at index 1 and at index 0.
constexpr ArgumentSpec kPresetEqImportArguments[] = {
    {"FILE.mode", "the preset whose EQ set is replaced"},
    {"SET", "EQ set 0..15 (as for eq)"},
    {"FILTERS.txt", "the filter list"},
};
// Neither option is required by the table, so a command line with neither of them still passes
// RunCli's checks and is left to the handler.
constexpr OptionSpec kPresetEqImportOptions[] = {
    {"--out", "NEW.mode", "the preset to write (written beside it first, then renamed over it)"},
    {"--dry-run", "", "print the report only"},
};
// "line" refers to the line of the filter list, which lets a reader trace a rounded or dropped
// filter back to its source. Giving the same name for --out and FILE.mode is allowed and edits the
// preset in place.
constexpr std::string_view kPresetEqImportDetails =
    R"(Output: the report (notes by line, then every band as it will be stored) and where the
new preset was saved. FILE.mode itself is never changed unless it is also NEW.mode.
With --json: {"set", "setName", "file", "imported", "dropped", "written", "bands": [{"band",
"type", "typeName", "frequencyHz", "gainDb", "q", "line"}], "notes": [{"line", "kind", "text"}]}.
)";

// The row requires 2 of these 3, which makes the last one optional. Only trailing arguments can be
// optional, because requiredArguments is a count from the front.
constexpr ArgumentSpec kPresetEqExportArguments[] = {
    {"FILE.mode", "the preset"},
    {"SET", "EQ set 0..15 (as for eq)"},
    {"FILTERS.txt", "where to write the list; standard output when not given"},
};
// Both the preset and the device export use this text, so it speaks of a set without saying where
// it comes from. The switched-off form keeps an all-pass band visible in the list, but an import
// drops such a line, so that band does not come back.
constexpr std::string_view kEqExportDetails =
    R"(Output: the set's bands as a filter list, at the processor's resolution, so importing it
gives the same bands back. Bands of a type the list form cannot express (all-pass) are written
switched off with a comment.
)";

// Both are required, as the processor takes the place of the preset file in preset eq-import.
constexpr ArgumentSpec kEqImportArguments[] = {
    {"SET", "EQ set 0..15 (as for eq)"},
    {"FILTERS.txt", "the filter list"},
};
// Unlike a dry run on a preset, this one still needs a link, since it reads the processor before
// it reports.
constexpr OptionSpec kEqImportOptions[] = {
    {"--dry-run", "", "read the processor and print the report, write nothing"},
};
// Checking first means that a bad list never leaves the set half changed. A lost link during the
// writes still can, because bands are sent one after another. The output is described by
// reference, so the JSON text of preset eq-import has to stay true for this command as well.
constexpr std::string_view kEqImportDetails =
    R"(The list is checked before connecting. After the read-all every band of the set is
written (SetEqBand, as an edit on the EQ page does) and the command waits for the processor to
acknowledge the last one. Output and --json as for preset eq-import.
)";

// The row requires 1 of 2: "eq export 6" prints the list and "eq export 6 music.txt" writes it to
// a file.
constexpr ArgumentSpec kEqExportArguments[] = {
    {"SET", "EQ set 0..15 (as for eq)"},
    {"FILTERS.txt", "where to write the list; standard output when not given"},
};

// Filter list and preset file each get a paragraph, because the command reads one of each.
constexpr std::string_view kPresetEqImportHelp[] = {kPresetEqImportDetails, kFilterListHelp,
                                                    kPresetFileHelp};
// The filter list paragraph is left out: its rules on rounding and dropped lines are about import.
constexpr std::string_view kPresetEqExportHelp[] = {kEqExportDetails, kPresetFileHelp};
// Differs from the preset version in its last paragraph alone: link and time limits in place of
// the preset file format.
constexpr std::string_view kEqImportHelp[] = {kEqImportDetails, kFilterListHelp, kDeviceHelp};
// Shares its first paragraph with the preset export and adds the device notes, since this one
// reads the set over a link.
constexpr std::string_view kEqExportHelp[] = {kEqExportDetails, kDeviceHelp};

// ---- Backup and restore ---------------------------------------------------------------------

constexpr ArgumentSpec kBackupArguments[] = {
    {"FILE", "the backup archive to write (written beside it first, then renamed over it)"},
};
// Reading a mode means loading it, which overwrites the working settings; that is why unsaved
// settings have to be put back at the end and not just the mode number. The backup is audible in
// the room while it runs.
constexpr std::string_view kBackupDetails =
    R"(Reads the four modes M1..M4 (the processor loads each in turn, so its sound switches
between them), the device settings and the remote key table, then loads the mode that was
current again and puts back working settings that had not been stored. Everything goes into one
archive with a checksum (docs/backup-format.md). Progress: one line per step on stderr.
Output: the file and the processor. With --json: {"file", "module", "currentMode", "bytes"}.
)";
// A preset or a remote key file is not accepted here; the archive has its own format and checksum.
constexpr ArgumentSpec kRestoreArguments[] = {
    {"FILE", "a backup archive written by backup"},
};
// A flag, off by default, so a restore onto a different model takes a deliberate choice. It
// relaxes the same-model test and not the demand for a supported model.
constexpr OptionSpec kRestoreOptions[] = {
    {"--allow-other-model", "",
     "restore onto a processor of another supported model (each mode's music source is "
     "corrected for it)"},
};
// The checks come before the first write because the steps after it cannot be undone as a whole:
// once M1 is stored, a failure in M2 leaves the processor with modes from both sides. That is why
// the failure text names what was written. Comparing what is read back backs up the
// acknowledgements with the actual contents.
constexpr std::string_view kRestoreDetails =
    R"(The archive is checked whole (format version, checksum, a supported model, the same model
as the connected processor) before anything is sent; a refused archive changes nothing. Then
each mode is written and stored into M1..M4, the settings and the remote keys are written, the
archive's current mode is loaded, and what the processor reads back is compared with the
archive. A failure part-way names exactly what was already written. Progress: one line per
step on stderr.
With --json: {"file", "module", "modesWritten", "currentMode", "verified"}.
)";
// The archive format is not explained on this page beyond its file reference; the device paragraph
// covers link failures.
constexpr std::string_view kBackupHelp[] = {kBackupDetails, kDeviceHelp};
// Same layout as the backup page, so the two can be read side by side.
constexpr std::string_view kRestoreHelp[] = {kRestoreDetails, kDeviceHelp};

// ---- Compare --------------------------------------------------------------------------------

constexpr ArgumentSpec kDiffArguments[] = {
    {"FILE.mode", "the preset to compare the processor with"},
};
// The processor is the left side and the preset the right, so a line shows what sending the preset
// would change. In the JSON a slash means one key or the other: "group" and "param" for a
// parameter, "set" and "band" for an EQ band, so "kind" has to be read first.
constexpr std::string_view kDiffDetails =
    R"(Reads the processor and prints every parameter, EQ band and extension region whose stored
bytes differ from the preset's, by name with both values decoded ("device -> preset"), then the
number of differences. The exit status is 0 either way.
With --json: {"file", "differences": [{"kind", "group"/"set", "param"/"band", "name",
"device", "preset"}]}.
)";
// Both sides of the comparison are covered: the preset file, which can be refused, and the
// processor, which can fail to answer.
constexpr std::string_view kDiffHelp[] = {kDiffDetails, kPresetFileHelp, kDeviceHelp};

// ---- Venues ---------------------------------------------------------------------------------

constexpr ArgumentSpec kVenueArguments[] = {
    {"FILE", "the venue file (JSON, one room a line; see docs/venue-format.md)"},
    {"OPERATION",
     "list, info, read-all, write-all, backup, restore, diff, set, eq-import, add, "
     "remove"},
    {"ARG", "the operation's arguments (see below)"},
    {"ARG", ""},
    {"ARG", ""},
};
// Each operation uses some of these, as the prefixes such as "add:" tell, but the table allows any
// of them with any operation; a mismatch is for the handler to notice. --tag can be repeated, so
// it has to be gathered from the options vector, where a lookup by name would return just the last
// tag.
constexpr OptionSpec kVenueOptions[] = {
    {"--jobs", "N", "rooms worked on at once, 1..64 (default 8)"},
    {"--only", "NAME|TAG,...", "only the rooms with these names or tags"},
    {"--out", "DIR", "read-all: the folder the presets go into (one ROOM.mode each)"},
    {"--store", "M", "write-all: store the preset into mode M1..M4 after writing it"},
    {"--tag", "T", "add: a tag of the new room (may be given several times)"},
    {"--allow-other-model", "", "restore: onto another supported model"},
};
// FILE and OPERATION are the two required arguments. The three ARG entries allow for the longest
// form, "FILE set GROUP PARAM VALUE", which has five positionals; an operation with more would
// fail the count check until another entry is added. The column alignment is part of the raw
// string and is printed as typed.
constexpr std::string_view kVenueDetails =
    R"(Operations:
  FILE list                          the rooms, their addresses and tags
  FILE info                          reachable, model, versions, current mode of every room
  FILE read-all --out DIR            every room into DIR/ROOM.mode
  FILE write-all PRESET.mode [--store M1..M4]
                                     the preset into every room, optionally stored into a mode
  FILE backup DIR                    one archive per room: DIR/ROOM.dspbackup
  FILE restore DIR                   each room from DIR/ROOM.dspbackup (a missing, damaged or
                                     foreign archive fails that room only)
  FILE diff PRESET.mode              which rooms differ from the preset, and in what
  FILE set GROUP PARAM VALUE         one parameter in every room
  FILE eq-import SET FILTERS.txt     a filter list into EQ set SET of every room
  FILE add NAME HOST[:PORT] [--tag T]  a new room (the file is created when missing)
  FILE remove NAME                   a room out of the file
Rooms are worked on in parallel, each on its own link with the single-processor commands'
time-outs, so a room that is off, slow or silent fails alone. A progress line goes to stderr as
each room ends ("venue: 3/40 done, 1 failed"); Ctrl+C stops rooms that have not started and
lets running ones finish. Output: one line per room (ok, failed with the reason, or skipped),
then a summary. With --json: {"operation", "rooms": [{"room", "address", "status", "error",
"ms", "module", "currentMode", ...}], "summary": {"total", "ok", "failed", "skipped", "ms"}}.
Exit status 0 only when every selected room succeeded; 1 when any failed or was skipped.
)";
// The device paragraph is left out, and the text above refers to the time-outs of the single
// commands instead.
constexpr std::string_view kVenueHelp[] = {kVenueDetails};

// clang-format off
constexpr CommandSpec kCommands[] = {
    {"biquad", CommandGroup::Offline, "coefficients a1 a2 b0 b1 b2 of one band or section",
     kFilterArguments, 4, kBiquadOptions,
     kBiquadHelp, RunBiquad},
    {"curve", CommandGroup::Offline, "512 dB values of one band on the EQ editor's axis",
     kFilterArguments, 4, {},
     kCurveHelp, RunCurve},
    {"preset show", CommandGroup::Offline, "the header and every parameter of a preset, decoded",
     kPresetShowArguments, 1, {},
     kPresetShowHelp, RunPresetShow},
    {"preset diff", CommandGroup::Offline, "the parameters and EQ bands two presets differ in",
     kPresetDiffArguments, 2, {},
     kPresetDiffHelp, RunPresetDiff},
    {"info", CommandGroup::Device, "the processor's model and versions, and whether it is supported",
     {}, 0, {},
     kInfoHelp, RunInfo},
    {"read-all", CommandGroup::Device, "read the whole processor, optionally into a preset",
     {}, 0, kReadAllOptions,
     kReadAllHelp, RunReadAll},
    {"write-all", CommandGroup::Device, "write a preset into the processor",
     kWriteAllArguments, 1, {},
     kWriteAllHelp, RunWriteAll},
    {"get", CommandGroup::Device, "one parameter's value in the processor",
     std::span(kParamArguments, 2), 2, {},
     kGetHelp, RunGet},
    {"set", CommandGroup::Device, "write one parameter",
     kParamArguments, 3, kSetOptions,
     kSetHelp, RunSet},
    {"eq", CommandGroup::Device, "write one EQ band",
     kEqArguments, 6, {},
     kEqHelp, RunEq},
    {"mode load", CommandGroup::Device, "load mode N (1..4) and read the processor again",
     kModeArguments, 1, {},
     kModeLoadHelp, RunModeLoad},
    {"mode store", CommandGroup::Device, "store the working settings into mode N (1..4)",
     kModeArguments, 1, {},
     kModeStoreHelp, RunModeStore},
    {"mode factory", CommandGroup::Device, "recall the factory settings of mode N (1..4)",
     kModeArguments, 1, {},
     kModeFactoryHelp, RunModeFactory},
    {"remote save", CommandGroup::Device, "save the processor's remote key table to a file",
     kRemoteFileArguments, 1, {},
     kRemoteSaveHelp, RunRemoteSave},
    {"remote load", CommandGroup::Device, "load a remote key file into the processor",
     kRemoteFileArguments, 1, {},
     kRemoteLoadHelp, RunRemoteLoad},
    {"remote learn", CommandGroup::Device, "learn key K (1..25) from the remote and print its code",
     kRemoteLearnArguments, 1, kRemoteLearnOptions,
     kRemoteLearnHelp, RunRemoteLearn},
    {"preset eq-import", CommandGroup::Offline, "replace an EQ set of a preset by a filter list",
     kPresetEqImportArguments, 3, kPresetEqImportOptions,
     kPresetEqImportHelp, RunPresetEqImport},
    {"preset eq-export", CommandGroup::Offline, "an EQ set of a preset as a filter list",
     kPresetEqExportArguments, 2, {},
     kPresetEqExportHelp, RunPresetEqExport},
    {"eq import", CommandGroup::Device, "write a filter list into an EQ set of the processor",
     kEqImportArguments, 2, kEqImportOptions,
     kEqImportHelp, RunEqImport},
    {"eq export", CommandGroup::Device, "an EQ set of the processor as a filter list",
     kEqExportArguments, 1, {},
     kEqExportHelp, RunEqExport},
    {"measure show", CommandGroup::Offline, "read a measured response and print it",
     kMeasureShowArguments, 1, kMeasureShowOptions,
     kMeasureShowHelp, RunMeasureShow},
    {"autoeq", CommandGroup::Offline, "fit an EQ set to a measured response",
     kAutoEqArguments, 1, kAutoEqOptions,
     kAutoEqHelp, RunAutoEq},
    {"predict", CommandGroup::Offline, "each output's predicted response and their sum",
     {}, 0, kPredictOptions,
     kPredictHelp, RunPredict},
    {"align", CommandGroup::Offline, "the delay and polarity that join two outputs",
     {}, 0, kAlignOptions,
     kAlignHelp, RunAlign},
    {"backup", CommandGroup::Device, "save M1..M4, the settings and the remote keys in one file",
     kBackupArguments, 1, {},
     kBackupHelp, RunBackup},
    {"restore", CommandGroup::Device, "write a backup into the processor",
     kRestoreArguments, 1, kRestoreOptions,
     kRestoreHelp, RunRestore},
    {"diff", CommandGroup::Device, "the parameters the processor and a preset differ in",
     kDiffArguments, 1, {},
     kDiffHelp, RunDiff},
    {"venue", CommandGroup::Venue, "one operation on every room of a venue file, in parallel",
     kVenueArguments, 2, kVenueOptions,
     kVenueHelp, RunVenue},
    {"help", CommandGroup::Help, "show the help of every command, or of one",
     kHelpArguments, 0, {},
     {}, RunHelp},
    {"zwave nodes", CommandGroup::Device, "the sockets the Z-Wave controller knows",
     {}, 0, {},
     kZwaveNodesHelp, RunZwaveNodes},
    {"zwave read", CommandGroup::Device, "the sockets and the six scenes",
     {}, 0, {},
     kZwaveReadHelp, RunZwaveRead},
    {"zwave on", CommandGroup::Device, "switch a socket on",
     kZwaveNodeArguments, 1, {},
     kZwaveLevelHelp, RunZwaveOn},
    {"zwave off", CommandGroup::Device, "switch a socket off",
     kZwaveNodeArguments, 1, {},
     kZwaveLevelHelp, RunZwaveOff},
    {"zwave level", CommandGroup::Device, "set a dimming socket's level 0..99",
     kZwaveLevelArguments, 2, {},
     kZwaveLevelHelp, RunZwaveLevel},
    {"zwave scene show", CommandGroup::Device, "the commands of scene S",
     kZwaveSceneArguments, 1, {},
     kZwaveSceneShowHelp, RunZwaveSceneShow},
    {"zwave scene run", CommandGroup::Device, "run scene S",
     kZwaveSceneArguments, 1, {},
     kZwaveSceneRunHelp, RunZwaveSceneRun},
    {"zwave add", CommandGroup::Device, "add a socket (press its button when told)",
     {}, 0, kZwaveAddOptions,
     kZwaveAddHelp, RunZwaveAdd},
    {"zwave remove", CommandGroup::Device, "remove the socket whose button is pressed",
     {}, 0, {},
     kZwaveRemoveHelp, RunZwaveRemove},
    {"zwave reset", CommandGroup::Device, "reset the Z-Wave controller and empty the scenes",
     {}, 0, kZwaveResetOptions,
     kZwaveResetHelp, RunZwaveReset},
};
// clang-format on

}  // namespace

// The result is a view of the constant table in static storage, so callers may keep it and nothing
// has to be freed. Its size follows from the array, so a new row is picked up without a count to
// adjust. Rows are not sorted by group: preset eq-import, an offline command, follows the remote
// rows, so a listing by group has to select on the group field.
std::span<const CommandSpec> Commands() {
    // Some names begin with another name: "eq" stands before "eq import", and "zwave scene show"
    // has three words. A lookup that stopped at the first match would read "eq import 6 list.txt"
    // as eq with SET "import", so the longest matching name has to win.
    return kCommands;
}

}  // namespace dsptuner::cli
