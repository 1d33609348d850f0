// The mission editor's nodes drawn in the game's world: while the editor shows them
// (mission_editor_link.h), the game hands each frame to DrawMissionEditorNodes after its world,
// which sends zrTriggerRender to every node of the editor's registry once per layer (0 to 31) with
// a drawing over the game's video device. Nodes draw lines (target points, light frustums) and
// models (volume and checkpoint spheres, the checkpoint's own model) with it.
#pragma once

#include <map>
#include <memory>

#include "core/base/strings.h"
#include "mission/nodes/mission_services.h"

namespace zr {

class EntityRegistry;
class GameMLP;
class MeshInstance;
class ShaderParams;
class VideoDevice;

// Draws with the video device in the world's view: lines with the device's line shader, models with
// their own shaders, placed by the world matrix. Models are loaded once by file name and kept (one
// the data does not have draws nothing); the unit sphere ("UnitSphere.ZRM") is the shared one.
class RenderMissionDebugDrawing : public MissionDebugDrawing {
public:
    RenderMissionDebugDrawing(VideoDevice& device, ShaderParams* worldParams);
    ~RenderMissionDebugDrawing() override;

    void DrawLine(const Vector3& from, const Vector3& to, const ColorF& colour) override;
    // The parts of the model that draw in the layers of the bit.
    void DrawModel(WStringView modelFile, const Matrix4& world, uint32_t layerBit) override;
    // With the model's shader's "Editor_SeeThrough" style: blended, writing no depth (a shader
    // without that style draws nothing of it).
    void DrawSeeThrough(WStringView modelFile, const Matrix4& world, uint32_t layerBit) override;
    void DrawInstance(MeshInstance& instance, uint32_t layerBit,
                      const std::function<void(int32_t pass)>& draw) override;

    // How many models it keeps (besides the shared sphere).
    size_t KeptModels() const { return models_.size(); }

private:
    MeshInstance* Model(WStringView modelFile);

    VideoDevice& device_;
    ShaderParams* worldParams_;
    std::map<WString, std::unique_ptr<MeshInstance>, LessNoCase> models_;
};

// The overlay of the game (SetMissionEditorOverlay): zrTriggerRender to the registry's nodes in the
// 32 layers, with a drawing over the game's video device (nothing without one).
void DrawMissionEditorNodes(GameMLP& game, EntityRegistry& registry);
// Lets the kept models go (before the video device goes).
void ReleaseMissionEditorDrawing();

}  // namespace zr
