#include "core/objects/trigger_chain.h"

#include "core/base/log.h"
#include "core/objects/registry.h"

namespace zr {

namespace {

// The chain of triggers running on this thread (each game runs on one thread at a time).
thread_local int32_t t_chainDepth = 0;
thread_local bool t_chainStopped = false;

}  // namespace

// ---- chain guard ---------------------------------------------------------------------------------

TriggerChainStep::TriggerChainStep(const Entity* node) {
    if (t_chainStopped) return;
    if (t_chainDepth >= kMaxTriggerChainDepth) {
        t_chainStopped = true;
        if (node)
            LogMessage(
                "^1Mission^7: a chain of triggers runs deeper than %d nodes at %s %d (a cycle?); it was "
                "stopped",
                kMaxTriggerChainDepth, node->GetTypeName(), node->GetId());
        else
            LogMessage(
                "^1Mission^7: a chain of triggers runs deeper than %d nodes (a cycle?); it was stopped",
                kMaxTriggerChainDepth);
        return;
    }
    ++t_chainDepth;
    entered_ = true;
}

TriggerChainStep::~TriggerChainStep() {
    if (entered_) --t_chainDepth;
    // The whole chain has unwound: the next one starts afresh.
    if (t_chainDepth == 0) t_chainStopped = false;
}

// ---- the target query ----------------------------------------------------------------------------

int32_t QueryTriggerTargets(EntityRegistry* registry, int32_t id, TriggerTargets* payload, int32_t flag) {
    Entity* target = registry && id != 0 ? registry->FindById(static_cast<uint32_t>(id)) : nullptr;
    if (!target) return 0;
    // A node may ask further nodes in turn: the same guard as firing.
    TriggerChainStep step(target);
    if (!step.Entered()) return 0;
    return target->HandleMessage(msg::zrGetTriggerTarget.Hash(), payload, sizeof(TriggerTargets), flag);
}

TriggerTargets AskNode(EntityRegistry* registry, int32_t id) {
    TriggerTargets answer;
    QueryTriggerTargets(registry, id, &answer, 0);
    return answer;
}

}  // namespace zr
