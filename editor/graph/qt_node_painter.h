// The node painter over a QPainter whose transform maps graph units onto the device (the view's
// zoom and scroll, or a page when printing).
#pragma once

#include <QFont>

#include "editor/nodes/node_painter.h"

class QPainter;

namespace zr {

class MissionDocument;
struct SelectedLink;

class QtNodePainter : public NodePainter {
public:
    explicit QtNodePainter(QPainter& painter);

    void Save() override;
    void Restore() override;
    void ClipTo(const GraphRect& rect) override;
    void OutlinedRect(const GraphRect& rect, Rgb fill) override;
    void FillRect(const GraphRect& rect, Rgb fill) override;
    void Text(GraphPoint at, WStringView text, Rgb colour) override;
    void Line(GraphPoint from, GraphPoint to, Rgb colour, int32_t width) override;

    // The node font: bold, kNodeFontHeight units high.
    static QFont NodeFont();

private:
    QPainter& painter_;
    QFont font_;
};

// The whole graph as the view shows it: every node's links, then every node (a later box covers an
// earlier one), in the painter's current transform.
void PaintGraph(QPainter& painter, MissionDocument& document, const std::vector<SelectedLink>& selectedLinks);

}  // namespace zr
