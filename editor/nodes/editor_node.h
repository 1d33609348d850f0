// The boxes of the mission editor's graph.
//
// An EditorNode is a rectangle with a title bar and a body, a title, four corner grips while it is
// selected, and outgoing links of four kinds drawn as arrows to other boxes. It keeps no links of
// its own: each kind is bound to id lists (or one id field) of the mission node the box edits, so
// adding a link writes the target's entity id into the node's own data and saving the mission
// saves the links. A link kind is available when something is bound to it; its ids are every id
// of every bound list (lists in binding order), or the single id when no list is bound; id 0 is no
// link and is skipped wherever ids are resolved.
//
// A node finds the box of another from its id in two steps: the registry's entity for the id, then
// zrGetNodeMessage to that entity, whose payload (an EditorNode*, by sizeof) the entity's class
// fills with its box (FindEditorNode).
//
// The concrete boxes are the editor classes over mission node classes (edit_node.h); this file
// has the geometry, the drawing and the links they share. All coordinates are graph coordinates
// (node_painter.h). The class creates no toolkit object: it draws through a NodePainter and talks
// to the user through the EditorUi (editor_ui.h).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/identifiers.h"
#include "editor/nodes/node_painter.h"

class QWidget;

namespace zr {

class EditorNodeFactory;
class Entity;
class EntityRegistry;
class GameMLP;
class MissionDocument;

namespace msg {
// Payload: an EditorNode* that the receiver's class sets to its box.
inline TypeId zrGetNodeMessage{"zrGetNodeMessage"};
}  // namespace msg

enum LinkKind : int32_t { kNormalLink = 0, kSubjectLink = 1, kTargetLink = 2, kAlternateLink = 3 };
constexpr int32_t kLinkKindCount = 4;
// The arrow colour of a link kind (black, green, blue, orange).
Rgb LinkColour(int32_t kind);
// A selected link is drawn two units wide in this colour whatever its kind.
constexpr Rgb kSelectedLinkColour{255, 0, 0};

// The role of the mission's root node (every other node has role 0).
constexpr int32_t kRootRole = 4;

// A link the view keeps selected.
struct SelectedLink {
    int32_t source = 0;
    int32_t target = 0;
    int32_t kind = 0;
    bool operator==(const SelectedLink& o) const { return source == o.source && target == o.target && kind == o.kind; }
};

// The description lines a box shows below its title.
class TextList {
public:
    virtual ~TextList() = default;
    // Keeps the lines that fit, adds empty ones.
    void Resize(int32_t count);
    // Nothing for an index outside the list.
    void SetLine(WStringView text, int32_t index);
    const WString& Line(int32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(lines_.size()); }
    // Line i at (left + 1, top + 1 + i x font height), clipped to the rectangle.
    void Draw(NodePainter& painter, const GraphRect& rect, Rgb colour) const;

private:
    std::vector<WString> lines_;
};

class EditorNode {
public:
    static constexpr int32_t kGripSize = 6;
    // The title bar: the font's height and two units.
    static constexpr int32_t kTitleBarHeight = kNodeFontHeight + 2;

    EditorNode();
    // A copy starts from the defaults (colours, not selected, role 0, no title, nothing bound): the
    // concrete class binds its own id lists again.
    EditorNode(const EditorNode& other);
    EditorNode& operator=(const EditorNode&) = delete;
    virtual ~EditorNode();

    // ---- the node's operations (the concrete classes replace some) --------------------------
    virtual bool HasLink(int32_t kind) const;
    // Bound lists: appends the node's entity id to the first of them; else a bound single id is set
    // to it; else nothing. A node without an entity adds nothing.
    virtual void AddLink(EditorNode& node, int32_t kind);
    // The first occurrence of the node's id leaves the first bound list, or the single id becomes 0.
    virtual void RemoveLink(EditorNode& node, int32_t kind);
    // 50 by the title height in the base.
    virtual GraphSize GetSize() const;
    virtual GraphRect GetRect() const = 0;
    virtual void SetRect(const GraphRect& rect) = 0;
    // Whether this node may get a new outgoing link of the kind to the node (false in the base).
    virtual bool AcceptsLinkTo(const EditorNode& node, int32_t kind) const;
    // Whether this node takes a new incoming link of the kind from the node (false in the base).
    virtual bool AcceptsLinkFrom(const EditorNode& node, int32_t kind) const;
    // Opens the node's property dialog; true when something was changed. The base tells the user
    // "No settings available for this object." and changes nothing.
    virtual bool Settings(QWidget* parent);
    // Takes this node off the pending list (its first occurrence), then Settings.
    virtual bool OpenSettings(QWidget* parent, std::vector<EditorNode*>& pending);
    // The entity part of the node's mission node; null in the base.
    virtual Entity* GetEntity();
    virtual void Draw(NodePainter& painter) const;
    // The node's outgoing links, as arrows to the boxes of the registry's ids.
    virtual void DrawLinks(EntityRegistry* registry, const std::vector<SelectedLink>& selected,
                           NodePainter& painter) const;
    // The game the mission node belongs to (null: none), as loading and placing give it.
    virtual GameMLP* GetNodeGame() const { return nullptr; }
    virtual void SetNodeGame(GameMLP* game) {}

    const Entity* GetEntity() const { return const_cast<EditorNode*>(this)->GetEntity(); }
    // The entity's id (0 without an entity or before it is registered).
    int32_t EntityId() const;
    // A copy made by the node's factory (not in any registry); null without a factory.
    EditorNode* Clone() const;

    // ---- geometry ---------------------------------------------------------------------------
    // The box's centre, halves rounded toward zero.
    GraphPoint GetCenter() const;
    // Where the description lines go: inside the box below the title bar.
    GraphRect GetTextArea() const;
    // The grips lie outside the corners: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
    GraphRect GetGripRect(int32_t corner) const;
    // Inside the box; or, while selected, inside one of the grips.
    bool HitTest(GraphPoint p) const;
    // A drag from one point to the other: from a grip, that corner's two edges move; else the
    // whole box. Crossed edges are swapped.
    void MoveOrResize(GraphPoint from, GraphPoint to);
    // Whether the rectangle holds all four corners of the box (whole) or any of them.
    bool IntersectsRect(const GraphRect& rect, bool whole) const;

    // ---- links ------------------------------------------------------------------------------
    void AppendLinkId(std::vector<int32_t>* list, int32_t kind);
    // One id field for the kind. onlyWhileEmpty: the kind is available only while the field is 0 (a
    // second link is refused until the first is removed); else a new link replaces the old one.
    void SetSingleLink(int32_t* id, int32_t kind, bool onlyWhileEmpty = false);
    // A kind that holds one link, taken: a second is refused until it is removed.
    bool HoldsItsOneLink(int32_t kind) const;
    // The ids of the kind, zeros included, in the order drawing and hit tests walk them.
    std::vector<int32_t> LinkIds(int32_t kind) const;
    // False when the node's entity id is among the kind's ids.
    bool IsNotLinked(const EditorNode& node, int32_t kind) const;
    struct LinkHit {
        bool hit = false;
        int32_t target = 0;
        int32_t kind = 0;
    };
    // The first link whose line passes through the point.
    LinkHit HitTestLinks(EntityRegistry* registry, GraphPoint p) const;
    // Every id bound to any kind (lists and single ids), to be read or rewritten.
    void ForEachLinkId(const std::function<void(int32_t& id)>& visit);
    // Removes every id for which the test holds (list entries go; single ids become 0).
    void RemoveLinkIds(const std::function<bool(int32_t id)>& test);

    // ---- state ------------------------------------------------------------------------------
    bool IsSelected() const { return selected_; }
    void SetSelected(bool selected) { selected_ = selected; }
    const WString& BoxTitle() const { return title_; }
    void SetBoxTitle(WStringView title) { title_ = WString(title); }
    EditorNodeFactory* Factory() const { return factory_; }
    void SetFactory(EditorNodeFactory* factory) { factory_ = factory; }
    MissionDocument* Document() const { return document_; }
    void SetDocument(MissionDocument* document) { document_ = document; }
    // A change made outside the graph view (a live page): the node's mission is modified (through
    // the handler the documents set).
    void NoteChanged();
    static void SetChangedHandler(void (*handler)(MissionDocument& document));
    int32_t Role() const { return role_; }
    void SetRole(int32_t role) { role_ = role; }
    bool IgnoresTargetConsent() const { return ignoreTargetConsent_; }
    void SetIgnoreTargetConsent(bool ignore) { ignoreTargetConsent_ = ignore; }
    int32_t TitleHeight() const { return titleHeight_; }
    int32_t LineHeight() const { return lineHeight_; }

    // ---- colours ----------------------------------------------------------------------------
    // The body while selected.
    void SetFillColor(Rgb colour) { selectedBody_ = colour; }
    // The body while not selected.
    void SetBorderColor(Rgb colour) { body_ = colour; }
    void SetTitleColor(Rgb colour) { titleColour_ = colour; }
    void SetTextColor(Rgb colour) { textColour_ = colour; }
    Rgb SelectedBodyColour() const { return selectedBody_; }
    Rgb BodyColour() const { return body_; }
    Rgb TitleBarColour() const { return titleBar_; }
    Rgb SelectedTitleBarColour() const { return selectedTitleBar_; }
    Rgb TitleColour() const { return titleColour_; }
    Rgb TextColour() const { return textColour_; }

private:
    struct Binding {
        std::vector<std::vector<int32_t>*> lists;
        int32_t* single = nullptr;
        bool onlyWhileEmpty = false;
    };
    const Binding* BindingOf(int32_t kind) const;

    Rgb selectedBody_{255, 255, 0};
    Rgb body_{200, 200, 0};
    Rgb titleBar_{0, 0, 100};
    Rgb selectedTitleBar_{0, 0, 196};
    Rgb titleColour_{255, 255, 255};
    Rgb textColour_{0, 0, 0};
    int32_t titleHeight_ = kNodeFontHeight;
    int32_t lineHeight_ = kNodeFontHeight;
    bool selected_ = false;
    Binding bindings_[kLinkKindCount];
    EditorNodeFactory* factory_ = nullptr;
    WString title_;
    bool ignoreTargetConsent_ = false;
    MissionDocument* document_ = nullptr;
    int32_t role_ = 0;
};

// Where the line from the box's centre toward the point leaves the box (the centre itself when the
// point is the centre).
GraphPoint BoxBorderPoint(const GraphRect& box, GraphPoint point);
// Whether the point lies on the line between the two boxes' centres (within two units); never for
// boxes whose centres coincide.
bool IsOnLinkLine(const EditorNode& a, const EditorNode& b, GraphPoint p);
// The barbs of an arrow whose tip is at the point, pointing along from -> to: the tip plus
// (-20, -4) and (-20, 4) turned by the direction, each truncated toward zero.
void ArrowBarbs(GraphPoint from, GraphPoint to, GraphPoint tip, GraphPoint* first, GraphPoint* second);

// The box of the entity of that id in the registry; null for id 0, an id the registry lacks or an
// entity that has no box.
EditorNode* FindEditorNode(EntityRegistry* registry, int32_t id);
// The box of an entity (null when it has none).
EditorNode* EditorNodeOf(Entity* entity);

// "True" or "False" by the flag's low byte, as boxes show flags.
WString BoolText(int32_t flag);

}  // namespace zr
