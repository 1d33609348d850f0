// The target query of the mission's nodes (zrGetTriggerTarget: which entities a node stands for)
// and the guard of the depth of a chain of triggers. The mission's nodes answer the query and ask
// it of one another; the AI controllers of the actors ask it too, so it lives below both.
//
// Firing, the reset relay and the target queries that nodes pass on to one another share one guard
// of the depth of a chain: a chain deeper than kMaxTriggerChainDepth (a mission whose links form a
// cycle) is stopped with a log line, and every firing still pending in it is dropped.
//
// Threads: the guard counts the chain of the calling thread (each game runs on one thread at a
// time); nothing here is shared between threads.
#pragma once

#include <cstdint>
#include <vector>

#include "core/objects/identifiers.h"

namespace zr {

class Entity;
class EntityRegistry;

namespace msg {
inline TypeId zrGetTriggerTarget{"zrGetTriggerTarget"};
}  // namespace msg

// zrGetTriggerTarget: the entity ids a node stands for; most receivers append.
using TriggerTargets = std::vector<int32_t>;

// ---- the chain guard ---------------------------------------------------------------------------

constexpr int32_t kMaxTriggerChainDepth = 256;

// One step of a chain of triggers. While Entered() is false the step must send nothing: the chain
// is too deep (reported once) and is being stopped.
class TriggerChainStep {
public:
    explicit TriggerChainStep(const Entity* node);
    ~TriggerChainStep();
    TriggerChainStep(const TriggerChainStep&) = delete;
    TriggerChainStep& operator=(const TriggerChainStep&) = delete;
    bool Entered() const { return entered_; }

private:
    bool entered_ = false;
};

// ---- the target query --------------------------------------------------------------------------

// zrGetTriggerTarget to the id (within the chain guard); the dispatch result (0: id 0, no
// registry, not registered, no handler or the chain stopped).
int32_t QueryTriggerTargets(EntityRegistry* registry, int32_t id, TriggerTargets* payload, int32_t flag);
// The entities a node stands for (empty when it does not answer).
TriggerTargets AskNode(EntityRegistry* registry, int32_t id);

}  // namespace zr
