/*
 * Runs a multiplayer lobby from finding or hosting a game to handing its sockets to a race. A host
 * runs a server and also connects to it as a client, so its own entry and chat take the same path
 * as any player's. Update polls the sockets, which call the On... handlers; these change the
 * shared state and mostly leave sends, endings and race starts to flags and queues that Update
 * works off afterwards. The host keeps the player list and relays changes, while a player mirrors
 * what the host sends. Replies from the master server add internet hosts or lead to a join.
 */
#include "frontend/lobby/mp_lobby.h"

#include <algorithm>
#include <cstring>

#include "core/base/byte_order.h"
#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "devices/video/texture.h"
#include "frontend/profiles/profile_files.h"
#include "gui/menu/menu_services.h"
#include "mission/nodes/mission_loading.h"
#include "net/allow_list.h"
#include "net/client_socket.h"
#include "net/endpoints.h"
#include "net/frame.h"
#include "net/net_messages.h"
#include "net/server_socket.h"
#include "net/sockets.h"
#include "vehicles/cardata/car_list.h"

namespace zr {

namespace {

// Not owned: SetCurrentLobby stores it, and the lobby's destructor clears it if it still points
// there.
MpLobby* g_lobby = nullptr;

int32_t ConfigInt(const char16_t* key, int32_t fallback) {
    return ConfigStore().Find(key).GetInt(fallback);
}

WString ConfigText(const char16_t* key, WStringView fallback) {
    return ConfigStore().Find(key).GetString(fallback);
}

// Looked up at each call. It serves for hosting, for listening and for joining internet hosts,
// whose replies carry no port.
int32_t LobbyPort() {
    return ConfigInt(u"LobbyPort", kLobbyDefaultPort);
}

bool IsPort(int32_t port) {
    return port >= 1 && port <= 65535;
}

// The master server's client of the lobby: its replies go to the lobby.
class LobbyMasterClient : public MasterServerClient {
public:
    // The lobby owns this client through master_ and passes itself in, so the plain pointer does
    // not outlive its target.
    explicit LobbyMasterClient(MpLobby* lobby) : lobby_(lobby) {}
    void OnReply(WStringView token, const uint8_t* payload, int32_t length) override {
        lobby_->OnMasterReply(token, payload, length);
    }

private:
    MpLobby* lobby_;
};

// A decimal number of a reply's payload; false when it is none.
bool ReadNumber(WStringView text, int32_t* out) {
    // Ten digits are enough for 2147483647 and cannot overflow the 64-bit sum. A ten-digit number
    // above that, such as 2147483648, fails the range test below.
    if (text.empty() || text.size() > 10) return false;
    int64_t v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
    }
    if (v > 0x7FFFFFFF) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

// ---- host entries ---------------------------------------------------------------------------------

WString MpHostEntry::InfoText(int32_t index) const {
    // Index 0 starts at byte 0 and index 1 at byte 128, the two texts that FillLobbyInfoBlock
    // writes.
    return DecodeFixedText(info + 128 * index, kLobbyTextUnits);
}

int32_t MpHostEntry::InfoInt(int32_t offset) const {
    return GetI32(info + offset);
}

namespace {

// Without colour codes, also those that dropping one would make ("^^12" holds "^2").
WString WithoutColourCodes(WStringView text) {
    WString out = StripColourCodes(text);
    // Repeats until a pass no longer shortens the text, since each pass can bring a new code
    // together.
    for (WString again = StripColourCodes(out); again.size() != out.size(); again = StripColourCodes(out))
        out = std::move(again);
    return out;
}

}  // namespace

// The info block comes from another machine, so its numbers are clamped before they are shown. The
// maximum is clamped first because it bounds the current count: 12 of 20 players shows as "8/8",
// and a negative maximum as "0/0".
MpHostEntry::RowTexts MpHostEntry::ShownTexts() const {
    RowTexts t;
    t.name = WithoutColourCodes(name);
    t.first = WithoutColourCodes(InfoText(0));
    t.second = WithoutColourCodes(InfoText(1));
    const int32_t maximum = std::clamp(InfoInt(260), 0, kLobbyMaxPlayers);
    const int32_t current = std::clamp(InfoInt(256), 0, maximum);
    t.players = FormatString("%d/%d", current, maximum);
    t.ping = FormatString("%dms", std::clamp(InfoInt(264), 0, kLobbyShownPingLimit));
    return t;
}

// Layout read back by InfoText and InfoInt: two texts of 128 bytes, then current at 256, maximum
// at 260 and ping at 264. The block is cleared first so that bytes not written here are zero.
void FillLobbyInfoBlock(uint8_t* block, WStringView first, WStringView second, int32_t current, int32_t maximum,
                        int32_t ping) {
    std::memset(block, 0, kLobbyInfoBlockSize);
    EncodeFixedText(block, first, kLobbyTextUnits);
    EncodeFixedText(block + 128, second, kLobbyTextUnits);
    PutI32(block + 256, current);
    PutI32(block + 260, maximum);
    PutI32(block + 264, ping);
}

// ---- the state ------------------------------------------------------------------------------------

MpLobbyState::MpLobbyState() {
    gameName = MenuLanguageText(kLobbyGameNameText);
    playerName = CleanLobbyText(DefaultProfileName(), kLobbyTextUnits - 1);
    LoadCarList();
    CarList& list = GlobalCarList();
    for (int32_t i = 0; i < list.Count(); ++i)
        if (const CarDescription* car = list.Get(i); car && IsOfferedCar(*car)) cars.push_back({car->name, CarSetup(false)});
    if (!cars.empty()) chosenCar = cars.front().carName;
    host.setup = CarSetup(false);
    tracks = FindTracks();
}

MpLobbyState::~MpLobbyState() = default;

// A track or race has no id on the wire, only its position in these lists. Host and players
// therefore mean the same race only if their folders and files are found in the same order.
std::vector<MpTrack> MpLobbyState::FindTracks() {
    std::vector<MpTrack> found;
    std::vector<WString> folders;
    std::vector<WString> names;
    Files().Find(names, u"Scripts\\MP\\Track*.", true, true);
    // Names that are folders, each once (every mounted folder lists its own).
    for (const WString& name : names)
        if (Files().FolderExists(name) &&
            std::none_of(folders.begin(), folders.end(), [&](const WString& f) { return WideEqualsNoCase(f, name); }))
            folders.push_back(name);
    for (size_t i = 0; i < folders.size(); ++i) {
        MpTrack t;
        const WString& folder = folders[i];
        // Text ids step by ten with the folder's position: the first track uses 100, the second
        // 110, the third 120.
        t.displayName = MenuLanguageText(100 + 10 * static_cast<int32_t>(i));
        t.imagePath = folder + u"\\Image.ZRT";
        // This order is part of the race index: all City races come first, then Drag, then Street.
        for (const char16_t* kind : {u"City", u"Drag", u"Street"}) {
            std::vector<WString> missions;
            Files().Find(missions, FormatString("%s\\%s*.zrScript", folder, kind), true, true);
            for (const WString& m : missions) {
                // A mission listed more than once, even in different letter case, is kept once; a
                // duplicate would shift the index of the races after it.
                if (std::any_of(t.races.begin(), t.races.end(),
                                [&](const MpTrackRace& r) { return WideEqualsNoCase(r.missionFile, m); }))
                    continue;
                MpTrackRace race;
                race.missionFile = m;
                GameStartSettings settings;
                // A race that does not load is logged and still listed, so the positions of later
                // races stay the same.
                if (!LoadMission(race.missionFile, &settings))
                    LogMessage("Lobby: the race %s does not load", race.missionFile);
                race.displayName = MenuLanguageText(settings.nameText);
                t.races.push_back(std::move(race));
            }
        }
        found.push_back(std::move(t));
    }
    return found;
}

// May change the state: when chosenCar names no car in the list, the first car becomes the choice.
// Returns null only when there are no cars. The pointer leads into the cars vector, so edits
// through it change the stored setup.
MpCarEntry* MpLobbyState::SelectedCar() {
    if (cars.empty()) return nullptr;
    for (MpCarEntry& c : cars)
        if (c.carName == chosenCar) return &c;
    chosenCar = cars.front().carName;
    return &cars.front();
}

int32_t MpLobbyState::StateWord() const {
    // The garage outranks readiness: a ready player who enters it is reported as 2, and as 1 again
    // after leaving.
    return inGarage ? 2 : (ready ? 1 : 0);
}

// The index may come from the host's record unchecked, so it is tested here. Null means that the
// host's track does not exist on this machine.
const MpTrack* MpLobbyState::CurrentTrack() const {
    const int32_t i = host.trackIndex;
    return i >= 0 && i < static_cast<int32_t>(tracks.size()) ? &tracks[static_cast<size_t>(i)] : nullptr;
}

const MpTrackRace* MpLobbyState::CurrentRace() const {
    // Without a valid track there is no race either, whatever raceIndex holds.
    const MpTrack* t = CurrentTrack();
    const int32_t i = host.raceIndex;
    return t && i >= 0 && i < static_cast<int32_t>(t->races.size()) ? &t->races[static_cast<size_t>(i)] : nullptr;
}

// The pointer is good until players next grows or shrinks.
MpPlayerEntry* MpLobbyState::FindPlayer(int32_t id) {
    for (MpPlayerEntry& p : players)
        if (p.record.playerId == id) return &p;
    return nullptr;
}

// ---- the lobby --------------------------------------------------------------------------------------

MpLobby::MpLobby() : master_(std::make_unique<LobbyMasterClient>(this)), state_(std::make_unique<MpLobbyState>()) {
    ZR_HANDLE_MESSAGE(msg::zrServerMessage, OnServerMessage);
    ZR_HANDLE_MESSAGE(msg::zrConnectMessage, OnConnect);
    ZR_HANDLE_MESSAGE(msg::zrDisconnectMessage, OnDisconnect);
    ZR_HANDLE_MESSAGE(msg::zrHostMessage, OnHostMessage);
    ZR_HANDLE_MESSAGE(msg::zrPlayerMessage, OnPlayerMessage);
    ZR_HANDLE_MESSAGE(msg::zrChatMessage, OnChat);
    ZR_HANDLE_MESSAGE(msg::zrMPLogout, OnLogout);
}

MpLobby::~MpLobby() {
    // Cleared first, so that CurrentLobby and LobbyTick no longer reach a lobby that is being
    // taken down.
    if (g_lobby == this) g_lobby = nullptr;
    CloseNetwork();
}

bool MpLobby::Joined() const {
    // The host's own client is connected too, so hosting has to be ruled out first.
    return !Hosting() && clientSocket_ && clientSocket_->IsConnected();
}

bool MpLobby::Searching() const {
    return !Hosting() && clientSocket_ && clientSocket_->IsListening();
}

// 0 until the welcome has brought the id, see OnPlayerMessage.
int32_t MpLobby::OwnId() const {
    return clientSocket_ ? clientSocket_->GetClientId() : 0;
}

// Shared by hosting, joining and listening; the caller then connects the socket or binds it. The
// allow list and the receiver are set before the socket is attached, so no frame reaches an
// endpoint without them.
void MpLobby::MakeClient() {
    clientSocket_ = std::make_unique<ClientSocket>();
    clientSocket_->SetAllowList(&LobbyAllowList());
    clientEndpoint_ = std::make_unique<NetClient>();
    clientEndpoint_->SetDefaultReceiver(this);
    clientEndpoint_->AttachSocket(clientSocket_.get());
}

// Opens the server, resolves the race address, then joins its own game as a client. On failure it
// takes down what it had opened and returns false. An unresolved ConnectIP is no failure: the
// lobby runs on and sends an address of all ones.
bool MpLobby::HostGame() {
    const int32_t port = LobbyPort();
    if (!IsPort(port)) {
        LogMessage("Lobby: LobbyPort %d is no port; nothing is hosted", port);
        return false;
    }
    serverSocket_ = std::make_unique<ServerSocket>();
    serverSocket_->SetAllowList(&LobbyAllowList());
    serverEndpoint_ = std::make_unique<NetServer>();
    serverEndpoint_->SetDefaultReceiver(this);
    serverEndpoint_->AttachSocket(serverSocket_.get());
    if (!serverSocket_->Open(u"0.0.0.0", port, false, true)) {
        LogMessage("Lobby: cannot host at port %d", port);
        // The endpoint lets go of the socket before either is destroyed.
        serverEndpoint_->AttachSocket(nullptr);
        serverEndpoint_.reset();
        serverSocket_.reset();
        return false;
    }
    // The race server's address is looked up once here, not at every record sent.
    const WString connectIp = ConfigText(u"ConnectIP", u"localhost");
    if (!ResolveHost(connectIp, &resolvedConnectAddress_)) {
        LogMessage("Lobby: ConnectIP %s does not resolve", connectIp);
        resolvedConnectAddress_ = 0xFFFFFFFFu;
    }
    // Set before the client connects, so the host's first player record already reports it as
    // ready.
    state_->ready = 1;
    MakeClient();
    if (!clientSocket_->Connect(u"localhost", serverSocket_->GetPort(), false)) {
        LogMessage("Lobby: the host cannot connect to its own game");
        CloseNetwork();
        return false;
    }
    // Lets Update tell a lost connection from a client that never had one, such as one that only
    // listens for hosts.
    wasConnected_ = true;
    return true;
}

// True means that the connection is open, not that the host has admitted this player. Admission
// shows later, when the welcome brings an id; Update treats a loss before that as a refusal.
bool MpLobby::Connect(WStringView address, int32_t port) {
    if (!IsPort(port)) {
        LogMessage("Lobby: port %d is no port; %s is not joined", port, address);
        return false;
    }
    MakeClient();
    state_->ready = 0;
    if (!clientSocket_->Connect(address, port, false)) {
        LogMessage("Lobby: cannot join %s:%d", address, port);
        CloseNetwork();
        return false;
    }
    wasConnected_ = true;
    return true;
}

bool MpLobby::ListenForHosts(int32_t port) {
    MakeClient();
    if (!clientSocket_->BindUdp(port)) {
        LogMessage("Lobby: cannot listen for hosts at port %d", port);
        return false;
    }
    return true;
}

// Client id 0 addresses every player, another id just that connection. Does nothing without a
// server.
void MpLobby::SendToPlayers(int32_t messageId, const void* payload, int32_t size, int32_t clientId) {
    if (serverEndpoint_ && serverSocket_) serverEndpoint_->Send(1, messageId, payload, size, clientId);
}

// Holds a message for the next ReleaseRelays. A newer record of the same player replaces the
// waiting one in its place, so three quick car changes cost one send. Chat passes player id 0 and
// is never merged, because every line counts.
void MpLobby::QueueRelay(int32_t messageId, const void* payload, int32_t size, int32_t playerId) {
    if (!serverSocket_) return;
    const auto* bytes = static_cast<const uint8_t*>(payload);
    if (playerId != 0) {
        for (Relay& r : relays_)
            if (r.messageId == messageId && r.playerId == playerId) {
                r.bytes.assign(bytes, bytes + size);
                return;
            }
    }
    relays_.push_back({messageId, playerId, std::vector<uint8_t>(bytes, bytes + size)});
}

// Sends the waiting messages to all players in the order they were queued and restarts the
// interval.
void MpLobby::ReleaseRelays() {
    sinceRelease_ = 0.0f;
    for (const Relay& r : relays_)
        SendToPlayers(r.messageId, r.bytes.data(), static_cast<int32_t>(r.bytes.size()), 0);
    relays_.clear();
}

// The record is refilled from the current state and configuration at each send, so callers change
// the state first and then call this. Client id 0 sends it to everyone, as after a change of the
// start flag; SendWelcome names one player.
void MpLobby::SendHostMessage(int32_t clientId) {
    if (!Hosting()) return;
    zrHostMessage& h = state_->host;
    SetLobbyText(h.gameName, state_->gameName);
    if (MpCarEntry* car = state_->SelectedCar()) {
        SetLobbyText(h.carName, car->carName);
        h.setup = car->setup;
    }
    h.connectAddress = resolvedConnectAddress_;
    h.connectPort = ConfigInt(u"ConnectPort", 1055);
    h.gameId = ConfigInt(u"GameID", 0);
    uint8_t bytes[zrHostMessage::kWireSize];
    h.Encode(bytes);
    SendToPlayers(msg::zrHostMessage, bytes, zrHostMessage::kWireSize, clientId);
}

// Reports this player's name, car, setup and state to the host. Players see the change only when
// the host relays it. Without a connection it does nothing, so callers need not check.
void MpLobby::SendPlayerMessage() {
    if (!clientSocket_ || !clientEndpoint_ || !clientSocket_->IsConnected()) return;
    zrPlayerMessage p;
    p.playerId = clientSocket_->GetClientId();
    SetLobbyText(p.playerName, state_->playerName);
    if (MpCarEntry* car = state_->SelectedCar()) {
        SetLobbyText(p.carName, car->carName);
        p.setup = car->setup;
    }
    p.state = state_->StateWord();
    uint8_t bytes[zrPlayerMessage::kWireSize];
    p.Encode(bytes);
    clientEndpoint_->Send(0, msg::zrPlayerMessage, bytes, zrPlayerMessage::kWireSize);
    // Any record sent counts as a sign of life and puts off the next keep-alive.
    sinceSent_ = 0.0f;
}

// Returns false when nothing is left after cleaning or there is no connection. The line is not
// added to the local chat here: it comes back from the host with the player's name in front.
bool MpLobby::SendChat(WStringView line) {
    const WString text = CleanLobbyText(line, kLobbyChatTyped);
    if (text.empty() || !clientEndpoint_ || !clientSocket_ || !clientSocket_->IsConnected()) return false;
    const std::vector<uint8_t> bytes = EncodeChatPayload(text);
    sinceSent_ = 0.0f;
    return clientEndpoint_->Send(0, msg::zrChatMessage, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Drops everything that belongs to the current connection and can also run when nothing is open.
// Endpoints are destroyed before the sockets they were attached to. The player list, car choice
// and chat stay; Reset clears those.
void MpLobby::CloseNetwork() {
    hosts_.clear();
    hostsFull_ = false;
    admitted_.clear();
    welcomes_.clear();
    relays_.clear();
    sinceRelease_ = 0.0f;
    if (clientEndpoint_) clientEndpoint_->AttachSocket(nullptr);
    if (clientSocket_) clientSocket_->Close();
    // Closed while its endpoint holds it, the host's server tells its players the lobby ended
    // (zrMPLogout) before the connections go.
    if (serverSocket_) serverSocket_->Close();
    if (serverEndpoint_) serverEndpoint_->AttachSocket(nullptr);
    clientEndpoint_.reset();
    clientSocket_.reset();
    serverEndpoint_.reset();
    serverSocket_.reset();
    wasConnected_ = false;
    hostEnded_ = false;
    startPending_ = false;
    raceRunning_ = false;
}

void MpLobby::Reset() {
    // The master server is told before CloseNetwork, since afterwards this lobby no longer counts
    // as hosting.
    if (registered_ && Hosting()) master_->DestroyHost();
    registered_ = 0;
    CloseNetwork();
    // The name typed on the lobby's first page stays for the game hosted or joined next.
    const WString name = state_->playerName;
    state_ = std::make_unique<MpLobbyState>();
    state_->playerName = name;
    chat_.clear();
}

// One poll of the lobby. The order matters: the server runs before the client, endings noted by
// handlers are acted on once the socket has finished delivering, and a pending race start comes
// last. During a race only the loss of the host is watched.
void MpLobby::Update(float frameTime) {
    if (raceRunning_) {
        // The race has the sockets; a player whose host went meanwhile leaves the race for the
        // lobby (the host's own connection ends with its race).
        if (!Hosting() && wasConnected_ && clientSocket_ && !clientSocket_->IsConnected()) {
            raceRunning_ = false;
            if (hooks_.endRace) hooks_.endRace();
            if (clientSocket_->ClosedForSilence())
                LostHost("the host stopped answering during the race", kLobbyHostSilentText);
            else
                LostHost("the connection to the host is gone during the race", kLobbyHostLeftText);
        }
        return;
    }
    if (serverSocket_) {
        serverSocket_->Update(frameTime);
        std::vector<int32_t> welcomes;
        // Swapped out so that the list walked here is not the one handlers add to.
        welcomes.swap(welcomes_);
        // Welcomes go before the relays. A new player takes the first record without a name as its
        // own id, so a relayed departure arriving first would give it the wrong one.
        for (int32_t id : welcomes) SendWelcome(id);
        // Relays go out together every kLobbyRelaySeconds, and before a race takes the sockets.
        sinceRelease_ += frameTime;
        if (!relays_.empty() && (sinceRelease_ >= kLobbyRelaySeconds || startPending_)) ReleaseRelays();
        if (serverSocket_) serverSocket_->Flush();
    }
    if (clientSocket_) {
        // The host drops a connection silent for 30 s: an idle player (the host's own connection
        // too) reports its record again every 10 s.
        sinceSent_ += frameTime;
        // Id 0 means that the welcome has not arrived yet; the first record is then sent as the
        // answer to it.
        if (sinceSent_ >= kLobbyKeepAliveSeconds && clientSocket_->IsConnected() && clientSocket_->GetClientId() != 0)
            SendPlayerMessage();
        clientSocket_->Update(frameTime, true);
        // The most precise reason is tested first, since an ended lobby also loses its connection.
        // LostHost replaces the client and clears the flags, so at most one branch may run.
        if (hostEnded_)
            LostHost("the host ended the lobby", kLobbyHostEndedText);
        else if (wasConnected_ && clientSocket_ && !clientSocket_->IsConnected() && clientSocket_->GetClientId() == 0)
            LostHost("the host closed the connection before admitting this player", kLobbyRefusedText);
        else if (wasConnected_ && clientSocket_ && !clientSocket_->IsConnected())
            LostHost("the connection to the host is gone", kLobbyHostLeftText);
    }
    // Vanished LAN hosts go.
    for (MpHostEntry& h : hosts_)
        if (h.lan) h.unheard += frameTime;
    // Only LAN entries age, because their announcements repeat. Internet entries stay until the
    // list is requested again or the network closes.
    hosts_.erase(std::remove_if(hosts_.begin(), hosts_.end(),
                                [](const MpHostEntry& h) { return h.lan && h.unheard > kLobbyHostTimeout; }),
                 hosts_.end());
    if (!master_->GetHost().empty()) master_->Read();
    // The flag is dropped before the hook runs, so one request starts one race. The host also
    // takes its start flag back first, which lets the next race raise it again for the players.
    if (startPending_) {
        startPending_ = false;
        if (Hosting()) ClearStartFlag();
        if (hooks_.startRace) hooks_.startRace(*this);
    }
}

// Tells all players through the host record, then leaves the start itself to Update, which first
// sends out waiting relays and flushes the server. Ignored while a start is already flagged,
// pending or running.
void MpLobby::RequestStart() {
    if (!Hosting() || state_->host.start || startPending_ || raceRunning_) return;
    state_->host.start = 1;
    SendHostMessage(0);
    startPending_ = true;
}

void MpLobby::ClearStartFlag() {
    if (!Hosting() || !state_->host.start) return;
    state_->host.start = 0;
    SendHostMessage(0);
}

// Called after a race, which had made itself the receiver of the endpoints. Players return as not
// ready and have to confirm again, while the host is always ready; the record sent at the end
// tells the others.
void MpLobby::TakeSocketsBack() {
    raceRunning_ = false;
    if (serverEndpoint_) {
        serverEndpoint_->SetDefaultReceiver(this);
        if (serverSocket_) serverEndpoint_->AttachSocket(serverSocket_.get());
    }
    if (clientEndpoint_) {
        clientEndpoint_->SetDefaultReceiver(this);
        if (clientSocket_) clientEndpoint_->AttachSocket(clientSocket_.get());
    }
    state_->ready = Hosting() ? 1 : 0;
    SendPlayerMessage();
}

void MpLobby::LostHost(const char* why, int32_t text) {
    LogMessage("Lobby: %s; back to the host list", why);
    // Asked before Reset, which closes the server and with it the answer.
    const bool hosting = Hosting();
    Reset();
    ListenForHosts(LobbyPort());
    if (hooks_.openPage) hooks_.openPage(u"Lobby_Find.zrMenu");
    // Only a player gets the message on screen; for a host the log line has to do.
    if (!hosting && hooks_.tell) hooks_.tell(text);
}

void MpLobby::AddChatLine(WString line) {
    chat_.push_back(std::move(line));
    while (static_cast<int32_t>(chat_.size()) > kLobbyChatKept) chat_.pop_front();
}

// The host's own client also receives frames with sender 0, so handlers meant for players test
// Hosting() as well.
bool MpLobby::IsFromHost(int32_t sender) const {
    // At a player, frames from the host arrive with sender 0; at the host, players' frames carry
    // their connection's id.
    return sender == 0 && clientSocket_ != nullptr;
}

// ---- LAN ---------------------------------------------------------------------------------------------

MpHostEntry* MpLobby::FindHost(int32_t serverId, bool lan) {
    for (MpHostEntry& h : hosts_)
        if (h.serverId == serverId && h.lan == lan) return &h;
    return nullptr;
}

// Serves both ends of LAN discovery. A host fills the message in place, so the caller sends out
// what is written here. A searching player reads it and adds or refreshes the entry with that
// server id.
void MpLobby::OnServerMessage(void* payload, int32_t size, int32_t) {
    if (!payload || size != static_cast<int32_t>(sizeof(zrServerMessage))) return;
    auto* m = static_cast<zrServerMessage*>(payload);
    if (Hosting()) {
        m->gameId = ConfigInt(u"GameID", 0);
        m->text = state_->gameName.substr(0, kLobbyTextUnits - 1);
        const MpTrack* track = state_->CurrentTrack();
        FillLobbyInfoBlock(m->sessionBlock, state_->playerName, track ? track->displayName : WString(),
                           static_cast<int32_t>(state_->players.size()), kLobbyMaxPlayers, 0);
        return;
    }
    if (!Searching()) return;
    // Announcements of another game id are passed over without a log line.
    if (m->gameId != ConfigInt(u"GameID", 0)) return;
    if (!IsPort(m->port)) {
        LogMessage("Lobby: an announcement from %s with port %d is refused", m->address, m->port);
        return;
    }
    MpHostEntry* h = FindHost(m->serverId, true);
    if (!h) {
        if (static_cast<int32_t>(hosts_.size()) >= kLobbyMaxHosts) {
            if (!hostsFull_) LogMessage("Lobby: %d hosts listed; more are ignored", kLobbyMaxHosts);
            // Keeps the log to one line while further announcements come in; cleared when the list
            // is emptied.
            hostsFull_ = true;
            return;
        }
        hosts_.emplace_back();
        h = &hosts_.back();
    }
    h->firstValue = m->gameId;
    h->serverId = m->serverId;
    h->address = m->address;
    h->port = m->port;
    h->name = CleanLobbyText(m->text, kLobbyTextUnits - 1);
    std::memcpy(h->info, m->sessionBlock, kLobbyInfoBlockSize);
    h->lan = true;
    // Each announcement restarts the count that Update uses to drop silent hosts.
    h->unheard = 0.0f;
}

// ---- the host's side ------------------------------------------------------------------------------------

void MpLobby::OnConnect(void* payload, int32_t size, int32_t sender) {
    if (!payload || size != static_cast<int32_t>(sizeof(zrConnectMessage)) || !Hosting()) return;
    auto* m = static_cast<zrConnectMessage*>(payload);
    if (raceRunning_ || startPending_ || static_cast<int32_t>(admitted_.size()) >= kLobbyMaxPlayers) {
        LogMessage("Lobby: connection %d from %s refused (%s)", sender, m->address,
                   raceRunning_ || startPending_ ? "a race is running" : "the lobby is full");
        m->accepted = false;
        return;
    }
    m->accepted = true;
    // What waits is older than this player's welcome (which carries the entries as they are now).
    ReleaseRelays();
    admitted_.push_back(m->clientId);
    // The connection is active once this returns: it is welcomed at the end of the poll.
    welcomes_.push_back(m->clientId);
}

// The order is fixed: the id record first, as the player takes the first nameless record for its
// id, then the host record, then every player's entry. Entries always carry a name, so none can be
// mistaken for the id.
void MpLobby::SendWelcome(int32_t clientId) {
    if (!Hosting()) return;
    zrPlayerMessage own;
    own.playerId = clientId;  // no name: this is the player's id
    uint8_t bytes[zrPlayerMessage::kWireSize];
    own.Encode(bytes);
    SendToPlayers(msg::zrPlayerMessage, bytes, zrPlayerMessage::kWireSize, clientId);
    SendHostMessage(clientId);
    for (const MpPlayerEntry& p : state_->players) {
        p.record.Encode(bytes);
        SendToPlayers(msg::zrPlayerMessage, bytes, zrPlayerMessage::kWireSize, clientId);
    }
}

void MpLobby::OnDisconnect(void* payload, int32_t size, int32_t sender) {
    if (!Hosting() || !payload || size < 4) return;
    int32_t id = sender;
    // The full message names the connection that went; with any other size the sender is taken.
    if (size == static_cast<int32_t>(sizeof(zrDisconnectMessage))) id = static_cast<zrDisconnectMessage*>(payload)->clientId;
    admitted_.erase(std::remove(admitted_.begin(), admitted_.end(), id), admitted_.end());
    welcomes_.erase(std::remove(welcomes_.begin(), welcomes_.end(), id), welcomes_.end());
    auto& players = state_->players;
    auto it = std::find_if(players.begin(), players.end(), [id](const MpPlayerEntry& p) { return p.record.playerId == id; });
    // A connection that never sent a named record was never shown to the players, so nobody is
    // told that it left.
    if (it == players.end()) return;
    const WString name = GetLobbyText(it->record.playerName);
    players.erase(it);
    LogMessage("Lobby: player %d (%s) left", id, name);
    // A record with an id and no name tells players to remove that entry. It replaces a record of
    // the same player still waiting in the queue.
    zrPlayerMessage gone;
    gone.playerId = id;
    uint8_t bytes[zrPlayerMessage::kWireSize];
    gone.Encode(bytes);
    QueueRelay(msg::zrPlayerMessage, bytes, zrPlayerMessage::kWireSize, id);
    RelayChat(name + u" left the lobby");
}

void MpLobby::RelayChat(WStringView line) {
    // 129 units fit the largest payload to players: a name of 63, ": " and 64 units of text.
    const WString text = CleanLobbyText(line, kLobbyChatToPlayerMax / 2);
    if (text.empty()) return;
    const std::vector<uint8_t> bytes = EncodeChatPayload(text);
    QueueRelay(msg::zrChatMessage, bytes.data(), static_cast<int32_t>(bytes.size()), 0);
}

// Has three uses, told apart by sender and name. At the host, a record updates the sender's entry
// and is relayed. At a player, a nameless record sets its own id or removes someone, and a named
// one adds or replaces an entry.
void MpLobby::OnPlayerMessage(void* payload, int32_t size, int32_t sender) {
    if (!payload || size != zrPlayerMessage::kWireSize || raceRunning_) return;
    zrPlayerMessage p;
    zrPlayerMessage::Decode(static_cast<const uint8_t*>(payload), &p);
    if (sender != 0) {
        // At the host: the sender's own entry, whatever id the payload names.
        if (!Hosting() || std::find(admitted_.begin(), admitted_.end(), sender) == admitted_.end()) return;
        if (p.playerId != sender && p.playerId != 0)
            LogMessage("Lobby: player %d sent a record for player %d; taken as its own", sender, p.playerId);
        p.playerId = sender;
        // Refused because players would read a nameless record as a departure.
        if (GetLobbyText(p.playerName).empty()) {
            LogMessage("Lobby: player %d sent a record without a name; ignored", sender);
            return;
        }
        MpPlayerEntry* e = state_->FindPlayer(sender);
        // Taken before the entry is created, so the joining line appears only for the first
        // record.
        const bool joined = e == nullptr;
        uint8_t bytes[zrPlayerMessage::kWireSize];
        p.Encode(bytes);
        if (!e) {
            state_->players.emplace_back();
            e = &state_->players.back();
        } else {
            // An unchanged record (a keep-alive, or a player resending) is not relayed again.
            uint8_t held[zrPlayerMessage::kWireSize];
            // Both sides are compared as wire bytes, so just what players would receive decides
            // whether the record has changed.
            e->record.Encode(held);
            if (std::memcmp(held, bytes, sizeof held) == 0) return;
        }
        e->record = p;
        QueueRelay(msg::zrPlayerMessage, bytes, zrPlayerMessage::kWireSize, sender);
        if (joined) RelayChat(GetLobbyText(p.playerName) + u" joined the lobby");
        return;
    }
    if (!IsFromHost(sender)) return;
    // At a player: the first record without a name carries this player's id.
    if (GetLobbyText(p.playerName).empty()) {
        // The first nameless record after connecting is the welcome. Answering it with the own
        // record is what puts this player on the host's list. The host's own client goes through
        // this too, which is why Hosting() is tested only afterwards.
        if (clientSocket_->GetClientId() == 0) {
            clientSocket_->SetClientId(p.playerId);
            LogDetail("Lobby: player id %d", p.playerId);
            SendPlayerMessage();
            return;
        }
        if (Hosting()) return;  // the host's own list is already right
        auto& players = state_->players;
        players.erase(std::remove_if(players.begin(), players.end(),
                                     [&p](const MpPlayerEntry& e) { return e.record.playerId == p.playerId; }),
                      players.end());
        return;
    }
    if (Hosting()) return;
    MpPlayerEntry* e = state_->FindPlayer(p.playerId);
    if (!e) {
        if (static_cast<int32_t>(state_->players.size()) >= kLobbyMaxPlayers) {
            LogMessage("Lobby: the host sent a ninth player; ignored");
            return;
        }
        state_->players.emplace_back();
        e = &state_->players.back();
    }
    e->record = p;
}

// At the host, a typed line gets its sender's name in front and goes to everyone, the sender
// included. The name comes from the host's own list, so a connection without an entry cannot chat.
// At a player, the finished line is shown.
void MpLobby::OnChat(void* payload, int32_t size, int32_t sender) {
    if (!payload || size <= 0 || size % 2 != 0) return;
    const WString text = DecodeChatPayload(static_cast<const uint8_t*>(payload), size);
    if (sender != 0) {
        if (!Hosting()) return;
        const MpPlayerEntry* e = state_->FindPlayer(sender);
        const WString line = CleanLobbyText(text, kLobbyChatTyped);
        if (!e || line.empty()) return;
        RelayChat(GetLobbyText(e->record.playerName) + u": " + line);
        return;
    }
    if (!IsFromHost(sender)) return;
    const WString line = CleanLobbyText(text, kLobbyChatToPlayerMax / 2);
    if (!line.empty()) AddChatLine(line);
}

void MpLobby::OnLogout(void*, int32_t, int32_t sender) {
    if (!IsFromHost(sender) || Hosting()) return;
    // The socket is delivering this frame: the lobby ends at the end of the poll.
    hostEnded_ = true;
}

// ---- a player's side -----------------------------------------------------------------------------------

void MpLobby::OnHostMessage(void* payload, int32_t size, int32_t sender) {
    if (!payload || size != zrHostMessage::kWireSize || !IsFromHost(sender)) return;
    if (Hosting()) return;  // the host's own record
    zrHostMessage h;
    zrHostMessage::Decode(static_cast<const uint8_t*>(payload), &h);
    // Compared before the stored record is overwritten. Only the step from 0 to 1 starts a race:
    // flags arriving as 0, 1, 1, 0 start one.
    const bool rise = h.start && !state_->host.start;
    state_->host = h;
    if (!state_->CurrentTrack() && !state_->tracks.empty())
        LogMessage("Lobby: the host's track %d is not among this player's tracks", h.trackIndex);
    ApplyRestriction();
    if (rise && !raceRunning_) startPending_ = true;
}

// At 1 the player is put in the host's car, at 2 the car also gets the host's setup. If this
// player does not have the car, the choice stays as it was.
void MpLobby::ApplyRestriction() {
    const zrHostMessage& h = state_->host;
    if (h.carRestriction < 1) return;
    const WString car = GetLobbyText(h.carName);
    MpCarEntry* entry = nullptr;
    for (MpCarEntry& c : state_->cars)
        if (c.carName == car) entry = &c;
    if (!entry) {
        LogMessage("Lobby: the host's car %s is not among this player's cars", car);
        return;
    }
    const bool changed = state_->chosenCar != car;
    state_->chosenCar = car;
    if (h.carRestriction >= 2) {
        // The skin is the player's own and survives the host's setup.
        const int32_t skin = entry->setup.skin;
        entry->setup = h.setup;
        entry->setup.skin = skin;
    }
    // Sent only when the car really changes, so a repeated host record does not set off a reply
    // from every player.
    if (changed) SendPlayerMessage();
}

// ---- internet ------------------------------------------------------------------------------------------

bool MpLobby::MasterConfigured() {
    const WString host = ConfigText(u"LobbyMasterHost", u"");
    if (host.empty()) {
        LogMessage("Lobby: no LobbyMasterHost; no internet listing");
        return false;
    }
    const int32_t port = ConfigInt(u"LobbyMasterPort", 80);
    if (master_->GetHost() != host || master_->GetPort() != port) {
        if (!master_->Connect(host, port)) {
            LogMessage("Lobby: the master server %s does not resolve", host);
            return false;
        }
    }
    master_->gameId = ConfigInt(u"GameID", 0);
    return true;
}

// Only sends the request. The lobby counts as registered once CH_OK arrives, and only then does
// Reset take the listing back.
void MpLobby::RegisterWithMaster() {
    if (Hosting() && MasterConfigured()) master_->CreateHost();
}

void MpLobby::RequestHostList() {
    // Empties the LAN entries as well; those come back with their next announcement.
    hosts_.clear();
    hostsFull_ = false;
    if (MasterConfigured()) master_->GetHosts();
}

// Asks for the host's address; the join itself happens when CC_OK answers.
void MpLobby::RequestJoin(int32_t hostId) {
    if (!MasterConfigured()) return;
    master_->Request(u"/Game_ClientConnect.php", FormatString("GameID=%d&HostID=%d", master_->gameId, hostId));
}

// Acts on one reply: CH_OK confirms the listing, GH_HOST adds one host to the list, CC_OK carries
// the address to join. Other tokens are ignored. Numbers and addresses are parsed in full before
// anything is changed.
void MpLobby::OnMasterReply(WStringView token, const uint8_t* payload, int32_t length) {
    WString text;
    for (int32_t i = 0; payload && i < length; ++i) text.push_back(static_cast<char16_t>(payload[i]));
    if (token == u"CH_OK") {
        if (Hosting()) registered_ = 1;
    } else if (token == u"GH_HOST") {
        // The payload is a number, one blank and a dotted address; all after the first blank must
        // parse as the address.
        const size_t blank = text.find(u' ');
        int32_t id = 0;
        uint32_t address = 0;
        if (blank == WString::npos || !ReadNumber(WStringView(text).substr(0, blank), &id) ||
            !ParseDottedAddress(WStringView(text).substr(blank + 1), &address)) {
            LogMessage("Lobby: the master server's host %s is refused", text);
            return;
        }
        // An id already listed from the internet is skipped, while a LAN host with the same id
        // does not block it.
        if (FindHost(id, false)) return;
        if (static_cast<int32_t>(hosts_.size()) >= kLobbyMaxHosts) return;
        MpHostEntry& h = hosts_.emplace_back();
        h.serverId = id;
        h.address = AddressText(address);
        // The reply has no game name, so the address stands in for it.
        h.name = h.address;
        h.port = LobbyPort();
        h.lan = false;
    } else if (token == u"CC_OK") {
        uint32_t address = 0;
        if (!ParseDottedAddress(text, &address)) {
            LogMessage("Lobby: the master server's address %s is refused", text);
            return;
        }
        const WString where = AddressText(address);
        // Leaves the current lobby first, giving up a listing if there is one. The address was
        // copied out before, and the typed player name survives. The game page opens only when the
        // connection succeeds.
        Reset();
        if (Connect(where, LobbyPort()) && hooks_.openPage) hooks_.openPage(u"MP_Game.zrMenu");
    }
}

// ---- process-wide --------------------------------------------------------------------------------------

MpLobby* CurrentLobby() {
    return g_lobby;
}

// Stores the pointer without taking ownership; null leaves LobbyTick with nothing to do.
void SetCurrentLobby(MpLobby* lobby) {
    g_lobby = lobby;
}

void LobbyTick(float frameTime) {
    if (g_lobby) g_lobby->Update(frameTime);
}

}  // namespace zr
