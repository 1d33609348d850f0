// Editor node factories: one per editor class (EditNodeFactory<Node>), made once for the whole run
// and never destroyed (nodes keep pointers to the factory that made them). Three parts of the
// editor make nodes through them without knowing the class:
//   - the dump reader, while a document opens a mission file: Create, under the factory's class id
//     (the reader keeps the first factory registered for an id);
//   - the graph view, when the designer clicks with a node tool: CreateWithContext;
//   - copying: Clone, through the factory that made the node (so a copy keeps its factory and with
//     it its class id).
// A factory's name (its palette entry's) becomes the title of every node it makes; an empty name
// leaves the class's own title.
#pragma once

#include <cstdint>

#include "core/base/strings.h"
#include "core/objects/dump.h"

namespace zr {

class EditorNode;
class Entity;
class GameMLP;
class MissionDocument;

class EditorNodeFactory : public NodeFactory {
public:
    explicit EditorNodeFactory(int32_t classId) : NodeFactory(classId) {}

    // The dump reader's: a new node (title from the name, the factory's document, this factory);
    // its mission node's entity part.
    Entity* Create() override;
    // The view's: a new node whose mission node belongs to the game (may be null); in no
    // document and no registry.
    EditorNode* CreateWithContext(GameMLP* game);
    // A copy of the node (null when it is not of this factory's class): its fields and links, the
    // source's game, the title from the name, this factory; in no document and no registry.
    EditorNode* Clone(const EditorNode& source);

    const WString& Name() const { return name_; }
    void SetName(WStringView name) { name_ = WString(name); }
    MissionDocument* Document() const { return document_; }
    void SetDocument(MissionDocument* document) { document_ = document; }
    // The editor class's name ("zrEditTimeTrigger").
    virtual WString EditorClassName() const = 0;

protected:
    virtual EditorNode* NewNode() = 0;
    virtual EditorNode* CopyNode(const EditorNode& source) = 0;

private:
    void Adopt(EditorNode* node);

    WString name_;
    MissionDocument* document_ = nullptr;
};

template <class Node>
class EditNodeFactory : public EditorNodeFactory {
public:
    // Under the class's own id.
    EditNodeFactory() : EditorNodeFactory(Node::ClassId()) {}
    // Under another id (a class the game stores under more than one).
    explicit EditNodeFactory(int32_t classId) : EditorNodeFactory(classId) {}
    WString EditorClassName() const override { return MakeWideString(Node::TraitsClass::kTypeName); }

protected:
    EditorNode* NewNode() override { return new Node; }
    EditorNode* CopyNode(const EditorNode& source) override {
        const auto* node = dynamic_cast<const Node*>(&source);
        return node ? new Node(*node) : nullptr;
    }
};

}  // namespace zr
