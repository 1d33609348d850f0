/*
 * Starts, joins and replays games on the one zrGameRoot that the launcher owns in root_. A command
 * gets that root either from EnsureRoot, which makes it without a connection, or from ConnectRoot,
 * which makes it only once a client socket has connected. Commands that start a mission set their
 * fields on the root before calling StartGame. The raw pointer in g_root mirrors root_ for callers
 * of CurrentGameRoot, so whatever makes or ends the root must update both.
 */
#include "game/session_launcher.h"

#include <atomic>

#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "game/game_root.h"
#include "game/replay/replay_player.h"
#include "net/client_socket.h"
#include "net/endpoints.h"
#include "net/server_socket.h"

namespace zr {

namespace {

// Does not own the root; the atomic guards only the pointer's value, so a pointer read from here
// is good until Shutdown.
std::atomic<zrGameContext*> g_root{nullptr};

// A function-local static is built on first use, so a hook can be set even while other globals are
// still being initialised.
LaunchedGameHook& LaunchedHook() {
    static LaunchedGameHook hook;
    return hook;
}

EndedGameHook& EndedHook() {
    static EndedGameHook hook;
    return hook;
}

constexpr int32_t kDefaultConnectPort = 1055;
constexpr int32_t kHostSlotValue = 66;
constexpr int32_t kComputerDrivers = 32;

// A configuration value, or the default when the store has none.
WString ConfigText(WStringView key, WStringView fallback) {
    return ConfigStore().Find(key).GetString(fallback);
}

}  // namespace

zrGameContext* CurrentGameRoot() {
    return g_root.load();
}

void SetLaunchedGameHook(LaunchedGameHook hook) {
    LaunchedHook() = std::move(hook);
}

void SetEndedGameHook(EndedGameHook hook) {
    EndedHook() = std::move(hook);
}

// The emptiness test comes first because calling an empty std::function throws.
bool EndedGameToMenus(const WString& endPage) {
    return EndedHook() && EndedHook()(endPage);
}

GameSessionLauncher::GameSessionLauncher(zrEngine* engine) : engine_(engine) {}

GameSessionLauncher::~GameSessionLauncher() {
    Shutdown();
}

void GameSessionLauncher::Shutdown() {
    if (!root_) return;
    zrGameContext* root = root_.get();
    // Clears the shared pointer only if it still names this launcher's root, so a root published
    // by another launcher would stay. This comes before the reset, so that CurrentGameRoot stops
    // handing out the root before its destruction begins.
    g_root.compare_exchange_strong(root, nullptr);
    root_.reset();
}

zrGameRoot* GameSessionLauncher::EnsureRoot() {
    if (!root_) {
        root_ = std::make_unique<zrGameRoot>(engine_);
        g_root = root_.get();
    }
    return root_.get();
}

bool GameSessionLauncher::ConnectRoot() {
    const WString host = ConfigText(u"ConnectIP", u"localhost");
    const int32_t port = ConfigStore().Find(u"ConnectPort").GetInt(kDefaultConnectPort);
    auto socket = std::make_unique<ClientSocket>();
    // The root is made only after the connection succeeds, so a failure leaves root_ null and a
    // later command can try again. Callers check that root_ is empty first; otherwise the
    // assignment below would destroy a running root.
    if (!socket->Connect(host, port, true)) {
        LogMessage("Client failed to connect to %s", host);
        return false;
    }
    root_ = std::make_unique<zrGameRoot>(engine_, nullptr, std::move(socket));
    g_root = root_.get();
    return true;
}

void GameSessionLauncher::StopReplay() {
    if (root_) root_->StopReplay();
}

// Does nothing without a root, which is how a join whose connection failed leaves the screen
// alone.
void GameSessionLauncher::HandScreenToGame() {
    // A mission that could not even be read has shown why over the pages the player is on.
    if (root_ && !root_->LoadFailed() && LaunchedHook()) LaunchedHook()();
}

void GameSessionLauncher::StartScriptGame(const WString& missionFile, int32_t flag) {
    if (!root_) return;
    root_->replayShelf = zrGameContext::ReplayShelf::kMissions;
    root_->StartGame(missionFile, flag != 0, true);
    HandScreenToGame();
}

void GameSessionLauncher::CreateSinglePlayerGame(const WString& missionFile) {
    zrGameRoot* root = EnsureRoot();
    ParticipantRecord human;
    human.name = kSinglePlayerName;
    human.slot = 0;
    human.computerDriven = 0;
    human.carSetup = CarSetup(ConfigStore().Find(u"ManualGear").GetInt(0) != 0);
    root->participants.push_back(std::move(human));
    // The human holds slot 0, so the computer drivers take slots 1 to 32 and one call adds 33
    // records.
    for (int32_t i = 1; i <= kComputerDrivers; ++i) {
        ParticipantRecord ai;
        ai.name = u"AI";
        ai.slot = i;
        ai.computerDriven = 1;
        ai.carSetup = CarSetup(false);
        root->participants.push_back(std::move(ai));
    }
    root->replayShelf = zrGameContext::ReplayShelf::kMissions;
    root->StopReplay();
    root->StartGame(missionFile, true, true);
    HandScreenToGame();
}

void GameSessionLauncher::StartRaceGame(const WString& missionFile, std::vector<ParticipantRecord>&& participants,
                                        const RaceGameSettings& settings) {
    zrGameRoot* root = EnsureRoot();
    root->participants = std::move(participants);
    root->ghostFileName = settings.ghostFileName;
    // An absent lap count or race kind leaves the root's present value, which may come from an
    // earlier race; the ghost file name and session name are overwritten each time.
    if (settings.lapCount) root->lapCount = *settings.lapCount;
    if (settings.raceKind) root->raceKind = *settings.raceKind;
    root->sessionName = settings.sessionName;
    root->replayShelf = zrGameContext::ReplayShelf::kRaces;
    // The in-game menu stops the new race again (the last race's results kept its game running).
    root->keepRunningUnderMenu = 0;
    // The race records a replay of its own.
    root->StopReplay();
    root->StartGame(missionFile, true, true);
}

void GameSessionLauncher::StartNetworkRaceGame(const WString& missionFile, ServerSocket* server, ClientSocket* client,
                                               std::vector<ParticipantRecord>&& participants,
                                               const RaceGameSettings& settings) {
    // The sockets must be in place before StartRaceGame, whose own EnsureRoot call then finds this
    // same root and starts the race over them.
    EnsureRoot()->BorrowNetwork(server, client);
    StartRaceGame(missionFile, std::move(participants), settings);
}

void GameSessionLauncher::ForgetNetworkSockets() {
    if (root_) root_->ForgetBorrowedSockets();
}

void GameSessionLauncher::JoinMultiplayerGame(const WString& missionFile) {
    Join(missionFile, ConfigStore().Find(u"GameID").GetInt(0), 0, false);
    HandScreenToGame();
}

void GameSessionLauncher::JoinOnlineGame(const WString& missionFile, int32_t gameId, int32_t joinToken) {
    Join(missionFile, gameId, joinToken, true);
}

void GameSessionLauncher::Join(const WString& missionFile, int32_t gameId, int32_t joinToken, bool online) {
    // Only a root made here sends the join message; with an existing root the mission starts on
    // whatever connection that root has. A failed connection must return here, because the lines
    // after this block use root_ unchecked.
    if (!root_) {
        if (!ConnectRoot()) return;
        zrJoinGameMessage join;
        join.gameId = gameId;
        join.userId = joinToken;
        // The player's car as a single-player human's: the default setup (a zero one would be a
        // wreck).
        join.carSetup = CarSetup(ConfigStore().Find(u"ManualGear").GetInt(0) != 0);
        const auto bytes = join.Encoded();
        root_->GetClientEndpoint()->Send(0, msg::zrJoinGameMessage, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    // The race's end asks the service for the results of an online-service game.
    root_->onlineGameId = online ? gameId : 0;
    root_->replayShelf = zrGameContext::ReplayShelf::kRaces;
    root_->StartGame(missionFile, true, true);
}

bool GameSessionLauncher::JoinOnlineRace(const WString& missionFile, const WString& host, int32_t port,
                                         int32_t gameId, int32_t joinToken, const ParticipantRecord& player) {
    // Connects before touching the present root, so a failed attempt returns false and leaves an
    // earlier game and its connection as they were. Unlike Join, this takes a new connection and
    // sends a join message even when a root exists.
    auto socket = std::make_unique<ClientSocket>();
    if (!socket->Connect(host, port, true)) {
        LogMessage("Client failed to connect to %s:%d", host, port);
        return false;
    }
    if (!root_) {
        root_ = std::make_unique<zrGameRoot>(engine_, nullptr, std::move(socket));
        g_root = root_.get();
    } else {
        // The game of an earlier race goes with its connection.
        root_->ReplaceNetwork(nullptr, std::move(socket));
    }
    zrJoinGameMessage join;
    join.gameId = gameId;
    join.userId = joinToken;
    SetFixedText(join.carName, player.carName);
    join.carSetup = player.carSetup;
    const auto bytes = join.Encoded();
    root_->GetClientEndpoint()->Send(0, msg::zrJoinGameMessage, bytes.data(), static_cast<int32_t>(bytes.size()));
    root_->onlineGameId = gameId;
    root_->replayShelf = zrGameContext::ReplayShelf::kRaces;
    root_->keepRunningUnderMenu = 0;
    root_->StopReplay();
    root_->StartGame(missionFile, true, true);
    return true;
}

void GameSessionLauncher::CreateMultiplayerGame(const WString& missionFile) {
    if (!root_) {
        WString addresses[8];
        for (int32_t i = 0; i < 8; ++i)
            addresses[i] =
                ConfigText(FormatString("PlayerIP%d", i), i == 0 ? WStringView(u"127.0.0.1") : WStringView());
        if (!ConnectRoot()) return;
        zrCreateGameMessage create;
        create.gameId = ConfigStore().Find(u"GameID").GetInt(0);
        SetFixedText(create.missionPath, missionFile);
        create.slots[0].value = kHostSlotValue;
        SetFixedText(create.slots[0].address, addresses[0]);
        const auto bytes = create.Encoded();
        root_->GetClientEndpoint()->Send(0, msg::zrCreateGameMessage, bytes.data(),
                                         static_cast<int32_t>(bytes.size()));
    }
    root_->replayShelf = zrGameContext::ReplayShelf::kMissions;
    root_->StartGame(missionFile, true, true);
    HandScreenToGame();
}

void GameSessionLauncher::SetHudPrefix(const WString& prefix) {
    EnsureRoot()->hudPrefix = prefix;
}

void GameSessionLauncher::StartReplay(const WString& replayFile) {
    zrGameRoot* root = EnsureRoot();
    // The old replay is stopped before the new player is built on the same root, and the root
    // receives the player before Restart runs.
    root->StopReplay();
    auto* player = new zrReplay(replayFile, root);
    root->SetReplayPlayer(player);
    player->Restart();
}

}  // namespace zr
