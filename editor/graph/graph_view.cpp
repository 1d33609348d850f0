/*
 * Turns Qt input on a scrolling viewport into edits of a mission document, and paints the graph.
 * ToGraph converts a mouse position into graph units, then the tool read from tools_ decides
 * whether a left press places a node, changes the selection or picks the source of a link. Move
 * and release finish what the press began, through leftHeld_, rubberBand_, pressPoint_ and
 * lastPoint_. Edits mark the document modified, refit the scroll ranges and repaint; a change of
 * the selection alone leaves the modified flag as it was.
 */
#include "editor/graph/graph_view.h"

#include <QKeyEvent>
#include <QMainWindow>
#include <QStatusBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/window/qt/qt_application.h"
#include "editor/graph/graph_clipboard.h"
#include "editor/graph/mission_document.h"
#include "editor/graph/qt_node_painter.h"
#include "editor/nodes/editor_node_factory.h"
#include "editor/nodes/editor_palette.h"
#include "editor/nodes/editor_ui.h"
#include "game/game_mlp.h"
#include "game/mission_editor_link.h"

namespace zr {

namespace {

// The product is formed in 64 bits and the quotient truncates: 37 pixels at zoom 80 give 3700 / 80
// = 46. The zoom must not be zero, which the lower limit in SetZoom ensures.
int32_t Scaled(int64_t value, int32_t zoom) {
    return static_cast<int32_t>(value * 100 / zoom);
}

}  // namespace

// One flag for the whole program, not one per view: a paste in one view is used up by the next
// select-tool press in whichever view receives it.
bool& PasteClickPending() {
    static bool pending = false;
    return pending;
}

int32_t LeadingNumber(WStringView text) {
    int64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') break;
        // Clamping after each digit keeps the 64-bit value from overflowing however long the text
        // is; "125%" stops at the sign and gives 125.
        value = std::min<int64_t>(value * 10 + (c - u'0'), INT32_MAX);
    }
    return static_cast<int32_t>(value);
}

GraphView::GraphView(MissionDocument& document, GraphTools& tools, QWidget* parent)
    : QAbstractScrollArea(parent), document_(document), tools_(tools), selection_(&document) {
    // Moves must arrive with no button held too, because mouseMoveEvent also sets the registry the
    // game shows. The viewport receives the mouse, so it needs tracking of its own.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    UpdateScrollSizes();
}

GraphView::~GraphView() {
    // Presses and focus hand this view's pointer to tools_, so it has to be withdrawn before the
    // view is gone.
    tools_.ForgetView(this);
}

bool GraphView::SetZoom(int32_t percent) {
    // Out-of-range values are refused, not clamped; ZoomIn and ZoomOut therefore clamp before they
    // call.
    if (percent < kMinZoom || percent > kMaxZoom) return false;
    zoom_ = percent;
    UpdateScrollSizes();
    viewport()->update();
    return true;
}

bool GraphView::ZoomIn() {
    return zoom_ < kMaxZoom && SetZoom(std::min(zoom_ + kZoomStep, kMaxZoom));
}

bool GraphView::ZoomOut() {
    // From 80 the steps are 55, 30 and then 6, since 5 is raised to the minimum.
    return zoom_ > kMinZoom && SetZoom(std::max(zoom_ - kZoomStep, kMinZoom));
}

GraphPoint GraphView::ToGraph(QPoint p) const {
    const int32_t sx = horizontalScrollBar()->value();
    const int32_t sy = verticalScrollBar()->value();
    // Position and scroll are truncated separately, and ToWidget depends on that. At zoom 80,
    // position 3 and scroll 3 give 3 + 3 = 6, where scaling their sum would give 7.
    return GraphPoint{Scaled(p.x(), zoom_) + Scaled(sx, zoom_), Scaled(p.y(), zoom_) + Scaled(sy, zoom_)};
}

QPoint GraphView::ToWidget(GraphPoint g) const {
    const int64_t sx = horizontalScrollBar()->value();
    const int64_t sy = verticalScrollBar()->value();
    // The smallest pixel that maps back onto the graph point.
    auto pixel = [this](int64_t graph, int64_t scroll) {
        const int32_t base = Scaled(scroll, zoom_);
        // A first estimate, rounded up; the loops then settle on the first pixel at or past the
        // graph point. At zoom 80 no pixel gives graph 4 (pixel 3 gives 3, pixel 4 gives 5), so
        // the answer is 4.
        int64_t x = ((graph - base) * zoom_ + 99) / 100;
        while (x > 0 && Scaled(x - 1, zoom_) + base >= graph) --x;
        while (Scaled(x, zoom_) + base < graph) ++x;
        return static_cast<int>(x);
    };
    return QPoint(pixel(g.x, sx), pixel(g.y, sy));
}

void GraphView::UpdateScrollSizes() {
    int64_t right = 0, bottom = 0;
    for (EditorNode* node : document_.Nodes()) {
        const GraphRect r = node->GetRect();
        right = std::max<int64_t>(right, r.right);
        bottom = std::max<int64_t>(bottom, r.bottom);
    }
    // The margin is in graph units and shrinks with the zoom: a right edge of 500 at zoom 80 gives
    // 600 * 80 / 100 = 480 pixels, so a viewport 300 wide scrolls from 0 to 180.
    const int64_t width = (right + 100) * zoom_ / 100;
    const int64_t height = (bottom + 100) * zoom_ / 100;
    const QSize page = viewport()->size();
    horizontalScrollBar()->setPageStep(std::max(1, page.width()));
    verticalScrollBar()->setPageStep(std::max(1, page.height()));
    horizontalScrollBar()->setSingleStep(std::max(1, page.width() / 10));
    verticalScrollBar()->setSingleStep(std::max(1, page.height() / 10));
    // A graph smaller than the viewport would give a negative range; the clamp makes it 0, which
    // leaves nothing to scroll.
    horizontalScrollBar()->setRange(0, static_cast<int>(std::clamp<int64_t>(width - page.width(), 0, INT32_MAX / 2)));
    verticalScrollBar()->setRange(0, static_cast<int>(std::clamp<int64_t>(height - page.height(), 0, INT32_MAX / 2)));
}

void GraphView::Refresh() {
    UpdateScrollSizes();
    viewport()->update();
}

void GraphView::Changed() {
    document_.SetModified(true);
    Refresh();
}

void GraphView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    // The scroll values are widget pixels, so the translation must come before the scale; in the
    // other order they would be multiplied by the zoom.
    painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    painter.scale(zoom_ / 100.0, zoom_ / 100.0);
    // Drawn before the graph, so boxes cover the band. Normalized lets the band be pulled up or
    // left of the press point.
    if (rubberBand_) {
        const GraphRect r = rubber_.Normalized();
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(r.left + 0.5, r.top + 0.5, r.Width(), r.Height()));
    }
    PaintGraph(painter, document_, selection_.Links());
}

void GraphView::LeftPress(GraphPoint g, bool exclusive) {
    pressPoint_ = g;
    lastPoint_ = g;
    const int32_t tool = tools_.GetTool();
    const PaletteEntry& entry = EditorPalette::Entry(tool);
    if (entry.factory) {
        GameMLP* game = GameMLP::Current();
        EditorNode* node = entry.factory->CreateWithContext(game);
        const GraphSize size = node->GetSize();
        node->SetRect(GraphRect{g.x, g.y, g.x + size.width, g.y + size.height});
        // AddNode registers the node's entity under a new id, so it has to come before Select,
        // which publishes the ids of the selected nodes.
        document_.AddNode(node);
        // A kind with a place starts where the game's camera looks (kinds without one ignore it).
        TriggerPlacement placement;
        if (Entity* entity = node->GetEntity();
            entity && game && game->IsLoaded() && NewNodePlacement(*game, &placement))
            entity->HandleMessage(msg::zrTriggerSendOrientation.Hash(), &placement, sizeof placement, 0);
        selection_.Select(node, true);
        selection_.ClickSelect(g, exclusive);
        Changed();
        return;
    }
    if (tool == EditorPalette::kSelectTool) {
        // The press is used up without touching the selection, but pressPoint_ and lastPoint_ are
        // already set, so the moves that follow drag the pasted nodes.
        if (PasteClickPending()) {
            PasteClickPending() = false;
            return;
        }
        // With Control a rubber band adds to what was selected.
        const std::vector<EditorNode*> before = selection_.Nodes();
        // A miss clears the selection even when not exclusive, so the nodes copied beforehand are
        // selected again, in their old order.
        if (!selection_.ClickSelect(g, exclusive)) {
            rubberBand_ = true;
            rubber_ = GraphRect{g.x, g.y, g.x, g.y};
            if (!exclusive)
                for (EditorNode* node : before)
                    selection_.Select(node, false);
        }
        viewport()->update();
        return;
    }
    if (entry.role == PaletteRole::kLink) {
        // Always exclusive, whatever Control says: LinkSelectedTo needs exactly one selected node
        // as the source.
        selection_.ClickSelect(g, true);
        viewport()->update();
    }
}

void GraphView::mousePressEvent(QMouseEvent* event) {
    tools_.SetView(this);
    if (event->button() == Qt::RightButton) {
        tools_.SelectTool(EditorPalette::kSelectTool);
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    leftHeld_ = true;
    LeftPress(ToGraph(event->position().toPoint()), !(event->modifiers() & Qt::ControlModifier));
}

void GraphView::mouseMoveEvent(QMouseEvent* event) {
    // Done before the button test, so hovering is enough.
    SetMissionEditorRegistry(&document_.Registry());
    // leftHeld_ tells that the press came to this view, buttons() that it still lasts even if the
    // release went elsewhere.
    if (!leftHeld_ || !(event->buttons() & Qt::LeftButton) || tools_.GetTool() != EditorPalette::kSelectTool) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    const GraphPoint g = ToGraph(event->position().toPoint());
    if (rubberBand_) {
        rubber_ = GraphRect{pressPoint_.x, pressPoint_.y, g.x, g.y};
    } else if (selection_.DragSelected(lastPoint_, g)) {
        document_.SetModified(true);
    }
    // DragSelected takes the step since the previous move, not since the press, so the point must
    // advance each time.
    lastPoint_ = g;
    Refresh();
}

void GraphView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    const bool wasHeld = leftHeld_;
    leftHeld_ = false;
    if (!wasHeld) return;
    const GraphPoint g = ToGraph(event->position().toPoint());
    const bool exclusive = !(event->modifiers() & Qt::ControlModifier);
    const int32_t tool = tools_.GetTool();
    const PaletteEntry& entry = EditorPalette::Entry(tool);
    if (tool == EditorPalette::kSelectTool) {
        if (rubberBand_) {
            // Control is read again at the release: without it the band replaces the selection,
            // including nodes kept at the press.
            selection_.RubberBandSelect(pressPoint_, g, exclusive);
            rubberBand_ = false;
            viewport()->update();
        }
        return;
    }
    if (entry.role == PaletteRole::kLink) {
        WString why;
        // Even when no link is added the target may have become the selection, so the other
        // outcomes still repaint.
        const GraphSelection::LinkOutcome outcome = selection_.LinkSelectedTo(g, entry.linkKind, &why);
        if (outcome == GraphSelection::LinkOutcome::kAdded)
            Changed();
        else
            viewport()->update();
        // A refusal says why on the main window's status line (and in the log).
        if (outcome == GraphSelection::LinkOutcome::kRefused && !why.empty()) {
            const WString text = FormatString("%s refused: %s", entry.name, why);
            LogMessage("Mission editor: %s", text);
            // In a window that is not a QMainWindow the cast gives null and the refusal is only
            // logged.
            if (auto* main = qobject_cast<QMainWindow*>(window())) main->statusBar()->showMessage(ToQString(text));
        }
    }
}

void GraphView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // Each selected node's dialog, from the last selected to the first.
    std::vector<EditorNode*> pending = selection_.Nodes();
    // The loop walks its own copy, independent of the list handed to each dialog and of the live
    // selection.
    const std::vector<EditorNode*> nodes = pending;
    bool changed = false;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        if ((*it)->OpenSettings(this, pending)) changed = true;
    if (changed)
        Changed();
    else
        viewport()->update();
}

void GraphView::wheelEvent(QWheelEvent* event) {
    const int16_t delta = static_cast<int16_t>(event->angleDelta().y());
    // A usual notch of 120 adds 12 points: 80 becomes 92. At 790 the result, 802, is refused and
    // the zoom stays.
    SetZoom(zoom_ + delta / 10);
    QAbstractScrollArea::wheelEvent(event);
}

void GraphView::keyPressEvent(QKeyEvent* event) {
    // With any modifier held the key is not taken as a delete. When DeleteKey returns false the
    // root may still have been unselected, hence the repaint.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        if (selection_.DeleteKey())
            Changed();
        else
            viewport()->update();
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void GraphView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The ranges and steps depend on the viewport size, so they are refitted after each resize.
    UpdateScrollSizes();
}

void GraphView::focusInEvent(QFocusEvent* event) {
    tools_.SetView(this);
    QAbstractScrollArea::focusInEvent(event);
}

void GraphView::Copy() {
    GraphClipboard::Instance().Copy(selection_);
}

void GraphView::Paste() {
    PasteClickPending() = true;
    // Cleared before pasting, so nothing selected earlier is dragged along with the copies.
    selection_.ClearAll();
    if (GraphClipboard::Instance().Paste(selection_))
        Changed();
    else
        viewport()->update();
}

void GraphView::RunMission() {
    WString why;
    if (!document_.RunMission(&why)) CurrentEditorUi().Inform(this, why, u"Run", EditorUi::Icon::kWarning);
}

void GraphView::RunSelectedNodes() {
    WString why;
    // Nodes() is in selection order, which becomes the order of the roots in the file RunNodes
    // writes.
    if (!document_.RunNodes(selection_.Nodes(), &why))
        CurrentEditorUi().Inform(this, why, u"Run", EditorUi::Icon::kWarning);
}

}  // namespace zr
