// The dedicated server's in-process records: the online service's orders (create, start and cancel
// a game; the acknowledgement of posted results) and the results a hosted game hands to the service.
//
// They are plain structs handed to the server's HandleMessage with sizeof as the size, on the
// server's main thread (the service client's frame). They hold wide strings and vectors, never
// cross a process boundary and are never listed on an allow-list: no peer can send them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/identifiers.h"

namespace zr {

namespace msg {
inline TypeId zrQLSCreateGame{"zrQLSCreateGame"};
inline TypeId zrQLSStartGame{"zrQLSStartGame"};
inline TypeId zrQLSCancelGame{"zrQLSCancelGame"};
inline TypeId zrQLSGameResultsSent{"zrQLSGameResultsSent"};
}  // namespace msg

// One player of a game the service orders.
struct ServicePlayerEntry {
    WString name;
    // The player's account on the service.
    int32_t userId = 0;
    // What a join names (zrJoinGameMessage's second field): the service's per-game token. Places
    // ordered with 0 are bound in list order by joins that carry 0.
    int32_t joinToken = 0;
    // The player's number in the service's game.
    int32_t userNumber = 0;
    // Carried to the results unchanged.
    int32_t values[4] = {0, 0, 0, 0};
    // The player's place in the service's list; -1: not confirmed (bound by its join, told nothing).
    int32_t slot = 0;
};

// Create a game: it waits for its players and the start.
struct zrQLSCreateGame {
    WString serviceText;  // given back with the results
    int32_t gameId = 0;
    std::vector<ServicePlayerEntry> players;
    WString missionScript;  // "Scripts\<track>\MP_0.zrScript"

    zrQLSCreateGame() { msg::zrQLSCreateGame.Hash(); }
};

// Start a created game with the listed players (the others leave it).
struct zrQLSStartGame {
    int32_t gameId = 0;
    std::vector<ServicePlayerEntry> players;

    zrQLSStartGame() { msg::zrQLSStartGame.Hash(); }
};

// Drop a game that has not started.
struct zrQLSCancelGame {
    int32_t gameId = 0;

    zrQLSCancelGame() { msg::zrQLSCancelGame.Hash(); }
};

// The service has taken the results of a game: the game says so to its players and ends. The
// entity id is the service's echo; the server sends to the entity its game reported.
struct zrQLSGameResultsSent {
    int32_t gameId = 0;
    int32_t entityId = 0;

    zrQLSGameResultsSent() { msg::zrQLSGameResultsSent.Hash(); }
};

// One finished player's result.
struct ServiceResultRow {
    ServicePlayerEntry player;  // the player's entry as the service ordered it
    int32_t value = 0;          // the place, from 0
    WString text;               // the race time text
};

// A hosted game's results for the service.
struct ServiceGameResults {
    WString serviceText;
    int32_t gameId = 0;
    int32_t entityId = 0;  // the game's finish node
    std::vector<ServiceResultRow> rows;
};

}  // namespace zr
