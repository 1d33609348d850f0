/*
 * Runs a race from its reset to its results. OnTriggerReset gathers the racers into standings_;
 * crossings then go through OnTriggerMessage to OnFinishMessage, which counts the lap and retires
 * a car through FinishVehicle. OnUpdate steps the end timers and, through SessionVehicles, feeds
 * car progress to the standings and brings their pacing back to the race drivers. When the timers
 * report the end, OnEnterHighScores passes on results, end targets, outcome and hook. The reset
 * has to come first, as a crossing by a vehicle that is not in the standings is dropped. Hooks,
 * pending targets and node lists belong to the whole process and sit behind one mutex.
 */
#include "mission/race/finish.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "core/base/language.h"
#include "core/base/log.h"
#include "core/base/stream.h"
#include "core/math/orientation.h"
#include "core/objects/dump.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "core/engine/process/engine_access.h"
#include "game/camera/entity_camera.h"
#include "game/game_context.h"
#include "game/hud/hud.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "gui/fonts/font.h"
#include "gui/fonts/font_table.h"
#include "vehicles/driver.h"
#include "vehicles/vehicle_messages.h"
#include "world/road_network.h"
#include "mission/nodes/mission_services.h"
#include "actors/roads/car_net.h"
#include "actors/drivers/driver_services.h"
#include "actors/drivers/ghost_recording.h"
#include "actors/drivers/human_driver.h"
#include "actors/drivers/race_driver.h"
#include "mission/race/race_nodes.h"
#include "mission/race/rush_nodes.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_addons.h"

namespace zr {

namespace {

// One mutex guards all the fields. It is not recursive, so hooks are copied out under the lock and
// called after it is released; a hook may then call the setters in this file without blocking on
// itself.
struct ProcessWide {
    std::mutex mutex;
    PendingEndTargets pending;
    RaceEndHook hook;
    OnlineRaceHooks online;
    // One list of live finish nodes per game (hosted games step on their own threads).
    std::map<GameMLP*, std::vector<zrFinish*>> finishNodes;
};

// A function-local static: it is built at the first call, and the language makes that first
// construction thread-safe.
ProcessWide& Shared() {
    static ProcessWide shared;
    return shared;
}

// Gives null for a null registry, id 0, an unknown id or an entity of another class. The class
// test has to come before the static_cast, which checks nothing itself.
zrCar* CarOf(EntityRegistry* registry, int32_t id) {
    Entity* e = registry && id != 0 ? registry->FindById(static_cast<uint32_t>(id)) : nullptr;
    return e && e->IsA(zrCar::ClassTypeId().Hash()) ? static_cast<zrCar*>(e) : nullptr;
}

// A car out of the race (finished, or its player gone): it brakes to a stop and takes no more
// input, and no checkpoint waits for it.
void StopForGood(zrCar& car) {
    car.checkpointIds.clear();
    car.ClearInput();
    // The pedals are set after ClearInput, so these values stand whatever it resets.
    car.brake = 1.0f;
    car.handbrake = 1.0f;
    car.steering = 0.0f;
    car.inputAccepted = 0;
}

// The standings' view of the session's cars.
class SessionVehicles : public RaceVehicles {
public:
    // Without net and search, distances are measured in a straight line. OnEnterHighScores builds
    // it that way, as it needs just the local racer looked up.
    SessionVehicles(EntityRegistry* registry, zrGameContext* context, const zrCarNet* net = nullptr,
                    RoadPathSearch* search = nullptr, MeasuredRoutes* measured = nullptr)
        : registry_(registry), context_(context), net_(net), search_(search), measured_(measured) {}
    bool Exists(int32_t id) const override { return CarOf(registry_, id) != nullptr; }
    // Finds the nearest of the car's open checkpoints and leaves the way there in the car's
    // routePoints. If the id is no car, both outputs stay as the caller set them.
    void MeasureProgress(int32_t id, int32_t* progress, float* distance) override {
        zrCar* car = CarOf(registry_, id);
        if (!car) return;
        *progress = car->passedCheckpoints;
        // Stays at this value when the car has no checkpoints left or none gives a shorter
        // distance, as after StopForGood has emptied the list.
        float best = kNoCheckpointDistance;
        const Vector3 at = car->GetPosition();
        // start is null without a network or a search, and that selects the straight-line measure
        // in the loop.
        const RoadNode* start = net_ && search_ ? net_->GetNode(net_->FindNearestNode(at, false)) : nullptr;
        // The index creates the record at the car's first measurement. Its net is null then, while
        // net_ is set whenever start is, so a new record fails StillHolds and the search runs.
        MeasuredRoutes::Route* last = start && measured_ && MeasuredRoutes::Kept() ? &measured_->routes[id] : nullptr;
        if (last && StillHolds(*last, start, car->checkpointIds)) {
            *distance = last->distance;
            // The points are written on a hit too, so that they match the distance just returned.
            SetRoutePoints(*car, last->nodes);
            return;
        }
        std::vector<const RoadNode*>& route = route_;
        std::vector<const RoadNode*>& bestRoute = bestRoute_;
        // Both buffers still hold the previous car's nodes. Without the clearing, a car with no
        // reachable checkpoint would be given another car's route.
        route.clear();
        bestRoute.clear();
        for (int32_t checkpoint : car->checkpointIds) {
            float d = kNoCheckpointDistance;
            if (start) {
                // Along the roads to the nodes the checkpoint holds.
                d = search_->FindPath(FindGoalNodes(registry_, checkpoint), start, &route);
            } else {
                // Without a race network: straight to the checkpoint.
                zrOrientation o;
                // A result of 0 means o was not filled in, so the checkpoint is skipped instead of
                // being measured from a default position.
                if (registry_->SendById(static_cast<uint32_t>(checkpoint), msg::zrOrientation.Hash(), &o, sizeof(o),
                                        0) == 0)
                    continue;
                d = (o.position - at).Length();
            }
            // Strictly less, so the first of equals wins: with 120, 80 and 80 the second
            // checkpoint is kept.
            if (d < best) {
                best = d;
                // The search empties route before its next use.
                bestRoute.swap(route);
            }
        }
        *distance = best;
        // With a start node but no route found, this empties the car's points. In the
        // straight-line case they are left alone.
        if (start) SetRoutePoints(*car, bestRoute);
        // Stores the answer together with what it was computed from. The goal nodes are kept
        // beside the checkpoint ids because a checkpoint can keep its id while its nodes change.
        if (last) {
            last->net = net_;
            last->start = start;
            last->checkpoints = car->checkpointIds;
            last->goals.resize(car->checkpointIds.size());
            for (size_t i = 0; i < car->checkpointIds.size(); ++i)
                last->goals[i] = FindGoalNodes(registry_, car->checkpointIds[i]);
            last->distance = best;
            last->nodes = bestRoute;
        }
    }
    // Compares the inputs of the last search with the present ones. Equal checkpoint lists also
    // mean equal lengths, and goals was sized to that list when stored, so the index in the loop
    // stays in range.
    bool StillHolds(const MeasuredRoutes::Route& last, const RoadNode* start,
                    const std::vector<int32_t>& checkpoints) const {
        if (last.net != net_ || last.start != start || last.checkpoints != checkpoints) return false;
        for (size_t i = 0; i < checkpoints.size(); ++i)
            if (last.goals[i] != FindGoalNodes(registry_, checkpoints[i])) return false;
        return true;
    }
    // Stores the addresses of positions inside the road nodes, not copies; the points are valid
    // only as long as the network's nodes are.
    static void SetRoutePoints(zrCar& car, const std::vector<const RoadNode*>& route) {
        car.routePoints.clear();
        for (const RoadNode* node : route) car.routePoints.push_back(&node->position);
    }
    // An id that is no car reads as gear 0, and as health 0 in the method below, so callers need
    // no null check.
    int32_t Gear(int32_t id) const override {
        zrCar* car = CarOf(registry_, id);
        return car ? car->gear : 0;
    }
    float Health(int32_t id) const override {
        zrCar* car = CarOf(registry_, id);
        return car ? car->hitPoints : 0.0f;
    }
    // The standings offer a factor per car; here it is dropped, and pacing reaches the drivers
    // through Pacing and WriteBack.
    void SetStandingFactor(int32_t, float) override {}
    // The standings work on a copy of the race driver's pacing fields; WriteBack hands them over.
    RaceDriverPacing* Pacing(int32_t id) override {
        // Gives null when the id is no car or its driver is not a zrRaceDriver; a human's car
        // therefore has no pacing.
        zrCar* car = CarOf(registry_, id);
        auto* driver = car ? dynamic_cast<zrRaceDriver*>(car->GetDriver()) : nullptr;
        if (!driver) return nullptr;
        // A new entry has a null owner, so the first request of a step copies the driver's fields.
        // Later requests return the same copy with the changes made so far. Pointers handed out
        // stay valid while other cars are added, as map nodes do not move.
        auto& [owner, p] = pacing_[id];
        if (owner != driver) {
            owner = driver;
            p.startDelay = driver->startDelay;
            p.gapToLocal = driver->gapToLocal;
            p.currentPlace = driver->currentPlace;
            p.overtaken = driver->overtaken;
            p.paceFactor = driver->paceFactor;
            p.paceTimer = driver->paceTimer;
            p.lookAhead = driver->lookAheadScale;
            p.paceWhenTrailing = driver->paceWhenTrailing;
            p.paceWhenLeading = driver->paceWhenLeading;
        }
        return &p;
    }
    // Call it once the standings are stepped and while the drivers still exist, since the entries
    // hold raw driver pointers. paceWhenTrailing and paceWhenLeading are not copied back: for the
    // standings they are input. Clearing the map makes the next Pacing read the drivers afresh.
    void WriteBack() {
        for (auto& [id, entry] : pacing_) {
            zrRaceDriver* driver = entry.first;
            const RaceDriverPacing& p = entry.second;
            driver->startDelay = p.startDelay;
            driver->gapToLocal = p.gapToLocal;
            driver->currentPlace = p.currentPlace;
            driver->overtaken = p.overtaken;
            driver->paceFactor = p.paceFactor;
            driver->paceTimer = p.paceTimer;
            driver->lookAheadScale = p.lookAhead;
        }
        pacing_.clear();
    }
    int32_t LocalVehicle() const override { return context_ ? context_->localPlayerCarId : 0; }

private:
    EntityRegistry* registry_;
    zrGameContext* context_;
    const zrCarNet* net_;
    RoadPathSearch* search_;
    // Scratch of MeasureProgress, kept across the cars.
    std::vector<const RoadNode*> route_, bestRoute_;
    MeasuredRoutes* measured_ = nullptr;
    std::map<int32_t, std::pair<zrRaceDriver*, RaceDriverPacing>> pacing_;
};

}  // namespace

void TakeCarFacts(const zrCar& car, RaceOutcome* outcome) {
    // 75 of 150 hit points gives 0.5. A maximum of 0 gives 0 and avoids the division.
    outcome->condition = car.maxHitPoints > 0.0f ? car.hitPoints / car.maxHitPoints : 0.0f;
    // The nitro left in the car goes back to the career with it.
    outcome->nitro = 0.0f;
    if (const CarBoost* boost = car.GetBoost()) outcome->nitro = boost->amount;
}

PendingEndTargets GetPendingEndTargets() {
    std::lock_guard<std::mutex> hold(Shared().mutex);
    return Shared().pending;
}

void SetPendingEndTargets(const PendingEndTargets& pending) {
    std::lock_guard<std::mutex> hold(Shared().mutex);
    Shared().pending = pending;
}

void SetRaceEndHook(RaceEndHook hook) {
    std::lock_guard<std::mutex> hold(Shared().mutex);
    Shared().hook = std::move(hook);
}

std::vector<zrFinish*> FinishNodesOf(GameMLP* game) {
    // Returns a copy, so a caller can walk it while nodes leave the real list. A game without an
    // entry gives an empty vector, and find adds none to the map.
    std::lock_guard<std::mutex> hold(Shared().mutex);
    auto it = Shared().finishNodes.find(game);
    return it == Shared().finishNodes.end() ? std::vector<zrFinish*>() : it->second;
}

// ---- zrFinish ----------------------------------------------------------------------------------------

zrFinish::zrFinish() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerPreCache, OnTriggerPreCache);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrFinishMessage, OnFinishMessage);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrEnterHighScores, OnEnterHighScores);
    ZR_HANDLE_MESSAGE(msg::zrParticipantLeft, OnParticipantLeft);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
}

// Members not named here start from their defaults: standings, message, textures and listedIn_. A
// copy therefore begins with no race of its own.
zrFinish::zrFinish(const zrFinish& other)
    : zrTrigger(other),
      LiveFinishNode(other),
      lapCount(other.lapCount),
      trackDirection(other.trackDirection),
      aiLookAhead(other.aiLookAhead),
      loseTargets(other.loseTargets),
      lapTargets(other.lapTargets),
      racerSources(other.racerSources) {}

zrFinish::~zrFinish() {
    Unregister();
}

// Calling it again for the same game adds no duplicate to the shared list, which matters because
// both the precache and the reset call it.
void zrFinish::Register() {
    GameMLP* game = GetGame();
    {
        std::lock_guard<std::mutex> hold(Shared().mutex);
        std::vector<zrFinish*>& list = Shared().finishNodes[game];
        if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
    }
    // Remembered so that Unregister looks in the list the node was put on, whatever GetGame
    // returns by then.
    listedIn_ = game;
    if (game) game->AddFinishNode(this);
}

void zrFinish::Unregister() {
    std::lock_guard<std::mutex> hold(Shared().mutex);
    auto it = Shared().finishNodes.find(listedIn_);
    if (it != Shared().finishNodes.end()) {
        it->second.erase(std::remove(it->second.begin(), it->second.end(), this), it->second.end());
        // Dropping the empty list keeps the map from holding keys of games that have ended.
        if (it->second.empty()) Shared().finishNodes.erase(it);
    }
    if (listedIn_) listedIn_->RemoveFinishNode(this);
    listedIn_ = nullptr;
}

void zrFinish::OnTriggerPreCache(void*, int32_t) {
    Register();
    LoadTextures();
}

void zrFinish::LoadTextures() {
    GameMLP* game = GetGame();
    VideoDevice* device = game ? game->GetVideoDevice() : nullptr;
    // hudTexture_ stands for all three: once it is held, a later precache loads nothing. A game
    // without a video device leaves them empty, and the banners are then not drawn.
    if (!device || hudTexture_) return;
    hudTexture_.reset(device->LoadResource(u"HUD_Race.ZRT"));
    topTexture_.reset(device->LoadResource(u"FinishTop.ZRT"));
    bottomTexture_.reset(device->LoadResource(u"FinishBottom.ZRT"));
}

// Starts a new race on this node: takes over the game's finish list, settles the lap count,
// collects the racers and clears what the last race left behind.
void zrFinish::OnTriggerReset(void*, int32_t) {
    // The list holds this node alone.
    GameMLP* game = GetGame();
    // The loop walks the copy from FinishNodesOf, because Unregister erases from the real list.
    for (zrFinish* other : FinishNodesOf(game))
        if (other != this) other->Unregister();
    Register();
    zrGameContext* context = ContextOf(game);
    // -1 in the context means no override. A node set to 3 laps runs 5 if the context says 5, and
    // 3 if it says -1. The override is written into lapCount itself, so OnFinishMessage compares
    // with it too.
    if (context && context->lapCount != -1) lapCount = context->lapCount;
    standings_.lapCount = lapCount;
    standings_.aiLookAhead = aiLookAhead;
    std::vector<std::pair<int32_t, bool>> vehicles;
    EntityRegistry* registry = GetOwner();
    for (int32_t source : racerSources)
        for (int32_t id : AskNode(registry, source)) {
            // The flag is true for a car whose npcCar is 0. An id that is no car still gets an
            // entry, with the flag false.
            zrCar* car = CarOf(registry, id);
            vehicles.emplace_back(id, car ? car->npcCar == 0 : false);
        }
    standings_.Reset(vehicles);
    // Otherwise a race that closes before the local car finishes would report the car from the
    // previous race.
    localCarAtFinish_.reset();
    messageTimer = 0.0f;
    LogMessage("zrFinish: a race of %d lap(s), %d racer(s)", lapCount, static_cast<int32_t>(vehicles.size()));
}

// Turns a crossing into a FinishMessage stamped with this node's race time. It is handled here
// first and then mirrored with the same bytes, so the time travels with it. With the limit of 30
// and an end countdown of 12.5, timeLeft is 17.5.
void zrFinish::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    FinishMessage message;
    message.vehicleId = SenderOf(payload, size);
    message.time = standings_.raceTime;
    message.timeLeft = kEndCountdownLimit - standings_.endCountdown;
    HandleMessage(msg::zrFinishMessage.Hash(), &message, sizeof(message), 0);
    MirrorToClients(GetGame(), GetId(), msg::zrFinishMessage.Hash(), &message, sizeof(message));
}

// enabled is tested in OnTriggerMessage alone; a message that arrives directly is counted even on
// a disabled node.
void zrFinish::OnFinishMessage(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(FinishMessage))) return;
    FinishMessage message;
    // Copied out because the payload is raw bytes with no promised alignment.
    std::memcpy(&message, payload, sizeof(message));
    const int32_t entry = standings_.FindEntry(message.vehicleId);
    // The vehicle is not among the racers collected at the reset.
    if (entry < 0) return;
    const RaceStandings::LapResult result = standings_.CountLap(message.vehicleId, message.time);
    if (result == RaceStandings::LapResult::kIgnored) return;
    if (result == RaceStandings::LapResult::kFinished) {
        FinishVehicle(message.vehicleId, entry, message);
    } else {
        FireListAs(message.vehicleId, lapTargets);
    }
    zrGameContext* context = ContextOf(GetGame());
    const StandingsEntry& e = standings_.Entries()[static_cast<size_t>(entry)];
    // laps is read after CountLap, so it includes this crossing: in a race of 3 laps the text
    // appears when the count reaches 2.
    if (context && message.vehicleId == context->localPlayerCarId && e.laps == lapCount - 1) {
        EngineAccess* engine = EngineOf(GetGame());
        ShowMessage(engine ? engine->GetLanguage().GetText(kFinalLapText) : WString());
    }
}

void zrFinish::OnParticipantLeft(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(int32_t))) return;
    int32_t clientId = 0;
    std::memcpy(&clientId, payload, sizeof(clientId));
    // 0 would match any car whose ownerPeer is 0, so it is turned away before the loop.
    if (clientId == 0) return;
    for (const StandingsEntry& e : standings_.Entries()) {
        zrCar* car = CarOf(GetOwner(), e.vehicleId);
        // The order of the tests matters: MarkLeft changes the standings and must run just for the
        // leaving client's cars. When it returns false, the car is left as it is.
        if (!car || car->ownerPeer != clientId || !standings_.MarkLeft(e.vehicleId)) continue;
        // Its state still reaches every player.
        StopForGood(*car);
        LogMessage("zrFinish: the player of car %d (client %d) has left the race", e.vehicleId, clientId);
    }
}

// The order counts: recording and car facts are taken while the driver still exists, then the
// driver is destroyed, then the recording is saved.
void zrFinish::FinishVehicle(int32_t vehicleId, int32_t entry, const FinishMessage& message) {
    GameMLP* game = GetGame();
    zrGameContext* context = ContextOf(game);
    zrCar* car = CarOf(GetOwner(), vehicleId);
    if (car) {
        StopForGood(*car);
        const bool localHuman = context && vehicleId == context->localPlayerCarId && !context->IsHosted();
        // The local human's lap recording, taken from the driver (it goes below).
        std::unique_ptr<GhostRecording> recording;
        // Ownership moves out of the driver, so the recording survives the Destroy below. Other
        // vehicles leave it null, and nothing is saved for them.
        if (auto* human = dynamic_cast<zrHumanDriver*>(car->GetDriver()); human && localHuman)
            recording = human->TakeRecording();
        if (localHuman) {
            // The car as it finished goes into the race's outcome (at the race's end).
            localCarAtFinish_.emplace();
            TakeCarFacts(*car, &*localCarAtFinish_);

            // The finish page of the HUD, and the camera circles the car (unless it is fixed).
            // The player clicks its Continue (or presses Enter): it shows the cursor.
            if (zrHUD* hud = zrHUD::Current())
                hud->AddMenu(context->hudPrefix + u"Racing_Finish.zrMenu", true);
            if (zrEntityCamera* camera = game ? game->GetEntityCamera() : nullptr)
                if (camera->mode != 16) camera->mode = 9;
        }
        if (zrDriver* driver = car->GetDriver()) {
            // Unlinks the player first; otherwise it would keep the id of a driver that is gone.
            if (driver->player) driver->player->driverId = 0;
            driver->Destroy();
        }
        // The race's ghost file keeps the fastest recording.
        if (recording && context && !context->ghostFileName.empty())
            recording->SaveIfFaster(context->ghostFileName, standings_.BestLap(entry));
    }
    // The seconds left go to the online service's countdown (a process with menus only).
    if (MenusOf(game)) {
        std::function<void(int32_t)> finished;
        {
            std::lock_guard<std::mutex> hold(Shared().mutex);
            finished = Shared().online.vehicleFinished;
        }
        // Converting a float that does not fit an int32 is undefined, so non-finite values are
        // skipped and the rest clamped to a range that fits. The cast drops the fraction: 17.9 is
        // reported as 17.
        if (finished && std::isfinite(message.timeLeft))
            finished(static_cast<int32_t>(std::clamp(message.timeLeft, -1.0e9f, 1.0e9f)));
    }
    // Takes any big message off the screen when a vehicle finishes, whether or not it is the local
    // one.
    messageTimer = 0.0f;
}

// Restarts the timer at 1, replacing a message still on show. The image is a borrowed pointer that
// OnRender draws while the timer runs, so it has to outlive the message.
void zrFinish::ShowMessage(const WString& text, Texture* image) {
    messageTimer = 1.0f;
    messageText = text;
    messageImage = image;
}

float zrFinish::MessageAlpha(float t) {
    // Fades in from 1 to 0.9, holds until 0.75, then fades out down to 0; over three seconds that
    // is 0.3 s, 0.45 s and 2.25 s. So 0.95 gives 0.5, 0.8 gives 1 and 0.6 gives 0.8. The clamp
    // covers timer values outside 0 to 1.
    const float alpha = t > 0.9f ? 1.0f - (t - 0.9f) * 10.0f : t < 0.75f ? t * 1.3333334f : 1.0f;
    return std::clamp(alpha, 0.0f, 1.0f);
}

void zrFinish::OnRender(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(zrRender))) return;
    if (static_cast<const zrRender*>(payload)->pass != kHudRenderPass || !(messageTimer > 0.0f) || !HudVisible())
        return;
    GameMLP* game = GetGame();
    zrGameContext* context = ContextOf(game);
    SpriteRenderer* sprites = GetSpriteRenderer();
    Font* font = GetFont(u"BigFontHUD");
    // The returns all come before SetVirtualResolution, so the reset at the end is reached
    // whenever the resolution was changed.
    if ((context && context->HasReplayPlayer()) || !sprites || !font || !game || !game->GetVideoDevice()) return;
    const ColorF colour{1.0f, 1.0f, 1.0f, MessageAlpha(messageTimer)};
    const int32_t centre = kAlignHCentre | kAlignVCentre;
    sprites->SetVirtualResolution(800.0f, 600.0f);
    const float width = font->GetTextWidth(messageText);
    const float height = static_cast<float>(font->GetSize());
    // The text rises with its own height while the lower banner stays put. For a height of 40, y
    // is -160, the upper banner sits at -184 and the lower one at -96.
    const float y = -height - 120.0f;
    // The banners above and below the text.
    auto banner = [&](Texture* t, float at) {
        if (!t) return;
        const TextureRectF r = Texture::GetFullRect(*t);
        sprites->DrawSprite(t, RectF{r.left, r.top, r.right, r.bottom}, centre, Vector2(0.0f, at), centre, colour,
                            sprites->GetAlphaShader());
    };
    banner(topTexture_.get(), y - 24.0f);
    banner(bottomTexture_.get(), y + height + 24.0f);
    sprites->DrawText(messageText, *font, Vector2(-width * 0.5f, y), centre, colour, sprites->GetAlphaShader(), false);
    if (messageImage) {
        const TextureRectF r = Texture::GetFullRect(*messageImage);
        sprites->DrawSprite(messageImage, RectF{r.left, r.top, r.right, r.bottom}, centre, Vector2(0.0f, 0.0f), centre,
                            colour, sprites->GetAlphaShader());
    }
    sprites->ResetVirtualResolution();
}

void zrFinish::OnUpdate(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(float))) return;
    const float dt = *static_cast<const float*>(payload);
    // Comes before the running test, so a message still fades when no race is on. Dividing by 3
    // makes the run from 1 to 0 last three seconds.
    if (messageTimer > 0.0f) messageTimer = std::max(0.0f, messageTimer - dt / 3.0f);
    if (!standings_.running) return;
    GameMLP* game = GetGame();
    zrGameContext* context = ContextOf(game);
    const bool server = context && context->GetServerSocket() != nullptr;
    // Kept to notice the step in which the race time passes from negative to zero or more, so that
    // the start is logged at that moment and not in each update.
    const float before = standings_.raceTime;
    if (standings_.StepEndTimers(dt, server)) {
        const int32_t racers = static_cast<int32_t>(standings_.Entries().size());
        if (standings_.endState != 0)
            LogMessage("zrFinish: the race closes; every human has finished (%d of %d racer(s))",
                       standings_.finishedCount, racers);
        else
            LogMessage("zrFinish: the race closes %.0f s after the first finish; %d of %d racer(s) finished",
                       static_cast<double>(kEndCountdownLimit), standings_.finishedCount, racers);
        // The end goes through the node's own message, the same way EnterHighScores takes. The
        // return skips the standings for this step.
        uint8_t unused = 0;
        HandleMessage(msg::zrEnterHighScores.Hash(), &unused, 1, 0);
        return;
    }
    if (before < 0.0f && standings_.raceTime >= 0.0f)
        LogMessage("zrFinish: the race is on (%d racer(s))", static_cast<int32_t>(standings_.Entries().size()));
    RoadNetworks* nets = game ? game->GetRoadNetworks() : nullptr;
    // The adapter lives for one step, while the search and the measured routes belong to the node;
    // that is what lets a route be reused in the next step. A network that is missing or not a
    // zrCarNet gives straight-line distances.
    SessionVehicles vehicles(GetOwner(), context, nets ? dynamic_cast<const zrCarNet*>(nets->race) : nullptr,
                             &pathSearch_, &measuredRoutes_);
    standings_.StepStandings(dt, vehicles);
    // Without this the pacing worked out in the step would be lost with the adapter.
    vehicles.WriteBack();
}

// Returned by reference, so a caller can flip it; the one switch serves all finish nodes in the
// process.
bool& MeasuredRoutes::Kept() {
    static bool on = true;
    return on;
}

// Rows follow the order of the standings' entries, since TotalTime goes by that index. The place
// is a value in the row, so readers must not take a row's position for it.
RaceResults zrFinish::BuildResults() const {
    RaceResults results;
    results.finishNodeId = GetId();
    for (size_t i = 0; i < standings_.Entries().size(); ++i) {
        const StandingsEntry& e = standings_.Entries()[i];
        results.rows.push_back({e.vehicleId, e.place, FormatRaceTime(standings_.TotalTime(static_cast<int32_t>(i)))});
    }
    return results;
}

void zrFinish::OnEnterHighScores(void*, int32_t) {
    // Once a race: a client hears it from its server at the race's end and again once the service
    // has taken the results; a second time would ask the service again and open a second page.
    if (standings_.resultsEntered) return;
    // Set before anything is sent, so a call that comes back in while this one is working returns
    // at once.
    standings_.resultsEntered = true;
    GameMLP* game = GetGame();
    zrGameContext* context = ContextOf(game);
    RaceResults results = BuildResults();
    if (context) context->HandleMessage(msg::zrRaceResults.Hash(), &results, sizeof(results), 0);
    // A server tells its clients whether or not it shows menus itself (a dedicated server has
    // none, and its clients would never see their results).
    uint8_t unused = 0;
    MirrorToClients(game, GetId(), msg::zrEnterHighScores.Hash(), &unused, 1);
    bool waitForService = false;
    if (MenusOf(game)) {
        // An online-service game's end page waits for the service's results; a LAN race (even
        // after a login) ends here.
        if (context && context->onlineGameId != 0) {
            std::function<bool(zrGameContext&)> request;
            {
                std::lock_guard<std::mutex> hold(Shared().mutex);
                request = Shared().online.requestResults;
            }
            // With no hook set this is false and the page opens right away.
            waitForService = request && request(*context);
        }
        // The page opens when the results come (or the wait ends); everything else of the race's
        // end happens now.
        if (!waitForService) ShowRaceEndPage(game);
        // The sockets stay with the context: a race without a racing session still owns them.
    }
    standings_.EndTest();
    // A hosted game's end is its server's: the program's end targets, outcome and race-end hook
    // are not.
    if (context && context->IsHosted()) return;
    // Only endState 1 picks the win targets inherited from zrTrigger; any other value, including a
    // race closed by the timer, takes loseTargets.
    const std::vector<int32_t>& endTargets = standings_.endState == 1 ? targets : loseTargets;
    SetPendingEndTargets({GetId(), endTargets});
    // The race's one outcome for the player of this program (none without a racer of its own; a
    // replay's finish writes none).
    SessionVehicles vehicles(GetOwner(), context);
    const int32_t local = standings_.LocalEntry(vehicles);
    if (context && local >= 0) context->SetRaceOutcome(OutcomeOfLocalRacer(local, endTargets));

    RaceEndHook hook;
    {
        std::lock_guard<std::mutex> hold(Shared().mutex);
        hook = Shared().hook;
    }
    if (hook) {
        RaceEndReport report;
        // The last use of results: the context was given them further up, before this move empties
        // them.
        report.results = std::move(results);
        report.endState = standings_.endState;
        if (context) report.outcome = context->GetRaceOutcome();
        hook(game, report);
    }
}

// Prefers the snapshot FinishVehicle took at the line, so what happens to the car afterwards does
// not change the outcome. If there is neither snapshot nor car, condition and nitro keep
// RaceOutcome's defaults. The fields set below come from the standings and the end targets in all
// cases.
RaceOutcome zrFinish::OutcomeOfLocalRacer(int32_t local, const std::vector<int32_t>& endTargets) const {
    RaceOutcome outcome;
    if (localCarAtFinish_) {
        outcome = *localCarAtFinish_;
    } else if (const zrCar* car = CarOf(GetOwner(), standings_.Entries()[static_cast<size_t>(local)].vehicleId)) {
        // The race closed before the car finished: the car as it is.
        TakeCarFacts(*car, &outcome);
    }
    outcome.won = standings_.endState == 1;
    outcome.totalTime = standings_.TotalTime(local);
    outcome.bestLap = standings_.BestLap(local);
    outcome.earnedMoney = static_cast<float>(MoneyForEnd(GetOwner(), endTargets));
    return outcome;
}

void SetOnlineRaceHooks(OnlineRaceHooks hooks) {
    std::lock_guard<std::mutex> hold(Shared().mutex);
    Shared().online = std::move(hooks);
}

void ShowRaceEndPage(GameMLP* game) {
    MissionMenus* menus = MenusOf(game);
    // A game without menus, such as a dedicated server's, has no page to open.
    if (!menus) return;
    zrGameContext* context = ContextOf(game);
    const WString prefix = context ? context->hudPrefix : WString();
    // The HUD is the process's own, so a hosted game must not take a menu off it.
    zrHUD* hud = context && context->IsHosted() ? nullptr : zrHUD::Current();
    if (hud) hud->RemoveMenu(prefix + u"Racing_Finish.zrMenu");
    menus->SwitchToMenu(prefix + u"Racing_End.zrMenu");
    menus->SetMenuPauseFlag(1);
    if (context) context->keepRunningUnderMenu = 1;
}

// Writes the node's fields first and the base's last; SerializeLoad reads in the same order, so a
// change here needs its counterpart there.
void zrFinish::SerializeSave(DumpWriter& w) {
    w.WriteInt(lapCount);
    w.WriteInt(trackDirection);
    w.WriteFloat(aiLookAhead);
    WriteReferenceList(w, loseTargets);
    WriteReferenceList(w, lapTargets);
    WriteReferenceList(w, racerSources);
    zrTrigger::SerializeSave(w);
}

void zrFinish::SerializeLoad(DumpReader& r) {
    SetGame(static_cast<GameMLP*>(r.GetContext()));
    Stream* s = r.GetStream();
    if (!s) return;
    const int32_t version = r.GetVersion();
    lapCount = s->ReadInt();
    // Older data lacks these fields, and reading them anyway would shift everything after. Version
    // 43 keeps both defaults of 1; version 44 has the direction but not the look-ahead.
    if (version >= kFinishTrackDirectionVersion) trackDirection = s->ReadInt();
    if (version >= kFinishLookAheadVersion) aiLookAhead = s->ReadFloat();
    // A NaN or infinity in the data would otherwise be handed to the standings at the reset.
    if (!std::isfinite(aiLookAhead)) aiLookAhead = 1.0f;
    ReadReferenceList(r, loseTargets);
    ReadReferenceList(r, lapTargets);
    ReadReferenceList(r, racerSources);
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
