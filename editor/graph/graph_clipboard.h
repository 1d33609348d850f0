// The editor's clipboard: copies of nodes (made by the nodes' own factories, in no registry) with
// the ids of the nodes they were copied from. A paste puts the copies into a document on the boxes
// they were copied from, selects them, and makes the links among them point at the copies. Links to
// nodes outside the copied set keep their targets when the copies go back into the document they
// came from; pasted into another document, such links are dropped (their ids mean nothing there).
// A copy can be pasted once: the paste empties the clipboard.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zr {

class EditorNode;
class GameMLP;
class GraphSelection;
class MissionDocument;

class GraphClipboard {
public:
    // The process's one clipboard.
    static GraphClipboard& Instance();
    ~GraphClipboard();

    // Replaces the content with copies of the selected nodes, in selection order.
    void Copy(const GraphSelection& selection);
    // Puts the copies into the selection's document and selects them (alone). False when the
    // clipboard is empty.
    bool Paste(GraphSelection& selection);
    bool Empty() const { return copies_.empty(); }
    size_t Count() const { return copies_.size(); }
    // Drops every copy.
    void Clear();
    // A game that ended: no copy keeps a pointer to it.
    void GameEnded(GameMLP* game);

private:
    std::vector<std::unique_ptr<EditorNode>> copies_;
    std::vector<int32_t> sourceIds_;
    int32_t sourceDocument_ = 0;
};

}  // namespace zr
