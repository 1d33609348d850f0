// The vertical scroll bar of a panel: a position within a range and a page, drawn as a bar and a
// thumb (two frames of image pieces), moved by clicks on the "Up" and "Down" arrows (the bar's
// pieces whose names begin with those words), clicks on the track and drags of the thumb. Only the
// vertical components of position, page, range and step are used.
//
// Elements: the bar frame's "Element"; "Scroll_" before an element addresses the thumb's frame;
// the rest goes to the button reader.
#pragma once

#include "core/math/vector.h"
#include "gui/widgets/border.h"
#include "gui/widgets/button.h"

namespace zr {

class zrScrollBar : public zrButton {
    ZR_ENTITY_CLASS(zrScrollBar, zrButton)
public:
    zrScrollBar();
    ~zrScrollBar() override;

    RectF GetRect() override;
    void Update(void* payload, int32_t size) override;
    bool ReadElement(MenuParseContext& context, const char* name, const char** attributes) override;
    void Input(void* payload, int32_t size) override;
    virtual void Render(void* payload, int32_t size);

    // position := (range - page) x fraction.
    void SetPosition(float fraction);

    // The thumb's length and the part of it beyond its proportional length.
    void ThumbMetrics(float* length, float* excess) const;
    // The thumb's rectangle inside the bar's bounding box.
    RectF ThumbRect(const RectF& barBox) const;

    Vector2 position;
    Vector2 page{100.0f, 100.0f};
    Vector2 range{1000.0f, 1000.0f};
    Vector2 step{10.0f, 10.0f};
    RectF rect;

    bool IsDragging() const { return dragging_; }
    zrBorder& Bar() { return bar_; }
    zrBorder& Thumb() { return thumb_; }

private:
    void Clamp();

    Vector2 dragAnchor_;
    bool dragging_ = false;
    zrBorder bar_;
    zrBorder thumb_;
};

}  // namespace zr
