/*
 * Builds the live settings pages of the spot light, fast light and global lighting nodes, and
 * carries edits and placements from the game's view into the nodes and the running world. Each
 * OpenSettings describes its fields as rows of locator functions and hands them to a LightPage,
 * which shows the last node's values and writes a changed box to all its nodes at once. After a
 * write the page runs the node kind's applied callback, which refreshes the description, the live
 * lights or the shadow map. Nodes and pages point at each other, so whichever goes first must
 * detach from the other: a node's destructor calls Detach, and a closing page runs Finish. Stored
 * light rotations are the conjugate of those the placements carry.
 */
#include "editor/nodes/light_pages.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/file_paths.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/math/matrix.h"
#include "core/objects/step_messages.h"
#include "core/window/qt/qt_application.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "editor/nodes/editor_ui.h"
#include "game/game_mlp.h"
#include "world/lights/light_manager.h"
#include "world/world_game.h"

namespace zr {

namespace {

// The largest width or height ReadBox accepts: 4096 is written, 4097 is refused and its box
// marked.
constexpr int32_t kLargestShadowTarget = 4096;
// The render pass in which the global lighting's shadow map is shown, and the preview's size.
constexpr int32_t kPreviewPass = 16;
constexpr float kPreviewSize = 128.0f;

// For a unit quaternion this is the inverse rotation. Applied twice it gives back the original, so
// the one function converts from placement to stored form and back.
Quaternion Conjugate(const Quaternion& q) {
    return Quaternion(-q.x, -q.y, -q.z, q.w);
}

// Six significant digits, so the text may be rounder than the field: 0.1234567 shows as 0.123457.
// Box::Changed compares texts for this reason, and an untouched box does not write the rounded
// number back.
QString NumberText(float value) {
    return ToQString(FormatString("%.6g", static_cast<double>(value)));
}

// A number a light can take: the text parses and the value is finite.
bool ReadNumber(const QString& text, float* out) {
    // Parsed into a local, so the caller's value stays as it was when the text is refused.
    float v = 0.0f;
    if (!TryParseFloat(FromQString(text), &v) || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Surrounding blanks are accepted. Empty text, a fraction such as 12.5 or a number beyond int
// fails and leaves the output alone.
bool ReadWhole(const QString& text, int32_t* out) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok) return false;
    *out = value;
    return true;
}

// The cast is unchecked. Rows and callbacks built on it may only go to a page whose nodes are all
// spot lights, which CollectPending settles with its dynamic_cast.
zrEditSpotLight& SpotOf(TriggerEditorNode& node) {
    return static_cast<zrEditSpotLight&>(node);
}
zrEditFastLight& FastOf(TriggerEditorNode& node) {
    return static_cast<zrEditFastLight&>(node);
}
// The same rule holds here: the global lighting page is opened with its own node alone.
zrEditGlobalLighting& GlobalOf(TriggerEditorNode& node) {
    return static_cast<zrEditGlobalLighting&>(node);
}

// A row bound to a float of the node.
template <class Locate>
LiveRow NumberRow(int32_t control, const char* label, LiveValue kind, Locate locate) {
    LiveRow row;
    row.control = control;
    row.label = label;
    row.kind = kind;
    // The row keeps a way to find the field rather than its address, because one row serves each
    // node of the page in turn.
    row.number = [locate](TriggerEditorNode& n) -> float* { return &locate(n); };
    return row;
}
template <class Locate>
LiveRow WholeRow(int32_t control, const char* label, LiveValue kind, Locate locate) {
    LiveRow row;
    row.control = control;
    row.label = label;
    row.kind = kind;
    // Show and ReadBox follow this pointer for ticks and choices without testing it, so rows of
    // those kinds must be built here.
    row.whole = [locate](TriggerEditorNode& n) -> int32_t* { return &locate(n); };
    return row;
}
template <class Locate>
LiveRow TextRow(int32_t control, const char* label, Locate locate) {
    LiveRow row;
    row.control = control;
    row.label = label;
    row.kind = LiveValue::kText;
    row.text = [locate](TriggerEditorNode& n) -> WString* { return &locate(n); };
    return row;
}
template <class Locate, class Other>
LiveRow DistanceRow(int32_t control, const char* label, LiveValue kind, Locate locate, Other other) {
    LiveRow row = NumberRow(control, label, kind, locate);
    // The limit is the opposite plane's distance in the same node. ReadBox looks it up for each
    // node, as a near or far edit must fit them all.
    row.limit = [other](TriggerEditorNode& n) -> float* { return &other(n); };
    return row;
}
template <class Locate>
LiveColour ColourButton(int32_t control, const char* label, Locate locate) {
    // The located array must hold at least four floats: Chose sets the first three and copies four
    // to the other nodes.
    return LiveColour{control, label, [locate](TriggerEditorNode& n) -> float* { return locate(n); }};
}

// The rows the spot light and the fast light share over a settings record of each node.
template <class Settings, class Record>
void AddShadowRows(std::vector<LiveRow>& rows, Record record) {
    // Width and height are separate rows, each checked and committed by itself, so they need not
    // be equal.
    rows.push_back(WholeRow(1111, "Shadow resolution", LiveValue::kResolution,
                            [record](TriggerEditorNode& n) -> int32_t& { return record(n).shadowWidth; }));
    rows.push_back(WholeRow(1112, "", LiveValue::kResolution,
                            [record](TriggerEditorNode& n) -> int32_t& { return record(n).shadowHeight; }));
}

// The live lights of a name in the running world (none without one).
std::vector<SpotLight*> LiveLightsNamed(WStringView name, size_t* all = nullptr) {
    std::vector<SpotLight*> found;
    zrLightManager* manager = zrLightManager::Current();
    // The total is for the caller's log line and is 0 when no light manager is running.
    if (all) *all = manager ? manager->Lights().size() : 0;
    if (manager) manager->FindLightsByName(name, &found);
    return found;
}

// Touches only the lights in the running world. The node's own showFrustum field is left to the
// caller.
void MarkLiveFrusta(WStringView name, uint8_t show) {
    for (SpotLight* light : LiveLightsNamed(name))
        light->showFrustum = show;
}

std::vector<LiveRow> SpotRows() {
    // Captured by value in the rows below, since they are called long after this function has
    // returned.
    auto s = [](TriggerEditorNode& n) -> LightSettings& { return SpotOf(n).settings; };
    std::vector<LiveRow> rows;
    LiveRow name =
        TextRow(1097, "Name", [](TriggerEditorNode& n) -> WString& { return SpotOf(n).lightName; });
    // With several nodes on the page one typed name would go to them all, so Show disables the box
    // and ReadBox ignores it unless there is exactly one node.
    name.singleNodeOnly = true;
    // Typing in a passive box triggers no read. The name is taken up when another control causes
    // one or when the page finishes, so half-typed names are not used to look up live lights.
    name.passive = true;
    rows.push_back(name);
    rows.push_back(NumberRow(1103, "Ambient alpha", LiveValue::kNumber,
                             [s](TriggerEditorNode& n) -> float& { return s(n).ambient[3]; }));
    rows.push_back(NumberRow(1108, "Diffuse alpha", LiveValue::kNumber,
                             [s](TriggerEditorNode& n) -> float& { return s(n).diffuse[3]; }));
    rows.push_back(NumberRow(1110, "Specular alpha", LiveValue::kNumber,
                             [s](TriggerEditorNode& n) -> float& { return s(n).specular[3]; }));
    rows.push_back(WholeRow(1156, "Dynamic shadows", LiveValue::kTick,
                            [s](TriggerEditorNode& n) -> int32_t& { return s(n).dynamicShadows; }));
    AddShadowRows<LightSettings>(rows, s);
    rows.push_back(WholeRow(1158, "Dynamic", LiveValue::kTick,
                            [s](TriggerEditorNode& n) -> int32_t& { return s(n).dynamic; }));
    rows.push_back(WholeRow(1159, "Ambient in shadowed area", LiveValue::kTick,
                            [s](TriggerEditorNode& n) -> int32_t& { return s(n).ambientInShadow; }));
    rows.push_back(
        NumberRow(1113, "FOV", LiveValue::kAngle, [s](TriggerEditorNode& n) -> float& { return s(n).fov; }));
    rows.push_back(NumberRow(1114, "Aspect", LiveValue::kAspect,
                             [s](TriggerEditorNode& n) -> float& { return s(n).aspect; }));
    rows.push_back(
        TextRow(1115, "XY Falloff", [s](TriggerEditorNode& n) -> WString& { return s(n).xyFalloff; }));
    // ZNear and ZFar each name the other as limit, which keeps near below far whichever of them is
    // edited.
    rows.push_back(DistanceRow(
        1118, "ZNear", LiveValue::kNear, [s](TriggerEditorNode& n) -> float& { return s(n).nearDistance; },
        [s](TriggerEditorNode& n) -> float& { return s(n).farDistance; }));
    rows.push_back(DistanceRow(
        1157, "ZFar", LiveValue::kFar, [s](TriggerEditorNode& n) -> float& { return s(n).farDistance; },
        [s](TriggerEditorNode& n) -> float& { return s(n).nearDistance; }));
    rows.push_back(
        TextRow(1120, "Z Falloff", [s](TriggerEditorNode& n) -> WString& { return s(n).zFalloff; }));
    rows.push_back(TextRow(1121, "Flare", [s](TriggerEditorNode& n) -> WString& { return s(n).flare; }));
    return rows;
}

std::vector<LiveRow> FastRows() {
    auto l = [](TriggerEditorNode& n) -> zrFastLight& { return FastOf(n).light; };
    std::vector<LiveRow> rows;
    LiveRow type = WholeRow(1084, "Type", LiveValue::kChoice,
                            [l](TriggerEditorNode& n) -> int32_t& { return l(n).kind; });
    // The entry's index is what gets stored in kind, so the order here is part of the data:
    // picking the last entry stores 3.
    type.items = {u"0", u"1", u"2 (volume)", u"3 (cone)"};
    rows.push_back(type);
    rows.push_back(NumberRow(1108, "Diffuse alpha", LiveValue::kNumber,
                             [l](TriggerEditorNode& n) -> float& { return l(n).diffuse[3]; }));
    rows.push_back(NumberRow(1110, "Specular alpha", LiveValue::kNumber,
                             [l](TriggerEditorNode& n) -> float& { return l(n).specular[3]; }));
    rows.push_back(WholeRow(1156, "Shadows", LiveValue::kTick,
                            [l](TriggerEditorNode& n) -> int32_t& { return l(n).shadows; }));
    AddShadowRows<zrFastLight>(rows, l);
    // Control numbers are unique only within one page: 1158 is another field on the spot light's
    // page and the depth bias on the global one.
    rows.push_back(WholeRow(1158, "Dynamic shadows", LiveValue::kTick,
                            [l](TriggerEditorNode& n) -> int32_t& { return l(n).dynamicShadows; }));
    rows.push_back(WholeRow(1159, "Positional", LiveValue::kTick,
                            [l](TriggerEditorNode& n) -> int32_t& { return l(n).positional; }));
    rows.push_back(
        NumberRow(1113, "FOV", LiveValue::kAngle, [l](TriggerEditorNode& n) -> float& { return l(n).fov; }));
    rows.push_back(NumberRow(1114, "Aspect", LiveValue::kAspect,
                             [l](TriggerEditorNode& n) -> float& { return l(n).aspect; }));
    rows.push_back(
        TextRow(1115, "XY Falloff", [l](TriggerEditorNode& n) -> WString& { return l(n).xyFalloffName; }));
    rows.push_back(DistanceRow(
        1118, "ZNear", LiveValue::kNear, [l](TriggerEditorNode& n) -> float& { return l(n).nearDistance; },
        [l](TriggerEditorNode& n) -> float& { return l(n).farDistance; }));
    rows.push_back(DistanceRow(
        1157, "ZFar", LiveValue::kFar, [l](TriggerEditorNode& n) -> float& { return l(n).farDistance; },
        [l](TriggerEditorNode& n) -> float& { return l(n).nearDistance; }));
    rows.push_back(
        TextRow(1120, "Z Falloff", [l](TriggerEditorNode& n) -> WString& { return l(n).zFalloffName; }));
    rows.push_back(
        TextRow(1121, "Shader", [l](TriggerEditorNode& n) -> WString& { return l(n).shaderName; }));
    return rows;
}

std::vector<LiveRow> GlobalRows() {
    auto g = [](TriggerEditorNode& n) -> GlobalLighting& { return GlobalOf(n).lighting; };
    std::vector<LiveRow> rows;
    // This choice decides which of the three lights Place moves and Pose reports. The alpha rows
    // below do not depend on it, as each is tied to a fixed light.
    LiveRow selected = WholeRow(1143, "Light", LiveValue::kChoice,
                                [](TriggerEditorNode& n) -> int32_t& { return GlobalOf(n).selectedLight; });
    selected.items = {u"Light 0", u"Light 1", u"Light 2"};
    rows.push_back(selected);
    rows.push_back(NumberRow(1103, "Ambient alpha", LiveValue::kNumber,
                             [g](TriggerEditorNode& n) -> float& { return g(n).ambient[3]; }));
    const int32_t alphaControls[3] = {1142, 1109, 1110};
    const char* alphaLabels[3] = {"Light 0 alpha", "Light 1 alpha", "Light 2 alpha"};
    // The index is captured by copy. A reference would dangle once the loop ends, long before the
    // row is used.
    for (int i = 0; i < 3; ++i)
        rows.push_back(
            NumberRow(alphaControls[i], alphaLabels[i], LiveValue::kNumber,
                      [g, i](TriggerEditorNode& n) -> float& { return g(n).lights[i].colour[3]; }));
    rows.push_back(WholeRow(1111, "Shadow res:", LiveValue::kResolution,
                            [g](TriggerEditorNode& n) -> int32_t& { return g(n).shadowWidth; }));
    rows.push_back(WholeRow(1112, "", LiveValue::kResolution,
                            [g](TriggerEditorNode& n) -> int32_t& { return g(n).shadowHeight; }));
    rows.push_back(
        NumberRow(1113, "FOV", LiveValue::kAngle, [g](TriggerEditorNode& n) -> float& { return g(n).fov; }));
    rows.push_back(NumberRow(1114, "Aspect", LiveValue::kAspect,
                             [g](TriggerEditorNode& n) -> float& { return g(n).aspect; }));
    rows.push_back(DistanceRow(
        1118, "ZNear", LiveValue::kNear, [g](TriggerEditorNode& n) -> float& { return g(n).nearDistance; },
        [g](TriggerEditorNode& n) -> float& { return g(n).farDistance; }));
    rows.push_back(DistanceRow(
        1157, "ZFar", LiveValue::kFar, [g](TriggerEditorNode& n) -> float& { return g(n).farDistance; },
        [g](TriggerEditorNode& n) -> float& { return g(n).nearDistance; }));
    // Scale and bias have no range check. Any finite number is written, including zero and
    // negative ones.
    rows.push_back(NumberRow(1119, "ZScale", LiveValue::kNumber,
                             [g](TriggerEditorNode& n) -> float& { return g(n).depthScale; }));
    rows.push_back(NumberRow(1158, "ZBias", LiveValue::kNumber,
                             [g](TriggerEditorNode& n) -> float& { return g(n).depthBias; }));
    return rows;
}

// The spot and fast lights' opening: the pending nodes of the class (in order, each once) that
// belong to no page get one page; the others are refused with the message. The pending list is
// emptied.
template <class Node>
std::vector<TriggerEditorNode*> CollectPending(std::vector<EditorNode*>& pending, const char* refusal) {
    std::vector<TriggerEditorNode*> set;
    for (EditorNode* n : pending) {
        // Nodes of another class are passed over, and they are dropped with the rest when the list
        // is cleared.
        auto* light = dynamic_cast<Node*>(n);
        if (!light) continue;
        // A node has room for one page pointer only. A second page would overwrite it, and the
        // node's destructor could then no longer detach from the first.
        if (light->page) {
            CurrentEditorUi().Inform(nullptr, MakeWideString(refusal), u"Error", EditorUi::Icon::kError);
            continue;
        }
        // Pending nodes A, B, A give a page of A and B. Detach removes a single entry, so a
        // duplicate would leave the page holding a pointer to a destroyed node.
        if (std::find(set.begin(), set.end(), light) == set.end()) set.push_back(light);
    }
    // Cleared even when nodes were refused, so another node opened with the same list finds
    // nothing left and makes no second page.
    pending.clear();
    return set;
}

}  // namespace

// ---- messages ------------------------------------------------------------------------------------

TriggerOrientation LightPose(const Vector3& position, const Quaternion& stored) {
    // Turns a stored light rotation back into the form that placements use, undoing the conjugate
    // taken in Place.
    return TriggerOrientation{position, Conjugate(stored)};
}

bool ReadPlacement(void* payload, int32_t size, TriggerPlacement* placement) {
    constexpr int32_t kPoseBytes = static_cast<int32_t>(sizeof(Vector3) + sizeof(Quaternion));
    // Tested while the size is still signed, so a negative one is rejected before the cast below
    // could turn it into a huge count.
    if (!payload || size < kPoseBytes) return false;
    *placement = TriggerPlacement();
    // A payload longer than the record is cut off. One that ends after the rotation leaves the
    // remaining fields at the defaults just set.
    std::memcpy(placement, payload, std::min<size_t>(static_cast<size_t>(size), sizeof *placement));
    return true;
}

// ---- the spot light ------------------------------------------------------------------------------

void zrEditSpotLightTraits::Lines(TriggerEditorNode& box, const zrCreateSpotLight& node) {
    box.Description().SetLine(node.lightName, 0);
    box.Description().SetLine(FormatString("Shadow: %s", node.settings.dynamicShadows ? "True" : "False"), 1);
}

zrEditSpotLight::~zrEditSpotLight() {
    // The page must forget this node while its members still exist, because the detach callback
    // reads and writes them. Passing true closes the page if this was its last node.
    if (page) page->Detach(*this, true);
}

// Several live lights may share the node's name, and each gets the settings. The shadow camera is
// set up after the copy so that it sees the new values.
void zrEditSpotLight::ApplyToLights() {
    for (SpotLight* light : LiveLightsNamed(lightName)) {
        CopySettingsTo(*light);
        light->SetupShadowCamera();
    }
}

void zrEditSpotLight::Place(const TriggerPlacement& placement) {
    position = placement.position;
    rotation = Conjugate(placement.rotation);
    // The node has its new pose by now. Without a running light manager there is nothing further
    // to update.
    if (!zrLightManager::Current()) return;
    size_t all = 0;
    const std::vector<SpotLight*> found = LiveLightsNamed(lightName, &all);
    LogMessage("Updating %d/%d lights", static_cast<int32_t>(found.size()), static_cast<int32_t>(all));
    for (SpotLight* light : found) {
        light->position = position;
        light->rotation = rotation;
        light->SetupShadowCamera();
    }
}

bool zrEditSpotLight::OpenSettings(QWidget*, std::vector<EditorNode*>& pending) {
    std::vector<TriggerEditorNode*> set =
        CollectPending<zrEditSpotLight>(pending, "Spotlight is already attached to a dialog");
    // Having nothing to open still counts as handled. This happens when the list was already
    // emptied or its nodes were all refused.
    if (set.empty()) return true;
    // No one deletes this page explicitly. It is created with WA_DeleteOnClose and frees itself
    // when closed.
    auto* created = new LightPage(
        u"Spotlight", set, SpotRows(),
        {ColourButton(1153, "Ambient", [](TriggerEditorNode& n) { return SpotOf(n).settings.ambient; }),
         ColourButton(1154, "Diffuse", [](TriggerEditorNode& n) { return SpotOf(n).settings.diffuse; }),
         ColourButton(1155, "Specular", [](TriggerEditorNode& n) { return SpotOf(n).settings.specular; })},
        [](TriggerEditorNode& n) {
            n.UpdateDescription();
            SpotOf(n).ApplyToLights();
        },
        [](TriggerEditorNode& n, LightPage&) {
            zrEditSpotLight& spot = SpotOf(n);
            // Cleared so that neither the node's destructor nor the next OpenSettings goes by a
            // page that has let the node go.
            spot.page = nullptr;
            spot.showFrustum = 0;
            MarkLiveFrusta(spot.lightName, 0);
        });
    for (TriggerEditorNode* n : set) {
        // From here the node counts as attached, and a further request to open it is refused until
        // the page detaches it.
        SpotOf(*n).page = created;
        MarkLiveFrusta(SpotOf(*n).lightName, 1);
    }
    // Qt's own show, not the page's Show that fills the boxes. It returns at once, and the page
    // lives on beyond this call.
    created->show();
    return true;
}

// ---- the fast light ------------------------------------------------------------------------------

zrEditFastLight::~zrEditFastLight() {
    // As with the spot light, the page drops this node before its fields go and closes if none is
    // left.
    if (page) page->Detach(*this, true);
}

void zrEditFastLight::Place(const TriggerPlacement& placement) {
    // Only the node's own record changes here. Unlike the spot light, no live lights are looked up
    // and moved.
    light.position = placement.position;
    light.rotation = Conjugate(placement.rotation);
}

bool zrEditFastLight::OpenSettings(QWidget*, std::vector<EditorNode*>& pending) {
    std::vector<TriggerEditorNode*> set =
        CollectPending<zrEditFastLight>(pending, "Fastlight is already attached to a dialog");
    if (set.empty()) return true;
    // An edit on this page only refreshes the description, and detaching only clears the page
    // pointer.
    auto* created = new LightPage(
        u"Fast Light", set, FastRows(),
        {ColourButton(1154, "Diffuse", [](TriggerEditorNode& n) { return FastOf(n).light.diffuse; }),
         ColourButton(1155, "Specular", [](TriggerEditorNode& n) { return FastOf(n).light.specular; })},
        [](TriggerEditorNode& n) { n.UpdateDescription(); },
        [](TriggerEditorNode& n, LightPage&) { FastOf(n).page = nullptr; });
    for (TriggerEditorNode* n : set)
        FastOf(*n).page = created;
    created->show();
    return true;
}

// ---- the global lighting -------------------------------------------------------------------------

zrEditGlobalLighting::~zrEditGlobalLighting() {
    // Iterates over a copy, because each Detach runs the callback that erases the page from the
    // member list.
    const std::vector<LightPage*> open = pages;
    for (LightPage* p : open) {
        // Passing false keeps the page from closing itself, since it is deleted directly
        // afterwards. By then it has no nodes, so its destructor does not call back again.
        p->Detach(*this, false);
        delete p;
    }
}

void zrEditGlobalLighting::Place(const TriggerPlacement& placement) {
    // The selection is a plain integer, so it is clamped before indexing the three lights: 5 picks
    // light 2 and -1 picks light 0.
    DirectionalLight& light = lighting.lights[std::clamp(selectedLight, 0, 2)];
    light.position = placement.position;
    light.rotation = Conjugate(placement.rotation);
    // The direction comes from the placement's rotation, not from the conjugate stored above,
    // which would give the axis of the inverse rotation.
    light.direction = RotationRows::FromQuaternion(placement.rotation).Row(2);
    RenderShadow(false);
}

TriggerOrientation zrEditGlobalLighting::Pose() const {
    const DirectionalLight& light = lighting.lights[std::clamp(selectedLight, 0, 2)];
    return LightPose(light.position, light.rotation);
}

void zrEditGlobalLighting::RenderShadow(bool rebuild) {
    GlobalLighting& lit = Lighting();
    // Set up even when no device exists. In that case only the drawing is left out.
    lit.SetupShadowCamera();
    WorldGame* game = GetGame();
    VideoDevice* device = game ? game->GetVideoDevice() : nullptr;
    if (!device) return;
    // The first shadow pass must lie between BeginScene and EndScene. The second, made only for a
    // rebuild, runs after the scene has ended.
    device->BeginScene();
    lit.RenderShadowMap(true);
    device->EndScene();
    if (rebuild) lit.RenderShadowMap(false);
}

void zrEditGlobalLighting::RenderWithPreview(zrRender& payload) {
    // The game class's message map is served first, so the preview is drawn after the node's
    // normal rendering.
    zrGlobalLighting::ClassMessageMap().Dispatch(static_cast<zrGlobalLighting*>(this), msg::zrRender.Hash(),
                                                 &payload, static_cast<int32_t>(sizeof payload), 0);
    // showFrusta is set while a page of this node is open, so the preview comes and goes with the
    // pages.
    if (!lighting.showFrusta || payload.pass != kPreviewPass || payload.marker != 0) return;
    DrawShadowPreview();
}

void zrEditGlobalLighting::TriggerRenderWithPreview(const TriggerRender& render) {
    // Dispatch takes a payload that is not const, hence the const_cast on the record received by
    // const reference.
    zrGlobalLighting::ClassMessageMap().Dispatch(static_cast<zrGlobalLighting*>(this), msg::zrTriggerRender.Hash(),
                                                 const_cast<TriggerRender*>(&render),
                                                 static_cast<int32_t>(sizeof render), 0);
    if (lighting.showFrusta && render.drawing && render.layer == kPreviewPass) DrawShadowPreview();
}

void zrEditGlobalLighting::DrawShadowPreview() {
    zrLightManager* manager = zrLightManager::Current();
    SpriteRenderer* sprites = GetSpriteRenderer();
    // The shadow target may not exist yet, so drawing waits until manager, sprite renderer and
    // target are all there.
    if (!manager || !sprites || !manager->GlobalShadows().target) return;
    Texture* map = manager->GlobalShadows().target.get();
    // The whole map is squeezed into a 128 by 128 square at the origin whatever its shape, so a
    // 1024 by 512 map appears stretched in height.
    const TextureSize size = map->GetImageSize();
    sprites->DrawQuad(map, RectF{0.0f, 0.0f, size.width, size.height},
                      RectF{0.0f, 0.0f, kPreviewSize, kPreviewSize}, ColorF{1.0f, 1.0f, 1.0f, 1.0f}, nullptr);
}

bool zrEditGlobalLighting::OpenSettings(QWidget*, std::vector<EditorNode*>& pending) {
    // No refusal here: this node keeps a list of pages and may have several open at once. Other
    // pending nodes are dropped.
    pending.clear();
    // The message carries the address of this local pointer, so the payload is valid only for the
    // duration of the call.
    zrGlobalLighting* self = this;
    HandleMessage(msg::zrTriggerPreCache.Hash(), &self, static_cast<int32_t>(sizeof self), 0);
    auto* created = new LightPage(
        u"Global lighting", {this}, GlobalRows(),
        {ColourButton(1153, "Ambient", [](TriggerEditorNode& n) { return GlobalOf(n).lighting.ambient; }),
         ColourButton(1141, "Diffuse",
                      [](TriggerEditorNode& n) { return GlobalOf(n).lighting.lights[0].colour; }),
         ColourButton(1155, "Diffuse",
                      [](TriggerEditorNode& n) { return GlobalOf(n).lighting.lights[1].colour; }),
         ColourButton(1160, "Diffuse",
                      [](TriggerEditorNode& n) { return GlobalOf(n).lighting.lights[2].colour; })},
        [](TriggerEditorNode& n) { GlobalOf(n).RenderShadow(false); },
        [](TriggerEditorNode& n, LightPage& page) {
            zrEditGlobalLighting& global = GlobalOf(n);
            // Erases by the page's address, leaving the node's other open pages in the list.
            global.pages.erase(std::remove(global.pages.begin(), global.pages.end(), &page),
                               global.pages.end());
            // The frusta and the preview show while any page of the node is open.
            if (global.pages.empty()) global.lighting.showFrusta = 0;
        });
    // The action holds a bare pointer to the node. That works because the node's destructor
    // deletes its pages, so the button cannot outlive it.
    created->AddButton(1154, "Rebuild shadow", [this] { RenderShadow(true); });
    pages.push_back(created);
    lighting.showFrusta = 1;
    if (GlobalLighting::Current()) Lighting().Activate();
    created->show();
    return true;
}

// ---- the page ------------------------------------------------------------------------------------

struct LightPage::Box {
    LiveRow row;
    // Exactly one of the three controls is set, by the constructor's switch. Widget and Changed
    // rely on it and fall back to the choice without a test.
    QLineEdit* edit = nullptr;
    QCheckBox* tick = nullptr;
    QComboBox* choice = nullptr;
    // The shown values record what was last filled in or accepted. They are what Changed compares
    // with, so each must be updated whenever the nodes are written.
    QString shownText;
    bool shownTick = false;
    int shownIndex = -1;
    bool marked = false;

    QWidget* Widget() const {
        if (edit) return edit;
        if (tick) return tick;
        return choice;
    }
    bool Changed() const {
        if (edit) return edit->text() != shownText;
        if (tick) return tick->isChecked() != shownTick;
        return choice->currentIndex() != shownIndex;
    }
    // The colour is only a sign to the author. A marked box keeps its text and stays changed, so
    // later reads try it again.
    void Mark(bool bad) {
        marked = bad;
        Widget()->setStyleSheet(bad ? QStringLiteral("background-color: #ffc0c0;") : QString());
    }
};

LightPage::LightPage(WStringView title, std::vector<TriggerEditorNode*> nodes, std::vector<LiveRow> rows,
                     std::vector<LiveColour> colours, std::function<void(TriggerEditorNode&)> applied,
                     std::function<void(TriggerEditorNode&, LightPage&)> detach)
    : QDialog(nullptr),
      nodes_(std::move(nodes)),
      colours_(std::move(colours)),
      applied_(std::move(applied)),
      detach_(std::move(detach)) {
    // Since Qt frees the page after closing, nodes must have dropped their pointers by then, which
    // closeEvent ensures through Finish.
    setAttribute(Qt::WA_DeleteOnClose);
    // The page stays open beside the editor, so nodes can be moved or destroyed while it shows
    // them. Detach exists for that case.
    setModal(false);
    setWindowTitle(ToQString(title));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    for (LiveRow& row : rows) {
        auto box = std::make_unique<Box>();
        box->row = std::move(row);
        // The box lives on the heap, so this pointer stays valid in the lambdas below even when
        // boxes_ grows and moves its owners.
        Box* b = box.get();
        const QString label = QString::fromLatin1(b->row.label);
        switch (b->row.kind) {
            case LiveValue::kTick:
                b->tick = new QCheckBox(label);
                form->addRow(QString(), b->tick);
                // This signal also fires when Show sets the tick. ReadChanged ignores it then
                // because of showing_.
                connect(b->tick, &QCheckBox::toggled, this, [this] { ReadChanged(); });
                break;
            case LiveValue::kChoice:
                b->choice = new QComboBox;
                for (const WString& item : b->row.items)
                    b->choice->addItem(ToQString(item));
                form->addRow(label, b->choice);
                connect(b->choice, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                        [this] { ReadChanged(); });
                break;
            default:
                b->edit = new QLineEdit;
                form->addRow(label, b->edit);
                if (b->row.kind == LiveValue::kResolution) {
                    // A resolution applies when its box is left or Enter is pressed.
                    connect(b->edit, &QLineEdit::editingFinished, this, [this, b] {
                        // Typing 1024 passes through 1, 10 and 102, each a valid size. Waiting for
                        // the end of the edit keeps those from being written and applied.
                        if (ReadBox(*b, true)) AppliedToAll();
                    });
                } else if (!b->row.passive) {
                    // Each keystroke is read, so a valid number takes effect while it is being
                    // typed and an invalid one is marked at once.
                    connect(b->edit, &QLineEdit::textChanged, this, [this] { ReadChanged(); });
                }
                break;
        }
        b->Widget()->setObjectName(QString::number(b->row.control));
        boxes_.push_back(std::move(box));
    }
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    for (const LiveColour& colour : colours_) {
        auto* button = new QPushButton(QString::fromLatin1(colour.label));
        button->setObjectName(QString::number(colour.control));
        const int32_t control = colour.control;
        connect(button, &QPushButton::clicked, this, [this, control] {
            // The button finds its colour by number, so two colours with the same number on one
            // page would both open a chooser.
            for (const LiveColour& c : colours_)
                if (c.control == control) Chose(c);
        });
        buttons->addWidget(button);
    }
    buttons_ = new QHBoxLayout;
    layout->addLayout(buttons_);
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("1081"));
    // The local button is also named close, hence the explicit this to reach the dialog's method.
    connect(close, &QPushButton::clicked, this, [this] { this->close(); });
    buttons_->addWidget(close);
    // Comes last, because filling needs the finished boxes and their connected signals.
    Show();
}

LightPage::~LightPage() {
    // A page deleted without closing (its global-lighting node went) leaves its nodes unread.
    finished_ = true;
    // The list is emptied before the callbacks run, so one that reaches back finds no nodes. After
    // a normal close Finish has already emptied it and nothing happens here.
    const std::vector<TriggerEditorNode*> left = nodes_;
    nodes_.clear();
    for (TriggerEditorNode* n : left)
        detach_(*n, *this);
}

void LightPage::AddButton(int32_t control, const char* label, std::function<void()> action) {
    auto* button = new QPushButton(QString::fromLatin1(label));
    button->setObjectName(QString::number(control));
    connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] {
        // Pending edits are written first, so the action works on what the boxes show.
        ReadChanged();
        action();
    });
    // Inserted at the front, which keeps Close as the last button however many are added.
    buttons_->insertWidget(0, button);
}

// Searches the rows only. Colour buttons and added buttons are not found and give null.
QWidget* LightPage::Control(int32_t control) const {
    for (const auto& b : boxes_)
        if (b->row.control == control) return b->Widget();
    return nullptr;
}

bool LightPage::Marked(int32_t control) const {
    for (const auto& b : boxes_)
        if (b->row.control == control) return b->marked;
    return false;
}

void LightPage::Show() {
    if (nodes_.empty()) return;
    // Filling the boxes is no change of the author's.
    showing_ = true;
    // With several nodes the last one's values are shown. The others may differ, and keep their
    // own values until the box in question is edited.
    TriggerEditorNode& last = *nodes_.back();
    for (auto& box : boxes_) {
        Box& b = *box;
        const LiveRow& r = b.row;
        if (b.edit) {
            QString text;
            if (r.number) {
                const float v = *r.number(last);
                // Angles are stored in radians and shown in degrees: a field of 1.5708 appears as
                // about 90.
                text = NumberText(r.kind == LiveValue::kAngle ? v * kDegreesPerRadian : v);
            } else if (r.whole) {
                text = QString::number(*r.whole(last));
            } else if (r.text) {
                text = ToQString(*r.text(last));
            }
            b.edit->setText(text);
            b.shownText = text;
            if (r.singleNodeOnly) b.edit->setEnabled(nodes_.size() == 1);
        } else if (b.tick) {
            // Any nonzero value shows as ticked. A stored 2 stays 2 until the tick is changed,
            // after which the field holds 0 or 1.
            b.shownTick = *r.whole(last) != 0;
            b.tick->setChecked(b.shownTick);
        } else if (b.choice) {
            const int32_t stored = *r.whole(last);
            // A stored value that is no entry shows none and stays.
            b.shownIndex = stored >= 0 && stored < b.choice->count() ? stored : -1;
            b.choice->setCurrentIndex(b.shownIndex);
        }
        b.Mark(false);
    }
    showing_ = false;
}

// Returns true only when the nodes were written. False covers an unchanged box, one not to be read
// yet and a refused value, and in each case the nodes keep what they had.
bool LightPage::ReadBox(Box& b, bool commitResolution) {
    if (nodes_.empty() || !b.Changed()) return false;
    const LiveRow& r = b.row;
    if (r.singleNodeOnly && nodes_.size() != 1) return false;
    // Ordinary reads pass a half-typed resolution by without marking it. Only leaving the box,
    // pressing Enter or finishing the page commits it.
    if (r.kind == LiveValue::kResolution && !commitResolution) return false;
    auto refuse = [&b] {
        b.Mark(true);
        return false;
    };
    switch (r.kind) {
        case LiveValue::kTick:
            for (TriggerEditorNode* n : nodes_)
                *r.whole(*n) = b.tick->isChecked() ? 1 : 0;
            // Recorded as shown, so the next read sees no change and does not apply it again.
            b.shownTick = b.tick->isChecked();
            break;
        case LiveValue::kChoice:
            // Index -1 means no entry is selected, and it must not end up in the field.
            if (b.choice->currentIndex() < 0) return false;
            for (TriggerEditorNode* n : nodes_)
                *r.whole(*n) = b.choice->currentIndex();
            b.shownIndex = b.choice->currentIndex();
            break;
        case LiveValue::kResolution: {
            int32_t v = 0;
            if (!ReadWhole(b.edit->text(), &v) || v < 1 || v > kLargestShadowTarget) return refuse();
            for (TriggerEditorNode* n : nodes_)
                *r.whole(*n) = v;
            b.shownText = b.edit->text();
            break;
        }
        case LiveValue::kText: {
            const WString text = FromQString(b.edit->text());
            if (!FitsEightBits(text)) return refuse();
            // Text rows other than the single-node name hold relative file paths and are checked
            // as such. Empty text is allowed and clears the field.
            if (!r.singleNodeOnly && !text.empty() && !IsSafeRelativePath(text)) return refuse();
            for (TriggerEditorNode* n : nodes_)
                *r.text(*n) = text;
            b.shownText = b.edit->text();
            break;
        }
        default: {
            float v = 0.0f;
            if (!ReadNumber(b.edit->text(), &v)) return refuse();
            if (r.kind == LiveValue::kAngle) {
                // Checked in degrees before the conversion, with both ends excluded: 180 is
                // refused and 90 is stored as about 1.5708.
                if (!(v > 0.0f && v < 180.0f)) return refuse();
                v *= kRadiansPerDegree;
            }
            // ZFar needs no test of its own here, as it must exceed the near distance below.
            if ((r.kind == LiveValue::kAspect || r.kind == LiveValue::kNear) && !(v > 0.0f)) return refuse();
            // All nodes are checked before any is written. With far distances of 100 and 40, a
            // near distance of 50 is refused for both, not applied to just one.
            for (TriggerEditorNode* n : nodes_) {
                if (r.kind == LiveValue::kNear && !(v < *r.limit(*n))) return refuse();
                if (r.kind == LiveValue::kFar && !(v > *r.limit(*n))) return refuse();
            }
            for (TriggerEditorNode* n : nodes_)
                *r.number(*n) = v;
            b.shownText = b.edit->text();
            break;
        }
    }
    b.Mark(false);
    return true;
}

void LightPage::AppliedToAll() {
    // A copy, so the loop holds even if a callback detaches a node from the page.
    const std::vector<TriggerEditorNode*> set = nodes_;
    for (TriggerEditorNode* n : set) {
        applied_(*n);
        n->NoteChanged();
    }
}

void LightPage::ReadChanged(bool commitResolutions) {
    // Show changes the controls and so fires their signals. Without this guard filling the page
    // would count as an edit.
    if (showing_) return;
    bool any = false;
    // Every box is read, not just the one that signalled. A near distance of 50 refused against a
    // far of 40 is thus accepted by a read made after far has become 100.
    for (auto& b : boxes_)
        if (ReadBox(*b, commitResolutions)) any = true;
    // However many boxes changed, the callback runs once per node for the whole pass.
    if (any) AppliedToAll();
}

void LightPage::Chose(const LiveColour& colour) {
    if (nodes_.empty()) return;
    float* first = colour.colour(*nodes_.front());
    int start[3];
    // Fields may be outside 0 to 1 or not finite, so they are limited first. The conversion cuts
    // off the fraction: 0.5 becomes 127.
    for (int i = 0; i < 3; ++i)
        start[i] =
            static_cast<int>(std::clamp(std::isfinite(first[i]) ? first[i] : 0.0f, 0.0f, 1.0f) * 255.0f);
    int chosen[3] = {0, 0, 0};
    // Cancelling leaves here, before any node has been written.
    if (!CurrentEditorUi().ChooseColour(this, start, chosen)) return;
    // Only red, green and blue are set, in steps of 1/255: 127 comes back as about 0.498. The
    // alpha belongs to its own row.
    for (int i = 0; i < 3; ++i)
        first[i] = static_cast<float>(std::clamp(chosen[i], 0, 255)) * (1.0f / 255.0f);
    // Four floats are copied, so the first node's alpha goes to the others along with the chosen
    // colour.
    for (TriggerEditorNode* n : nodes_)
        if (n != nodes_.front()) std::memcpy(colour.colour(*n), first, 4 * sizeof(float));
    ReadChanged();
    // Called regardless of what the read found, because the colour is no box and ReadChanged does
    // not notice it.
    AppliedToAll();
}

void LightPage::Detach(TriggerEditorNode& node, bool closeWhenEmpty) {
    auto it = std::find(nodes_.begin(), nodes_.end(), &node);
    // A node that is no longer on the page is ignored, so the detach callback runs once per node.
    if (it == nodes_.end()) return;
    nodes_.erase(it);
    detach_(node, *this);
    // The closing page finds no nodes and so reads nothing. Once finished_ is set a close is
    // already under way and must not be started again.
    if (closeWhenEmpty && nodes_.empty() && !finished_) close();
}

void LightPage::Finish() {
    if (finished_) return;
    // The last read, which also commits resolutions and the passive name. It must come before the
    // list is emptied, as ReadBox does nothing without nodes. A value refused here is lost and the
    // nodes keep the former one.
    ReadChanged(true);
    finished_ = true;
    const std::vector<TriggerEditorNode*> left = nodes_;
    // Emptied before the callbacks, so the destructor does not detach the same nodes a second
    // time.
    nodes_.clear();
    for (TriggerEditorNode* n : left)
        detach_(*n, *this);
}

void LightPage::done(int result) {
    // Escape ends a dialog through done, and the close button through closeEvent. Both lead to
    // Finish, which does its work once, before Qt hides and frees the page.
    Finish();
    QDialog::done(result);
}

void LightPage::closeEvent(QCloseEvent* event) {
    Finish();
    QDialog::closeEvent(event);
}

}  // namespace zr
