/*
 * Runs the multiplayer lobby for a host and for a joined player, and talks to the master server
 * that lists games. On a host both endpoints deliver to this one object: a sender of 0 marks a
 * message that came down from the host, another number is the connection of a player, and the
 * handlers use this to pick their side. The host's gameInfo_ is the master copy; player records
 * change it, and a short timer sends it to the players and updates the listing. A joined player
 * replaces its copy with each record it accepts and passes the choices to the front end. During a
 * race the sockets are lent out, Update does nothing but watch the connection, and RebindEndpoints
 * takes them back.
 */
#include "net/online/racing_session.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/byte_order.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "game/session/session_records.h"
#include "net/allow_list.h"
#include "net/client_socket.h"
#include "net/endpoints.h"
#include "net/net_messages.h"
#include "net/online/qls_state.h"
#include "net/server_socket.h"
#include "net/sockets.h"

namespace zr {

namespace {

// Not owned here. The session's destructor clears it, so RacingSession does not return a destroyed
// object.
zrRacingQLS* g_session = nullptr;

// A silent player is pinged after this long, then once a second.
constexpr float kPingAfterSilence = 20.0f;

int32_t Config(const char16_t* key, int32_t fallback) {
    return ConfigStore().Find(key).GetInt(fallback);
}

// Writes the whole field, 64 units or 128 bytes, including what follows the text's end; SetMPText
// zeroes that part, so no remains of a longer earlier text are sent.
void PutText(uint8_t* out, const MPText& field) {
    for (int32_t i = 0; i < kMPTextUnits; ++i)
        PutU16(out + 2 * i, static_cast<uint16_t>(field[i]));
}

// Texts end at 63 characters whatever the peer sent.
void GetText(const uint8_t* bytes, MPText& field) {
    for (int32_t i = 0; i < kMPTextUnits - 1; ++i)
        field[i] = static_cast<char16_t>(GetU16(bytes + 2 * i));
    field[kMPTextUnits - 1] = 0;
}

// A check of length and characters only: labels and dots are not examined, and nothing is
// resolved.
bool IsHostName(WStringView text) {
    if (text.empty() || text.size() > 253) return false;
    for (char16_t c : text)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
              c == u'.'))
            return false;
    return true;
}

}  // namespace

// Clears the field first, then copies at most 63 units, so a terminating zero remains whatever the
// length of the text.
void SetMPText(MPText& field, WStringView text) {
    std::memset(field, 0, sizeof(MPText));
    const size_t n = std::min<size_t>(text.size(), kMPTextUnits - 1);
    for (size_t i = 0; i < n; ++i)
        field[i] = text[i];
}

WString GetMPText(const MPText& field) {
    WString text;
    for (int32_t i = 0; i < kMPTextUnits && field[i] != 0; ++i)
        text.push_back(field[i]);
    return text;
}

// ---- records ------------------------------------------------------------------------------------

void MPPlayerInfo::Encode(uint8_t* out) const {
    // Fixed layout: id at 0, name at 4, car name at 132, setup from 260 up to 376, then the ready
    // byte and three zero bytes, 380 in all. Decode must use the same offsets.
    PutI32(out, clientId);
    PutText(out + 4, name);
    PutText(out + 132, carName);
    setup.Encode(out + 260);
    out[376] = ready;
    out[377] = out[378] = out[379] = 0;
}

void MPPlayerInfo::Decode(const uint8_t* bytes, MPPlayerInfo* out) {
    out->clientId = GetI32(bytes);
    GetText(bytes + 4, out->name);
    GetText(bytes + 132, out->carName);
    CarSetup::Decode(bytes + 260, &out->setup, u"lobby");
    out->ready = bytes[376];
    std::memset(out->padding, 0, sizeof out->padding);
}

void MPGameInfo::Encode(uint8_t* out) const {
    // The first 276 bytes, up to the players, are also what a LAN announcement carries, so
    // DecodeSessionBlock reads them on its own. The player records follow, used or not, which
    // keeps the size constant; the rules, lap count and car position come after them from 3316.
    PutText(out, raceName);
    PutI32(out + 128, two);
    PutI32(out + 132, racePosition);
    PutText(out + 136, serverName);
    PutI32(out + 264, minPlayers);
    PutI32(out + 268, maxPlayers);
    PutI32(out + 272, playerCount);
    for (int32_t i = 0; i < kMPMaxPlayers; ++i)
        players[i].Encode(out + 276 + i * MPPlayerInfo::kWireSize);
    out[3316] = fixedCar;
    out[3317] = fixedTuning;
    PutU16(out + 3318, lapCount);
    PutI32(out + 3320, carPosition);
}

std::vector<uint8_t> MPGameInfo::Encoded() const {
    std::vector<uint8_t> bytes(kWireSize);
    Encode(bytes.data());
    return bytes;
}

bool MPGameInfo::DecodeSessionBlock(const uint8_t* bytes, MPGameInfo* out) {
    // The count is checked before anything is written, so a refused block leaves the output
    // untouched. It is refused rather than clamped because later loops use it as the number of
    // valid entries in players.
    const int32_t count = GetI32(bytes + 272);
    if (count < 0 || count > kMPMaxPlayers) return false;
    GetText(bytes, out->raceName);
    out->two = GetI32(bytes + 128);
    out->racePosition = GetI32(bytes + 132);
    GetText(bytes + 136, out->serverName);
    out->minPlayers = std::clamp(GetI32(bytes + 264), 0, kMPMaxPlayers);
    out->maxPlayers = std::clamp(GetI32(bytes + 268), 0, kMPMaxPlayers);
    out->playerCount = count;
    return true;
}

bool MPGameInfo::Decode(const void* payload, int32_t size, MPGameInfo* out) {
    if (!payload || size != kWireSize) return false;
    const auto* bytes = static_cast<const uint8_t*>(payload);
    // Decoded into a local record and copied at the end, so the caller's record stays as it was
    // when the input is refused.
    MPGameInfo info;
    if (!DecodeSessionBlock(bytes, &info)) {
        LogWarning("Lobby: a game record with %d players is refused", GetI32(bytes + 272));
        return false;
    }
    for (int32_t i = 0; i < kMPMaxPlayers; ++i)
        MPPlayerInfo::Decode(bytes + 276 + i * MPPlayerInfo::kWireSize, &info.players[i]);
    // Any nonzero byte becomes 1, so the flags hold just 0 or 1 after decoding.
    info.fixedCar = bytes[3316] ? 1 : 0;
    info.fixedTuning = bytes[3317] ? 1 : 0;
    info.lapCount = GetU16(bytes + 3318);
    info.carPosition = GetI32(bytes + 3320);
    *out = info;
    return true;
}

// Lives outside the session, so the answer to the update request can still be read after the
// session is gone.
RacingUpdateNotice& RacingUpdate() {
    static RacingUpdateNotice notice;
    return notice;
}

// ---- the session --------------------------------------------------------------------------------

zrRacingQLS::zrRacingQLS(RacingFrontEnd* frontEnd) : frontEnd_(frontEnd ? frontEnd : &noFrontEnd_) {
    // These entries route each message to its handler. Host and player messages are registered
    // together, since the same object can be both; each handler decides by sender and Hosts()
    // whether it applies.
    ZR_HANDLE_MESSAGE(msg::zrServerMessage, OnServerMessage);
    ZR_HANDLE_MESSAGE(msg::zrConnectMessage, OnConnect);
    ZR_HANDLE_MESSAGE(msg::zrDisconnectMessage, OnDisconnect);
    ZR_HANDLE_MESSAGE(msg::zrMPLogin, OnLogin);
    ZR_HANDLE_MESSAGE(msg::zrMPLogout, OnLogout);
    ZR_HANDLE_MESSAGE(msg::zrPingMessage, OnPing);
    ZR_HANDLE_MESSAGE(msg::zrMPPlayerMessage, OnPlayer);
    ZR_HANDLE_MESSAGE(msg::zrMPGameMessage, OnGame);
    ZR_HANDLE_MESSAGE(msg::zrChatMessage, OnChat);
    ZR_HANDLE_MESSAGE(msg::zrMPStart, OnStart);
    ZR_HANDLE_MESSAGE(msg::zrMPPushLink, OnPushLink);
    ZR_HANDLE_MESSAGE(msg::zrMPPopLink, OnPopLink);
    ZR_HANDLE_MESSAGE(msg::zrMPReady, OnReady);
    hosted_.gameId = Config(u"MPGameID", 0);
    hosted_.port = Config(u"MPPort", kMPDefaultPort);
    hosted_.name = frontEnd_->DefaultServerName();
    if (hosted_.name.empty()) hosted_.name = QlsText(kMPDefaultServerNameText);
    const QlsSettings settings = QlsSettings::FromConfig();
    // Without a service address nothing is asked of the master server (requests would only pile up).
    if (settings.configured) serviceConnected_ = Connect(settings);
    Post(u"/KZQ_AutoUpdate.php", "Version=%s&Language=%s", frontEnd_->VersionText(),
         ConfigStore().Find(u"Language").GetString(u"English"));
}

zrRacingQLS::~zrRacingQLS() {
    // Cleared only when it points here, so destroying one session does not unset another that has
    // taken its place.
    if (g_session == this) g_session = nullptr;
    CloseSockets();
}

void zrRacingQLS::SetFrontEnd(RacingFrontEnd* frontEnd) {
    frontEnd_ = frontEnd ? frontEnd : &noFrontEnd_;
}


bool zrRacingQLS::InGame() const {
    return Hosts() || (clientSocket_ && clientSocket_->IsConnected());
}

void zrRacingQLS::SetServerName(const WString& name) {
    // Kept in two places: serverName_ holds the full text and survives Shutdown, while the
    // record's copy is cut to 63 characters for the wire.
    serverName_ = name;
    SetMPText(gameInfo_.serverName, name);
    ArmGameInfo();
}

void zrRacingQLS::SetMaxPlayers(int32_t count) {
    gameInfo_.maxPlayers = std::clamp(count, 1, kMPMaxPlayers);
    hosted_.maxPlayers = gameInfo_.maxPlayers;
    ArmGameInfo();
}

void zrRacingQLS::SetLapCount(int32_t laps) {
    // The record stores laps in 16 bits; without the clamp 65536 would wrap to 0.
    gameInfo_.lapCount = static_cast<uint16_t>(std::clamp(laps, 0, 65535));
    ArmGameInfo();
}

void zrRacingQLS::Update(float frameTime) {
    // While lent_ is set nothing here updates the sockets or publishes records. A host is left out
    // of the check below, as its own client connects to itself.
    if (lent_) {
        // The race has the sockets; a player whose host went meanwhile is taken out of the race.
        if (!Hosts() && clientSocket_ && !clientSocket_->IsConnected()) {
            const bool silent = clientSocket_->ClosedForSilence();
            LogMessage(silent ? "Lobby: the host stopped answering during the race"
                              : "Lobby: the connection to the host is gone during the race");
            frontEnd_->LostRace(silent ? kMPHostSilentText : kMPHostLeftText);
        }
        return;
    }
    PublishGameInfo(frameTime);
    PublishPlayerInfo(frameTime);
    if (serverSocket_) {
        serverSocket_->Update(frameTime);
        // The id is both the content and the address of the message, so each new player learns its
        // own number and no one else's.
        for (int32_t id : pendingLogins_) {
            uint8_t bytes[kMPLoginSize];
            PutI32(bytes, id);
            SendToPlayers(msg::zrMPLogin, bytes, kMPLoginSize, id);
        }
        pendingLogins_.clear();
        // A silent player is asked once a second whether it is still there.
        pingTimer_ += frameTime;
        if (pingTimer_ >= 1.0f && serverSocket_) {
            // One timer serves all players, so the first ping comes up to about a second after the
            // silence passes 20 seconds. A player at exactly 20 is not pinged yet.
            pingTimer_ = 0.0f;
            for (const auto& r : serverSocket_->Clients()) {
                if (!r || r->closed || !r->active || r->silence <= kPingAfterSilence) continue;
                const uint8_t ping = 0;
                serverSocket_->QueueReliable(1, msg::zrPingMessage, &ping, 1, r->clientId);
            }
        }
    }
    if (clientSocket_) clientSocket_->Update(frameTime, true);
    // The base class is named explicitly because this Update hides it; a plain call would recurse
    // into this function.
    if (serviceConnected_) QlsConnection::Update(frameTime);
}

void zrRacingQLS::PublishGameInfo(float frameTime) {
    // A timer at zero or below means nothing is waiting. Armed with 0.1 and run at 0.04 a frame it
    // goes 0.06, 0.02, -0.02 and sends on the third frame, then rests until armed again. Changes
    // made during the countdown therefore share one record. For a player who does not host, it
    // runs out without effect.
    if (!(gameInfoTimer_ > 0.0f)) return;
    gameInfoTimer_ -= frameTime;
    if (gameInfoTimer_ > 0.0f || !Hosts()) return;
    FillHostedGame();
    const std::vector<uint8_t> bytes = gameInfo_.Encoded();
    SendToPlayers(msg::zrMPGameMessage, bytes.data(), MPGameInfo::kWireSize);
    UpdateListing();
}

// Fills two records from the front end and the settings: gameInfo_ for the players and hosted_ for
// the master server. The race name and server name must be set in gameInfo_ first, because hosted_
// is derived from them.
void zrRacingQLS::FillHostedGame() {
    SetMPText(gameInfo_.raceName, frontEnd_->SelectedRace());
    gameInfo_.racePosition = frontEnd_->SelectedRacePosition();
    gameInfo_.fixedCar = Config(u"FixedCar", 0) != 0 ? 1 : 0;
    gameInfo_.fixedTuning = Config(u"FixedTuning", 0) != 0 ? 1 : 0;
    gameInfo_.carPosition = frontEnd_->CarPosition();
    hosted_.name = GetMPText(gameInfo_.serverName);
    hosted_.track = frontEnd_->RaceDisplayName(GetMPText(gameInfo_.raceName));
    hosted_.minPlayers = gameInfo_.minPlayers;
    hosted_.maxPlayers = gameInfo_.maxPlayers;
    hosted_.curPlayers = gameInfo_.playerCount;
}

void zrRacingQLS::PublishPlayerInfo(float frameTime) {
    if (!(playerInfoTimer_ > 0.0f)) return;
    playerInfoTimer_ -= frameTime;
    // Unlike the game record, this one rearms itself below and repeats every second. Without a
    // client the timer stays run out, and sending resumes only once something sets it again.
    if (playerInfoTimer_ > 0.0f || !clientSocket_ || !clientEndpoint_) return;
    SetMPText(ownInfo_.name, frontEnd_->PlayerName());
    SetMPText(ownInfo_.carName, frontEnd_->CarName());
    ownInfo_.setup = frontEnd_->CarChoiceSetup();
    uint8_t bytes[MPPlayerInfo::kWireSize];
    ownInfo_.Encode(bytes);
    clientEndpoint_->Send(0, msg::zrMPPlayerMessage, bytes, MPPlayerInfo::kWireSize);
    playerInfoTimer_ = 1.0f;
}

// clientSocket_ must already be set. The new endpoint replaces any old one and delivers to this
// session.
void zrRacingQLS::AttachClient() {
    clientEndpoint_ = std::make_unique<NetClient>();
    clientEndpoint_->SetDefaultReceiver(this);
    clientEndpoint_->AttachSocket(clientSocket_.get());
}

// Both kinds of search fill servers_: LAN announcements arrive in OnServerMessage, the master
// server's list in OnElementStart. A LAN search replaces the client socket, so a joined player
// loses its connection.
void zrRacingQLS::FindServers(bool local) {
    servers_.clear();
    serversFull_ = false;
    if (local) {
        if (Hosts()) return;  // the host's own client stays connected
        // The endpoint goes before the socket it is attached to is replaced.
        clientEndpoint_.reset();
        clientSocket_ = std::make_unique<ClientSocket>();
        AttachClient();
        const int32_t port = Config(u"MPPort", kMPDefaultPort);
        if (!clientSocket_->BindUdp(port)) LogMessage("Lobby: cannot search the LAN at port %d", port);
        return;
    }
    // A search still waiting in the queue is dropped, so repeated searches do not pile up.
    RemoveQueuedRequest(u"/KZQ_ListServers.php");
    Post(u"/KZQ_ListServers.php", "GameID=%d", hosted_.gameId);
}

bool zrRacingQLS::HostGame(bool listed) {
    // Hosting again ends the old lobby first.
    if (Hosts() || clientSocket_) Shutdown();
    lent_ = false;
    listed_ = listed;
    hosted_.gameId = Config(u"MPGameID", 0);
    hosted_.port = Config(u"MPPort", kMPDefaultPort);
    serverSocket_ = std::make_unique<ServerSocket>();
    // The endpoint is attached before the socket opens; when opening fails both are released,
    // endpoint first, and the session no longer counts as hosting.
    serverEndpoint_ = std::make_unique<NetServer>();
    serverEndpoint_->SetDefaultReceiver(this);
    serverEndpoint_->AttachSocket(serverSocket_.get());
    if (!serverSocket_->Open(u"0.0.0.0", hosted_.port, hosted_.udp, true)) {
        LogMessage("Lobby: cannot host at port %d", hosted_.port);
        serverEndpoint_.reset();
        serverSocket_.reset();
        return false;
    }
    // Read back from the socket, because the host's own client and the listing below both use this
    // number.
    hosted_.port = serverSocket_->GetPort();
    if (serverName_.empty()) SetServerName(hosted_.name);
    // The settings win over the current values, which serve as fallback. This comes before
    // FillHostedGame, which copies the player limit into the listing.
    gameInfo_.maxPlayers = std::clamp(Config(u"MPMaxPlayers", gameInfo_.maxPlayers), 1, kMPMaxPlayers);
    gameInfo_.lapCount = static_cast<uint16_t>(std::clamp(Config(u"MPLapCount", gameInfo_.lapCount), 0, 65535));
    // The first announcement already names the race.
    FillHostedGame();
    clientSocket_ = std::make_unique<ClientSocket>();
    // The host plays through an ordinary client connection to its own server, so it gets its id
    // and its place in the player table by the same path as the others.
    if (!clientSocket_->Connect(hosted_.address, hosted_.port, hosted_.udp)) {
        LogMessage("Lobby: the host cannot connect to its own game");
        clientSocket_.reset();
        CloseSockets();
        return false;
    }
    AttachClient();
    playerInfoTimer_ = 1.0f;
    // Passing the full second runs the timer from 1 to 0, so the first player record is sent at
    // once instead of a second later.
    PublishPlayerInfo(1.0f);
    // Turns broadcasting on; while it is off, OnConnect refuses connections, the host's own client
    // included.
    CreateServer();
    return true;
}

bool zrRacingQLS::JoinServer(int32_t serverId) {
    bool joined = false;
    for (const MPServerInfo& s : servers_) {
        if (s.serverId != serverId) continue;
        // Shutdown leaves servers_ alone, so the entry being read here stays valid.
        if (Hosts()) Shutdown();
        clientEndpoint_.reset();
        clientSocket_ = std::make_unique<ClientSocket>();
        if (clientSocket_->Connect(s.address, s.port, s.udp)) {
            joined = true;
            break;
        }
    }
    if (!joined) {
        LogMessage("Lobby: no game %d to join", serverId);
        // Removes the socket of a failed attempt. If the id was not in the list, an existing live
        // connection is kept.
        if (clientSocket_ && !clientSocket_->IsConnected()) clientSocket_.reset();
        return false;
    }
    lent_ = false;
    // The previous lobby's players must not show while the new host's first record is on its way.
    gameInfo_ = MPGameInfo();
    chat_.clear();  // the joined lobby's chat starts empty
    AttachClient();
    playerInfoTimer_ = 1.0f;
    PublishPlayerInfo(1.0f);
    return true;
}

void zrRacingQLS::CreateServer() {
    if (!Hosts()) return;
    serverSocket_->SetBroadcast(true);
    if (listed_)
        Post(u"/KZQ_CreateServer.php", "GameID=%d&Name=%s&Track=%s&MinPlayers=%d&MaxPlayers=%d&Port=%d&AllowUDP=%d", hosted_.gameId,
                          hosted_.name, hosted_.track, hosted_.minPlayers,
                          hosted_.maxPlayers, hosted_.port, hosted_.udp ? 1 : 0);
}

// Stops announcing and closes the lobby to new connections, while present players stay connected.
// listed_ is kept, so a later CreateServer lists the game again.
void zrRacingQLS::Withdraw() {
    if (!Hosts()) return;
    serverSocket_->SetBroadcast(false);
    if (listed_) Post(u"/KZQ_DestroyServer.php", "ServerID=%d", hosted_.serverId);
}

void zrRacingQLS::UpdateListing() {
    // Not before the master server has given the listing its id.
    if (!listed_ || hosted_.serverId < 0) return;
    // Each update carries the full state, so one still waiting in the queue is out of date and is
    // replaced.
    RemoveQueuedRequest(u"/KZQ_UpdateServer.php");
    Post(u"/KZQ_UpdateServer.php", "ServerID=%d&Name=%s&Track=%s&MinPlayers=%d&MaxPlayers=%d&CurPlayers=%d", hosted_.serverId,
                      hosted_.name, hosted_.track, hosted_.minPlayers,
                      hosted_.maxPlayers, hosted_.curPlayers);
}

void zrRacingQLS::CloseSockets() {
    pendingLogins_.clear();
    // Endpoints are detached before their sockets close, and destroyed before them, so no endpoint
    // is left pointing at a freed socket.
    if (serverEndpoint_) serverEndpoint_->AttachSocket(nullptr);
    if (clientEndpoint_) clientEndpoint_->AttachSocket(nullptr);
    if (serverSocket_) serverSocket_->Close();
    if (clientSocket_) clientSocket_->Close();
    serverEndpoint_.reset();
    clientEndpoint_.reset();
    serverSocket_.reset();
    clientSocket_.reset();
}

void zrRacingQLS::Shutdown() {
    // Must come before CloseSockets: Withdraw does nothing once the server socket is gone, and the
    // listing would stay.
    if (listed_) Withdraw();
    listed_ = false;
    CloseSockets();
    lent_ = false;
    const int32_t maxPlayers = gameInfo_.maxPlayers;
    const uint16_t laps = gameInfo_.lapCount;
    gameInfo_ = MPGameInfo();
    // The host's own choices stay for the next lobby.
    gameInfo_.maxPlayers = maxPlayers;
    gameInfo_.lapCount = laps;
    SetMPText(gameInfo_.serverName, serverName_);
    ownInfo_ = MPPlayerInfo();
    // The lobby's chat ends with it: the next lobby, hosted or joined, starts without it.
    chat_.clear();
    // Cancels a pending send, which would otherwise belong to the lobby that just ended.
    gameInfoTimer_ = 0.0f;
    playerInfoTimer_ = 0.0f;
}

void zrRacingQLS::RebindEndpoints() {
    // Takes the connections back after a race: the endpoints deliver to this session again and the
    // sockets stay open. Both timers are started so that host and players exchange fresh records
    // soon after the return.
    lent_ = false;
    if (serverEndpoint_) {
        serverEndpoint_->SetDefaultReceiver(this);
        if (serverSocket_) serverEndpoint_->AttachSocket(serverSocket_.get());
    }
    if (clientEndpoint_) {
        clientEndpoint_->SetDefaultReceiver(this);
        if (clientSocket_) clientEndpoint_->AttachSocket(clientSocket_.get());
    }
    ArmGameInfo();
    playerInfoTimer_ = 0.1f;
}

bool zrRacingQLS::SendToPlayers(int32_t messageId, const void* payload, int32_t size, int32_t clientId) {
    // False when there is no server, so callers need not test for one. The client id selects the
    // single player who gets the message.
    return serverEndpoint_ && serverSocket_ && serverEndpoint_->Send(1, messageId, payload, size, clientId);
}

WString zrRacingQLS::CleanChat(WStringView text, int32_t limit) {
    WString out;
    for (char16_t c : text) {
        // Control characters are skipped before the length test and so do not use up the limit:
        // with a limit of 3, a, tab, b, c, d gives abc.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) continue;
        if (static_cast<int32_t>(out.size()) >= limit) break;
        out.push_back(c);
    }
    return out;
}

bool zrRacingQLS::SendChat(WStringView line) {
    const WString text = CleanChat(line, kMPChatTypedLimit);
    // The line is not added to the own chat here. It comes back from the host with the player's
    // name in front, and OnChat adds it then, so everyone sees the same text.
    if (text.empty() || !clientEndpoint_ || !clientSocket_ || !clientSocket_->IsConnected()) return false;
    // Two bytes per character and no terminator; the payload size gives the length, so "hi" is
    // sent as 4 bytes.
    std::vector<uint8_t> bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i)
        PutU16(bytes.data() + 2 * i, static_cast<uint16_t>(text[i]));
    return clientEndpoint_->Send(0, msg::zrChatMessage, bytes.data(), static_cast<int32_t>(bytes.size()));
}

void zrRacingQLS::AddChatLine(WString line) {
    chat_.push_back(std::move(line));
    // Keeps counting while the list itself stays at its cap, so new lines can be noticed even when
    // the size does not change.
    ++chatAdded_;
    while (static_cast<int32_t>(chat_.size()) > kMPChatLinesKept) chat_.pop_front();
}

bool zrRacingQLS::IsAcceptablePage(WStringView page) {
    // The ending takes 7 characters, so 8 leaves at least one for the name; 63 is what a text
    // field can hold.
    if (page.size() < 8 || page.size() > 63) return false;
    if (!WideEqualsNoCase(page.substr(page.size() - 7), u".zrMenu")) return false;
    if (page[0] == u'\\' || page[0] == u'/') return false;
    for (size_t i = 0; i < page.size(); ++i) {
        if (page[i] == u':' || page[i] < 0x20) return false;
        // Two dots in a row are refused anywhere, not just as a folder: "a..zrMenu" fails as well.
        // Together with the checks for a leading slash and a colon this leaves relative names
        // without a step upward.
        if (page[i] == u'.' && i + 1 < page.size() && page[i + 1] == u'.') return false;
    }
    return true;
}

// ---- found servers --------------------------------------------------------------------------------

MPServerInfo& zrRacingQLS::FoundServer(int32_t serverId, bool* added) {
    *added = false;
    // A known id returns its existing entry with added left false; the caller decides whether to
    // refresh it or leave it.
    for (MPServerInfo& s : servers_)
        if (s.serverId == serverId) return s;
    if (static_cast<int32_t>(servers_.size()) >= kMPMaxFoundServers) {
        if (!serversFull_) LogMessage("Lobby: %d games found; more are ignored", kMPMaxFoundServers);
        serversFull_ = true;
        static MPServerInfo overflow;
        // With the list full, callers get a blank scratch record they can write to without a null
        // test. It is shared and wiped on each such call, and does not appear in servers_.
        overflow = MPServerInfo();
        return overflow;
    }
    servers_.emplace_back();
    servers_.back().serverId = serverId;
    *added = true;
    return servers_.back();
}

void zrRacingQLS::OnServerMessage(void* payload, int32_t size, int32_t) {
    if (!payload || size != static_cast<int32_t>(sizeof(zrServerMessage))) return;
    auto* m = static_cast<zrServerMessage*>(payload);
    // The same message serves both directions. A host fills in the announcement in place, copying
    // the start of its encoded record; a searching player reads one that was received.
    if (Hosts()) {
        m->gameId = Config(u"MPGameID", 0);
        const std::vector<uint8_t> bytes = gameInfo_.Encoded();
        std::memcpy(m->sessionBlock, bytes.data(), MPGameInfo::kSessionBlockSize);
        return;
    }
    if (m->gameId != Config(u"MPGameID", 0)) return;
    if (m->port < 1 || m->port > 65535) {
        LogDetail("Lobby: an announcement with port %d is ignored", m->port);
        return;
    }
    MPGameInfo block;
    if (!MPGameInfo::DecodeSessionBlock(m->sessionBlock, &block)) {
        LogDetail("Lobby: an announcement from %s with a bad player count is ignored", m->address);
        return;
    }
    bool added = false;
    MPServerInfo& s = FoundServer(m->serverId, &added);
    // Recognises the scratch record of a full list by its id. A game already in the list still
    // passes and is refreshed.
    if (serversFull_ && !added && s.serverId != m->serverId) return;
    s.name = GetMPText(block.serverName);
    const WString race = GetMPText(block.raceName);
    // A race that is not installed here is shown as dashes instead of an unknown name from the
    // network.
    s.track = frontEnd_->IsKnownRace(race) ? frontEnd_->RaceDisplayName(race) : WString(u"----");
    s.minPlayers = block.minPlayers;
    s.maxPlayers = block.maxPlayers;
    s.curPlayers = block.playerCount;
    s.address = m->address;
    s.port = m->port;
    s.udp = true;
    s.lan = true;
}

// ---- the host's side --------------------------------------------------------------------------------

void zrRacingQLS::OnConnect(void* payload, int32_t size, int32_t sender) {
    if (!payload || size != static_cast<int32_t>(sizeof(zrConnectMessage)) || !Hosts()) return;
    auto* m = static_cast<zrConnectMessage*>(payload);
    const int32_t limit = std::clamp(gameInfo_.maxPlayers, 1, kMPMaxPlayers);
    // Broadcasting doubles as the sign that the lobby is open. The limit is at most the size of
    // the table, so the slot taken below is in range: with a limit of 4 and 3 players present,
    // slot 3 is filled and the next connection is refused.
    if (!serverSocket_->IsBroadcasting() || gameInfo_.playerCount >= limit) {
        LogMessage("Lobby: connection %d refused (%s)", sender,
                   serverSocket_->IsBroadcasting() ? "the game is full" : "the game has moved on");
        // The decision is handed back by writing it into the message.
        m->accepted = false;
        return;
    }
    MPPlayerInfo& p = gameInfo_.players[gameInfo_.playerCount];
    p = MPPlayerInfo();
    p.clientId = m->clientId;
    ++gameInfo_.playerCount;
    m->accepted = true;
    // The connection becomes active once this returns: its id goes out with the next frame.
    pendingLogins_.push_back(m->clientId);
    ArmGameInfo();
}

void zrRacingQLS::OnDisconnect(void* payload, int32_t size, int32_t sender) {
    if (!Hosts() || !payload || size < 4) return;
    // Takes two forms: the full disconnect message names the player itself, while for another size
    // the sender is the one who left.
    int32_t id = sender;
    if (size == static_cast<int32_t>(sizeof(zrDisconnectMessage)))
        id = static_cast<zrDisconnectMessage*>(payload)->clientId;
    for (int32_t i = 0; i < gameInfo_.playerCount; ++i) {
        if (gameInfo_.players[i].clientId != id) continue;
        // Closes the gap so that entries 0 to playerCount - 1 stay filled and in order of joining:
        // A, B, C without B becomes A, C. The freed last slot is then blanked.
        for (int32_t j = i; j + 1 < gameInfo_.playerCount; ++j)
            gameInfo_.players[j] = gameInfo_.players[j + 1];
        --gameInfo_.playerCount;
        gameInfo_.players[gameInfo_.playerCount] = MPPlayerInfo();
        LogMessage("Lobby: player %d left", id);
        break;
    }
    ArmGameInfo();
}

bool zrRacingQLS::CheckPlayer(MPPlayerInfo& p, const char* source) {
    const WString car = GetMPText(p.carName);
    // An empty name passes, as a player may not have reported a car yet. The source text serves
    // the log only.
    if (!car.empty() && !frontEnd_->IsKnownCar(car)) {
        LogMessage("Lobby: %s names the unknown car %s; ignored", source, car);
        return false;
    }
    return true;
}

void zrRacingQLS::OnPlayer(void* payload, int32_t size, int32_t sender) {
    // Only records coming up from a player count; sender 0 would be the host's own downward
    // traffic. A sender missing from the table changes nothing.
    if (!Hosts() || sender == 0 || !payload || size != MPPlayerInfo::kWireSize) return;
    MPPlayerInfo p;
    MPPlayerInfo::Decode(static_cast<const uint8_t*>(payload), &p);
    if (!CheckPlayer(p, "a player record")) return;
    for (int32_t i = 0; i < gameInfo_.playerCount; ++i) {
        if (gameInfo_.players[i].clientId != sender) continue;
        p.clientId = sender;  // a player speaks only for itself
        gameInfo_.players[i] = p;
        ArmGameInfo();
        return;
    }
}

void zrRacingQLS::OnReady(void* payload, int32_t size, int32_t sender) {
    if (!Hosts() || sender == 0 || !payload || size != kMPReadySize) return;
    for (int32_t i = 0; i < gameInfo_.playerCount; ++i)
        if (gameInfo_.players[i].clientId == sender) gameInfo_.players[i].ready = *static_cast<uint8_t*>(payload);
}

void zrRacingQLS::OnChat(void* payload, int32_t size, int32_t sender) {
    if (!payload || size <= 0 || size % 2 != 0) return;
    const auto* bytes = static_cast<const uint8_t*>(payload);
    WString text;
    for (int32_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(GetU16(bytes + i)));
    // On the host, a player's line gets the name from the host's table, not one given in the
    // message, and goes out to the players. The host's own screen gets it through its client,
    // which arrives here again with sender 0.
    if (sender != 0) {
        if (!Hosts()) return;
        WString name;
        for (int32_t i = 0; i < gameInfo_.playerCount; ++i)
            if (gameInfo_.players[i].clientId == sender) name = GetMPText(gameInfo_.players[i].name);
        // The typed text is cut to its own limit first, then the line with the name to the larger
        // form's limit, so a long name cannot lengthen what was typed.
        const WString line = CleanChat(name + u": " + CleanChat(text, kMPChatTypedLimit), kMPChatRelayLimit);
        std::vector<uint8_t> out(line.size() * 2);
        for (size_t i = 0; i < line.size(); ++i)
            PutU16(out.data() + 2 * i, static_cast<uint16_t>(line[i]));
        SendToPlayers(msg::zrChatMessage, out.data(), static_cast<int32_t>(out.size()));
        return;
    }
    const WString line = CleanChat(text, kMPChatRelayLimit);
    if (!line.empty()) AddChatLine(line);
}

// ---- a player's side ----------------------------------------------------------------------------------

void zrRacingQLS::OnLogin(void* payload, int32_t size, int32_t sender) {
    if (sender != 0 || !payload || size != kMPLoginSize || !clientSocket_) return;
    const int32_t id = GetI32(static_cast<const uint8_t*>(payload));
    LogMessage("ClientID = %d", id);
    clientSocket_->SetClientId(id);
    ownInfo_.clientId = id;
    // Now that the id is known, the player record is sent again shortly instead of waiting out the
    // current second.
    playerInfoTimer_ = 0.1f;
}

void zrRacingQLS::OnLogout(void*, int32_t, int32_t sender) {
    // A host ignores this, because its own client would otherwise send it to the kicked page.
    if (sender != 0 || Hosts()) return;
    LogMessage("Lobby: the host closed the connection");
    frontEnd_->OpenPage(u"Kicked.zrMenu");
}

void zrRacingQLS::OnPing(void* payload, int32_t size, int32_t sender) {
    if (sender != 0 || !payload || size != 1 || !clientEndpoint_) return;
    // Sends the same byte back. The host's OnPing ignores the echo, since its sender is not 0.
    clientEndpoint_->Send(0, msg::zrPingMessage, payload, 1);
}

void zrRacingQLS::ApplyFixedRules() {
    // The first player in the table sets the pattern, so with one player or none there is nobody
    // to adjust.
    if (gameInfo_.playerCount <= 1) return;
    const MPPlayerInfo& first = gameInfo_.players[0];
    if (gameInfo_.fixedCar) {
        const WString car = GetMPText(first.carName);
        // With 5 cars, positions 0 to 4 pass and 5 is refused. A count of 0 is taken as no list to
        // check against, and then any position from 0 up is accepted.
        if (gameInfo_.carPosition >= 0 &&
            (frontEnd_->CarCount() == 0 || gameInfo_.carPosition < frontEnd_->CarCount()))
            frontEnd_->SelectCar(car, gameInfo_.carPosition);
        else
            LogMessage("Lobby: the host's car position %d is outside the car list; ignored", gameInfo_.carPosition);
        for (int32_t i = 1; i < gameInfo_.playerCount; ++i)
            std::memcpy(gameInfo_.players[i].carName, first.carName, sizeof(MPText));
    }
    if (gameInfo_.fixedTuning) {
        CarSetup own = frontEnd_->CarChoiceSetup();
        // A fixed tuning covers the whole setup except the skin, which stays each player's own,
        // here and in the table below.
        const int32_t skin = own.skin;
        own = first.setup;
        own.skin = skin;
        frontEnd_->SetCarChoiceSetup(own);
        for (int32_t i = 1; i < gameInfo_.playerCount; ++i) {
            const int32_t s = gameInfo_.players[i].setup.skin;
            gameInfo_.players[i].setup = first.setup;
            gameInfo_.players[i].setup.skin = s;
        }
    }
}

void zrRacingQLS::OnGame(void* payload, int32_t size, int32_t sender) {
    // The host keeps its own record: its client's copy may be older than a player who just joined.
    if (sender != 0 || Hosts()) return;
    MPGameInfo info;
    if (!MPGameInfo::Decode(payload, size, &info)) return;
    for (int32_t i = 0; i < info.playerCount; ++i) {
        if (!CheckPlayer(info.players[i], "the host's game record")) {
            // An unknown car blanks that one name; the rest of the record is still used.
            SetMPText(info.players[i].carName, u"");
        }
    }
    const WString race = GetMPText(info.raceName);
    // Stored before ApplyFixedRules, which reads and adjusts gameInfo_ rather than the local
    // record.
    gameInfo_ = info;
    if (!race.empty()) {
        if (frontEnd_->IsKnownRace(race))
            frontEnd_->SelectRace(race, info.racePosition);
        else
            LogMessage("Lobby: the host's race %s is unknown here; ignored", race);
    }
    ApplyFixedRules();
    frontEnd_->PreviewCar();
    // FillHostedGame reads these same two settings, so the last host's rules also become the
    // starting values if this player hosts later.
    ConfigStore().Set(u"FixedCar", FormatString("%d", static_cast<int32_t>(info.fixedCar)));
    ConfigStore().Set(u"FixedTuning", FormatString("%d", static_cast<int32_t>(info.fixedTuning)));
}

void zrRacingQLS::OnStart(void* payload, int32_t size, int32_t sender) {
    if (sender != 0 || Hosts() || !payload || size != kMPStartSize) return;
    const int32_t kind = GetI32(static_cast<const uint8_t*>(payload));
    // Other kinds are logged but not obeyed: the race started below is of kind 3 in every case.
    if (kind != 3) LogMessage("Lobby: the host asked for a race of kind %d; a lobby race is started", kind);
    frontEnd_->RemoteStart(3);
}

void zrRacingQLS::OnPushLink(void* payload, int32_t size, int32_t sender) {
    if (sender != 0 || !payload || size != kMPPushLinkSize) return;
    MPText field;
    GetText(static_cast<const uint8_t*>(payload), field);
    const WString page = GetMPText(field);
    // The page name comes from the other machine, so it is checked before the front end is asked
    // to open it.
    if (!IsAcceptablePage(page)) {
        LogWarning("Lobby: the host asked for the page ^1%s^7; ignored", page);
        return;
    }
    frontEnd_->OpenPage(page);
}

void zrRacingQLS::OnPopLink(void*, int32_t size, int32_t sender) {
    if (sender != 0 || size != kMPPopLinkSize) return;
    frontEnd_->PopPage();
}

// ---- the master server's replies ------------------------------------------------------------------

bool zrRacingQLS::HandlesKey(WStringView key) const {
    // Must name every key that OnElementStart handles. The destroy and update replies are claimed
    // too, although nothing is done with their elements.
    for (const char* k : {"OnListServers", "OnCreateServer", "OnDestroyServer", "OnUpdateServer", "OnPing", "OnAutoUpdate"})
        if (StringEqualsNoCase(key, k)) return true;
    return false;
}

void zrRacingQLS::OnElementStart(const QlsElement& e) {
    if (StringEqualsNoCase(e.key, "OnListServers")) {
        if (!e.Is("Server")) return;
        const WString ip = e.GetAttribute(u"IP");
        uint32_t dotted = 0;
        const int32_t port = e.GetInt(u"Port");
        // The address may be dotted or a host name; an entry with neither, or with a port outside
        // 1 to 65535, is skipped and the rest of the list is still read.
        if (!(ParseDottedAddress(ip, &dotted) || IsHostName(ip)) || port < 1 || port > 65535) {
            LogMessage("Lobby: a listed game with address %s port %d is ignored", ip, port);
            return;
        }
        bool added = false;
        MPServerInfo& s = FoundServer(e.GetInt(u"ID"), &added);
        // Fills new entries only, so a repeated id keeps its first data and a full list adds
        // nothing. LAN announcements, by contrast, refresh an entry each time.
        if (!added) return;
        s.gameId = hosted_.gameId;
        s.name = e.GetAttribute(u"Name").substr(0, kMPTextUnits - 1);
        s.track = e.GetAttribute(u"Track").substr(0, kMPTextUnits - 1);
        s.minPlayers = std::clamp(e.GetInt(u"MinPlayers"), 0, kMPMaxPlayers);
        s.maxPlayers = std::clamp(e.GetInt(u"MaxPlayers"), 0, kMPMaxPlayers);
        s.curPlayers = std::clamp(e.GetInt(u"CurPlayers"), 0, kMPMaxPlayers);
        s.address = ip;
        s.port = port;
        s.udp = e.GetInt(u"AllowUDP") != 0;
        s.lan = false;
    } else if (StringEqualsNoCase(e.key, "OnCreateServer")) {
        if (e.Is("OnCreateServer") && e.GetInt(u"Success") == 1) {
            // Stored before UpdateListing, which sends nothing while the id is negative.
            hosted_.serverId = e.GetInt(u"ServerID");
            // What changed while the listing was on its way goes out now.
            if (Hosts()) {
                FillHostedGame();
                UpdateListing();
            }
        }
    } else if (StringEqualsNoCase(e.key, "OnPing")) {
        ResetKeepAlive();
    } else if (StringEqualsNoCase(e.key, "OnAutoUpdate")) {
        if (!e.Is("OnAutoUpdate")) return;
        RacingUpdate().required = e.GetInt(u"RequireUpdate") != 0;
        // The address is written only when an update is required, so it is meaningful only
        // together with that flag.
        if (RacingUpdate().required) RacingUpdate().url = e.GetAttribute(u"UpdateURL");
    }
}

// ---- process-wide -----------------------------------------------------------------------------------

zrRacingQLS* RacingSession() {
    return g_session;
}

void SetRacingSession(zrRacingQLS* session) {
    // Only the pointer is stored; the caller keeps ownership and may pass null to unset it.
    g_session = session;
}

void RacingSessionUpdate(float frameTime) {
    if (g_session) g_session->Update(frameTime);
}

namespace {

constexpr NetDirection kUp = NetDirection::kToServer;
constexpr NetDirection kDown = NetDirection::kToClient;
constexpr NetTarget kSession = NetTarget::kSession;

// States for each lobby message its direction and allowed payload sizes, which must agree with the
// size checks in the handlers above. Chat has two rows because its limits differ: a line going up
// holds just the typed text, one coming down also has the name. Its sizes are even, as each
// character takes two bytes.
constexpr NetMessageRow kRacingRows[] = {
    {&msg::zrMPPlayerMessage, kUp, NetSizes(MPPlayerInfo::kWireSize), kSession},
    {&msg::zrMPReady, kUp, NetSizes(kMPReadySize), kSession},
    {&msg::zrChatMessage, kUp, NetSizes::EvenUpTo(kMPChatToHostMax), kSession},
    {&msg::zrMPLogin, kDown, NetSizes(kMPLoginSize), kSession},
    {&msg::zrMPGameMessage, kDown, NetSizes(MPGameInfo::kWireSize), kSession},
    {&msg::zrChatMessage, kDown, NetSizes::EvenUpTo(kMPChatToPlayerMax), kSession},
    {&msg::zrMPStart, kDown, NetSizes(kMPStartSize), kSession},
    {&msg::zrMPPushLink, kDown, NetSizes(kMPPushLinkSize), kSession},
    {&msg::zrMPPopLink, kDown, NetSizes(kMPPopLinkSize), kSession},
};

}  // namespace

NetMessageRows RacingNetMessages() {
    return kRacingRows;
}

}  // namespace zr
