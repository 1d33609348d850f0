// Starting a career race and what follows its outcome: the race starter, the start routine, the
// race start function of the race pages, and the pages the outcome opens.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/entity.h"
#include "frontend/career/career_data.h"
#include "game/race/race_standings.h"

namespace zr {

// How a race starts once the menus asked for it: the career's bookkeeping is done; the starter gets
// the entry, the kind (0 career, 1 ghost, 2 quick; 3 is refused without a racing session), the lap
// count and the HUD prefix. The default starts the race's script through the session launcher with
// the race's drivers: the player in the active car and the race's opponents (career), the player
// and the ghost recorded for the race, read from its ghost file (ghost), or nobody (quick).
using RaceStarter = std::function<void(RaceProgress& entry, int32_t kind, int32_t lapCount, WStringView hudPrefix)>;
void SetRaceStarter(RaceStarter starter);
// The start routine: selection, refresh flag and start count, the menus closed and the in-game
// page of the kind's HUD prefix opened, then the starter.
void StartRace(RaceProgress& entry, int32_t kind, int32_t lapCount);
// After a race: records the outcome on the entry and opens the pages it names on the current menu,
// which stays enabled. Outside a lobby the race's game then gives the screen to the menus
// (GiveScreenToMenus): the pages are drawn over a cleared screen, not over the ended race's world.
// Without an outcome (a game without a racer of this program) nothing is recorded: the entry's page
// opens.
std::vector<WString> ShowRaceOutcomeMenus(RaceProgress& entry, const RaceOutcome* outcome);
// The pages a race was started from are kept until its outcome opens them again; the menus' end
// forgets them.
void ForgetPagesBeforeRace();

// The pages a race was started from open again (the race's own pages go); false when there are
// none. Used by the ways out of a race.
bool ReopenPagesBeforeRace();
// The pages a race of the racing lobby was started from are kept (a lobby race started from them).
bool HasPagesBeforeRace();

// The way out of a network race (a lobby's race on another's server, an online-service race):
// whether the running race is one its player may leave, and leaving it for the page it was started
// from (the server is told). Installed by the program (app/program_hooks.cpp); unset: none.
struct NetworkRaceLeave {
    std::function<bool()> canLeave;
    std::function<void()> leave;
};
void SetNetworkRaceLeave(NetworkRaceLeave way);

// The in-game page's Leave race. A race of the player alone (career, ghost or quick race) started
// from the pages: those pages open again over the race, which stands still under them and books no
// outcome. A network race the player does not serve: the network way out above. Either way the
// race's replay is dropped (a left race writes none). Disabled, and drawn grey, elsewhere (a
// lobby's host serves its race to the others).
class zrLeaveRace : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrLeaveRace)
public:
    zrLeaveRace();
    void Enabled(void* payload, int32_t size);
    void Clicked(void* payload, int32_t size);
    void Color(void* payload, int32_t size);
};

// Starts the selected race: a click asks for the start, the next menu update runs it.
class zrRaceStart : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRaceStart)
public:
    zrRaceStart();
    void IsStartable(void* payload, int32_t size);
    void OnClicked(void* payload, int32_t size);
    void OnUpdate(void* payload, int32_t size);
    bool Pending() const { return pending_; }
    int32_t Kind() const { return kind_; }
    // A start asked from elsewhere (a lobby's host): runs at the next menu update.
    void RequestStart(int32_t kind, int32_t lapCount) {
        pending_ = true;
        kind_ = kind;
        lapCount_ = lapCount;
    }

private:
    bool pending_ = false;
    int32_t kind_ = 0;
    int32_t lapCount_ = -1;
};

}  // namespace zr
