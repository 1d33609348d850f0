// A view's selection of a mission graph: selected nodes (in selection order) and selected links,
// and the edits that act on them (selecting by click or rubber band, dragging, linking, deleting).
// Every change of the node selection is published (mission_editor_link.h) so the game can place
// the selected nodes.
//
// A selection is registered with its document, which tells it before it destroys a node (Forget), so
// no view keeps a node another view deleted.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/nodes/editor_node.h"

namespace zr {

class MissionDocument;

class GraphSelection {
public:
    explicit GraphSelection(MissionDocument* document = nullptr);
    virtual ~GraphSelection();
    GraphSelection(const GraphSelection&) = delete;
    GraphSelection& operator=(const GraphSelection&) = delete;

    void SetDocument(MissionDocument* document);
    MissionDocument* Document() const { return document_; }
    const std::vector<EditorNode*>& Nodes() const { return nodes_; }
    const std::vector<SelectedLink>& Links() const { return links_; }

    // Rewrites the published selection: the entity ids of the selected nodes.
    void Publish();
    // Unselects every node, publishes.
    void ClearSelection();
    // No links either.
    void ClearAll();
    // An already selected node only publishes (an exclusive select keeps the whole selection); else
    // an exclusive select clears everything first; the node joins the selection.
    void Select(EditorNode* node, bool exclusive);
    // The first node of the document's list under the point is selected and returned; none: ClearAll.
    EditorNode* SelectNodeAt(GraphPoint p, bool exclusive);
    // The first node of the list with a link under the point: that link is selected (alone when
    // exclusive). None: ClearAll.
    bool SelectLinkAt(GraphPoint p, bool exclusive);
    // A node, else a link.
    bool ClickSelect(GraphPoint p, bool exclusive);
    // The nodes lying wholly inside the rectangle join the selection (after ClearAll when exclusive).
    void RubberBandSelect(GraphPoint a, GraphPoint b, bool exclusive);
    // Moves (or, from a grip, resizes) every selected node by the drag. True when any box changed.
    bool DragSelected(GraphPoint from, GraphPoint to);

    enum class LinkOutcome { kNothing, kRefused, kLinkedAlready, kAdded };
    // With exactly one node selected: the node under the point becomes the selection and the target
    // of a new link of the kind from the first. Nothing for no target or the node itself; a kind the
    // source lacks, or a refusal (the source's, or the target's unless the source ignores its
    // consent), beeps and is refused, with the reason in *why; an existing link is not made again.
    LinkOutcome LinkSelectedTo(GraphPoint p, int32_t kind, WString* why = nullptr);

    // Delete: the selected links, then the selected nodes. True when anything went.
    bool DeleteKey();
    // Removes every selected link from its source. True when any was removed.
    bool RemoveSelectedLinks();
    // Destroys every selected node but the root (which says so and stays, unselected); nothing stays
    // selected. True when any node went.
    bool DeleteSelected();
    // Destroys the node; the root is kept with a message. True when it went.
    bool DeleteNode(EditorNode* node);

    // The document destroys the node: it leaves the selection.
    void Forget(EditorNode* node);

private:
    MissionDocument* document_ = nullptr;
    std::vector<EditorNode*> nodes_;
    std::vector<SelectedLink> links_;
};

}  // namespace zr
