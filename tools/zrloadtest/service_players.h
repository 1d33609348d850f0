// The players of zrloadtest that the online service seats: each account logs in to the service,
// enters the room, signs in and says it is ready; when the room's players are ready the service
// orders the game from a registered dedicated server and tells each player that server, the game's
// id and the player's own join token, with which its simulated player then joins (load_clients.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zrloadtest/load_clients.h"

namespace zr::load {

struct ServiceOptions {
    std::string address;  // "host/prefix", as the game's QLS_Address
    int32_t port = 443;   // https
    int32_t pushPort = 1050;
    std::string caFile;   // the service's certificate authority (empty: the system's store)
    std::string room;
    struct Account {
        std::string name;
        std::string password;
    };
    std::vector<Account> accounts;
    double seconds = 60.0;  // for the whole of it
};

// Reads the accounts file: one account a line, its name and its password separated by blanks;
// blank lines and lines from '#' are passed over. False with the reason.
bool ReadAccounts(const std::string& file, std::vector<ServiceOptions::Account>* accounts, std::string* error);

// Where the service's game is played: the server (as the service names it) and a seat per account.
struct ServiceGame {
    std::string serverHost;
    int32_t serverPort = 0;
    std::vector<Seat> seats;
};

// Seats the accounts as above; false with the reason (a refused login, a room that cannot be
// entered, no game within the time).
bool TakeServiceSeats(const ServiceOptions& options, ServiceGame* game, std::string* error);

}  // namespace zr::load
