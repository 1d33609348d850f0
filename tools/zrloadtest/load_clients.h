// The simulated players of zrloadtest, on one epoll loop.
//
// Each player connects to the server, joins its game with its join token (kLoadJoinToken, or its
// seat's token when the online service seated it: service_players.h), reports
// that it has loaded (255), waits for the server's 255, learns its car from the mission's events
// (the create-car message before the create-player message that names its client id), then sends
// zrCarInput to its car every 1/75 second and a ping every second, until the server says goodbye
// (zrMPLogout) or the run ends. Hostile connections connect and close, or send one malformed frame
// each (bad lengths, unlisted ids, wrong sizes, zrCreateGameMessage, random bytes), and count how
// the server answered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zr::load {

// The join token every simulated player sends unless it has a seat of its own: the games it joins
// must be ordered with places of this token (the server opens no place to a join without one).
constexpr int32_t kLoadJoinToken = 5150;

// A player's place in a game: the game's id and the join token that opens the place (the online
// service gives each of a game's players a random one).
struct Seat {
    int32_t gameId = 0;
    int32_t token = kLoadJoinToken;
};

struct Options {
    std::string host = "127.0.0.1";  // a dotted address or a host name
    int32_t port = 1055;
    int32_t games = 1;
    int32_t firstGameId = 1;
    int32_t playersPerGame = 8;
    // When given, one player for each seat instead (games, firstGameId and playersPerGame unused).
    std::vector<Seat> seats;
    // Connects at most this many players a second (0: all at once).
    int32_t connectRate = 200;
    double seconds = 60.0;
    bool hostile = false;
    // The local address hostile connections come from (empty: any).
    std::string hostileFrom;
    int32_t hostileConnects = 2000;
    // Ends once every player has heard the server's goodbye (or lost its connection).
    bool untilGoodbye = true;
};

struct Figures {
    int32_t players = 0;
    int32_t confirmed = 0;
    int32_t started = 0;      // heard 255
    int32_t carsFound = 0;
    int64_t inputsSent = 0;
    int32_t goodbyes = 0;     // zrMPLogout
    int32_t lost = 0;         // closed by the server without goodbye
    int32_t failedConnects = 0;
    int32_t highScores = 0;   // zrEnterHighScores heard
    int32_t hostileSent = 0;
    int32_t hostileClosedByServer = 0;
    double meanPingMs = 0.0;
};

// Runs the players (and the hostile connections) until done; the figures.
Figures Run(const Options& options);

}  // namespace zr::load
