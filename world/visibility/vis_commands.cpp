// The visibility console commands of a debugging run (registered by zrRacingScene::FinishSetup).
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/math/camera/camera.h"
#include "world/objects/view_ray.h"
#include "world/road_network.h"
#include "world/visibility/racing_scene.h"
#include "world/world_game.h"
#include "world/world_loader.h"

namespace zr {

namespace {

constexpr float kDefaultSpacing = 50.0f;

// An argument of "25" gives 25, while "0" or "-5" falls back to the default of 50, so the node
// generation and the split get a spacing above zero.
float SpacingArgument(const WString& argument) {
    const float s = TextValue::ToFloat(WideTrim(argument));
    return s > 0.0f ? s : kDefaultSpacing;
}

}  // namespace

// The returned function captures nothing and loads the current view ray on each call, so it does
// not depend on this scene. Without a ray, or when the cast misses, it returns false and leaves
// hit and normal as they were; both pointers must be valid, since a hit writes them unchecked.
VisRayCast zrRacingScene::ViewRayCast() const {
    return [](const Vector3& from, const Vector3& direction, float length, Vector3* hit, Vector3* normal) {
        zrViewRay* ray = zrViewRay::Current().load();
        if (!ray) return false;
        ray->Set(from, direction);
        // The ray object is shared, so a target or ignored entity set by an earlier user is
        // cleared before the cast.
        ray->target = nullptr;
        ray->ignored = nullptr;
        if (!ray->Cast(nullptr, length)) return false;
        *hit = ray->hitPosition;
        *normal = ray->hitNormal;
        return true;
    };
}

// Without an argument the switch flips. A number sets it, and any value but zero is stored as 1,
// so "2" switches the visibility data on.
void zrRacingScene::CommandVisEnable(const WString& argument) {
    const WString a = WideTrim(argument);
    if (a.empty())
        nodes_.visibilitySwitch = nodes_.visibilitySwitch ? 0 : 1;
    else
        nodes_.visibilitySwitch = TextValue::ToInt(a) != 0 ? 1 : 0;
}

void zrRacingScene::CommandTrafficVis(const WString& argument) {
    RoadNetworks* networks = game_ ? game_->GetRoadNetworks() : nullptr;
    WorldFileLoader* world = game_ ? game_->GetWorld() : nullptr;
    std::vector<VisNodeList::Marker> markers;
    if (world) {
        Vector3 a;
        // FindMarker returns the index it found, and the search resumes one past it; a negative
        // index ends the loop.
        for (int32_t i = world->FindMarker(u"VIS", 0, &a); i >= 0; i = world->FindMarker(u"VIS", i + 1, &a))
            markers.push_back(VisNodeList::Marker{a});
    }
    nodes_.GenerateFromRoads(SpacingArgument(argument), networks ? networks->traffic : nullptr,
                             networks ? networks->race : nullptr, markers, ViewRayCast());
}

void zrRacingScene::CommandCamVis() {
    zrCamera* camera = game_ ? game_->GetCamera() : nullptr;
    if (!camera) {
        LogMessage("CAMVIS: the game has no camera");
        return;
    }
    nodes_.AddNode(camera->GetPosition(), 0.0f, false, true, ViewRayCast());
    nodes_.Renumber();
    if (nodes_.nodes.empty()) return;
    // EndOffscreenRender is called just when the pass began, because a failed begin has pushed no
    // targets and opened no scene.
    if (BeginVisOcclusionPass()) {
        // A pass that changes nothing: the camera stays as it is, and the false makes ComputeFace
        // use its own test technique.
        struct : ReflectionView {
            void ReflectCamera(zrCamera&) override {}
            bool GetOcclusionTechnique(int32_t*) override { return false; }
            void RenderOcclusion(zrCamera&, int32_t, VisibleSet&) override {}
        } direct;
        PositionedVisNode& node = *nodes_.nodes.back();
        ComputeFromPoint(node, true, node.position, visObjects_, direct, 0);
        EndOffscreenRender();
    }
    nodes_.generationFirst = 0;
    nodes_.generationEnd = 1;
}

void zrRacingScene::CommandVisSplit(const WString& argument) {
    nodes_.SplitAll(SpacingArgument(argument), ViewRayCast());
}

void zrRacingScene::CommandVisMerge() {
    nodes_.MergeNeighbours();
}

// The result of SaveVis is not passed on, so a failed save shows in the log alone.
void zrRacingScene::CommandVisSave(const WString& argument) {
    WString name = WideTrim(argument);
    if (name.empty()) name = kDefaultVisFile;
    SaveVis(name);
}

void zrRacingScene::CommandShowVisNodes() {
    showNodes_ = !showNodes_;
}

void zrRacingScene::CommandVisClear() {
    nodes_.Clear();
}

}  // namespace zr
