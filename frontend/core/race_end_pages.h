// What the front-end does when a game's race ends: the results' counters and the track's best
// times are taken, a lobby race gives its sockets back, and the career books the outcome or the
// post-game pages open. The mission's race knows nothing of the front-end; the program installs
// these as its race-end and Rush-end hooks (mission/race/finish.h, mission/race/rush_nodes.h).
//
// Main thread only (the game's step that ends the race).
#pragma once

#include <cstdint>

namespace zr {

class GameMLP;
struct RaceEndReport;

// A race's end. A lobby race (the multiplayer lobby's, or the racing lobby's with its sockets
// lent) hands its sockets back; the multiplayer lobby's players go back to its game page. A race
// whose finish node has end targets goes on through the mission (its Rush end node opens the
// post-game pages, whose exit hands the outcome to the career); without any the career books the
// outcome here.
void ShowOutcomeOfRace(GameMLP* game, const RaceEndReport& report);

// Leave race in a network race (the program's way out, SetNetworkRaceLeave): a player who races
// on another's server may leave. In a lobby's race (the racing lobby's or the multiplayer lobby's)
// the host is told (zrLeftRaceMessage: its race stops the player's car and no longer waits for it)
// and the player goes back to the lobby's page the race was started from, its connection kept; in
// an online-service race the connection to the game server closes (the server sees the player
// gone) and the player goes back to the room's pages. The race's replay is not kept. A lobby's
// host serves its race: it cannot leave it.
bool CanLeaveNetworkRace();
void LeaveNetworkRace();

// A Rush game's end: the post-game pages open; the game's outcome (its race's, with the money
// its end pays, or the one the end node wrote for a game without a race) stays with the session
// until the career books it.
void ShowOutcomeOfRush(GameMLP* game, bool won, int32_t respect, int32_t money);

}  // namespace zr
