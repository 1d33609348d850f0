// zrloadtest: simulated players for the dedicated server (see load_clients.h).
//
//   zrloadtest --port N [--host ADDRESS] [--games G] [--first-game ID] [--players P]
//              [--rate CONNECTS_PER_SECOND] [--seconds S] [--hostile] [--connects N] [--from ADDRESS]
//   zrloadtest --service HOST/PREFIX --service-port N --push-port N [--ca FILE] --room ID
//              --accounts FILE [--rate R] [--seconds S]
//
// Players join games FIRST-GAME to FIRST-GAME + G - 1, P each (default 8), with the join token 5150
// (games ordered with places of that token); the run ends when every player has heard the server's
// goodbye or lost its connection, or after S seconds (default 60).
// --hostile adds N connections (default 2000) that close at once or send one malformed frame, from
// the local ADDRESS when given.
// --service plays the game the online service orders instead (service_players.h): each account of
// FILE (a name, blanks and a password a line) logs in to the service, enters room ID, signs in and is ready;
// once the service has started the room's game on a dedicated server, one simulated player for
// each account joins it there with the game's id and the account's join token.
// Prints one line of figures: "players= confirmed= started= cars= inputs= goodbyes= lost=
// failed= highscores= hostile_sent= hostile_closed= ping_ms=".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/zrloadtest/load_clients.h"
#include "tools/zrloadtest/service_players.h"

namespace {

const char kUsage[] =
    "usage: zrloadtest --port N [--host ADDRESS] [--games G] [--first-game ID] [--players P] [--rate R]\n"
    "                  [--seconds S] [--hostile] [--connects N] [--from ADDRESS]\n"
    "       zrloadtest --service HOST/PREFIX --service-port N --push-port N [--ca FILE] --room ID\n"
    "                  --accounts FILE [--rate R] [--seconds S]\n";

const char kOptions[] =
    "\n"
    "Games ordered otherwise (the server's own players, each joining with the join token 5150):\n"
    "  --port N            the dedicated server's port (needed)\n"
    "  --host ADDRESS      the server's address (default 127.0.0.1)\n"
    "  --games G           games to play (default 1; 0: none, with --hostile)\n"
    "  --first-game ID     the first game's id; the games are ID to ID + G - 1 (default 1)\n"
    "  --players P         players of each game, 1 to 64 (default 8)\n"
    "  --hostile           also connections that close at once or send one malformed frame\n"
    "  --connects N        how many such connections (default 2000)\n"
    "  --from ADDRESS      the local address they come from (default: any)\n"
    "\n"
    "A game the online service orders:\n"
    "  --service HOST/PREFIX  the service's address, as the game's QLS_Address (localhost/qls)\n"
    "  --service-port N    its https port, as QLS_Port (the demo's 8443)\n"
    "  --push-port N       its push port, as QLS_PushPort (the demo's 1050)\n"
    "  --ca FILE           its certificate authority, as QLS_CAFile (default: the system's store)\n"
    "  --room ID           the room whose game is played (its minimum of players must be among the\n"
    "                      accounts)\n"
    "  --accounts FILE     the accounts that play: one a line, its name, blanks, then its password\n"
    "                      (\"demo1 demo1pass\"); blank lines and lines beginning with # are passed over\n"
    "\n"
    "Both:\n"
    "  --rate R            players connected a second at most (default 200; 0: all at once)\n"
    "  --seconds S         the longest run (default 60); it ends sooner once every player has heard\n"
    "                      the server's goodbye or lost its connection\n"
    "  --help              this text\n"
    "\n"
    "It prints one line of figures: players= confirmed= started= cars= inputs= goodbyes= lost= failed=\n"
    "highscores= hostile_sent= hostile_closed= ping_ms=.\n";

void PrintUsage(std::FILE* to, bool options = false) {
    std::fputs(kUsage, to);
    if (options) std::fputs(kOptions, to);
}

int Usage(const char* why) {
    std::fprintf(stderr, "zrloadtest: %s\n", why);
    PrintUsage(stderr);
    return 2;
}

bool Number(const char* text, double* out) {
    if (!text) return false;
    char* end = nullptr;
    *out = std::strtod(text, &end);
    return end != text && *end == 0;
}

}  // namespace

int main(int argc, char** argv) {
    zr::load::Options o;
    zr::load::ServiceOptions service;
    std::string accountsFile;
    bool hasPort = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        double v = 0.0;
        auto integer = [&](int32_t* into, double low, double high) {
            if (!Number(next, &v) || v < low || v > high || v != static_cast<int32_t>(v)) return false;
            *into = static_cast<int32_t>(v);
            ++i;
            return true;
        };
        if (a == "--help" || a == "-h") {
            PrintUsage(stdout, true);
            return 0;
        } else if (a == "--service") {
            if (!next) return Usage("--service needs the service's host/prefix");
            service.address = next;
            ++i;
        } else if (a == "--service-port") {
            if (!integer(&service.port, 1, 65535)) return Usage("--service-port needs a port");
        } else if (a == "--push-port") {
            if (!integer(&service.pushPort, 1, 65535)) return Usage("--push-port needs a port");
        } else if (a == "--ca") {
            if (!next) return Usage("--ca needs a certificate file");
            service.caFile = next;
            ++i;
        } else if (a == "--room") {
            if (!next) return Usage("--room needs a room's id");
            service.room = next;
            ++i;
        } else if (a == "--accounts") {
            if (!next) return Usage("--accounts needs a file");
            accountsFile = next;
            ++i;
        } else if (a == "--port") {
            if (!integer(&o.port, 1, 65535)) return Usage("--port needs a port");
            hasPort = true;
        } else if (a == "--host") {
            if (!next) return Usage("--host needs an address");
            o.host = next;
            ++i;
        } else if (a == "--games") {
            if (!integer(&o.games, 0, 10000)) return Usage("--games needs a count");
        } else if (a == "--first-game") {
            if (!integer(&o.firstGameId, -2147483647.0, 2147483647.0)) return Usage("--first-game needs a number");
        } else if (a == "--players") {
            if (!integer(&o.playersPerGame, 1, 64)) return Usage("--players needs a count from 1 to 64");
        } else if (a == "--rate") {
            if (!integer(&o.connectRate, 0, 100000)) return Usage("--rate needs a count");
        } else if (a == "--seconds") {
            if (!Number(next, &v) || !(v > 0.0)) return Usage("--seconds needs a time");
            o.seconds = v;
            ++i;
        } else if (a == "--hostile") {
            o.hostile = true;
        } else if (a == "--from") {
            if (!next) return Usage("--from needs a local address");
            o.hostileFrom = next;
            ++i;
        } else if (a == "--connects") {
            if (!integer(&o.hostileConnects, 0, 1000000)) return Usage("--connects needs a count");
        } else {
            return Usage(("unknown argument " + a).c_str());
        }
    }
    if (!service.address.empty()) {
        if (service.room.empty() || accountsFile.empty()) return Usage("--service needs --room and --accounts");
        std::string error;
        if (!zr::load::ReadAccounts(accountsFile, &service.accounts, &error)) return Usage(error.c_str());
        service.seconds = o.seconds;
        zr::load::ServiceGame game;
        if (!zr::load::TakeServiceSeats(service, &game, &error)) {
            std::fprintf(stderr, "zrloadtest: %s\n", error.c_str());
            return 1;
        }
        std::printf("zrloadtest: the service started game %d on %s:%d for %zu player(s)\n", game.seats.front().gameId,
                    game.serverHost.c_str(), game.serverPort, game.seats.size());
        std::fflush(stdout);
        o.host = game.serverHost;
        o.port = game.serverPort;
        o.seats = game.seats;
    } else if (!hasPort) {
        return Usage("--port is needed");
    }
    const zr::load::Figures f = zr::load::Run(o);
    std::printf(
        "players=%d confirmed=%d started=%d cars=%d inputs=%lld goodbyes=%d lost=%d failed=%d highscores=%d "
        "hostile_sent=%d hostile_closed=%d ping_ms=%.3f\n",
        f.players, f.confirmed, f.started, f.carsFound, static_cast<long long>(f.inputsSent), f.goodbyes, f.lost,
        f.failedConnects, f.highScores, f.hostileSent, f.hostileClosedByServer, f.meanPingMs);
    std::fflush(stdout);
    return 0;
}
