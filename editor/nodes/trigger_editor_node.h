// The editor part of every editor class over a mission node: a box (EditorNode) with description
// lines below its title. The classes themselves are EditNode<Game, Traits> (edit_node.h).
#pragma once

#include "editor/nodes/editor_node.h"

namespace zr {

// The two colour schemes most kinds use: selected body, then body.
constexpr Rgb kActionSelectedColour{0, 155, 255};
constexpr Rgb kActionColour{155, 155, 255};
constexpr Rgb kLogicSelectedColour{255, 155, 0};
constexpr Rgb kLogicColour{255, 155, 155};

class TriggerEditorNode : public EditorNode {
public:
    // Width of the family's boxes.
    static constexpr int32_t kWidth = 150;

    TriggerEditorNode() = default;
    // The description lines are copied; everything else starts afresh (EditorNode's copy).
    TriggerEditorNode(const TriggerEditorNode& other) : EditorNode(other), description_(other.description_) {}

    // 150 wide; lines x line height + title height + 5 high (37 with one line).
    GraphSize GetSize() const override {
        return GraphSize{kWidth, description_.Count() * LineHeight() + TitleHeight() + 5};
    }
    // The box, then the description lines in the text area.
    void Draw(NodePainter& painter) const override {
        EditorNode::Draw(painter);
        description_.Draw(painter, GetTextArea(), TextColour());
    }
    // Rewrites the description lines from the mission node and sets the kind's body colours.
    virtual void UpdateDescription() {}

    TextList& Description() { return description_; }
    const TextList& Description() const { return description_; }

private:
    TextList description_;
};

}  // namespace zr
