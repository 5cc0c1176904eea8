#pragma once

// What a processing page or floating dialog is given to do its work. Pages are thin adapters:
// they read the model through `device` (under its mirror lock, with the core's read helpers) and
// write only through the core's write operations (`SetParam`, `SetEqBand`, ...); they never build
// a message and never wait on the link.
//
// The context is owned by the main frame and outlives every page and dialog it is given to.

#include <functional>

namespace dsptuner {

class AppSettings;
class Device;
class Language;
class Notices;
class Prompts;
struct CopiedEqSet;

struct PageContext {
    Device& device;
    Language& language;
    Notices& notices;
    Prompts& prompts;
    AppSettings& settings;
    // The application-wide copied EQ set shared by every curve editor's copy and paste.
    CopiedEqSet& copiedEqSet;
    // Whether a link to the processor is open (an action that needs one says so when not).
    std::function<bool()> isConnected;
    // Shows another page of the main view (navigation buttons, the effect EQ back button).
    std::function<void(int pageId, int index)> showPage;
    // Refreshes the ribbon's controls from the model (after a dialog changed what they show).
    std::function<void()> refreshControlSurface;
    // Whether level polling (command 14) runs; dialogs that need the link quiet pause it.
    std::function<bool()> levelPolling;
    std::function<void(bool on)> setLevelPolling;
    // The last output channel (0..7) the outputs page showed; the compressor page opens on it.
    std::function<int()> lastOutputChannel = {};
    // Opens (or raises) the "System response" window of all outputs together.
    std::function<void()> openSystemResponse = {};
    // The microphone page's subject last used (0, 1 or 2), so the effect EQ page's back button
    // returns to it.
    int micPageArgument = 0;
    // Shows the synchronisation dialog over the window until the read-all that a mode load or a
    // factory recall starts has finished, so nothing is edited against a half-read image.
    std::function<void()> runSyncDialog = {};
};

}  // namespace dsptuner
