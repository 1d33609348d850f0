/*
 * Holds detached copies of selected nodes between a copy and a paste, and rewires the links among
 * them. Copy fills copies_ and sourceIds_ in step, so the same index in both means the same node,
 * and notes the serial of the source document. Paste hands the copies to the target document, then
 * rewrites their links and empties the clipboard.
 */
#include "editor/graph/graph_clipboard.h"

#include <climits>
#include <map>

#include "editor/graph/graph_selection.h"
#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_node.h"

namespace zr {

namespace {

// Marks a link to drop while the ids are rewritten (no entity has this id).
constexpr int32_t kDropped = INT32_MIN;

}  // namespace

GraphClipboard& GraphClipboard::Instance() {
    static GraphClipboard clipboard;
    return clipboard;
}

GraphClipboard::~GraphClipboard() = default;

void GraphClipboard::Clear() {
    copies_.clear();
    sourceIds_.clear();
    sourceDocument_ = 0;
}

void GraphClipboard::Copy(const GraphSelection& selection) {
    Clear();
    sourceDocument_ = selection.Document() ? selection.Document()->Serial() : 0;
    for (EditorNode* node : selection.Nodes()) {
        std::unique_ptr<EditorNode> copy(node->Clone());
        // Skips the id as well, which keeps the two lists aligned.
        if (!copy) continue;
        copies_.push_back(std::move(copy));
        sourceIds_.push_back(node->EntityId());
    }
}

bool GraphClipboard::Paste(GraphSelection& selection) {
    MissionDocument* document = selection.Document();
    if (!document || copies_.empty()) return false;
    selection.ClearAll();
    std::map<int32_t, int32_t> newIds;
    std::vector<EditorNode*> pasted;
    for (size_t i = 0; i < copies_.size(); ++i) {
        // The clipboard gives up ownership here; the document holds the node from AddNode on.
        EditorNode* node = copies_[i].release();
        document->AddNode(node);
        selection.Select(node, false);
        pasted.push_back(node);
        if (sourceIds_[i] != 0) newIds[sourceIds_[i]] = node->EntityId();
    }
    const bool sameDocument = document->Serial() == sourceDocument_;
    // A second pass, because a link may point at a node pasted later. If sources 7 and 9 became 20
    // and 21, a link to 9 becomes 21; a link to 4 stays 4 in the same document and is dropped in
    // another.
    for (EditorNode* node : pasted) {
        node->ForEachLinkId([&](int32_t& id) {
            auto found = newIds.find(id);
            if (found != newIds.end())
                id = found->second;
            else if (!sameDocument && id != 0)
                id = kDropped;
        });
        node->RemoveLinkIds([](int32_t id) { return id == kDropped; });
    }
    Clear();
    return true;
}

void GraphClipboard::GameEnded(GameMLP* game) {
    for (auto& copy : copies_)
        if (copy->GetNodeGame() == game) copy->SetNodeGame(nullptr);
}

}  // namespace zr
