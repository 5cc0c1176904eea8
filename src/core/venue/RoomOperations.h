#pragma once

// The operations a venue runs on each of its rooms, each on the room's own TCP link: connect,
// the read-all (which is also the identity check), the work, the disconnect notice. Everything
// that can be checked without a processor (the preset, the filter list, the parameter, the
// folder) is checked once by PrepareVenueOperation before any room is contacted, so a bad file
// never touches a processor.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/link/TcpTransport.h"
#include "core/model/DeviceImage.h"
#include "core/model/FilterText.h"
#include "core/model/SyncEngine.h"
#include "core/venue/FleetRunner.h"

namespace dsptuner::venue {

enum class VenueOperationKind { Info, ReadAll, WriteAll, Backup, Restore, Diff, Set, EqImport };
const char* VenueOperationName(VenueOperationKind kind);  // "info", "read-all", ...

struct VenueOperation {
    VenueOperationKind kind = VenueOperationKind::Info;
    std::string folder;      // read-all (where the presets go), backup, restore
    std::string presetPath;  // write-all, diff
    int storeMode = -1;      // write-all: 0..3 stores the written preset into M1..M4
    int group = 0;           // set
    int param = 0;
    double value = 0.0;
    int set = 0;  // eq-import
    std::string filterPath;
    bool allowOtherModel = false;  // restore onto another supported model

    // Filled by PrepareVenueOperation.
    std::shared_ptr<const ParamModel> reference;  // diff: the preset's parameters
    FilterList filters;                           // eq-import
};

// Bounded waits of one room; the defaults are the single-processor commands' own.
struct RoomTiming {
    TcpOptions tcp;
    SyncEngine::Timing sync;
    std::chrono::milliseconds transferLimit{30000};  // one read-all or write-all
    std::chrono::milliseconds answerLimit{5000};     // one acknowledgement
};

// Checks and loads what the operation needs before any room is contacted; "" when fine, else a
// one-line reason.
std::string PrepareVenueOperation(VenueOperation& operation);

// Runs the operation on one room. Never throws; a cancelled room ends at the next safe point
// and says what it had done.
RoomResult RunRoomOperation(const VenueRoom& room, const VenueOperation& operation,
                            const CancelFlag& cancel, const RoomTiming& timing = {});

}  // namespace dsptuner::venue
