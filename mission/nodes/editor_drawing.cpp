/*
 * Draws the mission nodes' editor shapes by broadcasting a render message to the registry once per
 * layer, with a drawing object through which the nodes draw lines and models. That object and the
 * models it has loaded are kept between frames in one static state. They are rebuilt when the
 * device or the world's shader parameters change, and ReleaseMissionEditorDrawing lets them go.
 */
#include "mission/nodes/editor_drawing.h"

#include "core/base/resource_factory.h"
#include "core/objects/identifiers.h"
#include "core/objects/registry.h"
#include "devices/meshes/cube_mapper.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/video_device.h"
#include "game/game_mlp.h"
#include "mission/nodes/trigger.h"

namespace zr {

namespace {

// The name without its folders ("Models\UnitSphere.ZRM" -> "UnitSphere.ZRM").
WStringView FilePart(WStringView name) {
    const size_t slash = name.find_last_of(u"\\/");
    return slash == WStringView::npos ? name : name.substr(slash + 1);
}

struct OverlayState {
    std::unique_ptr<RenderMissionDebugDrawing> drawing;
    VideoDevice* device = nullptr;
    uint64_t deviceSerial = 0;  // a later device may take the address of one that went
    ShaderParams* params = nullptr;
};

// Made at first use and kept until the program ends. The drawing in it refers to the device, so
// ReleaseMissionEditorDrawing should be called before the device goes.
OverlayState& State() {
    static OverlayState state;
    return state;
}

}  // namespace

RenderMissionDebugDrawing::RenderMissionDebugDrawing(VideoDevice& device, ShaderParams* worldParams)
    : device_(device), worldParams_(worldParams) {}

RenderMissionDebugDrawing::~RenderMissionDebugDrawing() = default;

void RenderMissionDebugDrawing::DrawLine(const Vector3& from, const Vector3& to, const ColorF& colour) {
    device_.DrawLine(from, to, colour);
}

// Returns a borrowed pointer, or null for an empty name or a model that cannot be found. The unit
// sphere is recognised by its file name in whatever folder and letter case, and is shared rather
// than cached here.
MeshInstance* RenderMissionDebugDrawing::Model(WStringView modelFile) {
    if (WideEqualsNoCase(FilePart(modelFile), u"UnitSphere.ZRM")) return UnitSphereMesh();
    if (modelFile.empty()) return nullptr;
    auto found = models_.find(WString(modelFile));
    if (found != models_.end()) return found->second.get();
    // A model the data does not have is drawn as nothing (a node may name one it never loads).
    if (MeshFactory().Resolve(modelFile, false).empty()) {
        // The failure is cached as a null entry, so later frames find it and do not search the
        // files again.
        models_.emplace(WString(modelFile), nullptr);
        return nullptr;
    }
    auto model = std::make_unique<MeshInstance>(modelFile);
    model->SetOwner(worldParams_);
    // Taken before the move empties the local pointer. The instance itself stays where it is, so
    // the address remains good while the cache keeps the entry.
    MeshInstance* kept = model.get();
    models_.emplace(WString(modelFile), std::move(model));
    return kept;
}

void RenderMissionDebugDrawing::DrawModel(WStringView modelFile, const Matrix4& world, uint32_t layerBit) {
    MeshInstance* model = Model(modelFile);
    if (!model || !model->GetMesh()) return;
    // Draws once for each set bit: a layerBit of 5 renders layers 0 and 2.
    for (int32_t layer = 0; layer < 32; ++layer)
        if (layerBit & (1u << layer)) model->RenderPass(world, layer, 0);
}

void RenderMissionDebugDrawing::DrawSeeThrough(WStringView modelFile, const Matrix4& world,
                                               uint32_t layerBit) {
    // Hashed once, on the first call, and passed to each pass in place of the 0 that DrawModel
    // uses.
    static const int32_t style = static_cast<int32_t>(ComputeStringCrc(u"Editor_SeeThrough"));
    MeshInstance* model = Model(modelFile);
    if (!model || !model->GetMesh()) return;
    for (int32_t layer = 0; layer < 32; ++layer)
        if (layerBit & (1u << layer)) model->RenderPass(world, layer, style);
}

void RenderMissionDebugDrawing::DrawInstance(MeshInstance& instance, uint32_t layerBit,
                                             const std::function<void(int32_t pass)>& draw) {
    // The caller's instance gets the same shader parameters as the cached models, and must have
    // them before the first pass is drawn.
    instance.SetOwner(worldParams_);
    for (int32_t layer = 0; layer < 32; ++layer)
        if (layerBit & (1u << layer)) draw(layer);
}

void DrawMissionEditorNodes(GameMLP& game, EntityRegistry& registry) {
    VideoDevice* device = game.GetVideoDevice();
    if (!device) return;
    OverlayState& state = State();
    ShaderParams* params = game.GetWorldShaderParams();
    // The cached models point to the parameters they were made with, so a change there calls for a
    // new drawing just as a new device does.
    if (!state.drawing || state.device != device || state.deviceSerial != device->GetSerial() ||
        state.params != params) {
        state.drawing = std::make_unique<RenderMissionDebugDrawing>(*device, params);
        state.device = device;
        state.deviceSerial = device->GetSerial();
        state.params = params;
    }
    // Lines are drawn in the world's view.
    const RectF screen{0.0f, 0.0f, static_cast<float>(device->GetBackBufferWidth()),
                       static_cast<float>(device->GetBackBufferHeight())};
    device->SetViewport(params, screen, 0.0f, 1.0f);
    TriggerRender render;
    render.drawing = state.drawing.get();
    // Every node is asked 32 times, with one bit set each time: layer 3 comes with bit 8. The
    // message lives on this stack frame, so a node must not keep its address.
    for (int32_t layer = 0; layer < 32; ++layer) {
        render.layer = layer;
        render.layerBit = 1u << layer;
        registry.Broadcast(msg::zrTriggerRender, &render, static_cast<int32_t>(sizeof render), 0);
    }
}

void ReleaseMissionEditorDrawing() {
    OverlayState& state = State();
    // With no drawing left, the next DrawMissionEditorNodes builds a new one, so calling this in
    // mid-game costs only the reloading of models.
    state.drawing.reset();
    state.device = nullptr;
    state.deviceSerial = 0;
    state.params = nullptr;
}

}  // namespace zr
