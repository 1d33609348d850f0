// The world of one game: its physics world, collision geometry and bounds, the staged reading of
// its world file, the scene registry's per-step channels, and the fixed simulation step.
//
// The game process makes one world when it is built and calls Init at once; the loading screen (or,
// without one, the game itself) then runs the eight loading stages in order, each until it answers
// exactly 1.0; each frame the game calls Advance and the rendering operations. This base class
// reads the world file far enough to keep the stream in step and builds what the simulation needs;
// the loaders of a game with rendering and of a server override stages and build more.
//
// Stage operations take a counter that belongs to the caller (0 when a stage starts) and answer the
// stage's progress in [0, 1].
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "world/physics/physics_world.h"
#include "world/world_file.h"
#include "world/world_game.h"
#include "world/world_view.h"

namespace zr {

class CarEffectsSink;
struct CoveredDraw;
class ExplosionEffects;
class Stream;
class VisNode;
class VisScene;
class zrCamera;
class WorldEffects;
class zrWorldGeometry;

// Steps per second of every world; SETSTEPSIZE changes it. Read at every step.
std::atomic<float>& StepRate();
constexpr float kDefaultStepRate = 75.0f;
// Accepted by SETSTEPSIZE.
constexpr int32_t kMinStepRate = 1;
constexpr int32_t kMaxStepRate = 1000;
// SETSTEPSIZE's argument: false, with a log line, when it is not a whole number from 1 to 1000.
bool SetStepRateCommand(const WString& argument);

// The damage scale table: 7 receiver rows by 8 damage-kind columns, filled once.
constexpr int32_t kDamageScaleRows = 7;
constexpr int32_t kDamageScaleColumns = 8;
void FillDamageScaleTable();
float DamageScale(int32_t row, int32_t column);
// amount x the table's [row][column]; a row or column outside the table gives 0.
float ScaleDamage(float amount, int32_t column, int32_t row);

// The gravity a world starts with: the configuration value "WorldGravity" as the Y component
// (Y up), -196.2 when absent.
constexpr float kDefaultWorldGravity = -196.2f;
// The longest time one Advance simulates; more is dropped with a log line.
constexpr float kMaxAdvanceSeconds = 1.0f;

// A TRAM marker: one piece of a tram route. A piece whose squared length is not above this is left
// out at load (a bogie cannot stop on it; see zrTram::Advance).
constexpr float kMinTramSegmentLengthSquared = 0.1f;
struct TramSegment {
    Vector3 start;
    Vector3 end;
    Vector3 direction;
    // The segments that continue this one.
    std::vector<TramSegment*> next;
    // Some segment leads into this one.
    uint8_t continued = 0;
};

// Links every pair of different segments where one's start lies within sqrt(10) units of the
// other's end.
void LinkTramSegments(std::vector<TramSegment>& segments);

// Makes the train of trams that starts at the segment, adding its cars to the game's scene. The
// program installs it; a world loaded without one has no trams (the rendering loader makes
// its trains itself). Every loader makes the trains at the same point of loading, so that a game
// with video, one without and a server give the trams the same ids.
using TramTrainMaker = std::function<void(WorldGame* game, TramSegment& first)>;
void SetTramTrainMaker(TramTrainMaker maker);

class WorldFileLoader {
public:
    static constexpr int32_t kLoadStageCount = 8;

    // Builds the physics world with its gravity, fills the damage scale table and tells the game
    // about the physics world.
    explicit WorldFileLoader(WorldGame* game);
    virtual ~WorldFileLoader();
    WorldFileLoader(const WorldFileLoader&) = delete;
    WorldFileLoader& operator=(const WorldFileLoader&) = delete;

    // ---- the fixed step ---------------------------------------------------------------------------
    // One fixed step of dt seconds.
    void Step(float dt);
    // Runs as many fixed steps as the accumulated time asks for (the last one may overshoot, leaving
    // a negative remainder that the next frame pays off first). Answers the number of steps.
    int32_t Advance(float frameTime);

    // ---- set-up and rendering ------------------------------------------------------------------------
    // Takes the session's registry as the game's, starts its ids at 1000, attaches the game's six
    // channels in order and enters the script system's scheduler under the first id (1000).
    virtual void Init();
    // The id under which Init entered the script system's scheduler (0 before Init).
    uint32_t GetScriptManagerId() const { return scriptManagerId_; }
    // A new game in the loaded world: the scheduler goes with its threads, and a new one, of the
    // script sources as they are now (added or changed since), enters under the same id and starts
    // their Mains.
    void RestartScripts();

    // The view operations; a world without rendering does nothing in any of them. passes is the
    // caller's pair, which the queries do not use.
    //
    // Gathers what the camera sees among the candidates into view (collect: the view's entity
    // list is rebuilt too).
    virtual void CollectView(zrCamera* camera, PassRange passes, VisibleSet& view,
                             const std::vector<Entity*>& candidates, bool collect) {}
    // Gathers the main view of a camera for a reference id from the visibility data.
    virtual void CollectMainView(zrCamera* camera, PassRange passes, int32_t refId, VisibleSet& view) {}
    // CollectView that also stamps the candidates found visible (the lights' queries): stamps[i]
    // becomes stamp for candidate i when it is visible and its stamp flag (preset to flagValue)
    // is still set after its test.
    virtual void CollectViewEx(zrCamera* camera, PassRange passes, VisibleSet& view,
                               const std::vector<Entity*>& candidates, std::vector<int32_t>& stamps,
                               int32_t stamp, int32_t flagValue, bool stamping, bool collect) {}
    // PrepareFrame, Render, FinishFrame.
    virtual void RenderFrame(zrCamera* camera, PassRange passes, VisibleSet& view) {}
    // Gathers the game camera's main view and sets the frame's shared constants.
    virtual void PrepareFrame() {}
    // Draws the passes of a view, one round per pass.
    virtual void Render(zrCamera* camera, PassRange passes, VisibleSet& view) {}
    virtual void FinishFrame() {}
    // Sizes a bucket array to the world's materials.
    virtual void CreateDrawBuckets(DrawBucketArray& buckets) {}
    // A view its owner keeps between gathers (a light's, the shadow's, the water's): its buckets
    // are sized and, in a rendering world, every entity that leaves the scene leaves the view at
    // once (see ViewKeeper).
    virtual void KeepView(VisibleSet& view) { CreateDrawBuckets(view.buckets); }
    // Draws one pass of a view: its buckets, then its entities.
    virtual void RenderFromCamera(zrRender& payload, VisibleSet& view) {}
    // Draws every part of a world object with the payload's pass and technique.
    virtual void DrawObjectParts(zrWorldObject* object, zrRender& payload) {}
    // While set, the world's pass-0 draws of draw->technique write only depth where the material
    // allows it (see zrWorldRender::CoveredLater). Null: every draw as asked.
    virtual void SetCoveredDraw(const CoveredDraw* draw) {}
    // Whether every material of the view that the draw's first technique draws in pass 0 is
    // covered later (false without a renderer).
    virtual bool CoveredWholly(VisibleSet& view, const CoveredDraw& draw) { return false; }

    // ---- effects ----------------------------------------------------------------------------------
    // The shared effects of a rendering world (particles, sparks, explosions, shadows, skid marks,
    // trails, rain, the flare); null in a world without rendering.
    virtual WorldEffects* GetEffects() { return nullptr; }
    virtual CarEffectsSink* GetCarEffects() { return nullptr; }
    virtual ExplosionEffects* GetExplosionEffects() { return nullptr; }
    // A car-creation node's precache puts the shared car shadow into the scene, once after every
    // game reset. A rendering world registers its shadow; this one draws the id the shadow would
    // take, so that the ids of a game match with and without video.
    virtual void PlaceCarShadow();
    // A game reset took the shadow out of the scene.
    virtual void CarShadowRemoved() { carShadowPlaced_ = false; }

    // The main camera's view.
    VisibleSet& GetMainView() { return mainView_; }
    // The visibility scene; null in a world without rendering.
    VisScene* GetRacingScene() const { return racingScene_; }
    // The vis node of the active scripted camera, or null; while set, main views are gathered from
    // it.
    const VisNode* GetCameraVisNode() const { return cameraVisNode_; }
    void SetCameraVisNode(const VisNode* node) { cameraVisNode_ = node; }

    // ---- loading ------------------------------------------------------------------------------------
    virtual float LoadHeader(int32_t* counter);
    virtual float LoadCollision(int32_t* counter);
    virtual float LoadNetworks(int32_t* counter);
    virtual float LoadRenderMeshes(int32_t* counter);
    virtual float LoadMaterials(int32_t* counter);
    virtual float LoadModels(int32_t* counter);
    virtual float LoadObjects(int32_t* counter);
    virtual float LoadMarkers(int32_t* counter);
    // The stage of that index (0 to 7) in the order above.
    float RunLoadStage(int32_t stage, int32_t* counter);

    // ---- state --------------------------------------------------------------------------------------
    WorldGame* GetGame() const { return game_; }
    PhysicsWorld& GetPhysicsWorld() { return physicsWorld_; }
    // Null until the collision stage, and again once the scene deleted it.
    zrWorldGeometry* GetCollisionGeometry() const { return collisionGeometry_; }
    // Called by the geometry when it goes.
    void ForgetCollisionGeometry(const zrWorldGeometry* geometry) {
        if (collisionGeometry_ == geometry) collisionGeometry_ = nullptr;
    }
    const float* GetWorldBounds() const { return worldBounds_; }
    float GetTimeScale() const { return timeScale_; }
    void SetTimeScale(float s) { timeScale_ = s; }
    float GetStepAccumulator() const { return stepAccumulator_; }
    Stream* GetWorldStream() const { return worldStream_.get(); }
    const WorldNodeGraph* GetNodeGraph() const { return nodeGraph_.get(); }
    const std::vector<WorldMarker>& GetMarkers() const { return markers_; }
    const std::vector<TramSegment>& GetTramSegments() const { return tramSegments_; }
    // The next marker from start on whose name begins with prefix (any case): its index, or -1.
    int32_t FindMarker(WStringView prefix, int32_t start, Vector3* a = nullptr, Vector3* b = nullptr) const;

protected:
    // Closes the stream after a section ended early; later stages read nothing.
    void StreamDamaged(const char* section);
    // The geometry for the collision stage (over shared data when given).
    void CreateCollisionGeometry(TriMeshData* shared);
    // Adds a road network to the scene and stores it in the game's pair.
    WorldRoadNetwork* AddRoadNetwork(const WorldRoadNetwork* shareNodesOf);
    // Steps over the deco routes, raising the registry's next id by one per route record.
    void SkipDecoRoutesDrawingIds();
    // Keeps a TRAM marker as a route segment: false for any other marker.
    bool TakeTramMarker(const WorldMarker& marker);
    // Links the segments kept and makes a train at every segment that no other leads into.
    void MakeTramTrains();
    // The train at that first segment (the installed maker's).
    virtual void MakeTramTrain(TramSegment& first);

    WorldGame* game_;
    uint32_t scriptManagerId_ = 0;
    float worldBounds_[6] = {0, 0, 0, 0, 0, 0};
    VisScene* racingScene_ = nullptr;
    VisibleSet mainView_;
    const VisNode* cameraVisNode_ = nullptr;
    bool carShadowPlaced_ = false;
    float timeScale_ = 1.0f;
    PhysicsWorld physicsWorld_;
    float stepAccumulator_ = 0.0f;
    zrWorldGeometry* collisionGeometry_ = nullptr;
    std::unique_ptr<Stream> worldStream_;
    std::unique_ptr<WorldFileReport> report_;
    std::unique_ptr<WorldNodeGraph> nodeGraph_;
    std::vector<WorldMarker> markers_;
    std::vector<TramSegment> tramSegments_;
};

}  // namespace zr
