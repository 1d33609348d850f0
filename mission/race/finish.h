// The finish node: owns a race's result. Each crossing of the line (a zrTriggerMessage whose sender
// is the crossing vehicle) becomes a zrFinishMessage that counts a lap; after its last lap a vehicle
// finishes (stopped, driver removed, place taken). The node keeps the live standings, decides on a
// server when the race is over, and on zrEnterHighScores hands the results to the session, opens the
// race-end page and tells the program's race-end hook. The laps, places, timers and standings
// themselves are RaceStandings' (game/race/race_standings.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/node_resource.h"
#include "core/base/strings.h"
#include "game/game_mlp.h"
#include "game/race/race_outcome.h"
#include "game/race/race_results.h"
#include "actors/roads/road_path_search.h"
#include "game/race/race_standings.h"
#include "mission/nodes/trigger.h"

namespace zr {

class Texture;
class zrCar;

namespace msg {
// Payload: FinishMessage (12 bytes; also on the network).
inline TypeId zrFinishMessage{"zrFinishMessage"};
// Payload: one byte, not read.
inline TypeId zrEnterHighScores{"zrEnterHighScores"};
// In-process only: the player of a connection (int32 client id) has left the race.
inline TypeId zrParticipantLeft{"zrParticipantLeft"};
}  // namespace msg

constexpr int32_t kCheckpointMessageText = 60050;
constexpr int32_t kFinalLapText = 60051;
constexpr int32_t kFinishTrackDirectionVersion = 44;
constexpr int32_t kFinishLookAheadVersion = 45;

struct FinishMessage {
    int32_t vehicleId = 0;
    float time = 0.0f;
    float timeLeft = 0.0f;  // 30 minus the end countdown at the crossing
};
static_assert(sizeof(FinishMessage) == 12);

// The facts of the player's car that go into its race's outcome: its condition (health over its
// maximum) and the nitro it has left.
void TakeCarFacts(const zrCar& car, RaceOutcome* outcome);

// Set by zrEnterHighScores: the results pages fire the targets with the node's id as sender when
// the player continues.
struct PendingEndTargets {
    int32_t finishNodeId = 0;
    std::vector<int32_t> targets;
};
PendingEndTargets GetPendingEndTargets();
void SetPendingEndTargets(const PendingEndTargets& pending);

// What the program learns at a race's end (the front end shows its outcome pages with it).
struct RaceEndReport {
    RaceResults results;
    int32_t endState = 0;  // 1: a human won
    // The race's outcome for the player of this program, as the session keeps it (null: the race
    // had no racer of this program).
    std::shared_ptr<const RaceOutcome> outcome;
};
using RaceEndHook = std::function<void(GameMLP* game, const RaceEndReport& report)>;
// An empty function removes the hook.
void SetRaceEndHook(RaceEndHook hook);

class zrGameContext;
class zrCarNet;

// The route each car's progress was last measured along: the search's answer depends only on the
// network, the road node nearest the car and the goal nodes of its checkpoints, so it holds while
// they stay (a car keeps its nearest node for many steps). A copy starts empty.
class MeasuredRoutes {
public:
    struct Route {
        const zrCarNet* net = nullptr;
        const RoadNode* start = nullptr;
        std::vector<int32_t> checkpoints;
        std::vector<std::vector<const RoadNode*>> goals;
        float distance = 0.0f;
        std::vector<const RoadNode*> nodes;
    };
    MeasuredRoutes() = default;
    MeasuredRoutes(const MeasuredRoutes&) {}
    MeasuredRoutes& operator=(const MeasuredRoutes& other) {
        if (this != &other) routes.clear();
        return *this;
    }
    // Whether the routes are kept (on; tests turn it off to compare with a search every step).
    static bool& Kept();
    std::map<int32_t, Route> routes;
};

// The online service's part of a race's end, set by its client in a process with menus (never
// called for a hosted game).
struct OnlineRaceHooks {
    // A vehicle finished with this many whole seconds left before the race closes.
    std::function<void(int32_t secondsLeft)> vehicleFinished;
    // The results are entered in an online-service game (the context's onlineGameId is set): true
    // when the service was asked for them; the end page then waits for its answer.
    std::function<bool(zrGameContext& context)> requestResults;
};
// Empty functions remove the hooks.
void SetOnlineRaceHooks(OnlineRaceHooks hooks);

// The race-end page of a game with menus: the HUD's "<prefix>Racing_Finish.zrMenu" goes,
// "<prefix>Racing_End.zrMenu" opens on the menus, and the game keeps running under them.
void ShowRaceEndPage(GameMLP* game);

class zrFinish : public zrTrigger, public LiveFinishNode {
    ZR_ENTITY_CLASS(zrFinish, zrTrigger)
public:
    zrFinish();
    // The mission editor's copy: the settings and lists; it is on no game's finish list.
    zrFinish(const zrFinish& other);
    ~zrFinish() override;

    void OnTriggerPreCache(void* payload, int32_t size);
    void OnGetTriggerTarget(void*, int32_t) {}
    void OnTriggerReset(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);
    void OnFinishMessage(void* payload, int32_t size);
    void OnUpdate(void* payload, int32_t size);
    void OnEnterHighScores(void* payload, int32_t size);
    // The cars of the client that left stop (as a finished car does) and leave the race's end test.
    void OnParticipantLeft(void* payload, int32_t size);
    // The big message in the HUD pass, between the finish banners (not during a replay).
    void OnRender(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // ---- LiveFinishNode ----------------------------------------------------------------------------
    int32_t GetTrackDirection() const override { return trackDirection; }
    EntityRegistry* RaceRegistry() const override { return GetOwner(); }
    // zrEnterHighScores to the node itself. Inline, as the other overrides of this base: the mission
    // editor's module builds the node's table of virtual functions too, and it finds only the
    // program's exported symbols, which a thunk of an out-of-line override is not.
    void EnterHighScores() override {
        uint8_t unused = 0;
        HandleMessage(msg::zrEnterHighScores.Hash(), &unused, 1, 0);
    }
    void ParticipantLeft(int32_t clientId) override {
        HandleMessage(msg::zrParticipantLeft.Hash(), &clientId, sizeof(clientId), 0);
    }

    // The big centred message for three seconds, with a picture under it (none: null).
    void ShowMessage(const WString& text, Texture* image = nullptr);
    // The message's alpha at a timer value: fading in over the first tenth, out over the last
    // quarter (the timer runs from 1 down to 0).
    static float MessageAlpha(float timer);
    RaceStandings& Standings() { return standings_; }
    const RaceStandings& Standings() const override { return standings_; }
    RaceResults BuildResults() const;

    int32_t lapCount = 1;
    int32_t trackDirection = 1;
    float aiLookAhead = 1.0f;
    std::vector<int32_t> loseTargets;
    std::vector<int32_t> lapTargets;
    std::vector<int32_t> racerSources;

    float messageTimer = 0.0f;
    WString messageText;
    Texture* messageImage = nullptr;

private:
    void FinishVehicle(int32_t vehicleId, int32_t entry, const FinishMessage& message);
    // The race's outcome for the standings' entry of the local racer, at the race's end, whose
    // targets are endTargets: every fact of RaceOutcome is filled here.
    RaceOutcome OutcomeOfLocalRacer(int32_t local, const std::vector<int32_t>& endTargets) const;
    void Register();
    void Unregister();

    // "HUD_Race.ZRT", "FinishTop.ZRT" and "FinishBottom.ZRT" (video device only).
    void LoadTextures();

    RaceStandings standings_;
    // The local racer's car as it finished (its facts of the outcome); none before its finish.
    std::optional<RaceOutcome> localCarAtFinish_;
    RoadPathSearch pathSearch_;
    MeasuredRoutes measuredRoutes_;
    GameMLP* listedIn_ = nullptr;
    NodeResource<Texture> hudTexture_;
    NodeResource<Texture> topTexture_;
    NodeResource<Texture> bottomTexture_;
};

// The game's live finish nodes, oldest first.
std::vector<zrFinish*> FinishNodesOf(GameMLP* game);

}  // namespace zr
