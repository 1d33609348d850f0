/*
 * Checks how the nodes of a race are linked and returns a message for each gap it finds, paired
 * with the node concerned. FindMissingRaceLinks first turns the nodes' link ids into a RaceGraph,
 * which the helpers then query by direction, link kind and entity type. From it FiredCheckpoints
 * works out which checkpoints get armed, before one pass over the nodes tests each race node and
 * collects the cars that race. Only after that pass is the set of cars complete, so CarHasDriver
 * is asked in a second one. The graph borrows the node list and resolves links once, so neither
 * may change while a check runs.
 */
#include "editor/nodes/race_links.h"

#include <algorithm>
#include <map>
#include <set>

#include "editor/nodes/editor_node.h"
#include "mission/nodes/drivers/create_car.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/reset_trigger.h"
#include "mission/nodes/start_trigger.h"
#include "mission/race/checkpoint.h"
#include "mission/race/finish.h"
#include "mission/race/rush_nodes.h"

namespace zr {

namespace {

// The test is on the node's entity, and a class derived from Kind matches too. A null node or a
// node without an entity gives false, so callers need no check of their own.
template <class Kind>
bool Is(const EditorNode* node) {
    return node && dynamic_cast<const Kind*>(node->GetEntity()) != nullptr;
}

struct Link {
    EditorNode* source;
    EditorNode* target;
    int32_t kind;
};

// Holds a reference to the caller's vector, which must outlive the graph. The links are a snapshot
// taken in the constructor; one made later is not seen.
class RaceGraph {
public:
    explicit RaceGraph(const std::vector<EditorNode*>& nodes) : nodes_(nodes) {
        std::map<int32_t, EditorNode*> byId;
        // Id 0 stands for no entity and is left out. If two nodes share an id, the later one in
        // the list receives the links. The map must be full before links are resolved, since a
        // node may link to one further down the list.
        for (EditorNode* node : nodes)
            if (node->EntityId() != 0) byId[node->EntityId()] = node;
        for (EditorNode* node : nodes)
            for (int32_t kind = 0; kind < kLinkKindCount; ++kind)
                for (int32_t id : node->LinkIds(kind)) {
                    // An id that belongs to no node in the list is dropped, so a dangling link
                    // counts as no link in all the checks below.
                    auto target = byId.find(id);
                    if (id != 0 && target != byId.end()) links_.push_back({node, target->second, kind});
                }
    }

    // The nodes that link to the node with the kind.
    std::vector<EditorNode*> From(const EditorNode* target, int32_t kind) const {
        std::vector<EditorNode*> sources;
        for (const Link& l : links_)
            if (l.target == target && l.kind == kind) sources.push_back(l.source);
        return sources;
    }
    // The nodes the node links to with the kind.
    std::vector<EditorNode*> To(const EditorNode* source, int32_t kind) const {
        std::vector<EditorNode*> targets;
        for (const Link& l : links_)
            if (l.source == source && l.kind == kind) targets.push_back(l.target);
        return targets;
    }
    // False when nothing links to the target with this kind.
    template <class Kind>
    bool AnyFrom(const EditorNode* target, int32_t kind) const {
        const std::vector<EditorNode*> sources = From(target, kind);
        return std::any_of(sources.begin(), sources.end(), [](const EditorNode* n) { return Is<Kind>(n); });
    }
    template <class Kind>
    std::vector<EditorNode*> All() const {
        std::vector<EditorNode*> found;
        for (EditorNode* node : nodes_)
            if (Is<Kind>(node)) found.push_back(node);
        return found;
    }

private:
    const std::vector<EditorNode*>& nodes_;
    std::vector<Link> links_;
};

// The checkpoints that a car's node fires, directly or through checkpoints fired so.
std::set<const EditorNode*> FiredCheckpoints(const RaceGraph& graph) {
    std::set<const EditorNode*> fired;
    // The seeds: one normal link from a node that is neither a checkpoint nor a start trigger is
    // enough.
    for (EditorNode* checkpoint : graph.All<zrCheckpoint>())
        for (EditorNode* source : graph.From(checkpoint, kNormalLink))
            if (!Is<zrCheckpoint>(source) && !Is<zrStartTrigger>(source)) fired.insert(checkpoint);
    // Repeats until a pass adds nothing, because the list order need not follow the chain. With a
    // car firing A, A firing B, B firing C and the list C, B, A, the first pass adds B, the second
    // C, and the third ends the loop. A closed lap ends too, since inserting a known checkpoint is
    // no growth.
    for (bool grew = true; grew;) {
        grew = false;
        for (EditorNode* checkpoint : graph.All<zrCheckpoint>()) {
            if (fired.count(checkpoint) == 0) continue;
            for (EditorNode* next : graph.To(checkpoint, kNormalLink))
                if (Is<zrCheckpoint>(next) && fired.insert(next).second) grew = true;
        }
    }
    return fired;
}

// Whether the car's node gets a driver: made by a create-player node (the Rush start drives it) or
// handed to a driver node (its subject, or the node it fires with no subject of its own).
bool CarHasDriver(const RaceGraph& graph, const EditorNode* car) {
    // Whether a Rush start reaches that create-player node is not asked here; the messages on the
    // create-player node cover it.
    if (graph.AnyFrom<zrRushCreatePlayer>(car, kNormalLink)) return true;
    if (graph.AnyFrom<zrCreateAIDriver>(car, kSubjectLink) || graph.AnyFrom<zrCreateHumanDriver>(car, kSubjectLink))
        return true;
    // A driver node fired by the car counts only without a subject, because one with a subject
    // drives that car instead.
    for (EditorNode* next : graph.To(car, kNormalLink))
        if ((Is<zrCreateAIDriver>(next) || Is<zrCreateHumanDriver>(next)) && graph.To(next, kSubjectLink).empty())
            return true;
    return false;
}

}  // namespace

std::vector<MissingRaceLink> FindMissingRaceLinks(const std::vector<EditorNode*>& nodes) {
    std::vector<MissingRaceLink> missing;
    const RaceGraph graph(nodes);
    const std::vector<EditorNode*> starts = graph.All<zrRushStart>();
    const std::vector<EditorNode*> players = graph.All<zrRushCreatePlayer>();
    // A mission with none of these four node types has no race, so it gets no messages.
    if (graph.All<zrCheckpoint>().empty() && graph.All<zrFinish>().empty() && starts.empty() && players.empty())
        return missing;
    const std::set<const EditorNode*> fired = FiredCheckpoints(graph);
    // (A Rush start without any player says so itself: its create-player nodes are not named too.)
    const bool startsWithPlayers = std::any_of(starts.begin(), starts.end(), [&graph](const EditorNode* s) {
        return !graph.To(s, kTargetLink).empty();
    });
    // The cars that race: a finish's racers, and the cars that arm a checkpoint.
    std::set<const EditorNode*> racingCars;
    // Of a chain of checkpoints that no car arms, its first is named (the others follow it).
    std::set<const EditorNode*> named;
    for (EditorNode* node : nodes) {
        if (Is<zrCheckpoint>(node) && fired.count(node) == 0) {
            const std::vector<EditorNode*> sources = graph.From(node, kNormalLink);
            if (std::none_of(sources.begin(), sources.end(), [&named](const EditorNode* n) { return named.count(n); })) {
                named.insert(node);
                missing.push_back({node, u"no car's node fires it, so it is armed for no car: link each racer's "
                                         u"car node to the first checkpoint, and each checkpoint to the next (Make "
                                         u"Normal Link)."});
            }
        }
        // The three tests are independent, so one finish can get three messages.
        if (Is<zrFinish>(node)) {
            if (!graph.AnyFrom<zrResetTrigger>(node, kNormalLink))
                missing.push_back({node, u"no Reset Trigger resets it, so its race clock never runs: link a Reset "
                                         u"Trigger to it (Make Normal Link), fired from the Mission box after the "
                                         u"cars."});
            if (graph.To(node, kAlternateLink).empty())
                missing.push_back({node, u"it has no racers: link it to each racer's create-player node (Make "
                                         u"Alternate Link)."});
            else
                for (EditorNode* racer : graph.To(node, kAlternateLink))
                    if (Is<zrCreateCar>(racer)) racingCars.insert(racer);
            if (!graph.AnyFrom<zrCheckpoint>(node, kNormalLink))
                missing.push_back({node, u"no checkpoint fires it, so no lap ends: link the checkpoint on the line "
                                         u"to it (Make Normal Link)."});
        }
        if (Is<zrRushStart>(node) && graph.To(node, kTargetLink).empty())
            missing.push_back({node, u"it has no players, so no car gets a driver and the race clock never starts: "
                                     u"link it to each create-player node (Make Target Link)."});
        if (Is<zrRushCreatePlayer>(node)) {
            bool makesCar = false;
            for (EditorNode* car : graph.To(node, kNormalLink))
                makesCar = makesCar || Is<zrCreateCar>(car);
            if (!makesCar)
                missing.push_back({node, u"it makes no car: link it to its car's Create Car node (Make Normal "
                                         u"Link)."});
            if (startsWithPlayers && !graph.AnyFrom<zrRushStart>(node, kTargetLink))
                missing.push_back({node, u"it is not among the Rush start's players, so its car gets no driver: "
                                         u"link the Rush start to it (Make Target Link)."});
            if (starts.empty())
                missing.push_back({node, u"no Rush start gives its car a driver: add a Rush start fired from the "
                                         u"Mission box and link it to this node (Make Target Link)."});
        }
        // A car counts as racing here only through its own direct link to a checkpoint.
        if (Is<zrCreateCar>(node))
            for (EditorNode* next : graph.To(node, kNormalLink))
                if (Is<zrCheckpoint>(next)) racingCars.insert(node);
    }
    // Walks the node list rather than the set, whose order is that of pointers, so messages keep
    // the list's order. A car that is both a finish's racer and arms a checkpoint is still named
    // once.
    for (EditorNode* node : nodes)
        if (racingCars.count(node) != 0 && !CarHasDriver(graph, node))
            missing.push_back({node, u"this racer's car has no driver and never moves: make it from a create-player "
                                     u"node (Make Normal Link from a Create Rush player box to it), which the Rush "
                                     u"start drives."});
    return missing;
}

}  // namespace zr
