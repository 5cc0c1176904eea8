#pragma once

// The handlers the command table points at. Each takes the parsed command line and returns the
// exit status; a wrong command line is reported by throwing UsageError (CommandContext helpers).

#include "cli/Cli.h"

namespace dsptuner::cli {

int RunHelp(CommandContext& context);
int RunBiquad(CommandContext& context);
int RunCurve(CommandContext& context);
int RunPresetShow(CommandContext& context);
int RunPresetDiff(CommandContext& context);

int RunInfo(CommandContext& context);
int RunReadAll(CommandContext& context);
int RunWriteAll(CommandContext& context);
int RunGet(CommandContext& context);
int RunSet(CommandContext& context);
int RunEq(CommandContext& context);
int RunModeLoad(CommandContext& context);
int RunModeStore(CommandContext& context);
int RunModeFactory(CommandContext& context);

int RunZwaveNodes(CommandContext& context);
int RunZwaveRead(CommandContext& context);
int RunZwaveOn(CommandContext& context);
int RunZwaveOff(CommandContext& context);
int RunZwaveLevel(CommandContext& context);
int RunZwaveSceneShow(CommandContext& context);
int RunZwaveSceneRun(CommandContext& context);
int RunZwaveAdd(CommandContext& context);
int RunZwaveRemove(CommandContext& context);
int RunZwaveReset(CommandContext& context);
int RunRemoteSave(CommandContext& context);
int RunRemoteLoad(CommandContext& context);
int RunRemoteLearn(CommandContext& context);
// Filter lists in and out of an EQ set (FilterListCommands.cpp).
int RunPresetEqImport(CommandContext& context);
int RunPresetEqExport(CommandContext& context);
int RunEqImport(CommandContext& context);
int RunEqExport(CommandContext& context);

// Measured responses and the automatic EQ fit (MeasureCommands.cpp).
int RunMeasureShow(CommandContext& context);
int RunAutoEq(CommandContext& context);

// The outputs together: predicted responses, their sum and the alignment (SystemCommands.cpp).
int RunPredict(CommandContext& context);
int RunAlign(CommandContext& context);

// Whole-device backup and restore (BackupCommands.cpp).
int RunBackup(CommandContext& context);
int RunRestore(CommandContext& context);

// The processor against a preset (CompareCommands.cpp).
int RunDiff(CommandContext& context);

// Every room of a venue file (VenueCommands.cpp).
int RunVenue(CommandContext& context);

}  // namespace dsptuner::cli
