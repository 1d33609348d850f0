/*
 * Handles the messages of three mission nodes: a fading image or colour over the screen, a model
 * drawn in the world, and a text note that only passes its trigger on. For the first two, a
 * trigger loads the resources and later render messages draw them. The screen image also needs
 * update messages, which move its clock, fire its targets and free its resources when it is over.
 * Payloads are cast only after their size has been checked. Each save writes the node's own fields
 * before the trigger's base block, and the load must read them in the same order.
 */
#include "mission/nodes/presentation_nodes.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/base/file_paths.h"
#include "core/base/log.h"
#include "core/base/stream.h"
#include "core/math/camera/camera.h"
#include "core/math/geometry.h"
#include "core/math/orientation.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "core/objects/target_messages.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/texture.h"
#include "game/game_mlp.h"
#include "mission/nodes/mission_services.h"

namespace zr {

namespace {

// Null for a missing payload or one of another size, so callers test only the result before they
// read it.
const zrRender* RenderPayload(const void* payload, int32_t size) {
    return payload && size == static_cast<int32_t>(sizeof(zrRender)) ? static_cast<const zrRender*>(payload)
                                                                     : nullptr;
}

Matrix4 PlacementMatrix(const Vector3& position, const Quaternion& rotation) {
    Matrix4 m;
    m.SetRotation(rotation);
    m.SetTranslation(position);
    return m;
}

// A file named by a mission may be loaded: a relative path inside the game's folder. Logs the refusal.
bool LoadableName(const char* node, const char* what, const WString& name) {
    if (IsSafeRelativePath(name)) return true;
    LogMessage("%s: the %s ^1%s^7 is not a file inside the game's folder; nothing is loaded", MakeWideString(node),
               MakeWideString(what), name);
    return false;
}

}  // namespace

// ---- zrScreenImage -----------------------------------------------------------------------------------

zrScreenImage::zrScreenImage() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
}

// The texture and the shader are not copied: a copy gets its own only when it is triggered itself.
zrScreenImage::zrScreenImage(const zrScreenImage& o)
    : zrTrigger(o),
      elapsed(o.elapsed),
      fadeIn(o.fadeIn),
      wait(o.wait),
      fadeOut(o.fadeOut),
      image(o.image),
      shaderName(o.shaderName),
      linkFxVolume(o.linkFxVolume) {
    std::copy(std::begin(o.colour), std::end(o.colour), colour);
    std::copy(std::begin(o.reserved), std::end(o.reserved), reserved);
    std::copy(std::begin(o.storedValues), std::end(o.storedValues), storedValues);
}

zrScreenImage::~zrScreenImage() = default;

void zrScreenImage::Release() {
    shader_.reset();
    texture_.reset();
}

void zrScreenImage::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    ReplicateTrigger(GetId(), SenderOf(payload, size));
    // What an earlier trigger loaded goes first.
    Release();
    // Without a canvas nothing is loaded, but the clock below still restarts, so the node's timing
    // does not depend on a display.
    if (MissionCanvas* canvas = CanvasOf(GetGame())) {
        // An empty name is a valid choice, a plain colour, and is tested first so that it never
        // reaches the check that logs a refusal.
        if (!image.empty() && LoadableName("zrScreenImage", "image", image)) texture_ = canvas->LoadTexture(image);
        if (LoadableName("zrScreenImage", "shader", shaderName)) shader_ = canvas->CreateShader(shaderName);
    }
    elapsed = 0.0f;
}

void zrScreenImage::OnTriggerReset(void*, int32_t) {
    // Jumps to just before the end of the wait, so the image fades out instead of vanishing. With
    // fadeIn 1 and wait 3, elapsed becomes 3.999; an update of 0.016 makes it 4.015, which fires
    // the targets and starts the fade-out.
    if (IsActive()) elapsed = fadeIn + wait - 0.001f;
}

void zrScreenImage::OnUpdate(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(float))) return;
    const float dt = *static_cast<const float*>(payload);
    // The texture and shader are given back by the first update after the image has ended, not by
    // the reset.
    if (!IsActive()) {
        Release();
        return;
    }
    // The targets fire on the one update that carries elapsed over fadeIn + wait. From then on the
    // other branch runs, which only advances the fade-out, so a run does not fire twice.
    if (elapsed < fadeIn + wait) {
        elapsed += dt;
        if (elapsed >= fadeIn + wait) Fire();
    } else {
        elapsed += dt;
    }
}

// Walks the three phases by taking each finished one off the time. With fadeIn 1, wait 3 and
// fadeOut 2: 0.5 s gives 0.5, 2 s gives 1, 5 s gives 1 - 1/2 = 0.5, and 6 s returns false and
// leaves factor untouched. From 0 s on, a phase of length zero fails its test and is skipped, so
// its division never runs.
bool zrScreenImage::OpacityAt(float seconds, float* factor) const {
    if (seconds < fadeIn) {
        *factor = seconds / fadeIn;
        return true;
    }
    const float e = seconds - fadeIn;
    if (e < wait) {
        *factor = 1.0f;
        return true;
    }
    const float e2 = e - wait;
    if (e2 < fadeOut) {
        *factor = 1.0f - e2 / fadeOut;
        return true;
    }
    return false;
}

// Both axes scale on their own, so the image stretches with the viewport's shape. At 1920 x 1080
// the factors are 2.4 and 1.8, and a 400 x 300 image covers 960 x 540 pixels from the top left
// corner.
RectF zrScreenImage::ImageDestination(const RectF& source, float viewportWidth, float viewportHeight) {
    // Image pixels are laid out on an 800 x 600 screen.
    const float sx = viewportWidth * 0.00125f;
    const float sy = viewportHeight * 0.0016666667f;
    return RectF{source.left * sx, source.top * sy, source.right * sx, source.bottom * sy};
}

void zrScreenImage::OnRender(void* payload, int32_t size) {
    const zrRender* render = RenderPayload(payload, size);
    // Drawing in one pass only keeps a half-transparent image from being blended over the scene
    // several times in a frame.
    if (!render || render->pass != kScreenImagePass) return;
    float factor = 0.0f;
    if (!OpacityAt(elapsed, &factor)) return;
    MissionCanvas* canvas = CanvasOf(GetGame());
    if (!canvas) return;
    // The fade scales only the alpha, so the node's own alpha is the most the image reaches.
    const ColorF tint{colour[0], colour[1], colour[2], colour[3] * factor};
    // With no texture, as when the image name is empty or refused, the colour alone covers the
    // whole viewport.
    if (!texture_) {
        canvas->FillViewport(tint, shader_.get());
        return;
    }
    const TextureRectF full = Texture::GetFullRect(*texture_);
    const RectF source{full.left, full.top, full.right, full.bottom};
    const Vector2 viewport = canvas->GetViewportSize();
    canvas->DrawQuad(texture_.get(), source, ImageDestination(source, viewport.x, viewport.y), tint, shader_.get());
}

void zrScreenImage::SerializeSave(DumpWriter& w) {
    w.WriteFloat(fadeIn);
    w.WriteFloat(wait);
    w.WriteFloat(fadeOut);
    for (float c : colour)
        w.WriteFloat(c);
    w.WriteString(image);
    w.WriteString(shaderName);
    w.WriteBytes(reserved, sizeof reserved);
    w.WriteInt(storedValues[0]);
    w.WriteInt(storedValues[1]);
    w.WriteByte(linkFxVolume);
    zrTrigger::SerializeSave(w);
}

void zrScreenImage::SerializeLoad(DumpReader& r) {
    if (Stream* s = r.GetStream()) {
        fadeIn = s->ReadFloat();
        wait = s->ReadFloat();
        fadeOut = s->ReadFloat();
        for (float& c : colour)
            c = s->ReadFloat();
        r.ReadString(image);
        r.ReadString(shaderName);
        // Dumps of the short version hold neither the reserved bytes nor the two stored values.
        // Reading them anyway would take bytes of the base block and shift everything after it.
        if (r.GetVersion() != kShortVersion) {
            s->Read(reserved, sizeof reserved);
            storedValues[0] = s->ReadInt();
            storedValues[1] = s->ReadInt();
        }
        if (r.GetVersion() > kLinkFxAbove) linkFxVolume = s->ReadByte();
    }
    // Follows the reads, so Total() is called on the loaded node, and is set even when there is no
    // stream.
    elapsed = Total();
    zrTrigger::SerializeLoad(r);
}

// ---- zrShowModel -------------------------------------------------------------------------------------

zrShowModel::zrShowModel() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrTriggerRender, OnTriggerRender);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrTriggerOrientation, OnTriggerOrientation);
}

// The loaded model stays with the original; the copy draws nothing in the game until its own
// trigger loads one.
zrShowModel::zrShowModel(const zrShowModel& o)
    : zrTrigger(o),
      listedNodes(o.listedNodes),
      position(o.position),
      rotation(o.rotation),
      modelFile(o.modelFile),
      collision(o.collision) {}

zrShowModel::~zrShowModel() = default;

void zrShowModel::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    const int32_t sender = SenderOf(payload, size);
    ReplicateTrigger(GetId(), sender);
    // The model of an earlier trigger goes first.
    model_.reset();
    GameMLP* game = GetGame();
    // If there is no video device or the name is refused, the node shows nothing but still fires
    // its targets below.
    if (game && game->GetVideoDevice() && LoadableName("zrShowModel", "model", modelFile)) {
        model_ = std::make_unique<MeshInstance>(modelFile);
        if (ShaderParams* owner = game->GetWorldShaderParams()) model_->SetOwner(owner);
    }
    FireAs(sender);
}

void zrShowModel::OnTriggerReset(void*, int32_t) {
    model_.reset();
}

void zrShowModel::RemoveObjectFromOwner() {
    // The model is freed before the base call, so no member is touched once the node has been
    // removed.
    model_.reset();
    zrTrigger::RemoveObjectFromOwner();
}

Matrix4 zrShowModel::OwnMatrix() const {
    return PlacementMatrix(position, rotation);
}

// Works out where the model stands at this moment. Without listed nodes that is the node's own
// placement; otherwise there is one matrix for each living entity the listed nodes report, so the
// result can be empty. It is computed again for each render message that gets this far, which lets
// the model follow moving entities.
std::vector<Matrix4> zrShowModel::Placements() const {
    const Matrix4 own = OwnMatrix();
    if (listedNodes.empty()) return {own};
    std::vector<Matrix4> placements;
    EntityRegistry* registry = GetOwner();
    for (int32_t node : listedNodes) {
        Matrix4 entity;
        for (int32_t id : AskNode(registry, node)) {
            zrTargetMessage target;
            zrOrientation where;
            // The target query comes first because it also tells the health; the plain orientation
            // is asked only of entities that do not answer it.
            if (QueryEntityTarget(registry, static_cast<uint32_t>(id), &target, 0)) {
                // A dead entity carries nothing.
                if (target.health == 0.0f && target.maxHealth != 0.0f) continue;
                entity = PlacementMatrix(target.position, target.rotation);
            } else if (QueryEntityOrientation(registry, static_cast<uint32_t>(id), &where, 0)) {
                entity = PlacementMatrix(where.position, where.rotation);
            }
            // The node's own placement acts as an offset from the entity here. Matrix order
            // matters: OnTriggerRender multiplies in the same order, and the two must stay alike.
            placements.push_back(entity * own);
        }
    }
    return placements;
}

void zrShowModel::OnRender(void* payload, int32_t size) {
    const zrRender* render = RenderPayload(payload, size);
    if (!render || !model_) return;
    // The bits of the technique the model selects must overlap the pass mask, or this pass is not
    // meant for it. Tested before any placement is computed, as that queries entities.
    if ((static_cast<uint32_t>(model_->SelectTechnique(render->technique)) & render->passMask) == 0) return;
    if (listedNodes.empty()) {
        model_->Render(OwnMatrix(), render->pass, render->technique);
        return;
    }
    for (const Matrix4& m : Placements()) {
        const BoundingBox box = TransformBoundingBox(model_->GetBounds(), m);
        // Bounds are tested per placement, so one carrier out of view does not hide the others.
        // Without a camera nothing is culled.
        if (render->camera && !render->camera->GetFrustum().IntersectsBox(box)) continue;
        model_->Render(m, render->pass, render->technique);
    }
}

// Draws from the file name and not from the loaded model, so the model shows even when the node
// has never been triggered.
void zrShowModel::OnTriggerRender(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerRender))) return;
    const auto* render = static_cast<const TriggerRender*>(payload);
    if (!render->drawing) return;
    const Matrix4 own = OwnMatrix();
    if (listedNodes.empty()) {
        render->drawing->DrawModel(modelFile, own, render->layerBit);
        return;
    }
    for (int32_t node : listedNodes) {
        TriggerOrientation where;
        // Asks for the listed node's own orientation, not for its entities as Placements does. A
        // node that gives no answer is left out.
        if (QueryTriggerOrientation(GetOwner(), node, &where, 0))
            render->drawing->DrawModel(modelFile, PlacementMatrix(where.position, where.rotation) * own,
                                       render->layerBit);
    }
}

// The payload is also the reply: the node writes its placement into the sender's structure.
void zrShowModel::OnTriggerOrientation(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerOrientation))) return;
    auto* o = static_cast<TriggerOrientation*>(payload);
    o->position = position;
    o->rotation = rotation;
}

void zrShowModel::SerializeSave(DumpWriter& w) {
    w.WriteString(modelFile);
    w.WriteByte(collision);
    WriteReferenceList(w, listedNodes);
    WritePlacement(w, position, rotation);
    zrTrigger::SerializeSave(w);
}

void zrShowModel::SerializeLoad(DumpReader& r) {
    if (Stream* s = r.GetStream()) {
        r.ReadString(modelFile);
        collision = s->ReadByte();
        // Older dumps hold a single reference instead of a list. An id of 0 leaves the list empty,
        // which puts the model at the node's own placement.
        if (r.GetVersion() < kListVersion) {
            listedNodes.clear();
            if (const int32_t id = r.ReadReference(nullptr)) listedNodes.push_back(id);
        } else {
            ReadReferenceList(r, listedNodes);
        }
        ReadPlacement(*s, position, rotation);
    }
    zrTrigger::SerializeLoad(r);
}

// ---- zrTextNote --------------------------------------------------------------------------------------

zrTextNote::zrTextNote() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

// The text plays no part here: an enabled note replicates the trigger and passes it on under the
// original sender's id.
void zrTextNote::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    const int32_t sender = SenderOf(payload, size);
    ReplicateTrigger(GetId(), sender);
    FireAs(sender);
}

void zrTextNote::SerializeSave(DumpWriter& w) {
    w.WriteString(text);
    zrTrigger::SerializeSave(w);
}

void zrTextNote::SerializeLoad(DumpReader& r) {
    if (r.GetStream()) r.ReadString(text);
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
