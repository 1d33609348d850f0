/*
 * Keeps the nodes and links chosen in one document and carries out the edits on them: dragging,
 * linking and deleting. nodes_ holds plain pointers to nodes of the document, so the selection
 * registers itself there, and Forget takes out a node that is going away. links_ holds entity ids
 * and kinds instead, which are looked up again when the links are removed. Selecting, clearing and
 * forgetting nodes end in Publish, which passes on the ids of the selected nodes.
 */
#include "editor/graph/graph_selection.h"

#include <algorithm>

#include "core/base/format.h"

#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_ui.h"
#include "game/mission_editor_link.h"

namespace zr {

GraphSelection::GraphSelection(MissionDocument* document) {
    SetDocument(document);
}

GraphSelection::~GraphSelection() {
    if (document_) document_->RemoveSelection(this);
}

void GraphSelection::SetDocument(MissionDocument* document) {
    // Setting the same document again keeps the selection. Another one, or null, empties it, since
    // the pointers and ids belong to the old document.
    if (document_ == document) return;
    if (document_) document_->RemoveSelection(this);
    document_ = document;
    nodes_.clear();
    links_.clear();
    if (document_) document_->AddSelection(this);
}

void GraphSelection::Publish() {
    std::vector<int32_t> ids;
    // A node without an entity has no id to publish and is left out, so the published list can be
    // shorter than nodes_.
    for (EditorNode* node : nodes_)
        if (node->GetEntity()) ids.push_back(node->EntityId());
    PublishMissionEditorSelection(std::move(ids), document_ ? &document_->Registry() : nullptr);
}

void GraphSelection::ClearSelection() {
    for (EditorNode* node : nodes_)
        node->SetSelected(false);
    nodes_.clear();
    Publish();
}

void GraphSelection::ClearAll() {
    links_.clear();
    ClearSelection();
}

void GraphSelection::Select(EditorNode* node, bool exclusive) {
    if (!node) return;
    // A node already selected leaves the list as it is, even when exclusive is set. Pressing one
    // node of a group therefore keeps the group together for DragSelected.
    if (std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end()) {
        Publish();
        return;
    }
    if (exclusive) ClearAll();
    nodes_.push_back(node);
    node->SetSelected(true);
    Publish();
}

EditorNode* GraphSelection::SelectNodeAt(GraphPoint p, bool exclusive) {
    // The first node in document order that contains the point wins.
    if (document_)
        for (EditorNode* node : document_->Nodes())
            if (node->HitTest(p)) {
                Select(node, exclusive);
                return node;
            }
    // A miss empties the selection, nodes and links, whatever exclusive says.
    ClearAll();
    return nullptr;
}

bool GraphSelection::SelectLinkAt(GraphPoint p, bool exclusive) {
    if (document_)
        for (EditorNode* node : document_->Nodes()) {
            const EditorNode::LinkHit hit = node->HitTestLinks(&document_->Registry(), p);
            if (!hit.hit) continue;
            if (exclusive) links_.clear();
            links_.push_back(SelectedLink{node->EntityId(), hit.target, hit.kind});
            return true;
        }
    ClearAll();
    return false;
}

bool GraphSelection::ClickSelect(GraphPoint p, bool exclusive) {
    // Nodes come first, so a node lying over a link takes the click. When the links are tried, the
    // miss has already emptied the selection.
    if (SelectNodeAt(p, exclusive)) return true;
    return SelectLinkAt(p, exclusive);
}

void GraphSelection::RubberBandSelect(GraphPoint a, GraphPoint b, bool exclusive) {
    if (exclusive) ClearAll();
    if (!document_) return;
    // The band may be dragged in any direction: from (80, 60) to (10, 20) it becomes 10, 20, 80,
    // 60.
    const GraphRect band = GraphRect{a.x, a.y, b.x, b.y}.Normalized();
    for (EditorNode* node : document_->Nodes())
        if (node->IntersectsRect(band, true)) Select(node, false);
}

bool GraphSelection::DragSelected(GraphPoint from, GraphPoint to) {
    bool changed = false;
    for (EditorNode* node : nodes_) {
        // The rectangles are compared because a drag may leave a node where it was; the result is
        // true once one of them differs.
        const GraphRect before = node->GetRect();
        node->MoveOrResize(from, to);
        if (node->GetRect() != before) changed = true;
    }
    return changed;
}

namespace {

const char* LinkKindName(int32_t kind) {
    switch (kind) {
        case kNormalLink: return "normal";
        case kSubjectLink: return "subject";
        case kTargetLink: return "target";
        case kAlternateLink: return "alternate";
        default: return "unknown";
    }
}

WString Quoted(const EditorNode& node) {
    return FormatString("\"%s\"", node.BoxTitle());
}

// Why a link of the kind from the source to the target is refused.
WString RefusalReason(const EditorNode& source, const EditorNode& target, int32_t kind) {
    // The tests follow the refusal conditions of LinkSelectedTo, the source's first. If none of
    // them explains the refusal, the target's own consent is what remains, so the last return
    // needs no test.
    if (source.HoldsItsOneLink(kind))
        return FormatString("%s holds one %s link, and has it: select that link and delete it first.",
                            Quoted(source), LinkKindName(kind));
    if (!source.HasLink(kind)) {
        WString kinds;
        for (int32_t k : {kNormalLink, kTargetLink, kSubjectLink, kAlternateLink})
            if (source.HasLink(k)) kinds += FormatString("%s%s", kinds.empty() ? "" : ", ", LinkKindName(k));
        return kinds.empty() ? FormatString("%s makes no links.", Quoted(source))
                             : FormatString("%s makes no %s links, only %s links.", Quoted(source),
                                            LinkKindName(kind), kinds);
    }
    if (!source.AcceptsLinkTo(target, kind))
        return FormatString("%s takes no %s link to %s.", Quoted(source), LinkKindName(kind), Quoted(target));
    return FormatString("%s takes no %s link from %s.", Quoted(target), LinkKindName(kind), Quoted(source));
}

}  // namespace

GraphSelection::LinkOutcome GraphSelection::LinkSelectedTo(GraphPoint p, int32_t kind, WString* why) {
    if (nodes_.size() != 1) return LinkOutcome::kNothing;
    // Taken before SelectNodeAt, which replaces the selection. A hit on another node leaves that
    // node selected, even when the link is then refused; a miss leaves nothing selected.
    EditorNode* source = nodes_.front();
    EditorNode* target = SelectNodeAt(p, true);
    if (!target || target == source) return LinkOutcome::kNothing;
    // The source must offer the kind and accept the target. The target is asked too, unless the
    // source ignores its consent.
    if (!source->HasLink(kind) || !source->AcceptsLinkTo(*target, kind) ||
        (!source->IgnoresTargetConsent() && !target->AcceptsLinkFrom(*source, kind))) {
        if (why) *why = RefusalReason(*source, *target, kind);
        CurrentEditorUi().Beep();
        return LinkOutcome::kRefused;
    }
    // Prevents adding a second link of the same kind between the same two nodes.
    if (!source->IsNotLinked(*target, kind)) return LinkOutcome::kLinkedAlready;
    source->AddLink(*target, kind);
    return LinkOutcome::kAdded;
}

bool GraphSelection::DeleteKey() {
    // Links go first, while the nodes at their ends can still be looked up. Both results are
    // stored before they are combined, because || on the calls themselves would skip the nodes
    // once a link was removed.
    const bool links = RemoveSelectedLinks();
    const bool nodes = DeleteSelected();
    return links || nodes;
}

bool GraphSelection::RemoveSelectedLinks() {
    bool removed = false;
    EntityRegistry* registry = document_ ? &document_->Registry() : nullptr;
    for (const SelectedLink& link : links_) {
        EditorNode* source = FindEditorNode(registry, link.source);
        EditorNode* target = FindEditorNode(registry, link.target);
        // A link whose source or target can no longer be found is skipped and does not count as
        // removed.
        if (!source || !target) continue;
        source->RemoveLink(*target, link.kind);
        removed = true;
    }
    links_.clear();
    return removed;
}

bool GraphSelection::DeleteSelected() {
    bool deleted = false;
    // DeleteNode takes each node out of this selection as the document destroys it.
    const std::vector<EditorNode*> chosen = nodes_;
    // Runs over the copy because Forget erases from nodes_ during the loop, which would invalidate
    // its iterators.
    for (EditorNode* node : chosen)
        if (DeleteNode(node)) deleted = true;
    // What remains are nodes that were not destroyed, such as the root, so their pointers are
    // still valid and they are only deselected.
    for (EditorNode* kept : nodes_)
        kept->SetSelected(false);
    nodes_.clear();
    Publish();
    return deleted;
}

bool GraphSelection::DeleteNode(EditorNode* node) {
    if (!node || !document_) return false;
    if (node->Role() == kRootRole) {
        CurrentEditorUi().Inform(nullptr, u"Root mission node cannot be deleted",
                                 u"Error: There must always be a mission node", EditorUi::Icon::kError);
        return false;
    }
    return document_->DestroyNode(node);
}

// Only removes the pointer and does not touch the node, which may be in the middle of its
// destruction. A node that is not selected causes no publishing.
void GraphSelection::Forget(EditorNode* node) {
    auto found = std::find(nodes_.begin(), nodes_.end(), node);
    if (found == nodes_.end()) return;
    nodes_.erase(found);
    Publish();
}

}  // namespace zr
