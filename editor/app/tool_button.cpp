/*
 * Loads the icon of a palette entry and runs the button that carries it. The button does not
 * decide its own tick: a press passes its tool to ToolWindow::SelectTool, and mouse moves and
 * clicks have the window tick its palette buttons again. A missing, empty, oversized or unreadable
 * icon file gives a null image, and SetIcon then leaves the button as it was.
 */
#include "editor/app/tool_button.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <memory>

#include "core/base/file_system.h"
#include "core/base/stream.h"
#include "core/window/qt/qt_application.h"
#include "editor/app/tool_window.h"

namespace zr {

namespace {

// Icons are small; a larger file is no icon of ours.
constexpr int32_t kMaxIconBytes = 1 << 20;

}  // namespace

WString ToolIconPath(WStringView entryName) {
    return u"Editor\\" + WString(entryName) + u".ICO";
}

QImage DecodeToolIcon(const QByteArray& bytes) {
    if (bytes.isEmpty()) return QImage();
    return QImage::fromData(bytes, "ICO");
}

QImage LoadToolIcon(WStringView entryName) {
    const WString path = ToolIconPath(entryName);
    if (!Files().FileExists(path)) return QImage();
    std::unique_ptr<Stream> in = Files().OpenUnique(path);
    // Checked before the buffer is allocated; a file of exactly 1048576 bytes still passes.
    if (!in->IsOpen() || in->GetSize() <= 0 || in->GetSize() > kMaxIconBytes) return QImage();
    QByteArray bytes(in->GetSize(), '\0');
    if (!in->ReadExact(bytes.data(), static_cast<int32_t>(bytes.size()))) return QImage();
    return DecodeToolIcon(bytes);
}

EditorToolButton::EditorToolButton(ToolWindow* window, int32_t tool, const QString& text)
    : QPushButton(text), window_(window), tool_(tool) {
    setCheckable(true);
    setAutoDefault(false);
    setMouseTracking(true);
    // The keyboard's press (space) selects the tool as the mouse's does.
    connect(this, &QPushButton::clicked, this, [this] {
        if (window_) window_->SelectTool(tool_);
    });
}

bool EditorToolButton::SetIcon(WStringView entryName, int width, int height) {
    const QImage image = LoadToolIcon(entryName);
    if (image.isNull()) return false;
    setIcon(QIcon(QPixmap::fromImage(image)));
    setIconSize(QSize(width, height));
    return true;
}

void EditorToolButton::mousePressEvent(QMouseEvent* event) {
    QPushButton::mousePressEvent(event);
    // Selects on the press, not the release. The later clicked signal selects the same tool again,
    // which changes nothing.
    if (window_ && event->button() == Qt::LeftButton && isEnabled()) window_->SelectTool(tool_);
}

void EditorToolButton::mouseMoveEvent(QMouseEvent* event) {
    if (window_) window_->SyncToolButtons();
    QPushButton::mouseMoveEvent(event);
}

// The base version would untick the current tool's button when it is clicked again.
void EditorToolButton::nextCheckState() {
    if (window_) window_->SyncToolButtons();
}

}  // namespace zr
