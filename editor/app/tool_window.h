// The mission editor's tool window ("Mission editor"): the zoom box and its two buttons, the
// button that does nothing (these three select no tool: 0), and one checkable button per palette
// entry (its icon, else its name, as face; its name as tool tip; tool_button.h) in the group boxes
// of the palette. At most one entry's button is checked: the current tool's.
// A node entry whose editor class does not exist yet has a disabled button.
//
// The zoom box passes the leading digits of what is typed or chosen to the current view as they
// arrive ("150" passes 1, 15 and 150; the view takes what lies in its range).
//
// The palette takes the window's width: its groups lay their buttons out in as many columns as fit
// (three at the window's preferred width, one at least), and only its height scrolls.
#pragma once

#include <QWidget>
#include <vector>

#include "editor/graph/graph_view.h"

class QAbstractButton;
class QComboBox;
class QGridLayout;
class QPushButton;
class QScrollArea;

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
    // The palette's columns now.
    int PaletteColumns() const { return columns_; }

    // Three columns of the palette, as tall as all of it.
    QSize sizeHint() const override;

protected:
    // The palette's viewport resized: the buttons reflow.
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void ZoomTextChanged(const QString& text);
    // Lays the groups' buttons out again in as many columns as the palette's width holds.
    void Reflow();
    // The width a button takes in its grid (the widest button's), and what lies around the grids
    // inside the palette's viewport.
    int CellWidth() const;
    int AroundGrids() const;

    int32_t tool_ = 1;
    GraphView* view_ = nullptr;
    QComboBox* zoom_ = nullptr;
    QPushButton* zoomMore_ = nullptr;
    QPushButton* zoomLess_ = nullptr;
    QPushButton* nothing_ = nullptr;
    std::vector<QPushButton*> buttons_;
    struct Group {
        QGridLayout* grid;
        std::vector<QPushButton*> buttons;
    };
    std::vector<Group> groups_;
    QScrollArea* scroll_ = nullptr;
    QWidget* inner_ = nullptr;
    int columns_ = 0;
};

}  // namespace zr
