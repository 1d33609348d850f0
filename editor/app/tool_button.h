// A button of the tool window: a checkable push button for one palette entry (or one of the
// window's own three, tool 0) that shows the entry's icon and its name as tool tip. Pressing it
// makes its entry the current tool at once, so exactly one palette button is ticked; moving the
// mouse over it ticks the buttons again from the current tool.
//
// The icon is the file "Editor\<entry name>.ICO" of the mounted file systems (loose or in a
// package), decoded by the toolkit's icon reader, shown beside the entry's name.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPushButton>
#include <cstdint>

#include "core/base/strings.h"

namespace zr {

class ToolWindow;

class EditorToolButton : public QPushButton {
public:
    // tool: the palette index a press selects (0: none, the window's own buttons).
    EditorToolButton(ToolWindow* window, int32_t tool, const QString& text);

    int32_t ToolIndex() const { return tool_; }
    // The icon of the entry of that name, at width x height; false (no icon) without one.
    bool SetIcon(WStringView entryName, int width, int height);
    void SetTooltip(const QString& text) { setToolTip(text); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // A click does not toggle the button itself: the tool window ticks it.
    void nextCheckState() override;

private:
    ToolWindow* window_;
    int32_t tool_;
};

// The icon file of a palette entry: "Editor\<name>.ICO".
WString ToolIconPath(WStringView entryName);
// The first picture of an icon file's bytes; a null image when they hold none.
QImage DecodeToolIcon(const QByteArray& bytes);
// The icon of the entry read through the file systems; a null image when there is none.
QImage LoadToolIcon(WStringView entryName);

}  // namespace zr
