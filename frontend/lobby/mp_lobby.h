// The multiplayer lobby: one player hosts (a server socket at "LobbyPort" that announces itself on
// the LAN, and the host's own client connection to it), the others find the host (LAN
// announcements, or the master server's list) and join; everybody picks a car, the host picks
// track, race and car rules, players report ready, and the host starts the race.
//
// MpLobby owns the network objects, the host list and the chat lines; MpLobbyState holds the game
// and player settings and is built anew by every Reset (the player's name stays). The lobby is the default receiver of both
// of its endpoints; Update (the menus' lobby tick) polls its sockets and the master server's client.
//
// Traffic (see lobby_records.h for the records):
//   host:   admits a connection while it has fewer than 8 and no race runs; sends the new player its
//           id (a player record with that id and no name), the host record and every entry. A
//           player record adds or updates the sender's entry (the id is the connection's, whatever
//           the payload says) and is relayed to every player; a chat line becomes "name: line" and is
//           relayed; a connection that goes removes its entry, relayed as that id with no name.
//           Joins and leaves are told in the chat. A record the same as the entry's is not
//           relayed; relays gather for kLobbyRelaySeconds and go out together (before a new
//           connection is admitted, and before a race), one send per connection.
//   player: the host record replaces its own (the host's car, and with restriction 2 its setup,
//           become the player's choice); a player record adds, updates or (no name) removes an
//           entry; a chat line is appended. zrMPLogout, or the host's connection lost, ends the
//           lobby back on "Lobby_Find.zrMenu".
// The start flag starts a race once, on its rise; the host clears it when the race begins.
//
// Settings: "LobbyPort" (34635), "GameID" (0), "ConnectIP" ("localhost", resolved once when hosting),
// "ConnectPort" (1055), "LobbyMasterHost" (empty: no internet listing), "LobbyMasterPort" (80).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/entity.h"
#include "frontend/lobby/lobby_records.h"
#include "net/master_server_client.h"

namespace zr {

class ClientSocket;
class NetClient;
class NetServer;
class ServerSocket;
class Texture;

constexpr int32_t kLobbyInfoBlockSize = 1024;
// LAN hosts kept, and the seconds after which an unheard one goes.
constexpr int32_t kLobbyMaxHosts = 64;
constexpr float kLobbyHostTimeout = 5.0f;
// Chat: characters of a typed line, lines kept.
constexpr int32_t kLobbyChatTyped = 64;
constexpr int32_t kLobbyChatKept = 200;
// Seconds after which an idle player's connection reports its record again (the host drops a
// connection silent for 30 s).
constexpr float kLobbyKeepAliveSeconds = 10.0f;
// Seconds the host gathers relayed records and chat lines before they go out: each player's
// connection then gets them in one send, not one per frame.
constexpr float kLobbyRelaySeconds = 0.1f;
// The game name of a new lobby (language text).
constexpr int32_t kLobbyGameNameText = 1100015;

struct MpHostEntry {
    int32_t firstValue = 0;
    int32_t serverId = 0;
    WString address;  // "a.b.c.d"
    int32_t port = 0;
    WString name;
    uint8_t info[kLobbyInfoBlockSize] = {};
    int32_t lastValue = 0;
    bool lan = false;
    float unheard = 0.0f;  // seconds since the last announcement (LAN)

    // The info block: first and second text, current, maximum players, ping.
    WString InfoText(int32_t index) const;
    int32_t InfoInt(int32_t offset) const;

    // What a host list's row shows of the entry. The entry is a peer's (or the master server's)
    // word, so the texts lose their colour codes, the counts are brought into 0 to
    // kLobbyMaxPlayers (the current count no higher than the maximum) and the ping into 0 to
    // kLobbyShownPingLimit.
    struct RowTexts {
        WString name;
        WString first;
        WString second;
        WString players;  // "current/maximum"
        WString ping;     // "%dms"
    };
    RowTexts ShownTexts() const;
};

// The highest ping a host row shows (ms).
constexpr int32_t kLobbyShownPingLimit = 9999;

// Writes an info block: player name, track name, player count, maximum 8, ping 0.
void FillLobbyInfoBlock(uint8_t* block, WStringView first, WStringView second, int32_t current, int32_t maximum,
                        int32_t ping);

struct MpCarEntry {
    WString carName;
    CarSetup setup{false};
};

struct MpPlayerEntry {
    zrPlayerMessage record;
};

struct MpTrackRace {
    WString missionFile;
    WString displayName;
    uint8_t flag = 0;
};

struct MpTrack {
    WString displayName;
    WString imagePath;
    std::vector<MpTrackRace> races;
};

class MpLobbyState {
public:
    // Names, cars and tracks as described above; empty player list, no track image.
    MpLobbyState();
    ~MpLobbyState();
    MpLobbyState(const MpLobbyState&) = delete;
    MpLobbyState& operator=(const MpLobbyState&) = delete;

    WString gameName;
    WString playerName;
    std::vector<MpCarEntry> cars;  // one per car on offer (not traffic or parked cars)
    WString chosenCar;
    uint8_t ready = 0;
    uint8_t inGarage = 0;
    zrHostMessage host;
    std::vector<MpPlayerEntry> players;
    std::vector<MpTrack> tracks;
    // The current track's picture (loaded by the track image item; a change of track or the state's
    // end releases it) and the track it shows.
    std::unique_ptr<Texture> trackImage;
    int32_t trackImageIndex = -1;

    // The chosen car entry; when none has the chosen name the first (whose name becomes chosen);
    // null without cars.
    MpCarEntry* SelectedCar();
    // The player record's state word: 2 in the garage, else 1 ready, else 0.
    int32_t StateWord() const;
    // The current track, or null when the track index lies outside the list.
    const MpTrack* CurrentTrack() const;
    // The current race, or null.
    const MpTrackRace* CurrentRace() const;
    MpPlayerEntry* FindPlayer(int32_t id);

    // The tracks under "Scripts\MP\Track*" with their City, Drag and Street races.
    static std::vector<MpTrack> FindTracks();
};

// Language texts a player whose host is lost is told, by how it went.
constexpr int32_t kLobbyHostLeftText = 2222;      // the connection to the host is gone
constexpr int32_t kLobbyRefusedText = 2223;       // the host closed the connection before admitting it
constexpr int32_t kLobbyHostEndedText = 2224;     // the host ended the lobby (zrMPLogout)
constexpr int32_t kLobbyHostSilentText = 2225;    // the host stopped answering during the race

// What the lobby asks of the program: the page to open, the race to start, a player's race to end
// (the game lets go of the lobby's sockets and the race's pages go; the lobby's pages follow) and
// a message to show over the pages (a language text). Unset: nothing.
struct MpLobbyHooks {
    std::function<void(WStringView page)> openPage;
    std::function<void(class MpLobby& lobby)> startRace;
    std::function<void()> endRace;
    std::function<void(int32_t text)> tell;
};

class MpLobby : public Entity {
    ZR_ENTITY_ROOT_CLASS(MpLobby)
public:
    MpLobby();
    ~MpLobby() override;

    // Reset first (every lobby action does). Hosting: server at LobbyPort, announcing, own client
    // connected; false (logged) and no server when that fails.
    bool HostGame();
    bool Connect(WStringView address, int32_t port);
    // Searching: a client listening for announcements at the port (false when it cannot bind).
    bool ListenForHosts(int32_t port);
    void SendHostMessage(int32_t clientId);
    void SendPlayerMessage();
    // Sends a typed line (at most 64 characters, control characters dropped); false when empty or
    // without a connection.
    bool SendChat(WStringView line);
    void CloseNetwork();
    void Reset();
    // The menus' lobby tick: sockets, host list ages, the master server's replies, a pending start.
    void Update(float frameTime);

    bool Hosting() const { return serverSocket_ != nullptr; }
    bool Joined() const;
    bool Searching() const;
    bool Registered() const { return registered_ != 0; }
    MpLobbyState& State() { return *state_; }
    std::vector<MpHostEntry>& Hosts() { return hosts_; }
    const std::deque<WString>& ChatLines() const { return chat_; }
    ServerSocket* GetServerSocket() const { return serverSocket_.get(); }
    ClientSocket* GetClientSocket() const { return clientSocket_.get(); }
    NetServer* GetServerEndpoint() const { return serverEndpoint_.get(); }
    NetClient* GetClientEndpoint() const { return clientEndpoint_.get(); }
    MpLobbyHooks& Hooks() { return hooks_; }
    // The host's admitted connections.
    const std::vector<int32_t>& Admitted() const { return admitted_; }
    // The own player id (the host's id of this player's connection; 0 until it arrives).
    int32_t OwnId() const;

    // ---- internet listing ---------------------------------------------------------------------------
    // Whether LobbyMasterHost names a master server (else no listing, logged once per request).
    bool MasterConfigured();
    void RegisterWithMaster();
    void RequestHostList();
    void RequestJoin(int32_t hostId);
    MasterServerClient& Master() { return *master_; }
    // One message of the master server's reply (token and decoded payload).
    void OnMasterReply(WStringView token, const uint8_t* payload, int32_t length);

    // ---- race ------------------------------------------------------------------------------------------
    // Set by the host's start click or a host record whose start flag rose; run at the next Update.
    bool StartPending() const { return startPending_; }
    // The race is running over the lobby's sockets (no admissions, no lobby traffic handled).
    bool RaceRunning() const { return raceRunning_; }
    void SetRaceRunning(bool on) { raceRunning_ = on; }
    // The race gave the sockets back: the lobby's endpoints take them again, the player is not
    // ready (the host is), and its record goes out.
    void TakeSocketsBack();
    // The host's start: the flag set and sent, the race started at the next Update. Nothing when
    // not hosting or already started.
    void RequestStart();
    // The host clears its start flag (the race began) and tells the players.
    void ClearStartFlag();

    // ---- handlers (sender: the client at the host, 0 from the host) --------------------------------
    void OnServerMessage(void* payload, int32_t size, int32_t sender);
    void OnConnect(void* payload, int32_t size, int32_t sender);
    void OnDisconnect(void* payload, int32_t size, int32_t sender);
    void OnHostMessage(void* payload, int32_t size, int32_t sender);
    void OnPlayerMessage(void* payload, int32_t size, int32_t sender);
    void OnChat(void* payload, int32_t size, int32_t sender);
    void OnLogout(void* payload, int32_t size, int32_t sender);

    void AddChatLine(WString line);

private:
    void MakeClient();
    bool IsFromHost(int32_t sender) const;
    void SendToPlayers(int32_t messageId, const void* payload, int32_t size, int32_t clientId);
    // A record or chat line for every player, sent with the next release. A player's record
    // replaces that player's record still waiting.
    void QueueRelay(int32_t messageId, const void* payload, int32_t size, int32_t playerId);
    // Hands the waiting relays to the server socket (queued for every admitted connection).
    void ReleaseRelays();
    void RelayChat(WStringView line);
    void SendWelcome(int32_t clientId);
    void ApplyRestriction();
    // Back to the host list, the player told why (a language text).
    void LostHost(const char* why, int32_t text);
    // The entry of that server id among the LAN announcements' entries (lan) or the master server's:
    // the two number their hosts apart, so an id of one never stands for a host of the other.
    MpHostEntry* FindHost(int32_t serverId, bool lan);

    std::unique_ptr<MasterServerClient> master_;
    std::unique_ptr<ServerSocket> serverSocket_;
    std::unique_ptr<NetServer> serverEndpoint_;
    std::unique_ptr<ClientSocket> clientSocket_;
    std::unique_ptr<NetClient> clientEndpoint_;
    std::vector<MpHostEntry> hosts_;
    std::deque<WString> chat_;
    uint8_t registered_ = 0;
    std::unique_ptr<MpLobbyState> state_;
    MpLobbyHooks hooks_;
    std::vector<int32_t> admitted_;
    std::vector<int32_t> welcomes_;
    bool hostsFull_ = false;
    bool startPending_ = false;
    bool raceRunning_ = false;
    bool wasConnected_ = false;
    bool hostEnded_ = false;
    uint32_t resolvedConnectAddress_ = 0xFFFFFFFFu;
    float sinceSent_ = 0.0f;  // seconds since the own client last sent
    struct Relay {
        int32_t messageId = 0;
        int32_t playerId = 0;  // a player's record: its id; else 0
        std::vector<uint8_t> bytes;
    };
    std::vector<Relay> relays_;
    float sinceRelease_ = 0.0f;
};

// The program's lobby (made by the lobby menus' set-up), or null.
MpLobby* CurrentLobby();
void SetCurrentLobby(MpLobby* lobby);
// The menus' lobby tick.
void LobbyTick(float frameTime);

}  // namespace zr
