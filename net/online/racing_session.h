// The racing lobby's session: finding games (LAN announcements, the master server's list), hosting
// one (a server socket and this player's own client connection to it), joining one, and the lobby's
// traffic: who plays, with which car and setup, the host's race, laps and car rules, the chat, and
// the host's start and page changes.
//
// The session owns its sockets and their endpoints. A race borrows them (LendSockets): it never
// closes or frees them, and hands them back at its end (RebindEndpoints). While a race holds them
// the session's Update does nothing at all. The sockets carry the lobby's and the race's messages
// alike; whatever the current receiver does not handle is ignored, so a player still racing while
// another is back in the lobby keeps its connection.
//
// Records on the wire (little-endian, texts UTF-16LE in 64-unit fields):
//   MPPlayerInfo (380 bytes): client id, player name, car name, car setup (116), ready, 3 zero.
//   MPGameInfo (3,324 bytes): race name, 2, race list position, server name, minimum, maximum and
//     count of players, eight MPPlayerInfo, FixedCar, FixedTuning, lap count (uint16, 0: the
//     race's own), the host's car list position. Its first 276 bytes are the LAN announcement's
//     session block.
// Every record read from a peer is checked: a player count outside 0..8 refuses the record, texts
// end at 63 characters, a setup that is not finite becomes the default, a race or car name that
// the front end does not know is ignored (logged), list positions outside their lists are ignored.
//
// Settings: MPPort (5600: the hosted game's port and the port searched for LAN announcements),
// MPGameID (0: the game id of announcements and of the master server's list), the endpoints'
// BroadcastAddress, and the service address of the online-service connection (QLS_Address; empty:
// no master-server request is sent at all).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/entity.h"
#include "core/objects/identifiers.h"
#include "net/allow_list.h"
#include "net/online/qls_connection.h"
#include "vehicles/cardata/car_setup.h"

namespace zr {

class ClientSocket;
class NetClient;
class NetServer;
class ServerSocket;

namespace msg {
inline TypeId zrMPLogin{"zrMPLogin"};
inline TypeId zrMPPlayerMessage{"zrMPPlayerMessage"};
inline TypeId zrMPGameMessage{"zrMPGameMessage"};
inline TypeId zrChatMessage{"zrChatMessage"};
inline TypeId zrMPStart{"zrMPStart"};
inline TypeId zrMPPushLink{"zrMPPushLink"};
inline TypeId zrMPPopLink{"zrMPPopLink"};
inline TypeId zrMPReady{"zrMPReady"};
}  // namespace msg

constexpr int32_t kMPDefaultPort = 5600;
constexpr int32_t kMPMaxPlayers = 8;
constexpr int32_t kMPDefaultMaxPlayers = 6;
constexpr int32_t kMPTextUnits = 64;
constexpr int32_t kMPMaxFoundServers = 256;
// Chat: typed lines, relayed lines (name, ": ", line) and the lines kept.
constexpr int32_t kMPChatTypedLimit = 120;
constexpr int32_t kMPChatRelayLimit = 200;
constexpr int32_t kMPChatLinesKept = 200;
// The language text of a host that went during the race.
constexpr int32_t kMPHostLeftText = 2222;
// The language text of a host that stopped answering during the race.
constexpr int32_t kMPHostSilentText = 2225;
// Payload sizes of the lobby's messages.
constexpr int32_t kMPLoginSize = 4;
constexpr int32_t kMPStartSize = 4;
constexpr int32_t kMPPushLinkSize = 128;
constexpr int32_t kMPPopLinkSize = 1;
constexpr int32_t kMPReadySize = 1;
constexpr int32_t kMPChatToHostMax = 240;
constexpr int32_t kMPChatToPlayerMax = 400;
// The text the default server name falls back to.
constexpr int32_t kMPDefaultServerNameText = 1100015;

using MPText = char16_t[kMPTextUnits];
void SetMPText(MPText& field, WStringView text);
WString GetMPText(const MPText& field);

struct MPPlayerInfo {
    static constexpr int32_t kWireSize = 380;

    int32_t clientId = 0;
    MPText name = {};
    MPText carName = {};
    CarSetup setup{false};
    uint8_t ready = 0;
    uint8_t padding[3] = {};

    void Encode(uint8_t* out) const;
    // Reads 380 bytes: texts cut at 63 characters, a setup that is not finite the default.
    static void Decode(const uint8_t* bytes, MPPlayerInfo* out);
};
static_assert(sizeof(MPPlayerInfo) == MPPlayerInfo::kWireSize);

struct MPGameInfo {
    static constexpr int32_t kWireSize = 3324;
    static constexpr int32_t kSessionBlockSize = 276;

    MPText raceName = {};
    int32_t two = 2;
    int32_t racePosition = 0;
    MPText serverName = {};
    int32_t minPlayers = 0;
    int32_t maxPlayers = kMPDefaultMaxPlayers;
    int32_t playerCount = 0;
    MPPlayerInfo players[kMPMaxPlayers];
    uint8_t fixedCar = 0;
    uint8_t fixedTuning = 0;
    uint16_t lapCount = 0;  // 0: the race's own
    int32_t carPosition = 0;

    void Encode(uint8_t* out) const;
    std::vector<uint8_t> Encoded() const;
    // False (logged) for a wrong size or a player count outside 0..8; *out is unchanged then.
    static bool Decode(const void* payload, int32_t size, MPGameInfo* out);
    // The announcement's block: the first 276 bytes (race and server names, the player numbers).
    static bool DecodeSessionBlock(const uint8_t* bytes, MPGameInfo* out);
};
static_assert(sizeof(MPGameInfo) == MPGameInfo::kWireSize);

// A game found on the LAN or on the master server's list, or the hosted one.
struct MPServerInfo {
    int32_t gameId = 0;
    int32_t serverId = -1;
    WString name;
    WString track = u"----";
    int32_t minPlayers = 0;
    int32_t maxPlayers = kMPDefaultMaxPlayers;
    int32_t curPlayers = 0;
    WString address = u"localhost";
    int32_t port = kMPDefaultPort;
    bool udp = true;
    bool lan = false;
};

// What the session asks of the front end: the career's names and selections, the garage's car
// choice, the menus. The defaults answer with nothing and do nothing.
class RacingFrontEnd {
public:
    virtual ~RacingFrontEnd() = default;
    virtual WString PlayerName() { return WString(); }
    // The career's selected race and its position in the race list.
    virtual WString SelectedRace() { return WString(); }
    virtual int32_t SelectedRacePosition() { return 0; }
    virtual void SelectRace(WStringView /*name*/, int32_t /*position*/) {}
    virtual bool IsKnownRace(WStringView /*name*/) { return true; }
    // The language text of a race definition's name.
    virtual WString RaceDisplayName(WStringView name) { return WString(name); }
    virtual bool IsKnownCar(WStringView /*name*/) { return true; }
    // The multiplayer car choice.
    virtual WString CarName() { return WString(); }
    virtual CarSetup CarChoiceSetup() { return CarSetup(false); }
    virtual int32_t CarPosition() { return 0; }
    virtual int32_t CarCount() { return 0; }
    virtual void SelectCar(WStringView /*model*/, int32_t /*position*/) {}
    virtual void SetCarChoiceSetup(const CarSetup&) {}
    virtual void PreviewCar() {}
    // Menus: ends typing in the page's text fields, then opens a page over the current ones.
    virtual void OpenPage(WStringView /*page*/) {}
    virtual void PopPage() {}
    // A start asked by the host (the remembered race start's pending start).
    virtual void RemoteStart(int32_t /*kind*/) {}
    // The host went during the race on the session's sockets (it quit, or the connection is gone):
    // the front-end takes the player out of the dead race, saying why with the language text.
    virtual void LostRace(int32_t /*textKey*/) {}
    // The default server name (the host-name field's; empty: language text 1100015).
    virtual WString DefaultServerName() { return WString(); }
    // The program's version text (the update list's question).
    virtual WString VersionText() { return u"1.0"; }
};

// The update the master server announced (OnAutoUpdate).
struct RacingUpdateNotice {
    bool required = false;
    WString url;
};
RacingUpdateNotice& RacingUpdate();

class zrRacingQLS : public Entity, public QlsConnection {
    ZR_ENTITY_ROOT_CLASS(zrRacingQLS)
public:
    // Reads the service address and, when there is one, asks for the update list.
    explicit zrRacingQLS(RacingFrontEnd* frontEnd = nullptr);
    ~zrRacingQLS() override;

    // The lobby's frame: game info, player info, the server's and the client's sockets, the
    // connection. Nothing while a race holds the sockets.
    void Update(float frameTime) override;

    void FindServers(bool local);
    bool HostGame(bool listed);
    bool JoinServer(int32_t serverId);
    void CreateServer();
    void Withdraw();
    void UpdateListing();
    void Shutdown();
    // A race takes the sockets (the session pauses); RebindEndpoints gives them back.
    void LendSockets() { lent_ = true; }
    void RebindEndpoints();
    bool SocketsLent() const { return lent_; }

    void PublishGameInfo(float frameTime);
    void PublishPlayerInfo(float frameTime);

    // ---- state -------------------------------------------------------------------------------------
    bool Hosts() const { return serverSocket_ != nullptr; }
    // Hosting, or joined to a host.
    bool InGame() const;
    ServerSocket* GetServerSocket() const { return serverSocket_.get(); }
    ClientSocket* GetClientSocket() const { return clientSocket_.get(); }
    NetServer* GetServerEndpoint() const { return serverEndpoint_.get(); }
    NetClient* GetClientEndpoint() const { return clientEndpoint_.get(); }
    const std::vector<MPServerInfo>& Servers() const { return servers_; }
    MPServerInfo& HostedInfo() { return hosted_; }
    MPGameInfo& GameInfo() { return gameInfo_; }
    const MPGameInfo& GameInfo() const { return gameInfo_; }
    MPPlayerInfo& OwnInfo() { return ownInfo_; }
    const std::deque<WString>& ChatLines() const { return chat_; }
    // Every chat line this session has shown (kept or not): a window sees a new line by it.
    uint64_t ChatLinesAdded() const { return chatAdded_; }
    bool Listed() const { return listed_; }
    float& PlayerInfoTimer() { return playerInfoTimer_; }
    float& GameInfoTimer() { return gameInfoTimer_; }
    void ArmGameInfo() { gameInfoTimer_ = 0.1f; }
    // The server name as the session string (all of it) beside the 64-unit field of the game info.
    const WString& ServerName() const { return serverName_; }
    void SetServerName(const WString& name);
    // The game settings the host chooses: maximum players (clamped to 1..8), lap count (0..65535).
    void SetMaxPlayers(int32_t count);
    void SetLapCount(int32_t laps);
    // Sends a typed chat line to the host (at most 120 characters, control characters dropped);
    // false without a connection.
    bool SendChat(WStringView line);
    // Sends a message reliably to every client (destination 1); false when not hosting.
    bool SendToPlayers(int32_t messageId, const void* payload, int32_t size, int32_t clientId = 0);
    RacingFrontEnd& FrontEnd() { return *frontEnd_; }
    void SetFrontEnd(RacingFrontEnd* frontEnd);

    // ---- handlers (sender: the client at the host, 0 from the host) --------------------------------
    void OnServerMessage(void* payload, int32_t size, int32_t sender);
    void OnConnect(void* payload, int32_t size, int32_t sender);
    void OnDisconnect(void* payload, int32_t size, int32_t sender);
    void OnLogin(void* payload, int32_t size, int32_t sender);
    void OnLogout(void* payload, int32_t size, int32_t sender);
    void OnPing(void* payload, int32_t size, int32_t sender);
    void OnPlayer(void* payload, int32_t size, int32_t sender);
    void OnGame(void* payload, int32_t size, int32_t sender);
    void OnChat(void* payload, int32_t size, int32_t sender);
    void OnStart(void* payload, int32_t size, int32_t sender);
    void OnPushLink(void* payload, int32_t size, int32_t sender);
    void OnPopLink(void* payload, int32_t size, int32_t sender);
    void OnReady(void* payload, int32_t size, int32_t sender);

    // ---- the service's replies ------------------------------------------------------------------------
    bool HandlesKey(WStringView key) const override;
    void OnElementStart(const QlsElement& element) override;

    // A page name a host may move its players to: relative, ending in ".zrMenu", no "..", no drive.
    static bool IsAcceptablePage(WStringView page);
    // A chat text as shown: control characters dropped, cut to the limit.
    static WString CleanChat(WStringView text, int32_t limit);

private:
    void AttachClient();
    // The hosted game's record and listing from the career and the settings.
    void FillHostedGame();
    void CloseSockets();
    // A master-server request; nothing without a service address.
    template <class... A>
    void Post(WStringView script, const char* format, const A&... a) {
        if (serviceConnected_) QueueRequestFormat(script, format, a...);
    }
    MPServerInfo& FoundServer(int32_t serverId, bool* added);
    void AddChatLine(WString line);
    bool CheckPlayer(MPPlayerInfo& p, const char* source);
    void ApplyFixedRules();

    RacingFrontEnd* frontEnd_;
    RacingFrontEnd noFrontEnd_;
    bool serviceConnected_ = false;
    std::vector<MPServerInfo> servers_;
    bool serversFull_ = false;
    MPServerInfo hosted_;
    std::unique_ptr<ServerSocket> serverSocket_;
    std::unique_ptr<NetServer> serverEndpoint_;
    std::unique_ptr<ClientSocket> clientSocket_;
    std::unique_ptr<NetClient> clientEndpoint_;
    MPGameInfo gameInfo_;
    MPPlayerInfo ownInfo_;
    std::deque<WString> chat_;
    uint64_t chatAdded_ = 0;
    bool listed_ = false;
    bool lent_ = false;
    float playerInfoTimer_ = 0.0f;
    float gameInfoTimer_ = 0.0f;
    float pingTimer_ = 0.0f;
    std::vector<int32_t> pendingLogins_;
    WString serverName_;
};

// The process's racing session (made by the racing menus' set-up), or null.
zrRacingQLS* RacingSession();
void SetRacingSession(zrRacingQLS* session);
// The menus' per-frame tick: the session's Update.
void RacingSessionUpdate(float frameTime);

// The rows of the racing lobby's messages.
NetMessageRows RacingNetMessages();

}  // namespace zr
