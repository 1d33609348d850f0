/*
 * Gathers the message rows that the network, game, mission and lobby code declare into one list,
 * and hands that list on to fill the tables.
 */
#include "app/net_message_table.h"

#include "frontend/lobby/lobby_records.h"
#include "game/game_startup.h"
#include "game/session/session_records.h"
#include "mission/nodes/actors/pedestrian_nodes.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/drivers/mp_nodes.h"
#include "mission/race/race_nodes.h"
#include "net/net_messages.h"
#include "net/online/racing_session.h"

namespace zr {

std::vector<NetMessageRows> NetMessageOwners() {
    // An owner left out here has its rows missing from what ListNetMessages passes on.
    return {
        EndpointNetMessages(),    // net/net_messages.cpp
        SessionNetMessages(),     // game/session/session_records.cpp
        CarNetMessages(),         // game/game_startup.cpp
        RaceNetMessages(),        // mission/race/race_nodes.cpp
        DriverNodeNetMessages(),  // mission/nodes/drivers/driver_nodes.cpp
        MPNodeNetMessages(),      // mission/nodes/drivers/mp_nodes.cpp
        PedestrianNetMessages(),  // mission/nodes/actors/pedestrian_nodes.cpp
        RacingNetMessages(),      // net/online/racing_session.cpp
        LobbyNetMessages(),       // frontend/lobby/lobby_records.cpp
    };
}

bool ListNetMessages() {
    // The list is built anew at each call, so Prepare and StartProgramFrontEnd can both call this
    // without sharing any state here.
    return ListNetMessageRows(NetMessageOwners());
}

}  // namespace zr
