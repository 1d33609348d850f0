/*
 * Builds the tool window and keeps the ticked button in step with the current tool, the view with
 * the zoom controls, and the palette's columns with the window's width. The constructor files each
 * palette button twice: in buttons_ by palette index, for ticking and lookup, and in groups_ by
 * box, for layout. Viewport resizes reach Reflow through the event filter. view_ is a plain
 * pointer that may be null, so ForgetView must be called before the current view is destroyed.
 */
#include "editor/app/tool_window.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <QVBoxLayout>
#include <cstring>

#include "core/window/qt/qt_application.h"
#include "editor/app/tool_button.h"
#include "editor/nodes/editor_palette.h"

namespace zr {

namespace {

// The palette's columns at the window's preferred width.
constexpr int kColumns = 3;
const char* const kZoomEntries[] = {"25", "50", "75", "100", "125", "150", "175",
                                    "200", "300", "400", "500", "600", "700", "800"};

// The size of the palette's icons.
constexpr int kIconSide = 16;

EditorToolButton* ToolButton(ToolWindow* window, int32_t tool, const QString& text, const QString& tip) {
    auto* button = new EditorToolButton(window, tool, text);
    button->SetTooltip(tip);
    return button;
}

}  // namespace

ToolWindow::ToolWindow() : QWidget(nullptr, Qt::Tool) {
    setWindowTitle(QStringLiteral("Mission editor"));
    EditorPalette::Build();
    // One slot per palette entry, so a slot's index is the tool number. Entries without a button
    // keep a null slot, which users of buttons_ must allow for.
    buttons_.assign(EditorPalette::kEntryCount, nullptr);

    auto* outer = new QVBoxLayout(this);
    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    // The palette reflows to the width: only its height scrolls.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    inner_ = new QWidget;
    auto* column = new QVBoxLayout(inner_);
    scroll_->setWidget(inner_);
    outer->addWidget(scroll_);

    // "View:": the zoom box, zoom more, zoom less and the button that does nothing.
    auto* view = new QGroupBox(QStringLiteral("View:"));
    auto* viewRow = new QHBoxLayout(view);
    zoom_ = new QComboBox;
    zoom_->setEditable(true);
    for (const char* entry : kZoomEntries)
        zoom_->addItem(QString::fromLatin1(entry));
    // Adding the first item to an empty combo selects it, so the choice is undone to start with a
    // blank box.
    zoom_->setCurrentIndex(-1);
    zoom_->setEditText(QString());
    // The window's own buttons select no tool.
    zoomMore_ = ToolButton(this, 0, QStringLiteral("+"), QStringLiteral("Zoom More"));
    zoomLess_ = ToolButton(this, 0, QStringLiteral("-"), QStringLiteral("Zoom Less"));
    nothing_ = ToolButton(this, 0, QStringLiteral("..."), QStringLiteral("This button does nothing..."));
    viewRow->addWidget(zoom_);
    viewRow->addWidget(zoomMore_);
    viewRow->addWidget(zoomLess_);
    viewRow->addWidget(nothing_);
    column->addWidget(view);
    connect(zoom_, &QComboBox::editTextChanged, this, [this](const QString& text) { ZoomTextChanged(text); });
    // Choosing the entry whose text is already in the box changes no text, so editTextChanged
    // alone would miss it. Choosing another entry may pass the same zoom twice.
    connect(zoom_, &QComboBox::textActivated, this, [this](const QString& text) { ZoomTextChanged(text); });
    connect(zoomMore_, &QPushButton::clicked, this, [this] {
        if (view_) view_->ZoomIn();
    });
    connect(zoomLess_, &QPushButton::clicked, this, [this] {
        if (view_) view_->ZoomOut();
    });

    // One box per group, the entries in palette order; the entries of no group below them.
    std::vector<const char*> groups(EditorPalette::Groups().begin() + 1, EditorPalette::Groups().end());
    // The first item of Groups() is left out above, which requires that Groups() is not empty.
    groups.push_back("");
    for (const char* group : groups) {
        auto* box = new QGroupBox(QString::fromLatin1(group));
        auto* grid = new QGridLayout(box);
        Group laid{grid, {}};
        int placed = 0;
        for (int32_t i = 0; i < EditorPalette::kEntryCount; ++i) {
            const PaletteEntry& entry = EditorPalette::Entry(i);
            if (!entry.HasButton() || std::strcmp(entry.group, group) != 0) continue;
            EditorToolButton* button = ToolButton(this, i, ToQString(entry.name), ToQString(entry.name));
            // The result can be ignored: without an icon the button still has the entry's name as
            // its text.
            button->SetIcon(entry.name, kIconSide, kIconSide);
            // Only node entries need a factory; entries of other roles stay enabled without one.
            button->setEnabled(entry.role != PaletteRole::kNode || entry.factory != nullptr);
            laid.buttons.push_back(button);
            buttons_[static_cast<size_t>(i)] = button;
            ++placed;
        }
        if (placed == 0) {
            // The box has no parent yet, so nothing else would free it. Its grid goes with it.
            delete box;
            continue;
        }
        groups_.push_back(laid);
        column->addWidget(box);
    }
    column->addStretch(1);
    scroll_->viewport()->installEventFilter(this);
    // columns_ is still 0 and Reflow computes at least 1, so this first call puts the buttons into
    // their grids. It has to precede sizeHint, which measures inner_ with the buttons in place.
    Reflow();
    resize(sizeHint());
    SyncToolButtons();
}

// Takes the widest button of all groups, so one column count suits each box. Gives 0 when there
// are no buttons.
int ToolWindow::CellWidth() const {
    int width = 0;
    for (const Group& g : groups_)
        for (QPushButton* b : g.buttons)
            width = std::max(width, b->sizeHint().width());
    return width;
}

int ToolWindow::AroundGrids() const {
    // The palette's margins, a group box's frame and title margins and its grid's margins.
    if (groups_.empty()) return 0;
    // The first group stands for the others, since the constructor builds all boxes alike.
    const QGridLayout* grid = groups_.front().grid;
    const QMargins m = inner_->contentsMargins() + grid->parentWidget()->contentsMargins() + grid->contentsMargins();
    return m.left() + m.right();
}

QSize ToolWindow::sizeHint() const {
    const int spacing = groups_.empty() ? 0 : std::max(groups_.front().grid->horizontalSpacing(), 0);
    const QMargins around = contentsMargins() + layout()->contentsMargins();
    // Three cells have two gaps between them: with cells of 90 and a spacing of 6 that is 270 + 12
    // = 282.
    const int grids = kColumns * CellWidth() + (kColumns - 1) * spacing;
    // Room for the vertical scroll bar is included, so that its appearance does not cost a column.
    const int width = grids + AroundGrids() + around.left() + around.right() + 2 * scroll_->frameWidth() +
                      scroll_->verticalScrollBar()->sizeHint().width();
    return QSize(width, std::max(QWidget::sizeHint().height(), inner_->sizeHint().height() + around.top() +
                                                                    around.bottom() + 2 * scroll_->frameWidth()));
}

bool ToolWindow::eventFilter(QObject* object, QEvent* event) {
    if (object == scroll_->viewport() && event->type() == QEvent::Resize) Reflow();
    return QWidget::eventFilter(object, event);
}

void ToolWindow::Reflow() {
    if (groups_.empty()) return;
    // At least 1, so the division below cannot be by zero when the spacing is 0 too.
    const int cell = std::max(1, CellWidth());
    const int spacing = std::max(groups_.front().grid->horizontalSpacing(), 0);
    // The grids' width: the scroll area's viewport less what lies around them.
    const int room = scroll_->viewport()->width() - AroundGrids();
    // n columns need n * cell + (n - 1) * spacing, hence the spacing added to both sides. With
    // cells of 90 and a spacing of 6, a room of 282 gives 288 / 96 = 3 columns, and 281 gives 2.
    const int columns = std::max(1, (room + spacing) / (cell + spacing));
    // Most resize steps do not change the count, and the grids are then left alone.
    if (columns == columns_) return;
    columns_ = columns;
    for (Group& g : groups_) {
        // removeWidget takes a button out of the layout without destroying it. Button i then goes
        // to row i / columns and column i % columns: with 3 columns, button 7 lands in row 2,
        // column 1.
        for (QPushButton* b : g.buttons)
            g.grid->removeWidget(b);
        for (size_t i = 0; i < g.buttons.size(); ++i)
            g.grid->addWidget(g.buttons[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    }
}

ToolWindow::~ToolWindow() = default;

QPushButton* ToolWindow::PaletteButton(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(buttons_.size())) return nullptr;
    return buttons_[static_cast<size_t>(index)];
}

// The index is stored unchecked; one that matches no palette button leaves them all unticked.
void ToolWindow::SelectTool(int32_t index) {
    tool_ = index;
    SyncToolButtons();
}

void ToolWindow::SyncToolButtons() {
    // setChecked emits toggled but not clicked, so ticking does not call back into SelectTool.
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]) buttons_[i]->setChecked(static_cast<int32_t>(i) == tool_);
}

void ToolWindow::ForgetView(GraphView* view) {
    if (view_ == view) view_ = nullptr;
}

void ToolWindow::ZoomTextChanged(const QString& text) {
    if (view_) view_->SetZoom(LeadingNumber(FromQString(text)));
}

}  // namespace zr
