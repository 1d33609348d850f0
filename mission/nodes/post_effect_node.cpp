/*
 * Creates a full-screen effect for each trigger message and hands it over to the node's registry,
 * while the node itself stores only the effect's kind.
 */
#include "mission/nodes/post_effect_node.h"

#include "core/base/stream.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "devices/video/post_effects.h"
#include "devices/video/sprite_renderer.h"
#include "game/game_mlp.h"

namespace zr {

zrCreatePostEffect::zrCreatePostEffect() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

void zrCreatePostEffect::OnTriggerMessage(void* payload, int32_t size) {
    GameMLP* game = GetGame();
    VideoDevice* device = game ? game->GetVideoDevice() : nullptr;
    SpriteRenderer* sprites = GetSpriteRenderer();
    EntityRegistry* registry = GetOwner();
    // All three are needed: the effect is built from the device and the sprite renderer, and the
    // registry takes it over.
    if (device && sprites && registry)
        if (Entity* effect = CreatePostEffect(effectKind, *device, *sprites))
            if (!registry->AddToSceneNewId(effect)) delete effect;
    ReplicateTrigger(GetId(), SenderOf(payload, size));
}

void zrCreatePostEffect::OnTriggerReset(void*, int32_t) {
    effectKind = 0;
}

void zrCreatePostEffect::SerializeSave(DumpWriter& w) {
    w.WriteInt(effectKind);
    zrTrigger::SerializeSave(w);
}

void zrCreatePostEffect::SerializeLoad(DumpReader& r) {
    if (Stream* s = r.GetStream()) effectKind = s->ReadInt();
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
