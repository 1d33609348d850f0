/*
 * Puts AI controllers on entities when a mission node fires. The base class turns its controlled
 * nodes into entity ids and hands each registered one to the virtual Attach, where the two
 * subclasses remove the controller already there and register a new one. Saving and loading follow
 * the same pattern: the base handles the two reference lists, calls the settings hook, then lets
 * zrTrigger handle its block, so both directions must keep that order.
 */
#include "mission/nodes/actors/ai_nodes.h"

#include <mutex>

#include "core/base/stream.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "game/game_mlp.h"
#include "mission/nodes/node_registry.h"
#include "vehicles/aircraft/chopper.h"

namespace zr {

zrCreateAIBase::zrCreateAIBase() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
    ZR_HANDLE_MESSAGE(msg::zrTriggerRender, OnTriggerRender);
}

zrViewRay* zrCreateAIBase::ViewRay() const {
    GameMLP* game = GetGame();
    return game ? game->GetViewRay() : nullptr;
}

void zrCreateAIBase::OnTriggerMessage(void* payload, int32_t size) {
    EntityRegistry* registry = GetOwner();
    // A copy, so that falling back to the sender leaves the node's own list empty. The next firing
    // then again follows whichever node fires it.
    std::vector<int32_t> work = controlledNodes;
    if (work.empty()) work.push_back(SenderOf(payload, size));
    if (registry) {
        RegistryHold hold(registry);
        for (int32_t node : work) {
            const TriggerTargets answer = AskNode(registry, node);
            if (answer.empty()) continue;
            // Only the last entity counts: an answer of 4, 9 attaches a controller to 9 and leaves
            // 4 alone.
            const int32_t entity = answer.back();
            if (registry->FindById(static_cast<uint32_t>(entity))) Attach(registry, entity);
        }
    }
    // The targets fire even when no entity was found or there is no registry.
    Fire();
}

void zrCreateAIBase::SerializeSave(DumpWriter& w) {
    WriteReferenceList(w, controlledNodes);
    WriteReferenceList(w, targetNodes);
    SaveSettings(w);
    zrTrigger::SerializeSave(w);
}

void zrCreateAIBase::SerializeLoad(DumpReader& r) {
    ReadReferenceList(r, controlledNodes);
    ReadReferenceList(r, targetNodes);
    LoadSettings(r);
    zrTrigger::SerializeLoad(r);
}

void zrCreateAI::Attach(EntityRegistry* registry, int32_t entity) {
    // One chooser per entity: a newer one replaces the older.
    std::vector<uint32_t> old;
    // The ids are gathered first and destroyed in a second loop, so the map is not changed while
    // it is being walked.
    for (const auto& [id, e] : registry->Entities())
        if (auto* ai = dynamic_cast<zrAI*>(e); ai && ai->controlledId == entity) old.push_back(id);
    for (uint32_t id : old)
        registry->DestroyById(id);
    auto* ai = new zrAI(ViewRay());
    ai->controlledId = entity;
    ai->targetNodes = targetNodes;
    registry->AddToSceneNewId(ai);
}

void zrCreateChopperAI::Attach(EntityRegistry* registry, int32_t entity) {
    auto* chopper = dynamic_cast<zrChopper*>(registry->FindById(static_cast<uint32_t>(entity)));
    // An entity of another class is left as it is, before any controller is destroyed.
    if (!chopper) return;
    if (chopper->GetControllerId() != 0) registry->DestroyById(static_cast<uint32_t>(chopper->GetControllerId()));
    auto* pilot = new zrChopperAI(ViewRay(), entity);
    pilot->targetNodes = targetNodes;
    pilot->settings = settings;
    registry->AddToSceneNewId(pilot);
    // Comes after the registration, which gives the pilot the id stored here. That id is what the
    // next Attach uses to find and destroy this pilot.
    chopper->SetControllerId(pilot->GetId());
}

void zrCreateChopperAI::SaveSettings(DumpWriter& w) {
    w.WriteByte(settings.moveOnly);
    w.WriteByte(settings.cannon);
    w.WriteByte(settings.rockets);
    w.WriteByte(settings.missiles);
    w.WriteFloat(settings.throttle);
    w.WriteFloat(settings.velocity);
    // The condition must match the one in LoadSettings, or everything after the settings would be
    // read from the wrong place.
    if (w.GetVersion() >= kPilotConstraintsVersion)
        for (uint8_t c : settings.constraints)
            w.WriteByte(c);
}

void zrCreateChopperAI::LoadSettings(DumpReader& r) {
    Stream* s = r.GetStream();
    if (!s) return;
    settings.moveOnly = s->ReadByte();
    settings.cannon = s->ReadByte();
    settings.rockets = s->ReadByte();
    settings.missiles = s->ReadByte();
    settings.throttle = s->ReadFloat();
    settings.velocity = s->ReadFloat();
    // A dump without the constraints sets all of them to 0 instead of keeping what the node held
    // before.
    for (uint8_t& c : settings.constraints)
        c = r.GetVersion() >= kPilotConstraintsVersion ? s->ReadByte() : 0;
}

void ProvideAINodes() {
    static std::once_flag once;
    std::call_once(once, [] {
        NodeClassRegistry::ProvideClass<zrCreateAI>("zrCreateAI");
        NodeClassRegistry::ProvideClass<zrCreateChopperAI>("zrCreateChopperAI");
    });
}

}  // namespace zr
