// The presentation nodes of a mission: a full-screen picture that fades in and out, a model shown
// at a place or on the entities other nodes stand for, and the designer's text note.
//
// zrScreenImage fades a colour (or an image, tinted by the colour) in over the whole screen, holds
// it and fades it out, firing its targets once as the fade-out begins. It draws in render pass 28:
// without an image the viewport is filled; an image is laid out on an 800 x 600 screen and scaled to
// the viewport. A trigger while it runs starts it again from the beginning.
//
// zrShowModel shows a model (by default "Models\Arrow.ZRM") from its trigger until a reset: at its
// own place when it lists no nodes, else on each entity the listed nodes stand for, carried by the
// entity's pose (the entity's matrix, then the node's own).
//
// zrTextNote carries a text and passes triggers on for their sender.
//
// Names from a mission file are checked: image, shader and model files must be relative paths inside
// the game's folder, else the node logs, loads nothing and still passes its trigger on. Each trigger
// releases what the previous one loaded. Without a video device nothing is loaded or drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/node_resource.h"
#include "core/base/strings.h"
#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "mission/nodes/trigger.h"

namespace zr {

class MeshInstance;
class Shader;
class Texture;
struct zrRender;

// The render pass the screen image draws in.
constexpr int32_t kScreenImagePass = 28;

class zrScreenImage : public zrTrigger {
    ZR_ENTITY_CLASS(zrScreenImage, zrTrigger)
public:
    // Dump versions: the reserved bytes and the two values are missing from version 1, the link FX
    // volume flag is stored above version 13.
    static constexpr int32_t kShortVersion = 1;
    static constexpr int32_t kLinkFxAbove = 13;

    zrScreenImage();
    ~zrScreenImage() override;

    // While enabled: replicates, loads the image and the shader (with a video device) and starts
    // from 0.
    void OnTriggerMessage(void* payload, int32_t size);
    // An active node goes on to its fade-out with the next update.
    void OnTriggerReset(void* payload, int32_t size);
    void OnUpdate(void* payload, int32_t size);
    void OnRender(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    float Total() const { return fadeIn + wait + fadeOut; }
    bool IsActive() const { return elapsed < Total(); }
    // The opacity factor at a time since the trigger; false when nothing is drawn then.
    bool OpacityAt(float seconds, float* factor) const;
    // Where the image's source rectangle goes on a viewport of the size.
    static RectF ImageDestination(const RectF& source, float viewportWidth, float viewportHeight);

    Texture* GetTexture() const { return texture_.get(); }
    Shader* GetShader() const { return shader_.get(); }

    float elapsed = 10001.0f;
    float fadeIn = 0.5f;
    float wait = 10000.0f;
    float fadeOut = 0.5f;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    WString image;
    WString shaderName = u"zrSprite_Alpha.ZRS";
    // Stored only.
    uint8_t reserved[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int32_t storedValues[2] = {18, 18};
    uint8_t linkFxVolume = 1;

private:
    void Release();

    NodeResource<Texture> texture_;
    NodeResource<Shader> shader_;
};

class zrShowModel : public zrTrigger {
    ZR_ENTITY_CLASS(zrShowModel, zrTrigger)
public:
    // Dump versions from which the listed nodes are a counted list (before: one reference).
    static constexpr int32_t kListVersion = 16;

    zrShowModel();
    ~zrShowModel() override;

    // While enabled: replicates, makes the model afresh (with a video device) and passes the
    // trigger on for its sender.
    void OnTriggerMessage(void* payload, int32_t size);
    // The model goes.
    void OnTriggerReset(void* payload, int32_t size);
    void OnRender(void* payload, int32_t size);
    // The editor's view: the model at the node's place, or at each listed node's place.
    void OnTriggerRender(void* payload, int32_t size);
    void OnTriggerOrientation(void* payload, int32_t size);
    // zrTriggerDestroy: the model goes, then the node.
    void RemoveObjectFromOwner() override;

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // The node's own matrix (rotation, then position).
    Matrix4 OwnMatrix() const;
    // The world matrices the model is drawn with now: one at the node's place without listed
    // nodes, else one for each entity the listed nodes stand for (the dead left out).
    std::vector<Matrix4> Placements() const;

    MeshInstance* GetModel() const { return model_.get(); }

    std::vector<int32_t> listedNodes;
    Vector3 position;
    Quaternion rotation;
    WString modelFile = u"Models\\Arrow.ZRM";
    // Stored only.
    uint8_t collision = 0;

private:
    NodeResource<MeshInstance> model_;
};

class zrTextNote : public zrTrigger {
    ZR_ENTITY_CLASS(zrTextNote, zrTrigger)
public:
    zrTextNote();
    // While enabled: replicates and passes the trigger on for its sender.
    void OnTriggerMessage(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    WString text = u"Text";
};

}  // namespace zr
