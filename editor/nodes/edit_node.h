// The editor classes over mission nodes: EditNode<Game, Traits> is, in one object, the game's own
// mission node (Game, unchanged: its fields, its messages, its dump record) and the box the editor
// shows (TriggerEditorNode). Because the game part is the real node, the editor saves and loads
// missions with the game's own code: a saved mission is the game's bytes, a node's box travels in
// its editorBox and its links in its own id lists.
//
// Type identity: the type name is the editor class's own (Traits::kTypeName, "zrEditTimeTrigger");
// the type id is the class id of the factory that made the node (edit_node_factory.h), else the
// traits' class id (the game class's, or Traits::kClassName's): so the dump records the game class,
// and a file naming an id saves back under that id. IsA answers the editor class's own id, the class
// id and whatever the game class answers.
//
// Messages: the class has its own map over the game class's. zrGetNodeMessage hands out the box
// (payload: an EditorNode*, by sizeof); zrSerializeLoad runs the game class's load, clamps the box
// (GraphRect::Clamped), then UpdateDescription. Everything else is the game class's.
//
// Writing the editor of a kind: a traits struct derived from NodeTraits<Game> that names the class
// and replaces what differs from the defaults, for example
//
//     struct zrEditTimeTriggerTraits : NodeTraits<zrTimeTrigger> {
//         static constexpr const char* kTypeName = "zrEditTimeTrigger";
//         static constexpr const char* kTitle = "Time Trigger";
//         static constexpr int32_t kLines = 1;
//         static constexpr Rgb kSelectedColour = kLogicSelectedColour;
//         static constexpr Rgb kColour = kLogicColour;
//         template <class Node> static void Describe(Node& node) {
//             node.Description().SetLine(FormatString("Time: %.2f", node.time), 0);
//         }
//         template <class Node> static bool Settings(Node& node, QWidget* parent);  // the dialog
//     };
//     using zrEditTimeTrigger = EditNode<zrTimeTrigger, zrEditTimeTriggerTraits>;
//
// then its factory (EditNodeFactory<zrEditTimeTrigger>) in its palette entry (editor_palette.cpp).
// A kind whose links need more than bindings (a volume choosing the list by the linked node's
// class) derives from its EditNode and replaces AddLink, RemoveLink and the acceptance tests.
//
// Traits members (NodeTraits gives the defaults):
//   kTypeName, kTitle      the editor class's name and the box's fixed title (both required)
//   kClassName             the class whose id the node answers (null: the game class)
//   kLines                 description lines
//   kSelectedColour, kColour    body colours while selected and not (the action colours)
//   kTitleColour, kTextColour   title and description colours (white and black)
//   kRole, kIgnoreTargetConsent  the root's role 4; links from the node skip the target's consent
//   kFixedSize             a size of the kind's own ({0, 0}: the family's)
//   Bind(LinkBinder&)      the link bindings as pointers to members (normal link: the targets)
//   Describe(node)         writes the description lines from the node's fields
//   Settings(node, parent) the property dialog; true when the node changed (default: "No settings
//                          available")
//   AcceptsLinkTo(node, other, kind), AcceptsLinkFrom(node, other, kind)   (default: true)
//   RegisterMessages<Node>(map)  further handlers of the class (once; default: none)
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/objects/dump.h"
#include "core/objects/entity.h"
#include "core/objects/identifiers.h"
#include "core/objects/message_map.h"
#include "editor/nodes/editor_node_factory.h"
#include "editor/nodes/trigger_editor_node.h"
#include "mission/nodes/trigger.h"

namespace zr {

class GameMLP;

// What a second link of a kind bound to one id field does.
enum class SingleLink { kReplace, kOnlyWhileEmpty };

// Binds id fields of the node's game part to link kinds. The members are given as pointers to
// members, so a copy of the node binds its own fields.
template <class Game>
class LinkBinder {
public:
    LinkBinder(EditorNode& box, Game& game) : box_(box), game_(game) {}
    // An id list: its ids are links of the kind; AddLink appends to the first list bound.
    void List(std::vector<int32_t> Game::*member, int32_t kind) { box_.AppendLinkId(&(game_.*member), kind); }
    // One id field: the kind's only link, used when the kind has no list. kOnlyWhileEmpty: the kind
    // is available only while the field is 0.
    void Single(int32_t Game::*member, int32_t kind, SingleLink mode = SingleLink::kReplace) {
        box_.SetSingleLink(&(game_.*member), kind, mode == SingleLink::kOnlyWhileEmpty);
    }

private:
    EditorNode& box_;
    Game& game_;
};

template <class Game>
struct NodeTraits {
    static constexpr const char* kClassName = nullptr;
    static constexpr int32_t kLines = 0;
    static constexpr Rgb kSelectedColour = kActionSelectedColour;
    static constexpr Rgb kColour = kActionColour;
    static constexpr Rgb kTitleColour{255, 255, 255};
    static constexpr Rgb kTextColour{0, 0, 0};
    static constexpr int32_t kRole = 0;
    static constexpr bool kIgnoreTargetConsent = false;
    static constexpr GraphSize kFixedSize{0, 0};

    // The normal link edits the node's targets.
    static void Bind(LinkBinder<Game>& links) {
        if constexpr (std::is_base_of_v<zrTrigger, Game>) links.List(&Game::targets, kNormalLink);
    }
    template <class Node>
    static void Describe(Node&) {}
    template <class Node>
    static bool Settings(Node& node, QWidget* parent) {
        return node.EditorNode::Settings(parent);
    }
    template <class Node>
    static bool AcceptsLinkTo(const Node&, const EditorNode&, int32_t) {
        return true;
    }
    // Handlers of the kind's own beyond the two every editor class has (the placement from the
    // game's view): registered once per class, before the node's map is used.
    template <class Node>
    static void RegisterMessages(MessageMap&) {}
    template <class Node>
    static bool AcceptsLinkFrom(const Node&, const EditorNode&, int32_t) {
        return true;
    }
};

template <class Game, class Traits>
class EditNode : public TriggerEditorNode, public Game {
public:
    using GameClass = Game;
    using TraitsClass = Traits;

    EditNode() { Construct(); }
    // The clone: the game class's copy (fields and id lists; no registry, no id), the description
    // lines, fresh box defaults (role 0 even for a root's copy), the bindings made again on the
    // copy's own fields.
    EditNode(const EditNode& other) : TriggerEditorNode(other), Game(static_cast<const Game&>(other)) {
        Construct();
        SetRole(0);
    }
    EditNode& operator=(const EditNode&) = delete;
    ~EditNode() override = default;

    // ---- type identity --------------------------------------------------------------------------
    // The id the class's nodes answer without a factory, and the factories' class id.
    static int32_t ClassId() {
        static const int32_t id =
            Traits::kClassName ? IdentifierHash(Traits::kClassName) : Game::ClassTypeId().Hash();
        return id;
    }
    // The hash of the editor class's own name.
    static int32_t EditorTypeId() {
        static const int32_t id = IdentifierHash(Traits::kTypeName);
        return id;
    }
    static MessageMap& ClassMessageMap() {
        static MessageMap map{&Game::ClassMessageMap()};
        return map;
    }
    WString GetTypeName() const override { return MakeWideString(Traits::kTypeName); }
    int32_t GetTypeId() const override { return Factory() ? Factory()->GetClassId() : ClassId(); }
    bool IsA(int32_t typeId) const override {
        return typeId == EditorTypeId() || typeId == ClassId() || typeId == GetTypeId() || Game::IsA(typeId);
    }
    bool HandlesMessage(int32_t messageId) override { return ClassMessageMap().Handles(messageId); }
    int32_t HandleMessage(int32_t messageId, void* payload, int32_t size, int32_t flag) override {
        return ClassMessageMap().Dispatch(this, messageId, payload, size, flag);
    }

    // ---- the box --------------------------------------------------------------------------------
    GraphSize GetSize() const override {
        if (Traits::kFixedSize.width != 0 || Traits::kFixedSize.height != 0) return Traits::kFixedSize;
        return TriggerEditorNode::GetSize();
    }
    GraphRect GetRect() const override {
        const EditorBox& b = this->editorBox;
        return GraphRect{b.left, b.top, b.right, b.bottom};
    }
    void SetRect(const GraphRect& r) override { this->editorBox = EditorBox{r.left, r.top, r.right, r.bottom}; }
    bool AcceptsLinkTo(const EditorNode& node, int32_t kind) const override {
        return Traits::AcceptsLinkTo(*this, node, kind);
    }
    bool AcceptsLinkFrom(const EditorNode& node, int32_t kind) const override {
        return Traits::AcceptsLinkFrom(*this, node, kind);
    }
    bool Settings(QWidget* parent) override { return Traits::Settings(*this, parent); }
    Entity* GetEntity() override { return static_cast<Game*>(this); }
    GameMLP* GetNodeGame() const override { return Game::GetGame(); }
    void SetNodeGame(GameMLP* game) override { Game::SetGame(game); }
    void UpdateDescription() override {
        SetFillColor(Traits::kSelectedColour);
        SetBorderColor(Traits::kColour);
        Traits::Describe(*this);
    }

private:
    void Construct() {
        static RegistrationFlags nodeFlags, loadFlags;
        ClassMessageMap().Register(nodeFlags, msg::zrGetNodeMessage, &OnGetNode);
        ClassMessageMap().Register(loadFlags, msg::zrSerializeLoad, &OnSerializeLoad);
        Traits::template RegisterMessages<EditNode>(ClassMessageMap());
        SetBoxTitle(MakeWideString(Traits::kTitle));
        SetRole(Traits::kRole);
        SetIgnoreTargetConsent(Traits::kIgnoreTargetConsent);
        SetTitleColor(Traits::kTitleColour);
        SetTextColor(Traits::kTextColour);
        Description().Resize(Traits::kLines);
        LinkBinder<Game> links(*this, *this);
        Traits::Bind(links);
        UpdateDescription();
    }

    static void OnGetNode(Entity* object, void* payload, int32_t size, int32_t) {
        if (!payload || size != static_cast<int32_t>(sizeof(EditorNode*))) return;
        *static_cast<EditorNode**>(payload) = static_cast<EditorNode*>(static_cast<EditNode*>(object));
    }
    static void OnSerializeLoad(Entity* object, void* payload, int32_t size, int32_t flag) {
        Game::ClassMessageMap().Dispatch(object, msg::zrSerializeLoad, payload, size, flag);
        auto* node = static_cast<EditNode*>(object);
        // A box far outside the graph (a damaged file) is brought to its edge.
        const GraphRect box = node->GetRect();
        if (box.Clamped() != box) node->SetRect(box.Clamped());
        node->UpdateDescription();
    }
};

}  // namespace zr
