// The visibility compiler of the racing scene: every compilable vis node is rendered from its
// position into six faces of the light manager's 1024 x 1024 shadow buffer; occlusion queries then
// tell which entities, vis nodes and road nodes pass the depth of what was drawn.
#include <algorithm>
#include <chrono>
#include <thread>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/math/camera/camera.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "devices/meshes/cube_mapper.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/video_device.h"
#include "gui/fonts/font.h"
#include "gui/fonts/font_table.h"
#include "world/lights/light_manager.h"
#include "world/lights/ocean.h"
#include "world/road_network.h"
#include "world/visibility/racing_scene.h"
#include "world/world_game.h"
#include "world/world_loader.h"

namespace zr {

namespace {

// The view a compiled node is seen through directly: nothing of its own.
class DirectView : public ReflectionView {
public:
    void ReflectCamera(zrCamera&) override {}
    // False leaves the choice to ComputeFace, which then tests with testTechnique_.
    bool GetOcclusionTechnique(int32_t*) override { return false; }
    void RenderOcclusion(zrCamera&, int32_t, VisibleSet&) override {}
};

// The kind decides which field of the query is filled and which list takes a visible result: the
// entry's objects, the entry's nodes or the node's trafficNodes.
enum QueryKind { kObjectQuery = 1, kNodeQuery = 2, kRoadQuery = 3 };

// One occlusion test of a face: its item and where a visible result goes.
class VisQuery : public OcclusionQuery {
public:
    // A single pixel that passes the depth test is enough to make the item visible.
    void OnResult(int32_t pixels) override {
        done = true;
        visible = pixels != 0;
    }
    QueryKind kind = kObjectQuery;
    Entity* entity = nullptr;
    PositionedVisNode* visNode = nullptr;
    int32_t roadNode = -1;
    // Kept apart from visible so that a query still waiting can be told from one that answered
    // with zero pixels.
    bool done = false;
    bool visible = false;
};

// How long a face waits for its queries before it gives up on them.
constexpr int32_t kMaxQueryPolls = 100;

// A linear search, used before each insertion to keep the result lists free of duplicates without
// changing their order.
template <class T>
bool Contains(const std::vector<T>& v, const T& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

// Both failing paths return before BeginScene, so false leaves nothing to undo. After true the
// caller must call EndOffscreenRender once, which pops the two targets and closes the scene.
bool zrRacingScene::BeginVisOcclusionPass() {
    WorldFileLoader* world = game_ ? game_->GetWorld() : nullptr;
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    zrLightManager* manager = zrLightManager::Current();
    if (!world || !device || !manager) {
        LogMessage("Visibility: nothing to render the nodes with (no video device or light manager)");
        return false;
    }
    // ComputeFace gathers every face into this same program-wide view, so its draw buckets are
    // made once here for the whole pass.
    world->CreateDrawBuckets(CompileView().buckets);
    depthFillTechnique_ = static_cast<int32_t>(ComputeStringCrc(u"Occlusion_DepthFill"));
    testTechnique_ = static_cast<int32_t>(ComputeStringCrc(u"Occlusion_Test"));
    ShadowBufferEntry* buffer = manager->GetShadowBuffer(1024, 1024);
    if (!buffer || !buffer->colour || !buffer->depth) {
        LogMessage("Visibility: the 1024 x 1024 render target could not be made");
        return false;
    }
    // Compile leaves the pass for each progress frame and binds the same two surfaces again
    // through these members. They are plain pointers; the shadow buffer entry keeps the ownership.
    occlusionTarget_ = buffer->colour.get();
    occlusionDepth_ = buffer->depth.get();
    device->BeginScene();
    device->PushRenderTarget(occlusionTarget_, 0);
    device->PushDepthStencil(occlusionDepth_, 0);
    return true;
}

// Undoes one BeginVisOcclusionPass, or one rebinding in the loop of Compile. The pops must match
// the pushes, and both come before the scene is closed.
void zrRacingScene::EndOffscreenRender() {
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    if (!device) return;
    device->PopRenderTarget();
    device->PopDepthStencil();
    device->EndScene();
}

// Opens a scene of its own and presents it, so it must run while the offscreen pass is closed.
// Without a sprite renderer or font the frame is still presented, with less or nothing on it.
void zrRacingScene::DrawProgress(int32_t node, int32_t nodeCount, double elapsed, int32_t done) {
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    SpriteRenderer* sprites = GetSpriteRenderer();
    Font* font = GetDefaultFont();
    if (!device) return;
    device->BeginScene();
    if (sprites) {
        sprites->FillRect(RectF{0.0f, 0.0f, 256.0f, 256.0f}, ColorF{0, 0, 0, 1}, sprites->GetSolidShader());
        if (font) {
            const int32_t n = static_cast<int32_t>(nodes_.nodes.size());
            // No node is finished when the first frame is drawn; counting at least one avoids a
            // division by zero.
            const int32_t d = std::max(done, 1);
            // Scales the references found so far to the whole list, taking 256 of them, at four
            // bytes each, as one kilobyte. With 1000 nodes and 51200 references after 100 nodes
            // this gives 1000 * 51200 / 100 / 256 = 2000. The product is formed in 64 bits because
            // it can outgrow 32.
            const int32_t size = static_cast<int32_t>(static_cast<int64_t>(n) *
                                                      (totalTraffic_ + totalNodes_ + totalEntities_) / d / 256);
            // The expected total time less the time already spent, in minutes. With 200 nodes, 50
            // of them done in 300 seconds, the total is 1200 seconds, which leaves 900, or 15
            // minutes.
            const double left = (n * elapsed / d - elapsed) / 60.0;
            const WString lines[7] = {FormatString("Computing %d/%d", node, nodeCount - 1),
                                      FormatString("%d visible entities", totalEntities_),
                                      FormatString("%d visible visnodes", totalNodes_),
                                      FormatString("%d traffic nodes", totalTraffic_),
                                      FormatString("%.2f seconds elapsed", elapsed),
                                      FormatString("Est. filesize = %dkb", size),
                                      FormatString("Est. time left = %.2fmin", left)};
            for (int i = 0; i < 7; ++i)
                sprites->DrawColouredText(lines[i], *font, Vector2{10.0f, 10.0f + 20.0f * static_cast<float>(i)},
                                          ColorF{1, 1, 1, 1}, sprites->GetAlphaShader());
        }
    }
    device->EndScene();
    device->Present();
}

// Works through the list in order and keeps its place in compileProgress, so a later call goes on
// behind the last finished node. When the progress already equals the node count, the loop does
// not run and the pass is simply closed again.
void zrRacingScene::Compile(bool testObjects) {
    if (!BeginVisOcclusionPass()) return;
    VideoDevice* device = game_->GetVideoDevice();
    const auto start = std::chrono::steady_clock::now();
    totalEntities_ = totalNodes_ = totalTraffic_ = 0;
    DirectView direct;
    const auto count = static_cast<int32_t>(nodes_.nodes.size());
    const int32_t first = std::max(nodes_.compileProgress, 0);
    const std::string progressFolder = VisProgressFolder();
    LogMessage("VISCOMPILE: the progress is saved every 50 nodes to %s/%s", FromUtf8(progressFolder), kTempVisFile);
    for (int32_t i = first; i < count; ++i) {
        // The progress frame needs its own scene, so the offscreen pass is closed around it and
        // the targets are bound again afterwards. Each round thus starts and ends with the targets
        // bound, and the call after the loop closes the last binding.
        EndOffscreenRender();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        DrawProgress(i, count, elapsed, i - first);
        device->BeginScene();
        device->PushRenderTarget(occlusionTarget_, 0);
        device->PushDepthStencil(occlusionDepth_, 0);
        PositionedVisNode& node = *nodes_.nodes[static_cast<size_t>(i)];
        LogMessage("Computing node %d", i);
        // A node that is not compilable is not rendered, but the data it already holds still
        // counts in the totals and the progress still moves past it.
        if (node.compilable) ComputeFromPoint(node, testObjects, node.position, visObjects_, direct, 0);
        LogMessage("Counting node %d", i);
        for (const VisRefData& e : node.entries) {
            totalEntities_ += static_cast<int32_t>(e.objects.size());
            totalNodes_ += static_cast<int32_t>(e.nodes.size());
        }
        // With 120 nodes from 0 on, the file is written after nodes 0, 50 and 100. Nodes 101 to
        // 119 are then in memory alone until the list is saved by other means.
        if (i % 50 == 0) {
            LogMessage("Saving visdata");
            SaveVis(kTempVisFile, progressFolder);
        }
        LogMessage("Finished %d", i);
        nodes_.compileProgress = i + 1;
        totalTraffic_ += static_cast<int32_t>(node.trafficNodes.size());
    }
    EndOffscreenRender();
}

// Needs the offscreen targets bound by the caller. The six faces all add to one entry, and nothing
// found earlier is removed from it, so a later face tests just what is still unknown. For
// reference id 0 it then reworks the road nodes and calls itself once for each water effect with a
// surface in sight.
void zrRacingScene::ComputeFromPoint(VisNode& node, bool testObjects, const Vector3& p,
                                     const std::vector<Entity*>& candidates, ReflectionView& pass, int32_t refId) {
    // The entry is kept as an index, because the water effects further down add entries to the
    // same node and a reference could be left dangling.
    const int32_t e = node.GetOrAddEntry(refId);
    // Each pair is a view direction and its up vector. The two vertical faces take the Z axis as
    // up, since the Y axis would be parallel to their direction and the cross product below would
    // be zero.
    static const Vector3 kFaces[6][2] = {{{-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},  {{0, 1, 0}, {0, 0, -1}},
                                         {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}}};
    for (const auto& face : kFaces) {
        const Vector3& direction = face[0];
        const Vector3& up = face[1];
        Matrix4 frame;
        // The rows are the right, up and forward axes. For the first face, up (0, 1, 0) crossed
        // with direction (-1, 0, 0) gives right (0, 0, 1).
        frame.SetRow(0, Vector3::Cross(up, direction));
        frame.SetRow(1, up);
        frame.SetRow(2, direction);
        MultiplyMatrixByAxisRotation(&frame, Vector3::UnitY, -kPi);
        // A right angle of view at aspect 1 lets the six faces meet at their edges and cover every
        // direction.
        ComputeFace(node, testObjects, p, Quaternion::FromMatrix(frame), kPi / 2.0f, 1.0f, candidates, pass, e);
    }
    RoadNetworks* networks = game_ ? game_->GetRoadNetworks() : nullptr;
    const WorldRoadNetwork* traffic = networks ? networks->traffic : nullptr;
    // Road nodes belong to the node and not to a reference id, so they are worked out for its own
    // record alone.
    if (refId == 0) {
        std::vector<int32_t> seen;
        // From here trafficNodes changes its meaning: the nodes found by the faces move to seen,
        // and the list is refilled with their neighbours that were not seen. On a road 1-2-3-4
        // with 2 and 3 seen, it ends up holding 1 and 4. Without a traffic network it stays empty.
        for (int32_t t : node.trafficNodes)
            if (t >= 0 && !Contains(seen, t)) seen.push_back(t);
        node.trafficNodes.clear();
        if (traffic) {
            std::vector<int32_t> links;
            for (int32_t v : seen) {
                traffic->GetNodeLinks(v, &links);
                for (int32_t l : links)
                    if (!Contains(seen, l) && !Contains(node.trafficNodes, l)) node.trafficNodes.push_back(l);
            }
            // Looks from the other end: a node whose own links lead to a seen one is added too,
            // which the loop above misses when the link is listed on one side only.
            for (int32_t n = 0; n < traffic->GetNodeCount(); ++n) {
                if (Contains(seen, n) || Contains(node.trafficNodes, n)) continue;
                traffic->GetNodeLinks(n, &links);
                if (std::any_of(links.begin(), links.end(), [&](int32_t l) { return Contains(seen, l); }))
                    node.trafficNodes.push_back(n);
            }
        }
        nodes_.RebuildNearest(node, traffic);
    }
    const VisRefData& entry = node.entries[static_cast<size_t>(e)];
    LogMessage("Node has %d visible objects for RefID %d", static_cast<int32_t>(entry.objects.size()), refId);
    LogMessage("Node has %d visible vis nodes for RefID %d", static_cast<int32_t>(entry.nodes.size()), refId);
    LogMessage("Node has %d traffic nodes", static_cast<int32_t>(node.trafficNodes.size()));
    // A call for a water effect ends here, so the recursion goes one level deep.
    if (refId != 0) return;
    const std::vector<zrWaterEffect*> effects = WaterEffects();
    EntityRegistry* registry = game_ ? game_->GetRegistry() : nullptr;
    for (zrWaterEffect* effect : effects) {
        // Each effect is computed under its own id; id 0 is the node's own record, which would
        // compute itself again without end.
        if (effect->GetId() <= 0) {
            LogMessage("zrRacingScene: a water effect without an id is left out of the visibility data");
            continue;
        }
        std::vector<Entity*> surfaces;
        // Taken anew in each round, because the recursive call below may add an entry and move the
        // others.
        const VisRefData& direct = node.entries[static_cast<size_t>(e)];
        for (int32_t id : effect->WaterObjects()) {
            Entity* s = registry ? registry->FindById(static_cast<uint32_t>(id)) : nullptr;
            // A reflection matters just where its water can be seen, so an effect with no surface
            // among the directly visible objects costs no faces.
            if (s && Contains(direct.objects, s)) surfaces.push_back(s);
        }
        if (surfaces.empty()) continue;
        std::vector<Entity*> rest;
        // The water's own surfaces are left out of the candidates, so they neither hide anything
        // in their reflection nor are listed in it through the candidates.
        for (Entity* c : candidates)
            if (!Contains(surfaces, c)) rest.push_back(c);
        ComputeFromPoint(node, testObjects, p, rest, *effect, effect->GetId());
    }
}

// Draws the scene's depth first, then draws each undecided item inside an occlusion query, waits
// for the answers and adds the visible items to the lists. It adds without removing, so repeated
// calls for one entry build up a union.
void zrRacingScene::ComputeFace(VisNode& node, bool testObjects, const Vector3& p, const Quaternion& q, float fov,
                                float aspect, const std::vector<Entity*>& candidates, ReflectionView& pass,
                                int32_t entryIndex) {
    WorldFileLoader* world = game_ ? game_->GetWorld() : nullptr;
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    if (!world || !device) return;
    zrCamera camera;
    camera.SetPosition(p);
    camera.SetRotation(q);
    camera.SetNearPlane(1.0f);
    camera.SetFarPlane(1e11f);
    camera.SetViewport(IntRect{0, 0, static_cast<int32_t>(100.0f * aspect), 100});
    camera.SetFov(fov);
    camera.UpdateMatrices();
    // The pass changes the camera after its matrices are built and before anything is gathered, so
    // the gathering, the drawing and the frustum tests below all use the reflected view.
    pass.ReflectCamera(camera);

    VisibleSet& s = CompileView();
    world->CollectView(&camera, kGatherPasses, s, candidates, true);
    // Both lists are copied before they are emptied: the depth fill runs without them, while the
    // object test below still needs to know their entities in order to skip them.
    const std::vector<Entity*> whole = s.whole;
    std::vector<Entity*> partial;
    for (const PartialEntity& e : s.partial)
        partial.push_back(e.entity);
    s.whole.clear();
    s.partial.clear();

    // All faces share one buffer, so the depth of the face before must go, or it would hide items
    // of this one.
    device->Clear(kClearDepth | kClearStencil, ColorF{1, 1, 1, 1}, 1.0f, 0);
    zrRender fill;
    fill.camera = &camera;
    fill.pass = 0;
    fill.passMask = 1;
    fill.technique = depthFillTechnique_;
    // The depth must be complete before the first query begins, since the queries count the pixels
    // that pass against it. The pass then adds its own occluders in two steps; a direct view adds
    // none.
    world->RenderFromCamera(fill, s);
    pass.RenderOcclusion(camera, 0, s);
    pass.RenderOcclusion(camera, 1, s);
    int32_t technique = 2;
    if (!pass.GetOcclusionTechnique(&technique)) technique = testTechnique_;

    VisRefData& entry = node.entries[static_cast<size_t>(entryIndex)];
    // The device is given the address of each query, so the queries are allocated one by one and
    // stay in place while the vector grows.
    std::vector<std::unique_ptr<VisQuery>> queries;
    // What is drawn between begin and end is counted for this query, so each begin needs its end
    // before the next item starts.
    auto begin = [&](QueryKind kind) {
        auto query = std::make_unique<VisQuery>();
        query->kind = kind;
        device->AddOcclusionQuery(query.get());
        query->Begin();
        queries.push_back(std::move(query));
        return queries.back().get();
    };
    auto end = [&](VisQuery* query) {
        query->End();
        device->PollQueries(false);
    };
    zrRender test;
    test.camera = &camera;
    test.pass = 0;
    test.passMask = 1;
    test.technique = technique;

    // Without testObjects the world objects are skipped, but the entities that answer zrVisRender,
    // the vis nodes and the road nodes are still tested.
    if (testObjects) {
        for (Entity* e : s.visible) {
            if (Contains(whole, e) || Contains(partial, e) || Contains(entry.objects, e)) continue;
            auto* object = dynamic_cast<zrWorldObject*>(e);
            // An object without a model or outside the view could yield no pixels, so no query is
            // spent on it.
            if (!object || !object->model || !camera.GetFrustum().IntersectsBox(object->worldBox)) continue;
            VisQuery* query = begin(kObjectQuery);
            query->entity = e;
            world->DrawObjectParts(object, test);
            end(query);
        }
    }
    std::vector<Entity*> movers;
    // These entities draw themselves on request. They come from the whole registry and not from
    // the candidates, and no frustum test is made here before they are asked.
    if (EntityRegistry* registry = game_->GetRegistry()) registry->CollectHandlers(movers, msg::zrVisRender.Hash());
    for (Entity* e : movers) {
        if (Contains(entry.objects, e)) continue;
        VisQuery* query = begin(kObjectQuery);
        query->entity = e;
        zrVisRenderPayload payload;
        payload.camera = &camera;
        payload.technique = technique;
        e->HandleMessage(msg::zrVisRender.Hash(), &payload, static_cast<int32_t>(sizeof(payload)), 0);
        end(query);
    }
    MeshInstance* box = UnitBoxMesh();
    // Draws nothing, in spite of its name: it tells whether the box around a point meets the view.
    // The centre lies 50 above the point, so a node at height 10 is tested around height 60, where
    // the callers also place the mesh.
    auto drawBox = [&](const Vector3& at) {
        const Vector3 centre = at + Vector3(0.0f, 50.0f, 0.0f);
        if (!camera.GetFrustum().IntersectsBox(centre, Vector3(50.0f, 50.0f, 50.0f))) return false;
        return true;
    };
    // Every node of the list is tested, compilable or not, the one being compiled included.
    for (const auto& n : nodes_.nodes) {
        if (Contains(entry.nodes, n.get()) || !drawBox(n->position)) continue;
        VisQuery* query = begin(kNodeQuery);
        query->visNode = n.get();
        if (box) {
            Matrix4 m = Matrix4::Scaling(Vector3(50.0f, 50.0f, 50.0f));
            m.SetTranslation(n->position + Vector3(0.0f, 50.0f, 0.0f));
            box->RenderPass(m, 0, technique);
        }
        end(query);
    }
    RoadNetworks* networks = game_->GetRoadNetworks();
    const WorldRoadNetwork* traffic = networks ? networks->traffic : nullptr;
    // The road nodes found go into the node and not into an entry, so the faces of the first entry
    // alone test them.
    if (entryIndex == 0 && traffic) {
        for (int32_t t = 0; t < traffic->GetNodeCount(); ++t) {
            const Vector3 at = traffic->GetNodePosition(t);
            if (Contains(node.trafficNodes, t) || !drawBox(at)) continue;
            VisQuery* query = begin(kRoadQuery);
            query->roadNode = t;
            if (box) {
                Matrix4 m = Matrix4::Scaling(Vector3(50.0f, 50.0f, 50.0f));
                m.SetTranslation(at + Vector3(0.0f, 50.0f, 0.0f));
                box->RenderPass(m, 0, technique);
            }
            end(query);
        }
    }

    // Every query of the face answers before the next face is drawn.
    for (int32_t poll = 0; poll < kMaxQueryPolls; ++poll) {
        device->PollQueries(true);
        // With no queries at all this holds at once, so an empty face ends after one poll.
        if (std::all_of(queries.begin(), queries.end(), [](const auto& query) { return query->done; })) break;
        // At most 100 polls with 100 milliseconds between them, so a face gives up after about 10
        // seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const auto& query : queries) {
        if (!query->done) {
            LogMessage("Visibility: an occlusion test did not answer; its item is taken as visible");
            // An item wrongly taken as visible costs some drawing time, while one wrongly left out
            // would be missing from the picture.
            query->visible = true;
        }
        if (!query->visible) continue;
        switch (query->kind) {
            case kObjectQuery:
                // Checked again here because one entity can have two queries in the same face, as
                // a world object and as one that answers zrVisRender.
                if (!Contains(entry.objects, query->entity)) entry.objects.push_back(query->entity);
                break;
            case kNodeQuery:
                if (!Contains(entry.nodes, query->visNode)) entry.nodes.push_back(query->visNode);
                break;
            case kRoadQuery:
                if (!Contains(node.trafficNodes, query->roadNode)) node.trafficNodes.push_back(query->roadNode);
                break;
        }
    }
}

// The single-camera counterpart of ComputeFromPoint, which also needs the targets bound by the
// caller. It does not turn the road nodes into neighbours, so those found stay in trafficNodes as
// they are.
void zrRacingScene::ShowVisibleObjects(VisNode& node, bool testObjects, const Vector3& position,
                                       const Quaternion& orientation, float fov, float aspect,
                                       const std::vector<Entity*>& candidates) {
    DirectView direct;
    const int32_t e = node.GetOrAddEntry(0);
    ComputeFace(node, testObjects, position, orientation, fov, aspect, candidates, direct, e);
    LogMessage("Node has %d visible objects for RefID %d",
               static_cast<int32_t>(node.entries[static_cast<size_t>(e)].objects.size()), 0);
    EntityRegistry* registry = game_ ? game_->GetRegistry() : nullptr;
    const std::vector<zrWaterEffect*> effects = WaterEffects();
    for (zrWaterEffect* effect : effects) {
        // Each effect is computed under its own id; id 0 is the node's own record, which would
        // compute itself again without end.
        if (effect->GetId() <= 0) {
            LogMessage("zrRacingScene: a water effect without an id is left out of the visibility data");
            continue;
        }
        std::vector<Entity*> surfaces;
        for (int32_t id : effect->WaterObjects()) {
            Entity* s = registry ? registry->FindById(static_cast<uint32_t>(id)) : nullptr;
            // The entry is looked up by index each time, because the GetOrAddEntry call below may
            // move the entries.
            if (s && Contains(node.entries[static_cast<size_t>(e)].objects, s)) surfaces.push_back(s);
        }
        if (surfaces.empty()) continue;
        std::vector<Entity*> rest;
        for (Entity* c : candidates)
            if (!Contains(surfaces, c)) rest.push_back(c);
        const int32_t r = node.GetOrAddEntry(effect->GetId());
        // The same camera is used again, but the effect reflects it inside ComputeFace, and the
        // results go to the effect's own entry.
        ComputeFace(node, testObjects, position, orientation, fov, aspect, rest, *effect, r);
    }
}

}  // namespace zr
