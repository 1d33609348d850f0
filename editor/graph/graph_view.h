// The view of a mission document: a scrolling area that shows the graph at its zoom and turns the
// designer's mouse and keys into edits, by the current tool of the tool window (a palette index):
//   node tools   a press places a node of the entry's kind at the press point and selects it; while
//                a game runs, a kind with a place in the world starts where the game's camera looks;
//   select (1)   a press selects the box (or link) under it, or starts a rubber band; a drag moves
//                the selected boxes, or resizes one from a grip; the release ends the band;
//   link tools   the press picks the source box, the release the target (link kinds 0, 2, 1, 3); a
//                refused link beeps and says why on the main window's status line.
// A right-button press returns to the select tool; a double click opens the property dialogs of the
// selected nodes; the wheel zooms; Delete removes the selected links and nodes.
//
// Graph point of a mouse point (x, y) with the scroll position (sx, sy):
// (trunc(x * 100 / zoom) + trunc(sx * 100 / zoom), trunc(y * 100 / zoom) + trunc(sy * 100 / zoom)).
// The zoom is a percentage from 6 to 800 whatever sets it (80 at first).
//
// Edits set the document's modified flag. Moving the mouse over a view makes its document the one
// the game shows (mission_editor_link.h).
#pragma once

#include <QAbstractScrollArea>

#include "editor/graph/graph_selection.h"
#include "editor/nodes/node_painter.h"

namespace zr {

class GraphView;
class MissionDocument;

// The tool window as a view sees it.
class GraphTools {
public:
    virtual ~GraphTools() = default;
    // The current tool: a palette index.
    virtual int32_t GetTool() const = 0;
    virtual void SelectTool(int32_t index) = 0;
    // The view the zoom acts on (null: none).
    virtual void SetView(GraphView* view) = 0;
    // A view goes away: no longer the one the zoom acts on.
    virtual void ForgetView(GraphView* view) = 0;
};

// The leading decimal digits of a text as a number (0 without any), as the zoom box reads it.
int32_t LeadingNumber(WStringView text);

class GraphView : public QAbstractScrollArea {
public:
    static constexpr int32_t kMinZoom = 6;
    static constexpr int32_t kMaxZoom = 800;
    static constexpr int32_t kZoomStep = 25;

    GraphView(MissionDocument& document, GraphTools& tools, QWidget* parent = nullptr);
    ~GraphView() override;

    MissionDocument& Document() const { return document_; }
    GraphSelection& Selection() { return selection_; }
    int32_t Zoom() const { return zoom_; }
    // False (nothing changes) outside 6 to 800.
    bool SetZoom(int32_t percent);
    // 25 more or less, stopping at 800 and 6; false when the zoom is there already.
    bool ZoomIn();
    bool ZoomOut();

    // The commands of the view.
    void Copy();
    void Paste();
    // Saves and runs the mission, or the selected nodes (a message says why when it cannot).
    void RunMission();
    void RunSelectedNodes();
    // Repaints after a change made outside the view.
    void Refresh();

    GraphPoint ToGraph(QPoint widgetPoint) const;
    // The widget point of a graph point (the inverse, to a unit).
    QPoint ToWidget(GraphPoint graphPoint) const;
    // The rubber band while one is drawn.
    bool RubberBandActive() const { return rubberBand_; }
    // Scroll range: the largest right and bottom edge of the boxes, plus 100, at the zoom.
    void UpdateScrollSizes();
    // Sets the modified flag and repaints.
    void Changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void LeftPress(GraphPoint g, bool exclusive);

    MissionDocument& document_;
    GraphTools& tools_;
    GraphSelection selection_;
    GraphPoint pressPoint_;
    GraphPoint lastPoint_;
    int32_t zoom_ = 80;
    GraphRect rubber_;
    bool rubberBand_ = false;
    bool leftHeld_ = false;
};

// Set by Paste, cleared by the next select-tool press (which then leaves the pasted selection
// alone, so that the copies can be dragged off the boxes they were copied from).
bool& PasteClickPending();

}  // namespace zr
