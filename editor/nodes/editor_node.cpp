/*
 * Gives the mission graph's boxes their shared behaviour: painting, dragging, hit tests and
 * outgoing links. The link ids stay in the mission node's own lists or fields; a box holds only
 * pointers to them, bound per kind through AppendLinkId and SetSingleLink, and a kind yields no
 * ids until that is done. Drawing and hit testing both take ids from LinkIds, resolve them through
 * FindEditorNode and skip those without a box. Geometry starts from the virtual GetRect and a drag
 * ends in SetRect, so the concrete class decides where the rectangle is kept.
 */
#include "editor/nodes/editor_node.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/objects/entity.h"
#include "core/objects/registry.h"
#include "editor/nodes/editor_node_factory.h"
#include "editor/nodes/editor_ui.h"

namespace zr {

namespace {
// One handler shared by all nodes; until it is set, NoteChanged does nothing.
void (*g_changedHandler)(MissionDocument& document) = nullptr;
}  // namespace

void EditorNode::NoteChanged() {
    if (document_ && g_changedHandler) g_changedHandler(*document_);
}

void EditorNode::SetChangedHandler(void (*handler)(MissionDocument& document)) {
    g_changedHandler = handler;
}

namespace {

constexpr Rgb kLinkColours[kLinkKindCount] = {{0, 0, 0}, {0, 192, 0}, {0, 0, 255}, {255, 128, 0}};
constexpr Rgb kGripColour{0, 0, 0};

bool ValidKind(int32_t kind) {
    return kind >= 0 && kind < kLinkKindCount;
}

// A value truncated toward zero, kept inside the int32 range.
int32_t Truncate(double v) {
    // Both tests are negated so that NaN, which fails every comparison, ends here as INT32_MIN
    // instead of reaching the cast, which is undefined for values outside the range.
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace

Rgb LinkColour(int32_t kind) {
    return ValidKind(kind) ? kLinkColours[kind] : kLinkColours[0];
}

// ---- TextList ------------------------------------------------------------------------------------

void TextList::Resize(int32_t count) {
    lines_.resize(static_cast<size_t>(std::max(0, count)));
}

void TextList::SetLine(WStringView text, int32_t index) {
    if (index < 0 || index >= Count()) return;
    lines_[static_cast<size_t>(index)] = WString(text);
}

const WString& TextList::Line(int32_t index) const {
    // Static, so the reference returned for a bad index stays valid after the call.
    static const WString kNone;
    if (index < 0 || index >= Count()) return kNone;
    return lines_[static_cast<size_t>(index)];
}

void TextList::Draw(NodePainter& painter, const GraphRect& rect, Rgb colour) const {
    painter.Save();
    painter.ClipTo(rect);
    for (int32_t i = 0; i < Count(); ++i)
        painter.Text(GraphPoint{rect.left + 1, rect.top + 1 + i * kNodeFontHeight}, lines_[static_cast<size_t>(i)],
                     colour);
    painter.Restore();
}

// ---- EditorNode ----------------------------------------------------------------------------------

EditorNode::EditorNode() = default;

// Takes nothing from the source: its bindings point into the source's mission data, and a copy
// sharing them would edit the source's links.
EditorNode::EditorNode(const EditorNode&) {}

EditorNode::~EditorNode() = default;

const EditorNode::Binding* EditorNode::BindingOf(int32_t kind) const {
    return ValidKind(kind) ? &bindings_[kind] : nullptr;
}

// Bound lists make the kind available however many ids they hold. A single field marked
// onlyWhileEmpty counts only while it is 0: holding 7, it gives false here and true in
// HoldsItsOneLink.
bool EditorNode::HasLink(int32_t kind) const {
    const Binding* b = BindingOf(kind);
    if (!b) return false;
    if (!b->lists.empty()) return true;
    return b->single && !(b->onlyWhileEmpty && *b->single != 0);
}

bool EditorNode::HoldsItsOneLink(int32_t kind) const {
    const Binding* b = BindingOf(kind);
    return b && b->lists.empty() && b->single && b->onlyWhileEmpty && *b->single != 0;
}

// Writes without consulting HasLink or looking for duplicates: linking the same node twice lists
// its id twice, and a single field is overwritten.
void EditorNode::AddLink(EditorNode& node, int32_t kind) {
    const Binding* b = BindingOf(kind);
    const int32_t id = node.EntityId();
    if (!b || !node.GetEntity()) return;
    if (!b->lists.empty())
        b->lists.front()->push_back(id);
    else if (b->single)
        *b->single = id;
}

void EditorNode::RemoveLink(EditorNode& node, int32_t kind) {
    const Binding* b = BindingOf(kind);
    if (!b) return;
    const int32_t id = node.EntityId();
    // Only the first list is searched, matching AddLink, which appends only there; ids in further
    // lists stay.
    if (!b->lists.empty()) {
        std::vector<int32_t>& list = *b->lists.front();
        auto found = std::find(list.begin(), list.end(), id);
        if (found != list.end()) list.erase(found);
    } else if (b->single) {
        *b->single = 0;
    }
}

GraphSize EditorNode::GetSize() const {
    return GraphSize{50, titleHeight_};
}

bool EditorNode::AcceptsLinkTo(const EditorNode&, int32_t) const {
    return false;
}

bool EditorNode::AcceptsLinkFrom(const EditorNode&, int32_t) const {
    return false;
}

bool EditorNode::Settings(QWidget* parent) {
    CurrentEditorUi().Inform(parent, u"No settings available for this object.", u"Settings",
                             EditorUi::Icon::kInformation);
    return false;
}

bool EditorNode::OpenSettings(QWidget* parent, std::vector<EditorNode*>& pending) {
    // The node leaves the pending list before its dialog opens, so the list no longer holds it
    // while Settings runs.
    auto found = std::find(pending.begin(), pending.end(), this);
    if (found != pending.end()) pending.erase(found);
    return Settings(parent);
}

Entity* EditorNode::GetEntity() {
    return nullptr;
}

// Goes through the virtual GetEntity, so a concrete class that supplies an entity gets its id here
// without replacing this method.
int32_t EditorNode::EntityId() const {
    const Entity* e = GetEntity();
    return e ? e->GetId() : 0;
}

EditorNode* EditorNode::Clone() const {
    return factory_ ? factory_->Clone(*this) : nullptr;
}

void EditorNode::Draw(NodePainter& painter) const {
    const GraphRect box = GetRect();
    painter.Save();
    painter.ClipTo(box);
    const GraphRect titleBar{box.left, box.top, box.right, box.top + kTitleBarHeight};
    painter.OutlinedRect(titleBar, selected_ ? selectedTitleBar_ : titleBar_);
    painter.OutlinedRect(GraphRect{box.left, titleBar.bottom, box.right, box.bottom}, selected_ ? selectedBody_ : body_);
    painter.Text(GraphPoint{box.left + 1, box.top + 1}, title_, titleColour_);
    painter.Restore();
    // The grips lie outside the box, so they are painted after Restore has lifted the clip; inside
    // it they would be cut away.
    if (!selected_) return;
    for (int32_t corner = 0; corner < 4; ++corner)
        painter.FillRect(GetGripRect(corner), kGripColour);
}

void EditorNode::DrawLinks(EntityRegistry* registry, const std::vector<SelectedLink>& selected,
                           NodePainter& painter) const {
    const int32_t self = EntityId();
    const GraphRect box = GetRect();
    const GraphPoint centre = GetCenter();
    for (int32_t kind = 0; kind < kLinkKindCount; ++kind) {
        for (int32_t id : LinkIds(kind)) {
            const EditorNode* target = FindEditorNode(registry, id);
            if (!target) continue;
            const GraphPoint targetCentre = target->GetCenter();
            // Boxes on the same centre have no direction between them: nothing to draw.
            if (targetCentre == centre) continue;
            Rgb colour = LinkColour(kind);
            int32_t width = 1;
            // A link is identified by source, target and kind together, so two boxes joined by
            // links of two kinds can have just one of them highlighted.
            if (std::find(selected.begin(), selected.end(), SelectedLink{self, id, kind}) != selected.end()) {
                colour = kSelectedLinkColour;
                width = 2;
            }
            // The line runs from border to border, each end aimed at the other box's centre, which
            // puts the arrow tip on the target's edge and not beneath its box.
            const GraphPoint start = BoxBorderPoint(box, targetCentre);
            const GraphPoint tip = BoxBorderPoint(target->GetRect(), centre);
            painter.Line(start, tip, colour, width);
            GraphPoint first, second;
            ArrowBarbs(centre, targetCentre, tip, &first, &second);
            painter.Line(first, tip, colour, width);
            painter.Line(tip, second, colour, width);
        }
    }
}

GraphPoint EditorNode::GetCenter() const {
    const GraphRect r = GetRect();
    // Summed in 64 bits because two large int32 edges can overflow. Division truncates, so edges
    // -3 and 0 give -1.
    return GraphPoint{static_cast<int32_t>((static_cast<int64_t>(r.left) + r.right) / 2),
                      static_cast<int32_t>((static_cast<int64_t>(r.top) + r.bottom) / 2)};
}

GraphRect EditorNode::GetTextArea() const {
    const GraphRect r = GetRect();
    return GraphRect{r.left + 1, r.top + kNodeFontHeight + 2, r.right - 1, r.bottom - 1};
}

GraphRect EditorNode::GetGripRect(int32_t corner) const {
    const GraphRect r = GetRect();
    const int32_t g = kGripSize;
    switch (corner) {
        case 0: return GraphRect{r.left - g, r.top - g, r.left, r.top};
        case 1: return GraphRect{r.right, r.top - g, r.right + g, r.top};
        case 2: return GraphRect{r.left - g, r.bottom, r.left, r.bottom + g};
        default: return GraphRect{r.right, r.bottom, r.right + g, r.bottom + g};
    }
}

bool EditorNode::HitTest(GraphPoint p) const {
    if (GetRect().Contains(p)) return true;
    if (!selected_) return false;
    for (int32_t corner = 0; corner < 4; ++corner)
        if (GetGripRect(corner).Contains(p)) return true;
    return false;
}

// The grip under the starting point decides which edges move. With a box from (100, 50) to (200,
// 90), a drag from (97, 47) to (87, 57) starts in grip 0 and moves left to 90 and top to 60,
// leaving right and bottom alone.
void EditorNode::MoveOrResize(GraphPoint from, GraphPoint to) {
    const int64_t dx = static_cast<int64_t>(to.x) - from.x;
    const int64_t dy = static_cast<int64_t>(to.y) - from.y;
    const GraphRect box = GetRect();
    int64_t left = box.left, top = box.top, right = box.right, bottom = box.bottom;
    if (GetGripRect(0).Contains(from)) {
        left += dx;
        top += dy;
    } else if (GetGripRect(1).Contains(from)) {
        right += dx;
        top += dy;
    } else if (GetGripRect(2).Contains(from)) {
        left += dx;
        bottom += dy;
    } else if (GetGripRect(3).Contains(from)) {
        right += dx;
        bottom += dy;
    } else {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // Dragged past the graph's edge, the box stops there.
    auto edge = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, -kGraphCoordinateLimit, kGraphCoordinateLimit));
    };
    // Normalized comes last because a corner dragged past the opposite one leaves left greater
    // than right or top greater than bottom.
    SetRect(GraphRect{edge(left), edge(top), edge(right), edge(bottom)}.Normalized());
}

// Only corners count: a band that crosses the middle of the box without covering a corner does not
// touch it. The band is normalized first, so it may be dragged in any direction.
bool EditorNode::IntersectsRect(const GraphRect& rect, bool whole) const {
    const GraphRect band = rect.Normalized();
    const GraphRect r = GetRect();
    const GraphPoint corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.left, r.bottom}, {r.right, r.bottom}};
    int32_t inside = 0;
    for (const GraphPoint& c : corners)
        if (band.Contains(c)) ++inside;
    return whole ? inside == 4 : inside > 0;
}

// Keeps the pointer without owning the list, which must therefore outlive the binding. Call order
// matters: the list bound first is the one AddLink and RemoveLink change.
void EditorNode::AppendLinkId(std::vector<int32_t>* list, int32_t kind) {
    if (list && ValidKind(kind)) bindings_[kind].lists.push_back(list);
}

// Passing null unbinds the field. A list bound to the same kind takes precedence over it in
// LinkIds, AddLink and RemoveLink.
void EditorNode::SetSingleLink(int32_t* id, int32_t kind, bool onlyWhileEmpty) {
    if (!ValidKind(kind)) return;
    bindings_[kind].single = id;
    bindings_[kind].onlyWhileEmpty = onlyWhileEmpty;
}

// Returns a copy, so callers can change the bound lists while walking the result.
std::vector<int32_t> EditorNode::LinkIds(int32_t kind) const {
    std::vector<int32_t> ids;
    const Binding* b = BindingOf(kind);
    if (!b) return ids;
    if (!b->lists.empty()) {
        for (const std::vector<int32_t>* list : b->lists)
            ids.insert(ids.end(), list->begin(), list->end());
    } else if (b->single) {
        ids.push_back(*b->single);
    }
    return ids;
}

bool EditorNode::IsNotLinked(const EditorNode& node, int32_t kind) const {
    const std::vector<int32_t> ids = LinkIds(kind);
    return std::find(ids.begin(), ids.end(), node.EntityId()) == ids.end();
}

// Walks kinds in ascending order and ids in list order, as DrawLinks does; where lines cross, the
// earliest in that order wins.
EditorNode::LinkHit EditorNode::HitTestLinks(EntityRegistry* registry, GraphPoint p) const {
    for (int32_t kind = 0; kind < kLinkKindCount; ++kind)
        for (int32_t id : LinkIds(kind)) {
            const EditorNode* target = FindEditorNode(registry, id);
            if (target && IsOnLinkLine(*this, *target, p)) return LinkHit{true, id, kind};
        }
    return LinkHit{};
}

// Unlike LinkIds, this also visits a single field that lists of its kind hide. The visitor may
// rewrite an id but must not add or remove list entries, which would invalidate the loop's
// iterators.
void EditorNode::ForEachLinkId(const std::function<void(int32_t& id)>& visit) {
    for (Binding& b : bindings_) {
        for (std::vector<int32_t>* list : b.lists)
            for (int32_t& id : *list)
                visit(id);
        if (b.single) visit(*b.single);
    }
}

void EditorNode::RemoveLinkIds(const std::function<bool(int32_t id)>& test) {
    for (Binding& b : bindings_) {
        for (std::vector<int32_t>* list : b.lists)
            list->erase(std::remove_if(list->begin(), list->end(), test), list->end());
        if (b.single && test(*b.single)) *b.single = 0;
    }
}

// ---- free functions ------------------------------------------------------------------------------

GraphPoint BoxBorderPoint(const GraphRect& box, GraphPoint point) {
    const GraphPoint c{static_cast<int32_t>((static_cast<int64_t>(box.left) + box.right) / 2),
                       static_cast<int32_t>((static_cast<int64_t>(box.top) + box.bottom) / 2)};
    // Past this check dx and dy are not both zero, which the divisions below rely on.
    if (point == c) return c;
    const double w = box.Width();
    const double h = box.Height();
    const double halfW = box.Width() / 2;
    const double halfH = box.Height() / 2;
    const double dx = static_cast<double>(point.x) - c.x;
    const double dy = static_cast<double>(point.y) - c.y;
    // Steeper than the box's diagonal: out through the top or the bottom.
    if (dx == 0.0 || h < std::fabs(dy) / std::fabs(dx) * w) {
        const int32_t y = c.y > point.y ? box.top : box.bottom;
        return GraphPoint{Truncate(box.left + halfW + halfH * dx / std::fabs(dy)), y};
    }
    // With the same box and point (250, 60), 40 / 200 * 100 = 20 is below the height, so the line
    // leaves through the right side at (100, 30).
    const int32_t x = c.x > point.x ? box.left : box.right;
    return GraphPoint{x, Truncate(box.top + halfH + halfW * dy / std::fabs(dx))};
}

bool IsOnLinkLine(const EditorNode& a, const EditorNode& b, GraphPoint p) {
    GraphPoint p0 = a.GetCenter();
    GraphPoint p1 = b.GetCenter();
    if (p0 == p1) return false;
    // Ordered left to right so that the x range check needs only one form.
    if (p0.x > p1.x) std::swap(p0, p1);
    if (p.x < p0.x || p.x > p1.x) return false;
    if (p.y < std::min(p0.y, p1.y) || p.y > std::max(p0.y, p1.y)) return false;
    const double dx = static_cast<double>(p1.x) - p0.x;
    const double dy = static_cast<double>(p1.y) - p0.y;
    if (dx == 0.0) return true;  // a vertical line: the range check leaves only its column
    const double slope = dy / dx;
    // The distance is measured along the axis on which the line advances less. For centres (0, 0)
    // and (100, 50), the line at x 40 is at y 20, so (40, 22) hits and (40, 23) misses.
    if (std::fabs(dx) > std::fabs(dy))
        return std::llabs(static_cast<long long>(Truncate(slope * (p.x - p0.x))) - (p.y - p0.y)) <= 2;
    // Here dy is at least as large as dx, which is not zero, so the slope cannot be zero.
    return std::llabs(static_cast<long long>(Truncate((p.y - p0.y) / slope)) - (p.x - p0.x)) <= 2;
}

// The direction is kept as cosine and sine and turns two fixed offsets. Pointing right with the
// tip at (100, 0), the barbs end at (80, -4) and (80, 4). Coinciding points count as pointing
// right, which avoids dividing by zero.
void ArrowBarbs(GraphPoint from, GraphPoint to, GraphPoint tip, GraphPoint* first, GraphPoint* second) {
    const double dx = static_cast<double>(to.x) - from.x;
    const double dy = static_cast<double>(to.y) - from.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    const double c = length > 0.0 ? dx / length : 1.0;
    const double s = length > 0.0 ? dy / length : 0.0;
    auto turned = [&](double x, double y) {
        return GraphPoint{tip.x + Truncate(x * c - y * s), tip.y + Truncate(x * s + y * c)};
    };
    *first = turned(-20.0, -4.0);
    *second = turned(-20.0, 4.0);
}

EditorNode* EditorNodeOf(Entity* entity) {
    if (!entity) return nullptr;
    // Starts null, so an entity that handles the message without filling the payload still yields
    // no box.
    EditorNode* node = nullptr;
    if (!entity->HandleMessage(msg::zrGetNodeMessage, &node, static_cast<int32_t>(sizeof node), 0)) return nullptr;
    return node;
}

EditorNode* FindEditorNode(EntityRegistry* registry, int32_t id) {
    if (!registry || id == 0) return nullptr;
    return EditorNodeOf(registry->FindById(static_cast<uint32_t>(id)));
}

// Only the low byte counts: 256 gives "False" and 257 gives "True".
WString BoolText(int32_t flag) {
    return (flag & 0xFF) != 0 ? u"True" : u"False";
}

}  // namespace zr
