// The game session: its entity registry, the game process that owns the loaded world, and the cache
// of worlds already read. StartGame loads a mission and its world (or restarts the mission in the
// world already loaded) and fires the mission's root objects.
//
// Ids of the session registry: objects registered during a restart before the mission is read from
// 3, the world's own objects from 1000, the mission's objects from 0x10000, objects made while the
// game runs from 0x20000.
//
// Without a loading screen (no video device, or until the render side draws one) the world's eight
// loading stages run at once inside LoadLevel; a session made for an engine then makes the new game
// process the engine's top process.
//
// The session registry is the server endpoint when the context has a server socket, else the
// client endpoint when it has a client socket, else a server endpoint without socket. Every level
// load that is not a replay records the game (zrReplayRecorder, "Replays\<time>.zrReplay").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/objects/entity.h"
#include "game/mission_reader.h"
#include "game/session/session_records.h"
#include "vehicles/car/car_session_link.h"
#include "world/map_cache.h"
#include "world/world_game.h"

namespace zr {

class ClientSocket;
class EntityRegistry;
class GameMLP;
class NetClient;
class NetServer;
class ServerSocket;
class zrEngine;
class zrReplay;
class zrReplayRecorder;
class zrLoadScreen;
struct RaceOutcome;

constexpr uint32_t kRestartFirstId = 3;
constexpr uint32_t kMissionFirstId = 0x10000;
constexpr uint32_t kRunTimeFirstId = 0x20000;
constexpr uint32_t kClientRunTimeFirstId = 0x40000;

// The language texts of a network game that ends for its player: the server closed the connection
// before the race without saying why, it never said everyone had loaded, the connection went during
// the race, the server cancelled the game; the server refused the join (JoinRefusal): it holds no
// such game, every place of the player's token is taken, the token opens no place.
constexpr int32_t kServerClosedText = 2280;
constexpr int32_t kServerSilentText = 2281;
constexpr int32_t kServerLostText = 2282;
constexpr int32_t kServerCancelledText = 2283;
// The server (a lobby's host that quit) ended the game during the race.
constexpr int32_t kServerEndedText = 2287;
// The server said nothing for kServerSilenceLimit during the race (stopped, or gone without closing).
constexpr int32_t kServerSilentRaceText = 2288;
constexpr int32_t kJoinNoSuchGameText = 2284;
constexpr int32_t kJoinGameFullText = 2285;
constexpr int32_t kJoinBadTokenText = 2286;
// The text of a refusal's reason byte; a reason this side does not know reads as kServerClosedText.
int32_t JoinRefusalText(uint8_t reason);

class zrGameContext : public Entity, public WorldSession, public CarSessionLink {
    ZR_ENTITY_ROOT_CLASS(zrGameContext)
public:
    // engine: the engine whose process stack runs the game (null: the owner steps the game itself).
    explicit zrGameContext(zrEngine* engine = nullptr);
    // The registry's objects go first, while their game still exists; then the game; then the
    // server socket and the client socket.
    ~zrGameContext() override;

    // The one mission reader of the program (see mission_reader.h); an empty function removes it.
    static void SetMissionReader(MissionReader reader);
    static MissionReader GetMissionReader();

    // New endpoints for the sockets that are set and a new session registry (the old ones go with
    // everything in them).
    virtual void StartNetwork();
    // Polls the server socket, then the client socket.
    virtual void PollNetwork(float frameTime);
    // Runs a pending start; rewinds a replay that reached its end.
    virtual void Update(float frameTime);
    // Removes the replay player and the replay recorder from the session.
    virtual void StopReplay();
    EntityRegistry* GetRegistry() const { return registry_; }
    CarSessionLink* GetCarSessionLink() override { return this; }

    // Sockets: set by the creator before StartNetwork; the context closes and frees them.
    void SetSocketObjects(std::unique_ptr<ServerSocket> server, std::unique_ptr<ClientSocket> client);
    ServerSocket* GetServerSocket() const { return serverSocket_.get(); }
    ClientSocket* GetClientSocket() const { return clientSocket_.get(); }
    NetServer* GetServerEndpoint() const { return serverEndpoint_.get(); }
    NetClient* GetClientEndpoint() const { return clientEndpoint_.get(); }
    // Closes and frees both sockets and forgets the endpoints' links to them (the network game is
    // over); the registry stays. Borrowed sockets are only forgotten.
    void ReleaseSockets();
    // Sockets another owner keeps (a racing lobby's): the context uses them like its own, with new
    // endpoints, but never closes or frees them.
    void BorrowSockets(ServerSocket* server, ClientSocket* client);
    bool SocketsBorrowed() const { return socketsBorrowed_; }
    // A start for the next Update.
    void RequestStart(const WString& missionFile, bool restart);

    // LoadLevel, then FireTriggers with the root ids.
    void StartGame(const WString& missionFile, bool restart, bool keepMissionName);
    // Loads the mission and, when it names another world than the loaded one, that world. Answers
    // the mission's root ids (empty when the load failed; nothing is changed then).
    std::vector<int32_t> LoadLevel(const WString& missionFile, bool restart, bool keepMissionName);
    // Sends zrTriggerMessage to each id the registry holds (never on a pure client).
    void FireTriggers(const std::vector<int32_t>& ids);

    // ---- a mission that cannot be played ----------------------------------------------------------
    // The program's answer to a load that failed (the mission is missing, damaged or names a world
    // outside the game's folder): problem is the sentence for the player ("Scripts\X.zrScript cannot
    // be played: the file ends inside the node ..."). Called on the main thread, inside the load (so
    // from within the loading screen's or the game's frame); never for a hosted game. An empty
    // function removes it.
    using LoadFailedHook = std::function<void(const WString& missionFile, const WString& problem)>;
    static void SetLoadFailedHook(LoadFailedHook hook);
    // The last LoadLevel failed, and why (the sentence given to the hook).
    bool LoadFailed() const { return loadFailed_; }
    const WString& GetLoadProblem() const { return loadProblem_; }
    // After a failed load, once neither the game nor its loading screen runs on the engine (the
    // menus took the screen): the half-loaded game goes, and the session gets an empty registry.
    void DropFailedGame();

    // ---- a game its server ends -----------------------------------------------------------------------
    // The server refused this client, dropped it or left it waiting past LoadTimeout: the connection
    // closes, and the language text goes to the load-failed hook as a mission's problem does (the
    // menus take the screen back and say why). Once per load; never for a hosted game, nor for a
    // race on borrowed sockets (their lobby takes its players back itself).
    void LeaveServerGame(int32_t textKey);
    // One look at the wait for the server's word that everyone has loaded, waited seconds in: true
    // when it is over (the word came, or the game ended with LeaveServerGame).
    bool ServerWaitOver(float waited);

    // ---- replays ---------------------------------------------------------------------------------------
    zrReplay* GetReplayPlayer() const { return replayPlayer_; }
    zrReplayRecorder* GetReplayRecorder() const { return replayRecorder_; }
    // The player goes into the session at the next level load (the context owns it until then).
    void SetReplayPlayer(zrReplay* player);
    // Called by the recorder and the player when they go.
    void ForgetReplayRecorder(zrReplayRecorder* recorder);
    void ForgetReplayPlayer(zrReplay* player);

    // ---- the race's outcome ----------------------------------------------------------------------------
    // What the race of this session came to for the local player (race_outcome.h); null until the
    // race is over, and after a load of a new game that is not a replay. The record never changes:
    // a holder keeps it whatever comes after.
    std::shared_ptr<const RaceOutcome> GetRaceOutcome() const { return raceOutcome_; }
    // The first outcome of a game holds: while a replay plays, or once the game has one, nothing is
    // written (false; logged for a second outcome). Never for a hosted game.
    bool SetRaceOutcome(const RaceOutcome& outcome);

    // ---- WorldSession ---------------------------------------------------------------------------------
    EntityRegistry* GetSceneRegistry() override { return registry_; }
    bool IsHostedSession() const override { return hosted_; }
    std::shared_ptr<const MapCacheEntry> FindMapCacheEntry(WStringView worldFile) override;
    bool HasServerEndpoint() const override { return serverSocket_ != nullptr; }
    bool HasClientEndpoint() const override { return clientSocket_ != nullptr; }
    void PollServerEndpoint() override;
    void PollClientEndpoint() override;
    void FlushServerEndpoint() override;
    bool HasReplayPlayer() const override { return replayPlayer_ != nullptr; }
    void PlayReplayUntilNow(float dt) override;
    bool HasReplayRecorder() const override { return replayRecorder_ != nullptr; }
    void AdvanceReplayRecorder(float dt) override;

    // ---- CarSessionLink -------------------------------------------------------------------------------
    // Not 0 while the game stands still for the player (the Pause key, or the in-game menu of a
    // single-player game), or while haltValue is set: cars then read no input and send no state.
    int32_t GetHaltValue() const override;
    bool IsNetworkServer() const override { return serverSocket_ != nullptr; }
    bool IsNetworkClient() const override { return clientSocket_ != nullptr && !serverSocket_; }
    int32_t GetLocalPlayerCarId() const override { return localPlayerCarId; }
    void SendToServer(int32_t destination, int32_t messageId, const void* payload, int32_t size) override;
    void SendToClients(int32_t destination, int32_t messageId, const void* payload, int32_t size, int32_t client,
                       int32_t exceptClient, bool lossy) override;
    // The recorder's clock as the bits of its float value (exact across the network).
    int32_t GetReplayTimeStamp() const override;
    void RecordReplayEvent(int32_t entityId, int32_t messageId, const void* data, int32_t size,
                           int32_t timeStamp) override;
    bool IsHudShown() const override;
    // The game camera's target, else the local player's car.
    int32_t GetViewedEntityId() const override;
    // The game process's motion blur (0 without a game).
    float GetMotionBlur() const override;
    void SetMotionBlur(float amount) override;
    // The effects of the game's world; null without video.
    CarEffectsSink* GetCarEffects() const override;
    // The game object's viewer record of the entity, when it keeps one.
    void UpdateViewerRecord(int32_t entityId, const Vector3& position, const Quaternion& rotation) override;
    // The car's mini-map becomes the one the map's markers are placed around.
    void NoteMiniMapDrawn(Vector2 anchor, Vector2 mapSize, const Vector3& boxCentre,
                          const Vector3& boxHalfExtents) override;
    static float TimeFromStamp(int32_t stamp);
    static int32_t StampFromTime(float time);

    // A game a dedicated server hosts: it runs on the server's threads, without engine, and touches
    // none of the program's own game state (the current game and root, the HUD, menus, the race's
    // outcome, the end targets, the race-end hook).
    bool IsHosted() const { return hosted_; }

    GameMLP* GetGameProcess() const { return process_.get(); }
    // The loading screen of the world being loaded (video device only), until the game runs.
    zrLoadScreen* GetLoadScreen() const { return loadScreen_.get(); }
    zrEngine* GetEngine() const { return engine_; }
    MapCache& GetMapCache() { return mapCache_; }
    bool HasSockets() const { return HasServerEndpoint() || HasClientEndpoint(); }

    // When 0, a single-player game stands still while the in-game menu holds it.
    uint8_t keepRunningUnderMenu = 0;
    // The session's own halt (see GetHaltValue).
    int32_t haltValue = 0;

    // ---- the session's data -----------------------------------------------------------------------------
    std::vector<ParticipantRecord> participants;
    // On a client: the server's last progress byte / 255 (1.0: every participant has loaded).
    float serverReady = 0.0f;
    // On a client: the server cancelled the game while it loaded.
    bool serverCancelled = false;
    // On a client: the text of why the server refused the join (0: it did not).
    int32_t joinRefusedText = 0;
    // On a client: the highest progress the server reported before 255 (its own share of loading).
    uint8_t highestServerProgress = 0;
    // The ghost file the race records its best lap into (and a ghost race plays): empty but for a
    // ghost race.
    WString ghostFileName;
    // A ghost race: the race names a ghost file (a career ghost race, an online free or ghost
    // ride). The rule every part of the game asks: such a race has no traffic, no key triggers, and
    // its destructible objects give way, so that a recorded lap drives the same when it is played.
    bool IsGhostRace() const { return !ghostFileName.empty(); }
    WString hudPrefix;
    int32_t lapCount = -1;
    int32_t raceKind = -1;
    // The car the local human drives (0: none).
    int32_t localPlayerCarId = 0;
    // The online service's id of the game this session races (0: not an online-service game); set
    // by the online join. Its race end asks the service for the results.
    int32_t onlineGameId = 0;
    // The name of the session the game belongs to (a lobby's name; the multiplayer nodes' group).
    WString sessionName;

    // Where the game's replay is kept. Each shelf keeps its newest "ReplayKeep" replays (default
    // 10; 0: all), so that an evening of missions never pushes out the replay of a race: races
    // (raced from the pages, joined or hosted) in "Replays", missions and scripts started by name
    // in "Replays\Missions". Set by the launcher that starts the game.
    enum class ReplayShelf : uint8_t { kRaces, kMissions };
    ReplayShelf replayShelf = ReplayShelf::kRaces;
    // The game was left before its end (Leave race): its replay in the making is dropped, so that
    // left races never push out a replay the player may want. Nothing without a recorder.
    void DiscardReplay();

    // "Replays\<year>-<month>-<day> <hour>-<minute>-<second>-<millisecond>.zrReplay" without zero
    // padding ("Replays\Missions\..." on the missions' shelf).
    // The disk folder replay names are relative to (empty: the working folder), for every context.
    static void SetReplayFolder(const std::string& folder);
    static std::string GetReplayFolder();
    static WString ReplayFileNameFor(int year, int month, int day, int hour, int minute, int second,
                                     int millisecond, ReplayShelf shelf = ReplayShelf::kRaces);
    // The folder of a shelf, as a data path ("Replays", "Replays\Missions").
    static WString ReplayShelfFolder(ReplayShelf shelf);
    // Removes the oldest replays of the shelf's folder under the disk folder so that, with the
    // one about to be made, its newest "ReplayKeep" remain. Other shelves are not touched.
    static void PruneOldReplays(const std::string& baseFolder, ReplayShelf shelf);

protected:
    // Ends the running game: the registry's objects, then the game process.
    void DropGameProcess();
    void SetHosted(bool hosted) { hosted_ = hosted; }
    // The name of the replay a level load records (by default ReplayFileNameFor the local time).
    virtual WString NewReplayFileName();

private:
    void CreateRecorder(const WString& missionFile);
    // Without a loading screen, a network client reports that it has loaded and waits until the
    // server says everyone has (or the connection is lost, or LoadTimeout passes).
    void WaitForServerReady();
    // Logs the failure, keeps the sentence and hands it to the load-failed hook.
    void FailLoad(const WString& missionFile, const WString& problem);

    zrEngine* engine_;
    std::unique_ptr<ServerSocket> serverSocket_;
    std::unique_ptr<ClientSocket> clientSocket_;
    std::unique_ptr<NetServer> serverEndpoint_;
    std::unique_ptr<NetClient> clientEndpoint_;
    EntityRegistry* registry_ = nullptr;
    std::unique_ptr<GameMLP> process_;
    std::unique_ptr<zrLoadScreen> loadScreen_;
    MapCache mapCache_;
    zrReplay* replayPlayer_ = nullptr;
    // The player until it enters the session registry.
    std::unique_ptr<zrReplay> unregisteredPlayer_;
    zrReplayRecorder* replayRecorder_ = nullptr;
    WString pendingMission_;
    bool pendingRestart_ = false;
    bool startPending_ = false;
    bool hosted_ = false;
    bool socketsBorrowed_ = false;
    bool loadFailed_ = false;
    WString loadProblem_;
    std::shared_ptr<const RaceOutcome> raceOutcome_;
};

}  // namespace zr
