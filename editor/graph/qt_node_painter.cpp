/*
 * Draws the mission graph through Qt: PaintGraph wraps the caller's QPainter in a QtNodePainter,
 * and the nodes draw themselves through that. The QPainter is held by reference and must outlive
 * the wrapper. Pens, brushes, fonts and clips set here stay on it until a matching Restore.
 */
#include "editor/graph/qt_node_painter.h"

#include <QPainter>
#include <QPen>

#include "core/window/qt/qt_application.h"
#include "editor/graph/mission_document.h"
#include "editor/nodes/editor_node.h"

namespace zr {

namespace {

QColor ToQColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

}  // namespace

QtNodePainter::QtNodePainter(QPainter& painter) : painter_(painter), font_(NodeFont()) {}

QFont QtNodePainter::NodeFont() {
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    // A pixel size counts in graph units, so text scales with the boxes whatever the device's
    // resolution.
    font.setPixelSize(kNodeFontHeight);
    return font;
}

void QtNodePainter::Save() {
    painter_.save();
}

void QtNodePainter::Restore() {
    painter_.restore();
}

void QtNodePainter::ClipTo(const GraphRect& rect) {
    // Intersecting means a nested clip can only narrow the outer one.
    painter_.setClipRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), Qt::IntersectClip);
}

void QtNodePainter::OutlinedRect(const GraphRect& rect, Rgb fill) {
    const QRectF r(rect.left, rect.top, rect.Width(), rect.Height());
    painter_.fillRect(r, ToQColor(fill));
    QPen pen(Qt::black);
    pen.setWidthF(1.0);
    pen.setJoinStyle(Qt::MiterJoin);
    painter_.setPen(pen);
    painter_.setBrush(Qt::NoBrush);
    // Half a unit inwards keeps the border inside the rectangle: for 0 to 10 the pen's centre runs
    // from 0.5 to 9.5.
    painter_.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

void QtNodePainter::FillRect(const GraphRect& rect, Rgb fill) {
    painter_.fillRect(QRectF(rect.left, rect.top, rect.Width(), rect.Height()), ToQColor(fill));
}

void QtNodePainter::Text(GraphPoint at, WStringView text, Rgb colour) {
    painter_.setFont(font_);
    painter_.setPen(ToQColor(colour));
    const QFontMetricsF metrics(font_, painter_.device());
    // drawText places the baseline, so the ascent is added to make at.y the text's top.
    painter_.drawText(QPointF(at.x, at.y + metrics.ascent()), ToQString(text));
}

void QtNodePainter::Line(GraphPoint from, GraphPoint to, Rgb colour, int32_t width) {
    QPen pen(ToQColor(colour));
    pen.setWidthF(width);
    pen.setCapStyle(Qt::FlatCap);
    painter_.setPen(pen);
    painter_.drawLine(QPointF(from.x + 0.5, from.y + 0.5), QPointF(to.x + 0.5, to.y + 0.5));
}

void PaintGraph(QPainter& painter, MissionDocument& document, const std::vector<SelectedLink>& selectedLinks) {
    QtNodePainter nodes(painter);
    for (EditorNode* node : document.Nodes())
        node->DrawLinks(&document.Registry(), selectedLinks, nodes);
    // A separate pass, since in one loop a later node's links would cross earlier boxes.
    for (EditorNode* node : document.Nodes())
        node->Draw(nodes);
}

}  // namespace zr
