// The light kinds' editors and their live pages. A light page is a window of its own (no parent,
// deleted when closed) that edits while the game runs: every change the author makes is written at
// once into the page's nodes and, for the spot lights and the global lighting, into the running
// world.
//
//   Spotlight        one page over the selected spot-light nodes (in selection order); a change
//                    reaches every node and then every live light of each node's name (ignoring
//                    case): its settings, then its shadow camera. The name is edited only when the
//                    page holds one node.
//   Fast Light       one page over the selected fast-light nodes; changes reach the nodes only.
//   Global lighting  a page per settings command (several may edit one node); a change recomputes
//                    the node's shadow camera and draws its shadow map. While a page is open the
//                    node's frusta show, and the editor draws the shadow map at the top left.
//
// Only the boxes the author changed are written. A value that would break a light is not written:
// text that is no number, a field of view outside 0 to 180 degrees, an aspect or a near distance
// not above 0, a far distance not above the near one; its box is marked until it holds a good value.
// Shadow resolutions (1 to 4096) apply when their box is left or Enter is pressed, not while they
// are typed. A colour button starts the chooser at the first node's colour and gives the whole set
// that node's colour (all four components).
//
// Placements from the game's view: the light nodes keep their rotation conjugated (a placement's
// rotation is stored conjugated, zrTriggerOrientation answers it conjugated back). A spot-light
// placement also moves the live lights of its name ("Updating found/all lights" in the log); the
// global lighting's moves its selected light, points it along the rotation's third row and draws
// the shadow map.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "core/objects/step_messages.h"
#include "editor/nodes/node_kinds.h"
#include "mission/nodes/global_lighting_node.h"
#include "mission/nodes/light_nodes.h"

class QHBoxLayout;
class QLineEdit;

namespace zr {

class LightPage;

// What the light kinds share: the node's page (one at a time for spot and fast lights).
class LightPageMember {
public:
    LightPage* page = nullptr;
};

// The pose answered to zrTriggerOrientation: the position and the stored rotation conjugated back.
TriggerOrientation LightPose(const Vector3& position, const Quaternion& stored);

// ---- the kinds -----------------------------------------------------------------------------------

// The spot-light creation node is stored under the light's id: the editor answers zrSpotLight (a
// file naming zrCreateSpotLight opens through a factory of that id and saves back under it).
struct zrEditSpotLightTraits : KindTraits<zrCreateSpotLight, zrEditSpotLightTraits> {
    static constexpr const char* kTypeName = "zrEditSpotLight";
    static constexpr const char* kTitle = "Spotlight";
    static constexpr const char* kClassName = "zrSpotLight";
    static constexpr int32_t kLines = 3;
    static void Lines(TriggerEditorNode& box, const zrCreateSpotLight& node);
    template <class Node>
    static void RegisterMessages(MessageMap& map);
};

struct zrEditFastLightTraits : KindTraits<zrCreateFastLight, zrEditFastLightTraits> {
    static constexpr const char* kTypeName = "zrEditFastLight";
    static constexpr const char* kTitle = "Fast Light";
    static constexpr int32_t kLines = 3;
    template <class Node>
    static void RegisterMessages(MessageMap& map);
};

struct zrEditGlobalLightingTraits : KindTraits<zrGlobalLighting, zrEditGlobalLightingTraits> {
    static constexpr const char* kTypeName = "zrEditGlobalLighting";
    static constexpr const char* kTitle = "Global lighting";
    static constexpr int32_t kLines = 3;
    template <class Node>
    static void RegisterMessages(MessageMap& map);
};

class zrEditSpotLight : public EditNode<zrCreateSpotLight, zrEditSpotLightTraits>, public LightPageMember {
public:
    zrEditSpotLight() = default;
    // A copy belongs to no page.
    zrEditSpotLight(const zrEditSpotLight& other) : EditNode(other) { showFrustum = 0; }
    ~zrEditSpotLight() override;

    // Opens one page for the spot lights still pending (this one among them); see the file comment.
    bool OpenSettings(QWidget* parent, std::vector<EditorNode*>& pending) override;

    // Every live light of the node's name takes its settings and recomputes its shadow camera.
    void ApplyToLights();
    // The placement: the position and the conjugated rotation, and the live lights of the name.
    void Place(const TriggerPlacement& placement);
    TriggerOrientation Pose() const { return LightPose(position, rotation); }
};

class zrEditFastLight : public EditNode<zrCreateFastLight, zrEditFastLightTraits>, public LightPageMember {
public:
    zrEditFastLight() = default;
    zrEditFastLight(const zrEditFastLight& other) : EditNode(other) {}
    ~zrEditFastLight() override;

    bool OpenSettings(QWidget* parent, std::vector<EditorNode*>& pending) override;
    void Place(const TriggerPlacement& placement);
    TriggerOrientation Pose() const { return LightPose(light.position, light.rotation); }
};

class zrEditGlobalLighting : public EditNode<zrGlobalLighting, zrEditGlobalLightingTraits> {
public:
    zrEditGlobalLighting() = default;
    // A copy has no pages and light 0 selected.
    zrEditGlobalLighting(const zrEditGlobalLighting& other) : EditNode(other) { lighting.showFrusta = 0; }
    // Closes its pages.
    ~zrEditGlobalLighting() override;

    bool OpenSettings(QWidget* parent, std::vector<EditorNode*>& pending) override;

    // The selected light takes the position and the conjugated rotation and points along the
    // rotation's third row; then the shadow map is drawn.
    void Place(const TriggerPlacement& placement);
    // The selected light's pose.
    TriggerOrientation Pose() const;
    // The shadow camera, then the shadow map inside a scene of the video device (none: nothing
    // drawn). rebuild: once more after the scene.
    void RenderShadow(bool rebuild);
    // The node's render; then, while a page is open, in pass 16 the shadow map as a 128 x 128
    // sprite at the top left.
    void RenderWithPreview(zrRender& payload);
    // The editor's drawing of its nodes in the game's view (the document's nodes are drawn through
    // zrTriggerRender, layer by layer): the node's frusta; then, while a page is open, in layer 16
    // the same shadow-map sprite.
    void TriggerRenderWithPreview(const TriggerRender& render);
    // The sprite itself (nothing without a light manager, its shadow map or a sprite renderer).
    void DrawShadowPreview();

    // Editor state: the light placements address (0 to 2) and the open pages.
    int32_t selectedLight = 0;
    std::vector<LightPage*> pages;
};

// ---- the live page -------------------------------------------------------------------------------

// How a live box reads: a number (with the limits above), an angle in degrees, a whole number
// (resolution), text, or a tick.
enum class LiveValue { kNumber, kAngle, kAspect, kNear, kFar, kResolution, kText, kTick, kChoice };

// One box of a live page bound to a field of each node.
struct LiveRow {
    int32_t control = 0;
    const char* label = "";
    LiveValue kind = LiveValue::kNumber;
    std::function<float*(TriggerEditorNode&)> number;
    std::function<int32_t*(TriggerEditorNode&)> whole;
    std::function<WString*(TriggerEditorNode&)> text;
    // kNear and kFar: the other distance of the node.
    std::function<float*(TriggerEditorNode&)> limit;
    // kChoice: the entries (the stored value is the index).
    std::vector<WString> items;
    // Only while the page holds exactly one node (the name).
    bool singleNodeOnly = false;
    // Read only at a change of another box or at closing (no change of its own triggers).
    bool passive = false;
};

// A colour button: the four components of each node's colour.
struct LiveColour {
    int32_t control = 0;
    const char* label = "";
    std::function<float*(TriggerEditorNode&)> colour;
};

class LightPage : public QDialog {
public:
    // The page over the nodes; applied runs for each node after its fields were written; detach
    // when a node leaves the page (closing, or the node's destruction).
    LightPage(WStringView title, std::vector<TriggerEditorNode*> nodes, std::vector<LiveRow> rows,
              std::vector<LiveColour> colours, std::function<void(TriggerEditorNode&)> applied,
              std::function<void(TriggerEditorNode&, LightPage&)> detach);
    ~LightPage() override;

    // A button below the boxes: pressed, the boxes are read and then the action runs.
    void AddButton(int32_t control, const char* label, std::function<void()> action);
    // Reads every changed box into the nodes (see the file comment; resolutions only when
    // commitResolutions); when one was written each node then runs applied.
    void ReadChanged(bool commitResolutions = false);
    // Removes the node (its detach runs); the page closes when closeWhenEmpty and none is left.
    void Detach(TriggerEditorNode& node, bool closeWhenEmpty);
    const std::vector<TriggerEditorNode*>& Nodes() const { return nodes_; }
    // The box of a control (null: none).
    QWidget* Control(int32_t control) const;
    // Whether the box is marked as holding a value that was not written.
    bool Marked(int32_t control) const;

protected:
    void done(int result) override;
    void closeEvent(class QCloseEvent* event) override;

private:
    struct Box;
    void Show();
    void Chose(const LiveColour& colour);
    // Reads the box; true when a value was written into the nodes.
    bool ReadBox(Box& box, bool commitResolution);
    void AppliedToAll();
    // Reads the boxes and detaches every node (once).
    void Finish();

    std::vector<TriggerEditorNode*> nodes_;
    std::vector<std::unique_ptr<Box>> boxes_;
    std::vector<LiveColour> colours_;
    std::function<void(TriggerEditorNode&)> applied_;
    std::function<void(TriggerEditorNode&, LightPage&)> detach_;
    QHBoxLayout* buttons_ = nullptr;
    bool finished_ = false;
    bool showing_ = false;
};

// ---- the placement and orientation messages ------------------------------------------------------

// The placement record of zrTriggerSendOrientation; false when it is too short.
bool ReadPlacement(void* payload, int32_t size, TriggerPlacement* placement);

// A light editor's placement (Editor::Place) and its answer to zrTriggerOrientation (Editor::Pose).
template <class Node, class Editor>
void RegisterLightPlacement(MessageMap& map) {
    static RegistrationFlags place, orient;
    map.Register(place, msg::zrTriggerSendOrientation,
                 [](Entity* object, void* payload, int32_t size, int32_t) {
                     TriggerPlacement p;
                     if (ReadPlacement(payload, size, &p))
                         static_cast<Editor*>(static_cast<Node*>(object))->Place(p);
                 });
    map.Register(orient, msg::zrTriggerOrientation, [](Entity* object, void* payload, int32_t size, int32_t) {
        if (!payload || size < static_cast<int32_t>(sizeof(TriggerOrientation))) return;
        *static_cast<TriggerOrientation*>(payload) = static_cast<Editor*>(static_cast<Node*>(object))->Pose();
    });
}

template <class Node>
void zrEditSpotLightTraits::RegisterMessages(MessageMap& map) {
    RegisterLightPlacement<Node, zrEditSpotLight>(map);
}

template <class Node>
void zrEditFastLightTraits::RegisterMessages(MessageMap& map) {
    RegisterLightPlacement<Node, zrEditFastLight>(map);
}

template <class Node>
void zrEditGlobalLightingTraits::RegisterMessages(MessageMap& map) {
    RegisterLightPlacement<Node, zrEditGlobalLighting>(map);
    static RegistrationFlags render;
    map.Register(render, msg::zrRender, [](Entity* object, void* payload, int32_t size, int32_t) {
        if (!payload || size < static_cast<int32_t>(sizeof(zrRender))) return;
        static_cast<zrEditGlobalLighting*>(static_cast<Node*>(object))
            ->RenderWithPreview(*static_cast<zrRender*>(payload));
    });
    static RegistrationFlags triggerRender;
    map.Register(triggerRender, msg::zrTriggerRender, [](Entity* object, void* payload, int32_t size, int32_t) {
        if (!payload || size != static_cast<int32_t>(sizeof(TriggerRender))) return;
        static_cast<zrEditGlobalLighting*>(static_cast<Node*>(object))
            ->TriggerRenderWithPreview(*static_cast<const TriggerRender*>(payload));
    });
}

}  // namespace zr
