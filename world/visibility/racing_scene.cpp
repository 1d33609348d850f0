/*
 * Decides which entities of a world are seen from a camera and sends them the render message.
 * Entities arrive through Offer and are sorted by the messages they handle, while vis objects are
 * registered separately as candidates. CollectVisible finds the vis node nearest the camera, sends
 * a test message to the live objects that node lists and then to the self-testing entities, and
 * fills a VisibleSet that RenderVisibleSet later draws. The lists hold plain pointers, so an
 * entity must be withdrawn or erased before it goes. Debugging runs also get console commands and
 * a drawing of the nodes.
 */
#include "world/visibility/racing_scene.h"

#include <algorithm>
#include <filesystem>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/output_file.h"
#include "core/base/stream.h"
#include "core/engine/process/console_command.h"
#include "core/math/camera/camera.h"
#include "devices/video/video_device.h"
#include "world/road_network.h"
#include "world/world_game.h"
#include "world/world_loader.h"

namespace zr {

namespace {

int32_t FlitsPaalType() {
    // The hash is computed once, at the first call.
    static const int32_t id = IdentifierHash("zrFlitsPaal");
    return id;
}

}  // namespace

WString VisFileForWorld(WStringView worldFile) {
    // A dot counts as the start of an extension only when it lies in the file name.
    // "maps/town.abc" gives "maps/town.ZRV", whereas in "maps.old/town" the dot at 4 lies before
    // the name's start at 9, so the result is "maps.old/town.ZRV".
    size_t folder = worldFile.find_last_of(u"\\/");
    folder = folder == WStringView::npos ? 0 : folder + 1;
    const size_t dot = worldFile.find_last_of(u'.');
    WString base(worldFile);
    if (dot != WStringView::npos && dot >= folder) base = WString(worldFile.substr(0, dot));
    return base + u".ZRV";
}

bool IsWritableVisName(WStringView name) {
    // More than four characters, so that the bare extension is refused; "a.ZRV" is the shortest
    // name that can pass.
    return name.size() > 4 && IsSafeRelativePath(name) && WideEndsWithNoCase(name, u".ZRV");
}

// One view shared by all scenes and alive until the program ends. That is why the destructor
// empties it and Forget removes single entities from it.
VisibleSet& zrRacingScene::CompileView() {
    static VisibleSet view;
    return view;
}

zrRacingScene::zrRacingScene(WorldGame* game) : game_(game) {
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
}

zrRacingScene::~zrRacingScene() {
    // The game was given plain pointers to commands owned here, and their bodies capture this
    // scene, so they have to be taken back before the members are destroyed.
    if (game_)
        for (auto& c : commands_)
            game_->RemoveCommand(c.get());
    // The compiler's view may hold objects of this world.
    CompileView().ClearAll();
}

// ---- the observer ------------------------------------------------------------------------------------

void zrRacingScene::Classify(Entity* entity) {
    if (!entity) return;
    std::vector<Entity*>* list = nullptr;
    // An entity that handles occlusion data joins neither list, unless it is of the one type
    // excepted here.
    if (entity->HandlesMessage(msg::zrOcclusionData.Hash()) && !entity->IsA(FlitsPaalType()))
        return;
    // The test message takes precedence over the render message. An entity handling both is drawn
    // through the view's lists once its test succeeds; in drawn_ as well it would be drawn a
    // second time, and even when not visible.
    if (entity->HandlesMessage(msg::zrVisTest.Hash()))
        list = &tested_;
    else if (entity->HandlesMessage(msg::zrRender.Hash()))
        list = &drawn_;
    // Offering the same entity again changes nothing.
    if (list && std::find(list->begin(), list->end(), entity) == list->end()) list->push_back(entity);
}

void zrRacingScene::Offer(Entity* entity) {
    Classify(entity);
}

void zrRacingScene::Withdraw(Entity* entity) {
    Forget(entity);
}

void zrRacingScene::Erase(Entity* entity) {
    Forget(entity);
}

// Clears the entity out of every list that could still hand out its pointer: both message lists,
// the candidates, the kept views and the compiler's view.
void zrRacingScene::Forget(Entity* entity) {
    drawn_.erase(std::remove(drawn_.begin(), drawn_.end(), entity), drawn_.end());
    tested_.erase(std::remove(tested_.begin(), tested_.end(), entity), tested_.end());
    // A vis object that goes is no longer a candidate, even where a node still names it.
    RemoveVisObject(entity);
    keptViews_.Forget(entity);
    CompileView().Forget(entity);
}

// ---- set-up ------------------------------------------------------------------------------------------

void zrRacingScene::AddVisObject(Entity* entity) {
    // live_ and visObjects_ hold the same entities: the set answers quickly whether one is
    // registered, the vector keeps the order of adding. Change both together.
    if (!entity || live_.count(entity)) return;
    visObjects_.push_back(entity);
    live_.insert(entity);
}

void zrRacingScene::RemoveVisObject(Entity* entity) {
    // Entities that are no vis objects come here too, through Forget; the set turns them away
    // before the vector is searched.
    if (!live_.erase(entity)) return;
    visObjects_.erase(std::remove(visObjects_.begin(), visObjects_.end(), entity), visObjects_.end());
}

void zrRacingScene::FinishSetup() {
    // The flag makes a second call harmless; without it each command would be registered twice.
    if (!game_ || !game_->IsDebug() || commandsAdded_) return;
    commandsAdded_ = true;
    auto add = [this](const char16_t* name, FunctionCommand::Body body) {
        // Each command is allocated on its own, so the pointer given to the game stays good when
        // the vector grows.
        commands_.push_back(std::make_unique<FunctionCommand>(name, std::move(body)));
        game_->AddCommand(commands_.back().get());
    };
    add(u"VISENABLE", [this](const WString& a) { CommandVisEnable(a); });
    add(u"TRAFFICVIS", [this](const WString& a) { CommandTrafficVis(a); });
    add(u"CAMVIS", [this](const WString&) { CommandCamVis(); });
    add(u"VISSPLIT", [this](const WString& a) { CommandVisSplit(a); });
    add(u"VISCOMPILE", [this](const WString&) { Compile(true); });
    add(u"NODEVISCOMPILE", [this](const WString&) { Compile(false); });
    add(u"VISMERGE", [this](const WString&) { CommandVisMerge(); });
    add(u"VISSAVE", [this](const WString& a) { CommandVisSave(a); });
    add(u"SHOWVISNODES", [this](const WString&) { CommandShowVisNodes(); });
    add(u"VISCLEAR", [this](const WString&) { CommandVisClear(); });
}

bool zrRacingScene::LoadVis(WStringView fileName) {
    std::unique_ptr<Stream> stream = Files().OpenUnique(fileName);
    if (!stream || !stream->IsOpen()) return false;
    // What the reader needs to turn stored references into objects. Either field may end up null,
    // when there is no game or it has no networks.
    VisReadContext context;
    context.registry = game_ ? game_->GetRegistry() : nullptr;
    RoadNetworks* networks = game_ ? game_->GetRoadNetworks() : nullptr;
    context.traffic = networks ? networks->traffic : nullptr;
    return nodes_.Load(*stream, context, nodes_.baseId);
}

std::string VisProgressFolder() {
    std::error_code error;
    // The overload with an error code reports failure without throwing, and /tmp then stands in.
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : folder.string();
}

bool zrRacingScene::SaveVis(WStringView fileName, const std::string& baseFolder) {
    // The name can come from the console, so it is checked before anything is built or opened.
    if (!IsWritableVisName(fileName)) {
        LogMessage("VISSAVE: ^1%s^7 is not a name a vis file may have: give a path inside the data folder "
                   "ending in .ZRV",
                   fileName);
        return false;
    }
    // The whole file is put together in memory first, and the output takes its place on disk only
    // through Commit.
    const std::vector<uint8_t> bytes = nodes_.SaveBytes();
    AtomicOutputFile out(fileName, baseFolder);
    out.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (!out.Commit()) {
        LogMessage("VISSAVE: ^1%s^7 could not be written; the file on disk is unchanged", fileName);
        return false;
    }
    return true;
}

// ---- the queries -------------------------------------------------------------------------------------

void zrRacingScene::TestOne(Entity* candidate, VisibilityQuery& q, VisibleSet& out, bool collect) {
    // One query serves a whole row of candidates, so the previous answer has to be wiped. A
    // candidate that leaves the query untouched thereby counts as not visible.
    q.visible = 0;
    q.putInLists = 1;
    q.parts.clear();
    ++testsSent_;
    candidate->HandleMessage(msg::zrVisTest.Hash(), &q, static_cast<int32_t>(sizeof(q)), 0);
    if (!q.visible) return;
    // Recorded before putInLists is looked at: an entity may be visible and yet ask not to be
    // drawn from the lists, so visible can hold more than whole and partial together.
    if (collect) out.visible.push_back(candidate);
    if (!q.putInLists) return;
    // No parts named means the entity is drawn entire.
    if (q.parts.empty())
        out.whole.push_back(candidate);
    else
        out.partial.push_back(PartialEntity{candidate, q.parts});
}

void zrRacingScene::TestCandidates(zrCamera* camera, PassRange info, VisibleSet& out,
                                   const std::vector<Entity*>& candidates, bool collect, int32_t refId) {
    // The lists are emptied before the candidates are copied. A caller may therefore pass
    // out.visible as the candidates only with collect off, and never out.whole.
    out.whole.clear();
    out.partial.clear();
    if (collect) out.visible.clear();
    VisibilityQuery q;
    q.camera = camera;
    q.viewInfo[0] = info.first;
    q.viewInfo[1] = info.count;
    q.scene = this;
    q.refId = refId;
    // The list may be the view's own entity list: test a copy.
    const std::vector<Entity*> list = candidates;
    for (Entity* c : list)
        if (c) TestOne(c, q, out, collect);
}

// The node must be null or really a PositionedVisNode, as the cast below does not check it.
void zrRacingScene::CollectFromNode(zrCamera* camera, PassRange info, int32_t refId, VisibleSet& out,
                                    const VisNode* node) {
    if (!nodes_.visibilitySwitch) node = nullptr;
    // Pushed before any test is sent, null included, because handlers ask GetViewerCell for the
    // viewer's node while they are tested. A stack lets one collection run inside another.
    viewers_.push_back(static_cast<const PositionedVisNode*>(node));
    if (node) {
        std::vector<Entity*> candidates;
        const VisRefData& entry = node->FindEntry(refId);
        candidates.reserve(entry.objects.size());
        // A node may still name an object that has been removed. The pointer is only compared with
        // the live set, so such an entry is dropped without being dereferenced.
        for (Entity* e : entry.objects)
            if (e && live_.count(e)) candidates.push_back(e);
        TestCandidates(camera, info, out, candidates, true);
    } else {
        // Without a node nothing is known about what can be seen, so every registered object is
        // tested.
        TestCandidates(camera, info, out, visObjects_, true);
    }
    // These entities are tested one by one and not through TestCandidates, which would empty the
    // lists just filled. The loop runs over a copy, so a handler that changes tested_ cannot
    // invalidate it.
    VisibilityQuery q;
    q.camera = camera;
    q.viewInfo[0] = info.first;
    q.viewInfo[1] = info.count;
    q.scene = this;
    q.refId = refId;
    const std::vector<Entity*> tested = tested_;
    for (Entity* e : tested)
        if (e) TestOne(e, q, out, true);
    viewers_.pop_back();
}

void zrRacingScene::CollectVisible(zrCamera* camera, PassRange info, int32_t refId, VisibleSet& out) {
    const PositionedVisNode* node = nullptr;
    // Only compilable nodes are considered. Without a camera or with the switch off, the node
    // stays null and all vis objects are tested.
    if (nodes_.visibilitySwitch && camera) node = nodes_.FindNearest(camera->GetPosition(), true);
    CollectFromNode(camera, info, refId, out, node);
}

void zrRacingScene::TestCandidatesStamped(zrCamera* camera, PassRange info, VisibleSet& out,
                                          const std::vector<Entity*>& candidates, std::vector<int32_t>& stamps,
                                          int32_t stamp, int32_t flagValue, bool stamping, bool collect) {
    out.whole.clear();
    out.partial.clear();
    if (collect) out.visible.clear();
    VisibilityQuery q;
    q.camera = camera;
    q.viewInfo[0] = info.first;
    q.viewInfo[1] = info.count;
    q.scene = this;
    const std::vector<Entity*> list = candidates;
    for (size_t i = 0; i < list.size(); ++i) {
        Entity* c = list[i];
        if (!c) continue;
        // Set anew for each candidate, since a handler may change it; a handler that sets it to 0
        // is visible but gets no stamp.
        q.stampFlag = flagValue;
        TestOne(c, q, out, collect);
        // Stamps go by position in the candidate list, null entries included. For A, null, C and
        // stamp 7, a visible C sets stamps[2] and leaves stamps[1] alone.
        if (stamping && q.visible && q.stampFlag != 0 && i < stamps.size()) stamps[i] = stamp;
    }
}

void zrRacingScene::RenderVisibleSet(zrRender& payload, VisibleSet& view) {
    const int32_t id = msg::zrRender.Hash();
    const auto size = static_cast<int32_t>(sizeof(payload));
    for (Entity* e : view.whole) {
        if (!e) {
            LogMessage("Invalid entity in scene");
            continue;
        }
        e->HandleMessage(id, &payload, size, 0);
    }
    for (const PartialEntity& p : view.partial) {
        if (!p.entity) {
            LogMessage("Invalid entity in scene");
            continue;
        }
        // Points into the view, so it is good only during this loop. It tells the entity which of
        // its parts passed the test.
        payload.partBits = &p.parts;
        p.entity->HandleMessage(id, &payload, size, 0);
    }
    // Without this the entities below, and the caller, would be left with the parts of the last
    // partial entity.
    payload.partBits = nullptr;
    const std::vector<Entity*> drawn = drawn_;
    for (Entity* e : drawn)
        if (e) e->HandleMessage(id, &payload, size, 0);
}

// ---- VisScene ----------------------------------------------------------------------------------------

const PositionedVisNode* zrRacingScene::GetViewerCell() const {
    // Null outside a collection, and also inside one that runs without a node.
    return viewers_.empty() ? nullptr : viewers_.back();
}

bool zrRacingScene::CellSeesNode(const VisNode* cell, const VisNode* node, int32_t refId) const {
    // No cell means no restriction, in line with CollectFromNode testing everything when it has no
    // node.
    if (!cell) return true;
    const VisRefData& entry = cell->FindEntry(refId);
    return std::find(entry.nodes.begin(), entry.nodes.end(), node) != entry.nodes.end();
}

const PositionedVisNode* zrRacingScene::FindNearestNode(const Vector3& point, bool compilableOnly) const {
    return nodes_.FindNearest(point, compilableOnly);
}

// ---- debug drawing -----------------------------------------------------------------------------------

void zrRacingScene::OnRender(void* payload) {
    auto* p = static_cast<zrRender*>(payload);
    // The nodes are drawn in pass 20 only, and only while they are switched on.
    if (!showNodes_ || p->pass != 20 || !p->camera || !game_) return;
    VideoDevice* device = game_->GetVideoDevice();
    if (!device) return;
    const PositionedVisNode* viewer = nodes_.FindNearest(p->camera->GetPosition(), true);
    for (const auto& n : nodes_.nodes) {
        // The viewer's node is tested first, because it is compilable itself and would otherwise
        // come out red: blue for it, red for the other compilable nodes, yellow for the rest.
        const ColorF colour = n.get() == viewer ? ColorF{0, 0, 1, 1}
                              : n->compilable   ? ColorF{1, 0, 0, 1}
                                                : ColorF{1, 1, 0, 1};
        device->DrawLine(n->position, n->position + Vector3(0.0f, 1000.0f, 0.0f), colour);
    }
    if (!viewer) return;
    const ColorF green{0, 1, 0, 1};
    // Short green lines mark the nodes listed in the viewer's entry for reference 0; the traffic
    // nodes it lists get the same mark below.
    for (const PositionedVisNode* n : viewer->FindEntry(0).nodes)
        if (n) device->DrawLine(n->position, n->position + Vector3(0.0f, 10.0f, 0.0f), green);
    RoadNetworks* networks = game_->GetRoadNetworks();
    const WorldRoadNetwork* traffic = networks ? networks->traffic : nullptr;
    if (!traffic) return;
    for (int32_t t : viewer->trafficNodes) {
        // Negative entries name no traffic node and are passed over.
        if (t < 0) continue;
        const Vector3 at = traffic->GetNodePosition(t);
        device->DrawLine(at, at + Vector3(0.0f, 10.0f, 0.0f), green);
    }
}

}  // namespace zr
