// The mission editor's tool window ("Mission editor"): the zoom box and its two buttons, the
// button that does nothing (these three select no tool: 0), and one checkable button per palette
// entry (its icon, else its name, as face; its name as tool tip; tool_button.h) in the group boxes
// of the palette. At most one entry's button is checked: the current tool's.
// A node entry whose editor class does not exist yet has a disabled button.
//
// The zoom box passes the leading digits of what is typed or chosen to the current view as they
// arrive ("150" passes 1, 15 and 150; the view takes what lies in its range).
#pragma once

#include <QWidget>
#include <vector>

#include "editor/graph/graph_view.h"

class QAbstractButton;
class QComboBox;
class QPushButton;

namespace zr {

class ToolWindow : public QWidget, public GraphTools {
public:
    ToolWindow();
    ~ToolWindow() override;

    int32_t GetTool() const override { return tool_; }
    // Stores the tool and ticks its button alone.
    void SelectTool(int32_t index) override;
    void SetView(GraphView* view) override { view_ = view; }
    void ForgetView(GraphView* view) override;
    GraphView* CurrentView() const { return view_; }
    void SyncToolButtons();

    // The window's controls (the tests press them).
    QComboBox* ZoomBox() const { return zoom_; }
    QPushButton* ZoomMoreButton() const { return zoomMore_; }
    QPushButton* ZoomLessButton() const { return zoomLess_; }
    QPushButton* NothingButton() const { return nothing_; }
    // The entry's button; null for an entry without one.
    QPushButton* PaletteButton(int32_t index) const;

private:
    void ZoomTextChanged(const QString& text);

    int32_t tool_ = 1;
    GraphView* view_ = nullptr;
    QComboBox* zoom_ = nullptr;
    QPushButton* zoomMore_ = nullptr;
    QPushButton* zoomLess_ = nullptr;
    QPushButton* nothing_ = nullptr;
    std::vector<QPushButton*> buttons_;
};

}  // namespace zr
