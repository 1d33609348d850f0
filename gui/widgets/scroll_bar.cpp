/*
 * Turns clicks and drags on a track into a vertical scroll position, and draws the track and its
 * thumb. The position is in content units and runs from 0 to range minus page. The owner sets
 * rect, range and page; rect must be current before Input or Render, since both derive the track
 * and thumb from it. A drag lasts over several Input calls through dragging_ and dragAnchor_.
 */
#include "gui/widgets/scroll_bar.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "devices/input/input_manager.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"

namespace zr {

zrScrollBar::zrScrollBar() {
    ZR_HANDLE_MESSAGE(msg::zrGameMenuInput, Input);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, Update);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuRender, Render);
}

zrScrollBar::~zrScrollBar() = default;

RectF zrScrollBar::GetRect() {
    return RectF{pos_.x, pos_.y, 0.0f, 0.0f};
}

void zrScrollBar::Update(void*, int32_t) {}

bool zrScrollBar::ReadElement(MenuParseContext& context, const char* name, const char** attributes) {
    if (bar_.ReadElement(context, name, attributes)) return true;
    if (ElementStartsWith(name, "Scroll_")) return thumb_.ReadElement(context, name + 7, attributes);
    return zrButton::ReadElement(context, name, attributes);
}

void zrScrollBar::SetPosition(float fraction) {
    // Fraction 0 is the top and 1 the last full page: with range 300 and page 100, 0.5 gives 100.
    // The result is not clamped here.
    position.y = (range.y - page.y) * fraction;
}

void zrScrollBar::ThumbMetrics(float* length, float* excess) const {
    const RectF natural = thumb_.BoundingBox(RectF{});
    const float naturalHeight = thumb_.Pieces().empty() ? 0.0f : natural.bottom - natural.top;
    // The thumb's share of the page equals the page's share of the range: page 100 and range 400
    // give 25. If the thumb's pieces are 40 tall, length is 40 and excess 15.
    const float proportional = range.y > 0.0f ? page.y * page.y / range.y : 0.0f;
    if (naturalHeight > proportional) {
        *length = naturalHeight;
        *excess = naturalHeight - proportional;
    } else {
        *length = proportional;
        *excess = 0.0f;
    }
}

RectF zrScrollBar::ThumbRect(const RectF& b) const {
    // A range no larger than the page leaves nothing to scroll: the thumb fills the track.
    if (!(range.y > page.y)) return b;
    float length = 0.0f, excess = 0.0f;
    ThumbMetrics(&length, &excess);
    // The last term takes back the excess as the position grows, so a thumb taller than its share
    // still ends at the track's end. With those numbers and a track 100 tall, position 300 gives
    // 75 - 15 = 60, and 60 + 40 = 100.
    const float top = b.top + position.y * page.y / range.y - excess * position.y / (range.y - page.y);
    return RectF{b.left, top, b.right, top + length};
}

void zrScrollBar::Clamp() {
    const float most = std::max(0.0f, range.y - page.y);
    // A position that is not finite is reset first, because the comparisons would let a NaN
    // through.
    if (!std::isfinite(position.y) || position.y < 0.0f) position.y = 0.0f;
    if (position.y > most) position.y = most;
}

void zrScrollBar::Render(void* payload, int32_t size) {
    if (!PayloadAs<MenuRenderPayload>(payload, size)) return;
    const ColorF white{1, 1, 1, 1};
    bar_.Render(rect, white);
    thumb_.Render(ThumbRect(bar_.BoundingBox(rect)), white);
}

void zrScrollBar::Input(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuInputPayload>(payload, size);
    if (!p) return;
    const RectF b = bar_.BoundingBox(rect);
    const Vector2 cursor(p->x, p->y);
    // During a drag the cursor may leave the track without ending it.
    if (!dragging_ && !b.Contains(cursor)) {
        Deactivate(p->list);
        return;
    }
    Activate(p->list);
    InputManager* input = MenuInput();
    const bool pressed = input && input->WasPressed(kMenuMouseButton);
    const bool released = input && input->WasReleased(kMenuMouseButton);
    // A page of no height shows nothing to drag across (and the drag's scale would divide by it).
    const bool scrollable = range.y > page.y && page.y > 0.0f;
    if (!dragging_) {
        const RectF thumb = ThumbRect(b);
        const bool onThumb = thumb.Contains(cursor);
        const int direction = cursor.y < thumb.top ? -1 : cursor.y >= thumb.bottom ? 1 : 0;
        if (!onThumb) {
            if (bar_.BoundingBoxOfNamed(rect, u"Up").Contains(cursor)) {
                if (pressed) position.y = std::max(0.0f, position.y - step.y);
            } else if (bar_.BoundingBoxOfNamed(rect, u"Down").Contains(cursor)) {
                if (pressed) position.y = std::min(position.y + step.y, std::max(0.0f, range.y - page.y));
            } else if (pressed) {
                // A press on the bare track moves half a page toward the cursor; level with the
                // thumb but beside it, direction is 0 and nothing moves.
                position.y += static_cast<float>(direction) * page.y * 0.5f;
                Clamp();
            }
            return;
        }
    }
    // Nothing to drag while everything shows.
    if (!scrollable) {
        dragging_ = false;
        return;
    }
    if (pressed) {
        dragAnchor_ = cursor;
        dragging_ = true;
    }
    if (released) {
        dragAnchor_ = cursor;
        dragging_ = false;
    }
    if (!dragging_) return;
    float length = 0.0f, excess = 0.0f;
    ThumbMetrics(&length, &excess);
    const float dy = cursor.y - dragAnchor_.y;
    const float f = position.y + dy * range.y / page.y;
    // Cursor travel is scaled to content units, then enlarged for the excess. With page 100, range
    // 400 and excess 15, a move of 10 gives 40 + 40 * 15 / 300 = 42. The scrollable check above
    // keeps both divisors above zero.
    const float moved = f + (f - position.y) * excess / (range.y - page.y);
    position.y = moved;
    // When the drag overshoots the top the anchor stays put, so scrolling resumes only once the
    // cursor has come back past it.
    if (moved >= 0.0f && moved < range.y) dragAnchor_ = cursor;
    Clamp();
}

}  // namespace zr
