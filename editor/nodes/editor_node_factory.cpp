/*
 * Builds boxes through NewNode or CopyNode, then has Adopt set the title and the factory link that
 * EditorNode::Clone later follows back here.
 */
#include "editor/nodes/editor_node_factory.h"

#include "editor/nodes/editor_node.h"

namespace zr {

void EditorNodeFactory::Adopt(EditorNode* node) {
    if (!name_.empty()) node->SetBoxTitle(name_);
    node->SetFactory(this);
}

Entity* EditorNodeFactory::Create() {
    EditorNode* node = NewNode();
    Adopt(node);
    node->SetDocument(document_);
    return node->GetEntity();
}

EditorNode* EditorNodeFactory::CreateWithContext(GameMLP* game) {
    EditorNode* node = NewNode();
    node->SetNodeGame(game);
    Adopt(node);
    return node;
}

EditorNode* EditorNodeFactory::Clone(const EditorNode& source) {
    EditorNode* copy = CopyNode(source);
    if (!copy) return nullptr;
    // Game and document are handed over explicitly because EditorNode's copy constructor carries
    // nothing across.
    copy->SetNodeGame(source.GetNodeGame());
    copy->SetDocument(source.Document());
    Adopt(copy);
    return copy;
}

}  // namespace zr
