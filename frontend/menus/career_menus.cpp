/*
 * Builds the racing menu functions in one pass and puts each into the menu function registry.
 * InitRacingMenus first installs ReadGhostHeader as the ghost header reader and sets up the racing
 * session, then runs a table of makers from top to bottom. The zrRaceStart object is also
 * remembered during that pass and handed on at the end, so a start asked for by a lobby host goes
 * through the same object that handles a click on the start button. The objects do their own work
 * later, when menu messages reach their handlers.
 */
#include "frontend/menus/career_menus.h"

#include "actors/drivers/ghost_recording.h"
#include "core/objects/entity.h"
#include "frontend/menus/car_figures.h"
#include "frontend/menus/career_race_start.h"
#include "frontend/menus/garage_menus.h"
#include "frontend/menus/mp_menus.h"
#include "frontend/menus/race_page_menus.h"
#include "frontend/menus/shop_menus.h"
#include "frontend/menus/simple_functions.h"
#include "frontend/menus/text_fields.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_services.h"

namespace zr {

// Reads through a temporary GhostRecording that is gone when the call ends; the caller keeps three
// values from it. On false, out is left as it was, so its contents then say nothing about the
// file.
bool ReadGhostHeader(WStringView fileName, GhostHeader* out) {
    GhostRecording ghost;
    // The null test comes first, so a missing out costs no file access.
    if (!out || !ghost.LoadHeader(fileName)) return false;
    out->driverName = ghost.driverName;
    out->bestLap = ghost.bestLap;
    out->recordedTime = ghost.clock;
    return true;
}

// Meant for one call per run: each call makes and registers a full new set of objects.
void InitRacingMenus() {
    // The race pages show the ghost of a race from the header of its ghost file.
    SetGhostHeaderReader(&ReadGhostHeader);
    // The lobby's session, for the whole run.
    EnsureRacingSession();
    // Each is registered right after it is made, in this order.
    using Make = Entity* (*)();
    // Static because a lambda converts to a plain function pointer only if it captures nothing,
    // and such a lambda can still write a static local. It is null until the zrRaceStart entry has
    // run, so it is handed on only after the loop.
    static Entity* raceStart = nullptr;
    // The place of an entry here is its turn in the registration. The casts give each lambda the
    // exact return type that Make needs.
    const Make makers[] = {
        [] { return static_cast<Entity*>(new zrPlayerName); },
        [] { return static_cast<Entity*>(new zrPrevRace); },       [] { return static_cast<Entity*>(new zrNextRace); },
        [] { return static_cast<Entity*>(new zrAvailableRaces); }, [] { return static_cast<Entity*>(new zrRacePanel); },
        [] { return static_cast<Entity*>(new zrGhostRacePanel); },
        [] { return static_cast<Entity*>(new zrPrevAvailableCar); },
        [] { return static_cast<Entity*>(new zrNextAvailableCar); },
        [] { return static_cast<Entity*>(new zrAvailableCars); },
        [] { return static_cast<Entity*>(new zrPrevPlayerCar); },
        [] { return static_cast<Entity*>(new zrNextPlayerCar); },  [] { return static_cast<Entity*>(new zrPlayerCars); },
        [] { return static_cast<Entity*>(new zrBuyCar); },         [] { return static_cast<Entity*>(new zrSellCar); },
        [] { return static_cast<Entity*>(new zrRepairCar); },      [] { return static_cast<Entity*>(new zrCarSkins); },
        [] { return static_cast<Entity*>(new zrRaceText); },
        [] { return raceStart = static_cast<Entity*>(new zrRaceStart); },
        [] { return static_cast<Entity*>(new zrLeaveRace); },
        [] { return static_cast<Entity*>(new zrCarGear); },        [] { return static_cast<Entity*>(new zrCarSuspension); },
        [] { return static_cast<Entity*>(new zrCarSpeed); },       [] { return static_cast<Entity*>(new zrCarAccel0); },
        [] { return static_cast<Entity*>(new zrCarAccel1); },      [] { return static_cast<Entity*>(new zrCarAccel2); },
        [] { return static_cast<Entity*>(new zrCarGraphRender); }, [] { return static_cast<Entity*>(new zrAIList); },
        [] { return static_cast<Entity*>(new zrBuyTransmission); },
        [] { return static_cast<Entity*>(new zrBuyEngine); },      [] { return static_cast<Entity*>(new zrBuyNitro); },
        [] { return static_cast<Entity*>(new zrBuyRepair); },      [] { return static_cast<Entity*>(new zrCarUpgrade); },
        [] { return static_cast<Entity*>(new zrPlayerCash); },     [] { return static_cast<Entity*>(new zrAcceptChallenge); },
        [] { return static_cast<Entity*>(new zrAIImage); },        [] { return static_cast<Entity*>(new zrGhostLapCount); },
        [] { return static_cast<Entity*>(new zrMPFindServers); },  [] { return static_cast<Entity*>(new zrMPServers); },
        [] { return static_cast<Entity*>(new zrMPCreateServer); }, [] { return static_cast<Entity*>(new zrMPDestroyServer); },
        [] { return static_cast<Entity*>(new zrMPJoinServer); },   [] { return static_cast<Entity*>(new zrMPHostName); },
        [] { return static_cast<Entity*>(new zrMPTrack); },        [] { return static_cast<Entity*>(new zrMPMaxPlayers); },
        [] { return static_cast<Entity*>(new zrMPPlayers); },      [] { return static_cast<Entity*>(new zrMPLapCount); },
        [] { return static_cast<Entity*>(new zrMPChatWindow); },   [] { return static_cast<Entity*>(new zrMPChatField); },
        [] { return static_cast<Entity*>(new zrMPPushLinkFunc); }, [] { return static_cast<Entity*>(new zrMPPopLinkFunc); },
        [] { return static_cast<Entity*>(new zrMPServer); },       [] { return static_cast<Entity*>(new zrMPFixedTuning); },
        [] { return static_cast<Entity*>(new zrMPFixedCar); },     [] { return static_cast<Entity*>(new zrMPKick); },
        [] { return static_cast<Entity*>(new zrRacePopup); },      [] { return static_cast<Entity*>(new zrRacingUpdates); },
        [] { return static_cast<Entity*>(new zrRaceStartNotice); },
    };
    // Each object is finished before the next is made: when the third constructor runs, the first
    // two are already registered.
    for (Make make : makers) {
        Entity* f = make();
        AdoptMenuFunction(f);
        MenuFunctionRegistry::Add(f);
    }
    // A lobby host's start request runs through this race start.
    SetRemoteRaceStart(raceStart);
}

}  // namespace zr
