// The racing scene: the world entity that decides what is drawn. It classifies the entities of the
// scene registry (those answering zrVisTest are tested in every query, those that only draw are
// drawn every frame), keeps the world's static objects as vis objects and the vis node list, and
// answers the rendering world's four visibility queries: take the vis node nearest to the camera,
// take the entities it lists as candidates, and ask each candidate with zrVisTest whether it is
// visible and how it is to be drawn.
//
// The same class compiles the visibility data: for every compilable vis node it renders the world
// from the node's position into six faces and finds with occlusion queries which entities, vis
// nodes and road nodes can be seen (vis_compiler.cpp), and it holds the console commands that make
// and save the data (vis_commands.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/entity.h"
#include "core/objects/registry.h"
#include "world/visibility/vis_node.h"
#include "world/world_view.h"

namespace zr {

class ConsoleCommand;
class Texture;
class WorldGame;
class zrCamera;

class zrRacingScene : public Entity, public RegistryObserver, public VisScene {
    ZR_ENTITY_ROOT_CLASS(zrRacingScene)
public:
    explicit zrRacingScene(WorldGame* game);
    ~zrRacingScene() override;

    // ---- the registry observer ----------------------------------------------------------------
    // An entity that answers zrOcclusionData is left alone (a speed camera excepted); one that
    // answers zrVisTest is tested; one that only answers zrRender is drawn.
    void Offer(Entity* entity) override;
    // An entity that leaves the scene (withdrawn, or going: the registry's going-away notice)
    // leaves every list of the scene: the drawn and tested entities, the vis objects, the kept
    // views and the compiler's view. The registry tells nothing more of a withdrawn entity, which
    // its holder may free at any time.
    void Withdraw(Entity* entity) override;
    void Erase(Entity* entity) override;
    // The world's kept views: an entity that leaves the scene leaves each of them at once.
    void KeepView(VisibleSet& view) { keptViews_.Keep(view); }
    const ViewKeeper& GetKeptViews() const { return keptViews_; }

    // ---- set-up -----------------------------------------------------------------------------------
    // With the DEBUG flag, the visibility commands join the game's commands.
    void FinishSetup();
    // Reads a vis file (see vis_node.h); the traffic network and the registry of the game resolve
    // the stored indices and ids.
    bool LoadVis(WStringView fileName);
    // Writes the list as a vis file. The name must be a plain relative path ending in ".ZRV", taken
    // from baseFolder (a folder on disk; empty: the working folder, the data); the file is written
    // to a temporary file and renamed. False (logged) on any failure.
    bool SaveVis(WStringView fileName, const std::string& baseFolder = std::string());
    void AddVisObject(Entity* entity);
    void RemoveVisObject(Entity* entity);
    void SetBaseId(int32_t id) { nodes_.baseId = id; }
    int32_t GetBaseId() const { return nodes_.baseId; }

    // ---- the queries ------------------------------------------------------------------------------
    // Tests the candidates: the view's whole and part lists are emptied (its entity list too when
    // collecting) and refilled from those that answer visible.
    void TestCandidates(zrCamera* camera, PassRange info, VisibleSet& out, const std::vector<Entity*>& candidates,
                        bool collect, int32_t refId = 0);
    // The node's objects for the reference id (the vis objects without a node), then the tested
    // entities; the node is the viewer cell while they answer.
    void CollectFromNode(zrCamera* camera, PassRange info, int32_t refId, VisibleSet& out, const VisNode* node);
    // CollectFromNode with the compilable node nearest the camera (none with the switch off).
    void CollectVisible(zrCamera* camera, PassRange info, int32_t refId, VisibleSet& out);
    // TestCandidates with the payload's stamp flag preset to flagValue; with stamping, stamps[i]
    // becomes stamp for candidate i when it answers visible and leaves the flag set.
    void TestCandidatesStamped(zrCamera* camera, PassRange info, VisibleSet& out,
                               const std::vector<Entity*>& candidates, std::vector<int32_t>& stamps, int32_t stamp,
                               int32_t flagValue, bool stamping, bool collect);
    // Sends zrRender: to the view's whole entities, to its part entities with their bits, then to
    // the drawn entities. A null entry is skipped with a log line.
    void RenderVisibleSet(zrRender& payload, VisibleSet& view);

    // ---- VisScene -----------------------------------------------------------------------------
    const PositionedVisNode* GetViewerCell() const override;
    bool CellSeesNode(const VisNode* cell, const VisNode* node, int32_t refId) const override;
    const PositionedVisNode* FindNearestNode(const Vector3& point, bool compilableOnly) const override;
    const std::vector<Entity*>& GetVisObjects() const override { return visObjects_; }

    // ---- debug drawing ---------------------------------------------------------------------------
    // zrRender: in pass 20 with the show-nodes switch, a line up from every node (red compilable,
    // yellow not, blue the viewer's), and short green lines at what the viewer's node sees.
    void OnRender(void* payload);

    // ---- compilation (vis_compiler.cpp) -------------------------------------------------------------
    // Renders every compilable node from the compile progress on (VISCOMPILE with test objects,
    // NODEVISCOMPILE without), saving its progress every 50 nodes (VisProgressFolder).
    void Compile(bool testObjects);
    // The six faces of one node for one reference id (and, for 0, every water reflection that
    // shows one of its objects).
    void ComputeFromPoint(VisNode& node, bool testObjects, const Vector3& position,
                          const std::vector<Entity*>& candidates, ReflectionView& pass, int32_t refId);
    // One camera: renders the face, tests what is not yet known to be visible.
    void ComputeFace(VisNode& node, bool testObjects, const Vector3& position, const Quaternion& orientation,
                     float fov, float aspect, const std::vector<Entity*>& candidates, ReflectionView& pass,
                     int32_t entry);
    // One given camera into the node's record for reference id 0.
    void ShowVisibleObjects(VisNode& node, bool testObjects, const Vector3& position, const Quaternion& orientation,
                            float fov, float aspect, const std::vector<Entity*>& candidates);
    // Binds the 1024 x 1024 shadow buffer of the light manager for the compiler's faces; false
    // without one.
    bool BeginVisOcclusionPass();
    void EndOffscreenRender();

    // ---- commands (vis_commands.cpp) ------------------------------------------------------------
    void CommandVisEnable(const WString& argument);
    void CommandTrafficVis(const WString& argument);
    void CommandCamVis();
    void CommandVisSplit(const WString& argument);
    void CommandVisMerge();
    void CommandVisSave(const WString& argument);
    void CommandShowVisNodes();
    void CommandVisClear();
    // The ray of the node generation, over the game's view ray.
    VisRayCast ViewRayCast() const;

    // ---- state ------------------------------------------------------------------------------------
    VisNodeList& Nodes() { return nodes_; }
    const VisNodeList& Nodes() const { return nodes_; }
    const std::vector<Entity*>& GetDrawnEntities() const { return drawn_; }
    const std::vector<Entity*>& GetTestedEntities() const { return tested_; }
    bool GetShowNodes() const { return showNodes_; }
    uint8_t GetVisibilitySwitch() const { return nodes_.visibilitySwitch; }
    void SetVisibilitySwitch(uint8_t on) { nodes_.visibilitySwitch = on; }
    const std::vector<const PositionedVisNode*>& GetViewerStack() const { return viewers_; }
    WorldGame* GetGame() const { return game_; }
    // How many zrVisTest messages the queries have sent (benchmarks compare the vis data on and
    // off by it).
    uint64_t GetTestsSent() const { return testsSent_; }
    // The program-wide view the compiler gathers into.
    static VisibleSet& CompileView();

private:
    ViewKeeper keptViews_;
    // Puts an entity that joins into the list its messages call for.
    void Classify(Entity* entity);
    // Every trace of the entity out of the scene, by its address alone.
    void Forget(Entity* entity);
    void TestOne(Entity* candidate, VisibilityQuery& query, VisibleSet& out, bool collect);
    // Draws the progress frame of the compiler.
    void DrawProgress(int32_t node, int32_t nodeCount, double elapsed, int32_t done);

    WorldGame* game_;
    std::vector<Entity*> drawn_;
    std::vector<Entity*> tested_;
    std::vector<Entity*> visObjects_;
    // Every vis object alive: a node's list may still name one the world destroyed since.
    std::unordered_set<Entity*> live_;
    VisNodeList nodes_;
    bool showNodes_ = false;
    std::vector<const PositionedVisNode*> viewers_;
    std::vector<std::unique_ptr<ConsoleCommand>> commands_;
    bool commandsAdded_ = false;
    uint64_t testsSent_ = 0;
    // Totals of the compile in progress.
    int32_t totalEntities_ = 0;
    int32_t totalNodes_ = 0;
    int32_t totalTraffic_ = 0;
    int32_t depthFillTechnique_ = 0;
    int32_t testTechnique_ = 0;
    Texture* occlusionTarget_ = nullptr;
    Texture* occlusionDepth_ = nullptr;
};

// The file the compiler saves its progress to, in VisProgressFolder(): the system's folder for
// temporary files (TMPDIR), never the data the program runs in. VISLOAD of it goes on from there.
constexpr const char16_t* kTempVisFile = u"TempVis.ZRV";
std::string VisProgressFolder();
// VISSAVE without an argument.
constexpr const char16_t* kDefaultVisFile = u"Maps\\World.ZRV";

// The vis file beside a world file: its extension (from the last dot after the last backslash)
// replaced by ".ZRV", or ".ZRV" appended when it has none.
WString VisFileForWorld(WStringView worldFile);
// Whether a name from the console may be written as a vis file: a plain relative path inside the
// data folder that ends in ".ZRV".
bool IsWritableVisName(WStringView name);

}  // namespace zr
