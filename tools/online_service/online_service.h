// The stand-in online service: accounts and sessions, rooms in two zones, chat, online profiles,
// and the games it orders from registered game servers, with their results and stakes.
//
// It answers every script the game's client posts (under the service's prefix) with bare XML
// elements, and talks on push connections (push_listener.h) in the same form. It trusts nothing:
//   - a bad name or a bad password give the same error (A_1); passwords are kept as salted PBKDF2
//     hashes; session ids, server ids and join tokens are random;
//   - form bodies hold at most 64 KiB, fields 63 characters (a profile and a results text more);
//   - a request that names no live session is refused (HTTP 403); a peer acts only for its own
//     session (its chat names it, its push connection is bound to it);
//   - an account holds at most SessionsPerAccount sessions, and the service at most 4,096: a login
//     beyond either ends the longest idle session (the account's, else any), so the right password
//     always logs in; the password is checked outside the service's lock;
//   - wrong logins and requests or push Connects naming an unknown session count against their
//     peer address, GuessLimit a minute (a bucket that refills at that rate): beyond it, the
//     address's logins are refused with A_2 and its session requests with HTTP 429, unchecked;
//   - game servers register only from the listed addresses, and each gets a random ServerID, its
//     secret: a game's confirm, failure and results are taken only from the server the game was
//     ordered from (its ServerID and its address, one check), while the game runs, once; a game
//     that has failed books nothing;
//   - a push connection that has not sent a valid Connect or ServerConnect within 10 s is closed, as
//     is one whose first command is anything else, or whose command is over 64 KiB; a session's
//     connection whose session is over (logged out, idle, or unknown after a restart of the
//     service) hears <OnSessionEnded/> before it closes.
//
// Games: when the players of a room who are signed in and ready reach its minimum, they get
// OnRoomCreateGame (Timer); when the timer has run, a registered server with an open push
// connection gets OnStartGame (Game ID and Track; User ID, UserID, Name and JoinToken per player;
// Execute) and each player OnRoomStartGame (RoomID, ServerURL, GameID, JoinToken), else each player
// OnRoomCreateFailed. The server answers the order with "/ConfirmGame.php" (ServerID, GameID) when it
// takes the game, and later posts its results ("/SendGameResults.php") or "/GameFailed.php"
// (ServerID, GameID, Reason) when the game ends without any (its track is missing there, its
// loading failed, its players never came, all of them left, the server stopped); a failed game
// frees its room at once, and so does one that is not confirmed within ConfirmWait seconds (the
// order was lost, or the server). A registered server keeps its push connection alive (a KeepAlive
// command every 10 s); one silent for ServerSilence seconds (its connection gone and not back, or
// the server frozen) is gone: its games fail, their rooms are free, and it leaves the list. A game
// whose results never come while its server lives frees its room an hour after its start. A
// ServerConnect of a server the service does not know (it was restarted, or the server went
// silent) hears <OnSessionEnded/> before the connection closes: the server registers again. The
// stakes: every player of a game pays the room's bet (real money in zone B, training money in zone
// A) and the winner takes bet x players.
//
// Highscores ("/Game_SubmitScore.php", "/Game_GetScores.php", at the root of the address): per track
// (in memory, at most 1,000 times of 256 tracks) the submitted race and lap times; a submission is
// answered "<AS_OK>", both with the ten best rows of each table ("<TS_OK name car time>", then
// "<LS_OK ...>", payloads "$XX"-escaped, times in 10-microsecond units).
//
// The update list ("/Updates.php") is the data folder's Updates.txt (at most 4 KiB), as one tagged
// message ("<UL text>", the text's blanks, line ends, "<", ">" and "$" written as "$XX").
//
// One lock guards everything; the methods may be called from any thread. What is to be sent on push
// connections is collected and handed out by TakeOutgoing (the listener is woken through the wake
// function).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "net/online/qls_xml.h"
#include "tools/online_service/service_data.h"
#include "tools/zrmaster/master_scripts.h"

namespace zr::online {

constexpr size_t kServiceBodyLimit = 64 * 1024;
constexpr size_t kServiceFieldLimit = 63;
constexpr size_t kServiceCommandLimit = 64 * 1024;
constexpr double kPushConnectGrace = 10.0;
constexpr double kSessionIdleSeconds = 1800.0;
constexpr size_t kChatLength = 255;
constexpr size_t kScoreTrackLimit = 256;
constexpr size_t kScoresPerTrack = 1000;

using ConnectionId = uint64_t;

struct Outgoing {
    ConnectionId connection = 0;
    std::string bytes;
    bool close = false;
};

class OnlineService {
public:
    struct Request {
        std::string script;  // without the prefix
        std::string body;
        std::string peerAddress;
    };
    struct Reply {
        int status = 200;
        std::string body;
    };

    // The service on the data folder's files; writes go back there (empty folder: nothing is
    // written, as in the fuzz target).
    OnlineService(std::string folder, ServiceSettings settings, std::vector<Account> accounts,
                  std::vector<RoomDefinition> rooms);
    // Reads the folder's files; false with the reason.
    static bool Load(const std::string& folder, std::unique_ptr<OnlineService>* service, std::string* error);
    // Takes the highscores kept from earlier runs (within the tables' limits).
    void SetScores(const std::vector<StoredScore>& scores);

    // The service's own scripts; false when the script is not one of them.
    bool Handle(const Request& request, double now, Reply* reply);
    static const std::vector<std::string>& Scripts();
    // The highscore scripts, answered at the root (without the prefix).
    static const std::vector<std::string>& RootScripts();

    // ---- push connections ---------------------------------------------------------------------------
    void OnPushOpened(ConnectionId connection, const std::string& peerAddress, double now);
    // One top-level command element.
    void OnPushCommand(ConnectionId connection, const QlsTag& command, double now);
    void OnPushClosed(ConnectionId connection);
    // Timers: countdowns of rooms, the grace of unbound connections, idle sessions.
    void Tick(double now);
    std::vector<Outgoing> TakeOutgoing();
    void SetWake(std::function<void()> wake);

    // ---- for the tests ------------------------------------------------------------------------------
    size_t SessionCount();
    size_t ServerCount();
    int64_t Money(const std::string& account, int32_t zone);
    // Scripts seen so far, in order (without bodies).
    std::vector<std::string> SeenScripts();

private:
    struct Session {
        int32_t id = 0;
        size_t account = 0;
        double lastSeen = 0;
        std::string room;        // entered
        std::string subscribed;  // selected in a room list
        bool signedIn = false;
        bool ready = false;
        ConnectionId push = 0;
    };
    struct Room {
        RoomDefinition def;
        std::vector<int32_t> members;  // session ids, in the order they entered
        double countdownEnd = 0;       // 0: none
        int32_t runningGame = 0;
    };
    struct GamePlayer {
        size_t account = 0;
        int32_t number = 0;
        int32_t token = 0;
        int32_t session = 0;
    };
    struct ResultRow {
        std::string name;
        int32_t position = 0;
        std::string time;
        int64_t reward = 0;
    };
    struct Game {
        int32_t id = 0;
        std::string room;
        std::string serverId;  // the server it was ordered from
        std::string serverAddress;
        std::vector<GamePlayer> players;
        bool resultsIn = false;
        std::vector<ResultRow> results;
        double started = 0;
        bool confirmed = false;  // its server took the order
        bool failed = false;     // its server cannot host it, or never confirmed it
    };
    struct Server {
        std::string id;
        std::string address;
        std::string hostName;
        ConnectionId push = 0;
        double lastSeen = 0;  // its registration, ServerConnect, push commands and reports
    };
    struct Score {
        std::string name;
        std::string car;
        int32_t trackTime = 0;  // 10-microsecond units
        int32_t lapTime = 0;
    };
    struct Connection {
        std::string peer;
        double opened = 0;
        int32_t session = 0;
        std::string server;
    };

    // The session the form names; an unknown one counts as a guess of the address (when given).
    Session* FindSession(const MasterForm& form, double now, const std::string* guesser = nullptr);
    Room* FindRoom(const std::string& id);
    // Checks the password without the lock (held again when it returns).
    void Login(const MasterForm& form, const std::string& peer, double now, std::unique_lock<std::mutex>& hold,
               Reply* reply);
    // Whether the address may still guess (a login, a session id); CountGuess takes one.
    bool MayGuess(const std::string& address, double now);
    void CountGuess(const std::string& address, double now);
    struct Guesses {
        double left = 0;     // guesses the address may still make
        double updated = 0;  // when left was last refilled
    };
    // The guesses left now (the bucket refills at GuessLimit a minute).
    double Refill(Guesses& g, double now) const;
    // Ends the account's (or, for no account, any) longest idle session.
    void EndLongestIdleSession(const size_t* account, const char* why);
    void Logout(Session& s);
    void SearchRoom(const MasterForm& form, Reply* reply);
    void EnterRoom(Session& s, const std::string& roomId, Reply* reply);
    void LeaveRoom(Session& s);
    void SignIn(Session& s, const std::string& roomId, Reply* reply);
    void SendReady(Session& s, const std::string& roomId, Reply* reply);
    void RegisterServer(const MasterForm& form, const Request& request, double now, Reply* reply);
    // The one check of what a game's server reports: the game, when it was ordered from the server
    // the form's ServerID names, the request comes from that server's address and the game has not
    // ended (no results, not failed); else null, the refusal logged and answered (403).
    Game* GameOfItsServer(const MasterForm& form, const Request& request, double now, const char* what,
                          Reply* reply);
    void SendGameResults(const MasterForm& form, const Request& request, double now, Reply* reply);
    // "/ConfirmGame.php" and "/GameFailed.php" from the game's server.
    void ServerGameReport(const MasterForm& form, const Request& request, bool failed, double now,
                          Reply* reply);
    // The server is gone: its games that have not ended fail, its push connection hears that the
    // service does not know it any more, and it leaves the list.
    void DropServer(size_t index, const std::string& why);
    // The game is over without results: its room is free for the next race at once.
    void FailGame(Game& game, const std::string& why);
    void GetGameResults(const MasterForm& form, std::unique_lock<std::mutex>& hold, Reply* reply);
    void Highscores(const MasterForm& form, bool submit, Reply* reply);
    void CheckRoom(Room& room, double now);
    void StartGame(Room& room, double now);
    void OnPushClosedLocked(ConnectionId connection);
    std::string RoomXml(const Room& room);
    void SendRoomUpdate(const Room& room);
    void Send(ConnectionId connection, const std::string& bytes);
    void SendToSession(int32_t session, const std::string& bytes);
    void Close(ConnectionId connection, const std::string& why);
    // Takes what Accounts.txt holds beyond what this service knows (accounts added, passwords
    // changed by "zronline adduser") when it has changed since last read; the caller holds the
    // file's lock when asked (AccountsLock). False (logged) when the file cannot be read.
    bool TakeAccountsFromFile(bool always);
    void SaveAccounts();
    void SaveProfiles();
    void SaveScores();
    int64_t& MoneyOf(Account& a, int32_t zone);

    std::string folder_;
    ServiceSettings settings_;
    std::mutex mutex_;
    std::condition_variable resultsIn_;
    std::vector<Account> accounts_;
    FileStamp accountsStamp_;  // Accounts.txt as last read or written
    // What an unknown name's password is checked against: a login takes as long as for a known name
    // (the accounts' largest iteration count; made once).
    Account unknownName_;
    std::map<std::string, Room> rooms_;
    std::vector<std::string> roomOrder_;
    std::map<int32_t, Session> sessions_;
    std::map<int32_t, Game> games_;
    std::vector<Server> servers_;
    std::map<ConnectionId, Connection> connections_;
    std::vector<Outgoing> outgoing_;
    std::vector<std::string> seen_;
    std::map<std::string, std::vector<Score>> scores_;  // by track
    std::map<std::string, Guesses> guesses_;  // by peer address
    std::function<void()> wake_;
};

}  // namespace zr::online
