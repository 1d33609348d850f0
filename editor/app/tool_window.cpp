#include "editor/app/tool_window.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cstring>

#include "core/window/qt/qt_application.h"
#include "editor/app/tool_button.h"
#include "editor/nodes/editor_palette.h"

namespace zr {

namespace {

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
    buttons_.assign(EditorPalette::kEntryCount, nullptr);

    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    scroll->setWidget(inner);
    outer->addWidget(scroll);

    // "View:": the zoom box, zoom more, zoom less and the button that does nothing.
    auto* view = new QGroupBox(QStringLiteral("View:"));
    auto* viewRow = new QHBoxLayout(view);
    zoom_ = new QComboBox;
    zoom_->setEditable(true);
    for (const char* entry : kZoomEntries)
        zoom_->addItem(QString::fromLatin1(entry));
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
    connect(zoom_, &QComboBox::textActivated, this, [this](const QString& text) { ZoomTextChanged(text); });
    connect(zoomMore_, &QPushButton::clicked, this, [this] {
        if (view_) view_->ZoomIn();
    });
    connect(zoomLess_, &QPushButton::clicked, this, [this] {
        if (view_) view_->ZoomOut();
    });

    // One box per group, the entries in palette order; the entries of no group below them.
    std::vector<const char*> groups(EditorPalette::Groups().begin() + 1, EditorPalette::Groups().end());
    groups.push_back("");
    for (const char* group : groups) {
        auto* box = new QGroupBox(QString::fromLatin1(group));
        auto* grid = new QGridLayout(box);
        int placed = 0;
        for (int32_t i = 0; i < EditorPalette::kEntryCount; ++i) {
            const PaletteEntry& entry = EditorPalette::Entry(i);
            if (!entry.HasButton() || std::strcmp(entry.group, group) != 0) continue;
            EditorToolButton* button = ToolButton(this, i, ToQString(entry.name), ToQString(entry.name));
            button->SetIcon(entry.name, kIconSide, kIconSide);
            button->setEnabled(entry.role != PaletteRole::kNode || entry.factory != nullptr);
            grid->addWidget(button, placed / kColumns, placed % kColumns);
            buttons_[static_cast<size_t>(i)] = button;
            ++placed;
        }
        if (placed == 0) {
            delete box;
            continue;
        }
        column->addWidget(box);
    }
    column->addStretch(1);
    resize(420, 720);
    SyncToolButtons();
}

ToolWindow::~ToolWindow() = default;

QPushButton* ToolWindow::PaletteButton(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(buttons_.size())) return nullptr;
    return buttons_[static_cast<size_t>(index)];
}

void ToolWindow::SelectTool(int32_t index) {
    tool_ = index;
    SyncToolButtons();
}

void ToolWindow::SyncToolButtons() {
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
