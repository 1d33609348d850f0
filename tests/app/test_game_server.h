// A game server in the test's process for the program tests of a player who joins one, and the
// ways such a server ends the player's game.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "core/objects/entity.h"
#include "game/game_context.h"
#include "game/session/session_records.h"
#include "net/endpoints.h"
#include "net/net_messages.h"
#include "net/server_socket.h"

namespace zr::test {

// A game server in the test's process, polled once a frame: it admits the player's connection or
// refuses it (the connection closes at once), and says everyone has loaded once the player has
// when it is told to.
class TestGameServer : public Entity {
    ZR_ENTITY_ROOT_CLASS(TestGameServer)
public:
    TestGameServer() {
        ZR_HANDLE_MESSAGE(msg::zrConnectMessage, OnConnect);
        ZR_HANDLE_MESSAGE(msg::zrJoinGameMessage, OnJoin);
        ZR_HANDLE_MESSAGE(msg::zrProgressMessage, OnProgress);
        server.AttachSocket(&socket);
        server.SetDefaultReceiver(this);
        EXPECT_TRUE(socket.Open(u"127.0.0.1", 0, false, false));
    }
    void OnConnect(void* payload, int32_t, int32_t sender) {
        static_cast<zrConnectMessage*>(payload)->accepted = admit;
        if (admit) client = sender;
    }
    // A server that refuses the join says why (the refusal's reason byte) and waits for the player
    // to leave.
    void OnJoin(void*, int32_t, int32_t sender) {
        if (refusal == 0) return;
        server.Send(1, msg::zrJoinRefusedMessage, &refusal, zrJoinRefusedMessage::kWireSize, sender);
    }
    void OnProgress(void* payload, int32_t size, int32_t) {
        if (size == 1 && *static_cast<uint8_t*>(payload) == 255) playerLoaded = true;
    }
    void Poll() {
        // A stopped server: nothing is read, nothing is sent (the connection stays open).
        if (stopped) return;
        socket.Update(0.0f);
        if (sayReady && playerLoaded && !saidReady) {
            const uint8_t all = 255;
            server.Send(1, msg::zrProgressMessage, &all, 1, 0);
            saidReady = true;
        }
        socket.Flush();
    }

    // The player's race ends here: the server closes with its goodbye, or drops the player's
    // connection alone.
    void EndTheRace(bool goodbye) {
        if (goodbye)
            socket.Close();
        else
            EXPECT_TRUE(socket.Disconnect(client));
    }

    bool admit = false;
    bool stopped = false;
    uint8_t refusal = 0;
    bool sayReady = false;
    bool playerLoaded = false;
    bool saidReady = false;
    int32_t client = 0;
    NetServer server;
    ServerSocket socket;
};

struct ServerEndCase {
    const char* name;
    bool admit;          // the server admits the connection
    uint8_t refusal;     // then refuses the join with this reason (0: it does not)
    bool sayReady;       // it says everyone has loaded, then drops the player during the race
    int32_t text;        // the language text the player is shown
    const char* says;    // what that text says: the words of its own reason
    const char* logLine;
    bool goodbye = false;  // the race's drop is the server's close, with its goodbye
    bool stops = false;    // the server stops during the race instead: it says nothing more
};

// Each way a game server ends a joining player's game before or during its race (a goodbye during
// the race is a host that quit: the race is over for the player as a drop is; a server that stops,
// its process halted with the connection open, is given up after kServerSilenceLimit of the
// game's clock), with what the player is told and the log line that names it.
inline const ServerEndCase kServerEndCases[] = {
    {"Refused", false, 0, false, kServerClosedText, "closed the connection before the game started",
     "Loading: the connection to the server is lost"},
    {"NoSuchGame", true, static_cast<uint8_t>(JoinRefusal::kNoSuchGame), false, kJoinNoSuchGameText,
     "it holds no such game", "the server refused the join (reason 1)"},
    {"GameFull", true, static_cast<uint8_t>(JoinRefusal::kGameFull), false, kJoinGameFullText,
     "every place in the game is taken", "the server refused the join (reason 2)"},
    {"BadToken", true, static_cast<uint8_t>(JoinRefusal::kBadToken), false, kJoinBadTokenText,
     "your ticket to the game is not valid", "the server refused the join (reason 3)"},
    {"UnknownReason", true, 77, false, kServerClosedText, "closed the connection before the game started",
     "the server refused the join (reason 77)"},
    {"NeverReady", true, 0, false, kServerSilentText, "did not say that every player had loaded",
     "the server did not report every participant loaded within 2 s"},
    {"DroppedDuringTheRace", true, 0, true, kServerLostText, "lost during the race",
     "Network game: the connection to the server is lost during the race"},
    {"EndedDuringTheRace", true, 0, true, kServerEndedText, "ended the game during the race",
     "Network game: the server ended the game during the race", true},
    {"StoppedDuringTheRace", true, 0, true, kServerSilentRaceText, "stopped answering: the race is over",
     "Network game: the server stopped answering during the race", false, true},
};

inline void PrintTo(const ServerEndCase& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace zr::test
