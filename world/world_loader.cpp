/*
 * Turns a world file into the simulated world and then drives that world in fixed time steps. The
 * loading stages share one stream and read its sections strictly in file order, so a section
 * nobody needs is still stepped over. Damage or a bad header closes the stream, and the remaining
 * stages then build what they can without it. Entity ids are drawn in a fixed sequence along the
 * way, even for things this loader never makes. After loading, Advance turns frame time into calls
 * of Step, which runs input, messages, physics and the endpoints in a set order.
 */
#include "world/world_loader.h"

#include <cmath>
#include <mutex>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "script/script_compiler.h"
#include "script/script_scheduler.h"
#include "world/world_geometry.h"

namespace zr {

// ---- process-wide values ---------------------------------------------------------------------------

namespace {

// The maker sits in a function-local static, so it is constructed on first use and can be
// installed during start-up. An empty maker is valid and means no trams.
TramTrainMaker& TramTrainMakerHook() {
    static TramTrainMaker maker;
    return maker;
}

}  // namespace

// Has to be called before the marker stage runs, since the maker is looked up only while the
// trains are being made.
void SetTramTrainMaker(TramTrainMaker maker) { TramTrainMakerHook() = std::move(maker); }

// Stores pointers to elements of the vector, so the vector must be complete before the call and
// must not grow or move its elements afterwards. A second call would add every link again.
void LinkTramSegments(std::vector<TramSegment>& segments) {
    for (size_t i = 0; i < segments.size(); ++i)
        for (size_t k = 0; k < segments.size(); ++k) {
            if (i == k) continue;
            // Compares k's start with i's end, so a link has a direction. A gap of 3 units gives 9
            // and links; a gap of 3.5 gives 12.25 and does not. One end may link to several
            // starts, which makes a branch.
            if ((segments[k].start - segments[i].end).LengthSquared() < 10.0f) {
                segments[k].continued = 1;
                segments[i].next.push_back(&segments[k]);
            }
        }
}

std::atomic<float>& StepRate() {
    static std::atomic<float> rate{kDefaultStepRate};
    return rate;
}

bool SetStepRateCommand(const WString& argument) {
    int32_t rate = 0;
    // The lower limit of 1 also keeps the division 1 / rate in Advance finite. A rejected argument
    // leaves the current rate as it was.
    if (!TryParseInt(argument, &rate) || rate < kMinStepRate || rate > kMaxStepRate) {
        LogMessage("SETSTEPSIZE: ^1%s^7 is not a step rate; give a whole number of steps per second from %d to %d",
                   argument, kMinStepRate, kMaxStepRate);
        return false;
    }
    StepRate() = static_cast<float>(rate);
    return true;
}

namespace {

// Read without a lock. That works because the table is written only inside the call_once, which
// each loader passes through in its constructor.
float g_damageScale[kDamageScaleRows][kDamageScaleColumns] = {};
std::once_flag g_damageScaleOnce;

}  // namespace

void FillDamageScaleTable() {
    // Worlds are built on several threads of a server: the table is written once. Row 3, the
    // helicopters' and airplanes', scales as the others do (left at 0, no hit could harm them).
    std::call_once(g_damageScaleOnce, [] {
        // Rows 0, 2 and 4 are not in the list below and stay at 0, so damage looked up there
        // vanishes.
        const float row[kDamageScaleColumns] = {0.0f, 0.125f, 1.0f, 1.0f, 0.0f, 1.0f, 0.125f, 1.0f};
        for (int32_t r : {1, 3, 5, 6})
            for (int32_t c = 0; c < kDamageScaleColumns; ++c)
                g_damageScale[r][c] = row[c];
    });
}

// The range test turns an unknown receiver or damage kind into no damage rather than a read
// outside the table.
float DamageScale(int32_t row, int32_t column) {
    if (row < 0 || row >= kDamageScaleRows || column < 0 || column >= kDamageScaleColumns) return 0.0f;
    return g_damageScale[row][column];
}

// The column comes before the row here, the reverse of DamageScale. For example, ScaleDamage(40,
// 1, 3) reads row 3, column 1 and gives 40 x 0.125 = 5.
float ScaleDamage(float amount, int32_t column, int32_t row) {
    return amount * DamageScale(row, column);
}

// ---- construction ----------------------------------------------------------------------------------

WorldFileLoader::WorldFileLoader(WorldGame* game) : game_(game) {
    const float g = ConfigStore().Find(u"WorldGravity").GetFloat(kDefaultWorldGravity);
    physicsWorld_.SetGravity(Vector3(0.0f, g, 0.0f));
    FillDamageScaleTable();
    // The game gets a pointer to a member of this loader, so the destructor has to take it back.
    if (game_) game_->SetPhysicsWorld(&physicsWorld_);
}

WorldFileLoader::~WorldFileLoader() {
    // A geometry that never reached the scene belongs to the world.
    if (collisionGeometry_ && !collisionGeometry_->Entity::GetOwner()) {
        // The member is cleared before the delete, so that a ForgetCollisionGeometry call from the
        // dying geometry finds nothing to do. The physics world is still alive here, as members
        // are destroyed after this body.
        zrWorldGeometry* geometry = collisionGeometry_;
        collisionGeometry_ = nullptr;
        delete geometry;
    }
    // Only this loader's own physics world is withdrawn; one that another loader has set since
    // stays in place.
    if (game_ && game_->GetPhysicsWorld() == &physicsWorld_) game_->SetPhysicsWorld(nullptr);
}

void WorldFileLoader::Init() {
    if (!game_) return;
    EntityRegistry* registry = game_->GetSession() ? game_->GetSession()->GetSceneRegistry() : nullptr;
    game_->SetRegistry(registry);
    if (!registry) return;
    // Must come before the first NewId below, which thereby answers 1000.
    registry->SetNextId(1000);
    for (int32_t c = 0; c < WorldGame::kChannelCount; ++c)
        registry->AddListener(&game_->GetChannel(c));
    // The script system: every script source compiled, its scheduler (which owns the machine and
    // the program) in the scene under the first id; entering it starts each class's Main.
    scriptManagerId_ = registry->NewId();
    // The unique_ptr keeps ownership until the registry has accepted the scheduler. If it refuses,
    // the scheduler is deleted here and the id goes back to 0, which makes RestartScripts do
    // nothing.
    std::unique_ptr<zrVMScheduler> scripts = ScriptManager::Create();
    if (registry->AddToScene(scripts.get(), scriptManagerId_))
        scripts.release();  // the registry owns it
    else
        scriptManagerId_ = 0;
}

void WorldFileLoader::RestartScripts() {
    EntityRegistry* registry = game_ ? game_->GetRegistry() : nullptr;
    if (!registry || scriptManagerId_ == 0) return;
    // Out of the scene at once (its id is free again), deleted when the registry may delete.
    registry->DestroyById(scriptManagerId_);
    // Created only after the old scheduler has left the scene, because the new one enters under
    // the same id. Should that fail, the id becomes 0 and later restarts are ignored.
    std::unique_ptr<zrVMScheduler> scripts = ScriptManager::Create();
    if (registry->AddToScene(scripts.get(), scriptManagerId_))
        scripts.release();
    else
        scriptManagerId_ = 0;
}

void WorldFileLoader::PlaceCarShadow() {
    EntityRegistry* registry = game_ ? game_->GetRegistry() : nullptr;
    // The flag lets one id be drawn per placement, however many nodes ask. Without a registry it
    // stays false, so a later call can still draw the id.
    if (carShadowPlaced_ || !registry) return;
    registry->NewId();
    carShadowPlaced_ = true;
}

// ---- the fixed step --------------------------------------------------------------------------------

void WorldFileLoader::Step(float dt) {
    WorldSession* session = game_ ? game_->GetSession() : nullptr;
    if (game_) game_->RunEngineInput(dt);
    if (session) {
        // Endpoints are polled before the pause test, so network traffic is still taken in while
        // the simulation stands still.
        if (session->HasServerEndpoint()) session->PollServerEndpoint();
        if (session->HasClientEndpoint()) session->PollClientEndpoint();
    }
    const bool hosted = session && session->IsHostedSession();
    // A hosted session ignores the pause setting; only a world outside one can be stopped by it.
    const bool paused = !hosted && ConfigStore().Find(u"INTPause").GetInt(0) != 0;
    float payload = dt;
    if (!paused) {
        EntityRegistry* registry = game_ ? game_->GetRegistry() : nullptr;
        // Entities waiting to be added enter the scene first, ahead of this step's update
        // messages.
        if (registry) registry->FlushPendingAdds();
        if (session && session->HasReplayPlayer()) session->PlayReplayUntilNow(dt);
        if (game_) {
            MessageChannel& input = game_->GetChannel(WorldGame::kInputChannel);
            // The pre-update goes out on the input channel before the update goes out on its own,
            // so input handlers have run by the time entities update.
            input.Send(msg::zrPreUpdate, &payload, sizeof(payload), 0);
            game_->GetChannel(WorldGame::kUpdateChannel).Send(msg::zrUpdate, &payload, sizeof(payload), 0);
        }
        if (session && session->HasReplayRecorder()) session->AdvanceReplayRecorder(dt);
        physicsWorld_.Collide();
        // Only the physics is slowed or sped up by the time scale; the messages carry the plain
        // dt. At a scale of 0.5 and 75 steps per second, handlers see 0.0133 s and the bodies move
        // by 0.0067 s.
        physicsWorld_.Step(dt * timeScale_);
    }
    // Sent when paused too, unlike the two messages above.
    if (game_) game_->GetChannel(WorldGame::kFinalUpdateChannel).Send(msg::zrFinalUpdate, &payload, sizeof(payload), 0);
    // Flushed last, after every handler of the step and the physics have run.
    if (session && session->HasServerEndpoint()) session->FlushServerEndpoint();
}

int32_t WorldFileLoader::Advance(float frameTime) {
    // A NaN or infinite frame time is ignored, as adding it would spoil the accumulator for all
    // later frames.
    if (std::isfinite(frameTime)) stepAccumulator_ += frameTime;
    // However long the frame, one call simulates at most a second; the rest is not caught up.
    if (stepAccumulator_ > kMaxAdvanceSeconds) {
        LogWarning("World: %.3f s of simulation dropped after a long frame", stepAccumulator_ - kMaxAdvanceSeconds);
        stepAccumulator_ = kMaxAdvanceSeconds;
    }
    int32_t steps = 0;
    // At 75 steps per second h is 0.01333. A frame of 0.016 s runs two steps and leaves -0.01067;
    // the next frame of 0.016 s brings that to 0.00533, runs one step and leaves -0.008.
    while (stepAccumulator_ > 0.0f) {
        float rate = StepRate().load();
        // Written as a negated comparison so that NaN falls back to the default as well as values
        // below the minimum.
        if (!(rate >= kMinStepRate)) rate = kDefaultStepRate;
        const float h = 1.0f / rate;
        Step(h);
        stepAccumulator_ -= h;
        ++steps;
    }
    return steps;
}

// ---- loading ---------------------------------------------------------------------------------------

float WorldFileLoader::RunLoadStage(int32_t stage, int32_t* counter) {
    // The calls are virtual, so a derived loader's stages run in the same order. An unknown index
    // answers 1.0, so a caller waiting for completion does not wait forever.
    switch (stage) {
        case 0: return LoadHeader(counter);
        case 1: return LoadCollision(counter);
        case 2: return LoadNetworks(counter);
        case 3: return LoadRenderMeshes(counter);
        case 4: return LoadMaterials(counter);
        case 5: return LoadModels(counter);
        case 6: return LoadObjects(counter);
        case 7: return LoadMarkers(counter);
        default: return 1.0f;
    }
}

// The null stream is the mark of damage that later stages test. Code that goes on reading after
// this call must test it again, as the loop in LoadNetworks does.
void WorldFileLoader::StreamDamaged(const char* section) {
    if (report_) report_->Damaged(section);
    worldStream_.reset();
}

float WorldFileLoader::LoadHeader(int32_t* counter) {
    const WString path = game_ ? game_->GetWorldFile() : WString();
    report_ = std::make_unique<WorldFileReport>(path);
    worldStream_ = Files().OpenUnique(path);
    // Both failures differ only in their log line. The stage still counts as complete, and the
    // world goes on with an empty collision mesh and its catch plane.
    switch (ReadWorldHeader(*worldStream_)) {
        case WorldHeader::kOk:
            break;
        case WorldHeader::kNotValid:
            LogMessage("%s is not a valid world", path);
            worldStream_.reset();
            break;
        case WorldHeader::kNotAWorld:
            LogMessage("%s is not a world", path);
            worldStream_.reset();
            break;
    }
    return 1.0f;
}

void WorldFileLoader::CreateCollisionGeometry(TriMeshData* shared) {
    collisionGeometry_ = new zrWorldGeometry(shared, game_);
}

float WorldFileLoader::LoadCollision(int32_t* counter) {
    // Runs on every call of the stage, so a geometry that already exists is kept.
    if (!collisionGeometry_) CreateCollisionGeometry(nullptr);
    // Without a stream the three reading steps are skipped, whether it was missing from the start
    // or closed by an earlier step. The test below 3 keeps a counter of 4 from being set back.
    if (!worldStream_ && *counter < 3) *counter = 3;
    Stream* s = worldStream_.get();
    // Each call does one step and moves the counter on first. An intact file takes five calls,
    // answering 0.1, 0.3, 0.5, 0.9 and 1.0; with no stream it takes two, 0.9 and 1.0.
    switch (*counter) {
        case 0:
            *counter = 1;
            if (!ReadCollisionVertices(*s, &collisionGeometry_->GetVertices())) StreamDamaged("collision section");
            return 0.1f;
        case 1: {
            *counter = 2;
            std::vector<TriMeshTriangle>& triangles = collisionGeometry_->GetTriangles();
            const bool sound = ReadCollisionTriangles(
                *s, static_cast<int32_t>(collisionGeometry_->GetVertices().size()), &triangles, *report_);
            // The owner list must match the triangle list one to one, so it is sized from what was
            // actually read, even if that is only part of the section.
            collisionGeometry_->SizeTriangleOwners(static_cast<int32_t>(triangles.size()));
            collisionGeometry_->Build();
            if (!sound) StreamDamaged("collision section");
            return 0.3f;
        }
        case 2:
            *counter = 3;
            if (!ReadWorldBounds(*s, worldBounds_)) StreamDamaged("collision section");
            return 0.5f;
        case 3:
            *counter = 4;
            // A mesh whose reading was cut short is built over what was read.
            if (!collisionGeometry_->GetData()->IsBuilt()) {
                collisionGeometry_->SizeTriangleOwners(static_cast<int32_t>(collisionGeometry_->GetTriangles().size()));
                collisionGeometry_->Build();
            }
            // Comes one step before the shapes are added to the physics world.
            physicsWorld_.CreateSpace();
            return 0.9f;
        default: {
            collisionGeometry_->AddToWorld(&physicsWorld_);
            collisionGeometry_->GetCatchPlane().AddToWorld(&physicsWorld_);
            EntityRegistry* registry = game_ ? game_->GetRegistry() : nullptr;
            // From here the registry owns the geometry. Without a registry it has no owner, and
            // the destructor deletes it.
            if (registry && !collisionGeometry_->Entity::GetOwner()) registry->AddToSceneNewId(collisionGeometry_);
            return 1.0f;
        }
    }
}

// Uses the game without a test, so the caller must have one. The world bounds must already be
// read, which the stage order ensures.
WorldRoadNetwork* WorldFileLoader::AddRoadNetwork(const WorldRoadNetwork* shareNodesOf) {
    WorldRoadNetwork* network = game_->CreateRoadNetwork(worldBounds_, shareNodesOf);
    if (!network) return nullptr;
    static const float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    network->SetDisplayColour(kRed);
    if (EntityRegistry* registry = game_->GetRegistry()) registry->AddToSceneNewId(network->GetNetworkEntity());
    return network;
}

void WorldFileLoader::SkipDecoRoutesDrawingIds() {
    int32_t routes = 0;
    bool sound = SkipDecoRouteNetwork(*worldStream_);
    if (sound) sound = SkipDecoRoutes(*worldStream_, &routes);
    // Raised even after damage, by the routes counted until then. With a next id of 1040 and 12
    // routes, the following entity gets 1052.
    if (EntityRegistry* registry = game_ ? game_->GetRegistry() : nullptr)
        registry->SetNextId(registry->GetNextId() + static_cast<uint32_t>(routes));
    if (!sound) StreamDamaged("deco routes");
}

float WorldFileLoader::LoadNetworks(int32_t* counter) {
    // Tested on each call, so damage in one step ends the stage at the next call.
    if (!worldStream_ || !game_) return 1.0f;
    switch (*counter) {
        case 0: {
            *counter = 1;
            RoadNetworks* pair = game_->CreateRoadNetworks();
            const char* labels[2] = {"race", "traffic"};
            for (int32_t i = 0; i < 2 && worldStream_; ++i) {
                std::vector<RoadNodeRecord> nodes;
                // A network cut short is not made: the AI would drive a part of it.
                if (!ReadRoadNetwork(*worldStream_, labels[i], &nodes, *report_)) {
                    StreamDamaged("road networks");
                    break;
                }
                // The race network is added before the traffic network and so draws its id first.
                WorldRoadNetwork* network = AddRoadNetwork(nullptr);
                if (network) network->SetNodes(nodes);
                (i == 0 ? pair->race : pair->traffic) = network;
            }
            return 0.4f;
        }
        case 1:
            *counter = 2;
            // The graph exists even when its reading fails, so a non-null graph may be incomplete.
            nodeGraph_ = std::make_unique<WorldNodeGraph>();
            if (!ReadNodeGraph(*worldStream_, nodeGraph_.get(), *report_)) StreamDamaged("node graph");
            return 0.5f;
        default:
            SkipDecoRoutesDrawingIds();
            return 1.0f;
    }
}

float WorldFileLoader::LoadRenderMeshes(int32_t* counter) {
    if (worldStream_ && !SkipRenderMeshes(*worldStream_)) StreamDamaged("render mesh section");
    return 1.0f;
}

float WorldFileLoader::LoadMaterials(int32_t* counter) {
    if (worldStream_ && !SkipMaterials(*worldStream_)) StreamDamaged("material section");
    if (game_) {
        // Done with or without a stream, so drawing has a current bucket array even when the world
        // file was unusable.
        DrawBucketArray& buckets = game_->GetMainDrawBuckets();
        CreateDrawBuckets(buckets);
        CurrentDrawBuckets() = &buckets;
    }
    return 1.0f;
}

float WorldFileLoader::LoadModels(int32_t* counter) {
    if (worldStream_ && !SkipModels(*worldStream_)) StreamDamaged("model section");
    return 1.0f;
}

float WorldFileLoader::LoadObjects(int32_t* counter) {
    // Nothing is made here; the section is stepped over so that the markers can be read.
    if (worldStream_ && !SkipObjects(*worldStream_)) StreamDamaged("object section");
    return 1.0f;
}

float WorldFileLoader::LoadMarkers(int32_t* counter) {
    if (worldStream_) {
        // Named places for the game (start positions and the like) and the tram routes; a sound
        // marker draws the id its ambient sound takes in a game with video.
        EntityRegistry* registry = game_ ? game_->GetRegistry() : nullptr;
        std::vector<WorldMarker> markers;
        // On damage, the markers read so far are still used, and the trains are made before the
        // stream is closed.
        const bool sound = ReadMarkers(*worldStream_, &markers, nullptr);
        for (WorldMarker& m : markers) {
            if (WideStartsWithNoCase(m.name, u"SOUND")) {
                if (registry) registry->NewId();
            } else if (!TakeTramMarker(m)) {
                markers_.push_back(std::move(m));
            }
        }
        // Waits until all markers are sorted, because linking stores pointers into the segment
        // list.
        MakeTramTrains();
        if (!sound) StreamDamaged("marker section");
    }
    worldStream_.reset();
    report_.reset();
    physicsWorld_.CleanSpace();
    return 1.0f;
}

bool WorldFileLoader::TakeTramMarker(const WorldMarker& marker) {
    if (!WideStartsWithNoCase(marker.name, u"TRAM")) return false;
    // A bogie never stops on a piece this short: a route of such pieces would be gone round
    // thousands of times a step without moving.
    if (!((marker.b - marker.a).LengthSquared() > kMinTramSegmentLengthSquared)) {
        LogMessage("^1%s^7: the tram marker ^1%s^7 at (%g, %g, %g) has no length; no tram runs on it",
                   game_ ? game_->GetWorldFile() : WString(), marker.name, marker.a.x, marker.a.y, marker.a.z);
        return true;
    }
    TramSegment t;
    t.start = marker.a;
    t.end = marker.b;
    // The length test above guarantees that there is a direction to normalize.
    t.direction = (marker.b - marker.a).Normalized();
    tramSegments_.push_back(std::move(t));
    return true;
}

// A closed ring has no segment without a predecessor, so it gets no train.
void WorldFileLoader::MakeTramTrains() {
    LinkTramSegments(tramSegments_);
    for (TramSegment& segment : tramSegments_)
        if (!segment.continued) MakeTramTrain(segment);
}

void WorldFileLoader::MakeTramTrain(TramSegment& first) {
    // The maker receives a reference into the segment list, whose links it can follow through
    // next.
    if (TramTrainMakerHook()) TramTrainMakerHook()(game_, first);
}

// To visit every match, pass the last index plus 1 as start. With the names START0, POINT and
// START1, a search for START from 1 answers 2. On -1 the outputs are left untouched. TRAM and
// SOUND markers are not in this list.
int32_t WorldFileLoader::FindMarker(WStringView prefix, int32_t start, Vector3* a, Vector3* b) const {
    for (int32_t i = start < 0 ? 0 : start; i < static_cast<int32_t>(markers_.size()); ++i) {
        const WorldMarker& m = markers_[static_cast<size_t>(i)];
        if (!WideStartsWithNoCase(m.name, prefix)) continue;
        if (a) *a = m.a;
        if (b) *b = m.b;
        return i;
    }
    return -1;
}

}  // namespace zr
