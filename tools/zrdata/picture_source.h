// Pictures drawn from a text of shapes (`zrdata draw`): the HUD's dials, needles, bars and frames.
//
// The text holds one statement a line ('#' starts a comment). The first is the picture's size;
// every shape after it is laid over what is drawn before it ("over" blending, edges smoothed by
// 4 x 4 samples a pixel):
//
//   size W H                                  the picture, 1 to the reader's limit each way
//   background COLOUR                          fills the picture (default 00000000, clear)
//   disc COLOUR cx cy r                        a filled circle
//   ring COLOUR cx cy inner outer              a circle's outline between two radii
//   arc COLOUR cx cy inner outer from to       part of a ring, from one angle to another
//   ticks COLOUR cx cy inner outer from to count width
//                                             count marks from `from` to `to` (both included),
//                                             each a bar across the ring, width pixels wide
//   line COLOUR x0 y0 x1 y1 width              a bar from one point to another
//   rect COLOUR x y w h                        a filled rectangle
//   frame COLOUR x y w h width                 a rectangle's outline, width pixels inside it
//   polygon COLOUR x0 y0 x1 y1 x2 y2 ...       a filled polygon of 3 to 16 corners (even-odd)
//
// Coordinates are pixels from the top-left corner (pixel centres at .5); angles are degrees
// clockwise from straight up, as a dial reads. COLOUR is RRGGBB or RRGGBBAA. Shapes take options
// after their numbers, each "name=value":
//   fade=COLOUR   a second colour the shape shades into: outwards across discs, rings and arcs,
//                 from start to end along lines and ticks, downwards over rects, frames and polygons
//   radius=r      rect and frame: rounded corners
//   cap=round     line: round ends
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zr::platform {
struct Image;
}

namespace zr::tools {

// What a text may ask for: the largest side, the most shapes (each tick counts as one) and the
// most pixels the shapes may cover in all (the sum of their bounding boxes).
struct PictureLimits {
    int32_t maxSide = 2048;
    int32_t maxShapes = 4096;
    int64_t maxCoveredPixels = int64_t{64} * 1024 * 1024;
};

// One frame of an animation drawn from one text: every shape grown by scale about the picture's
// centre and its colours' alpha times alpha (the background is kept).
struct PictureFrame {
    float scale = 1.0f;
    float alpha = 1.0f;
};

// Draws the picture a text describes (RGBA pixels, rows from the top). False when the text is
// wrong or asks for more than the limits allow; each problem is one message in errors, starting
// "<name>:<line>: ".
bool DrawPictureSource(const std::string& text, const std::string& name, const PictureLimits& limits,
                       platform::Image* out, std::vector<std::string>* errors,
                       const PictureFrame& frame = PictureFrame());

}  // namespace zr::tools
