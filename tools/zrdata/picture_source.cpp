/*
 * Turns a small text description of shapes into an RGBA image. Reader goes through the lines in
 * order, checks them and builds a list of Shape values; it then applies the optional scale and
 * fade, weighs the total drawing work against the limits, and only then has Canvas draw the shapes
 * in source order. Canvas finds a pixel's coverage by testing sample points with Inside and blends
 * the result over what is already there. Both rely on the bounding box that SetBounds stores in a
 * shape, so it must be refreshed whenever the geometry changes. Problems go to the caller's error
 * list, and a single entry there means no picture.
 */
#include "tools/zrdata/picture_source.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/image/image.h"
#include "tools/zrdata/text_source.h"

namespace zr::tools {

namespace {

// Multiplying by this turns degrees into radians; DialAngle divides by it to go back.
constexpr float kDegrees = 3.14159265358979f / 180.0f;
// Coordinates and sizes beyond this are refused: far outside any picture, and their squares stay
// exact enough in floats.
constexpr float kMaxCoordinate = 1.0e5f;
// Coverage comes in steps of 1/16, and drawing cost grows with the square of this value.
constexpr int kSamples = 4;  // a pixel's samples each way
constexpr size_t kMaxPolygonCorners = 16;
constexpr int32_t kMaxTicks = 1024;

// Channels run from 0 to 1 and are not multiplied by alpha. The default is fully transparent,
// which is what a picture without a background statement starts from.
struct Colour {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// What the inside test and the shading tell apart, not the statement names: an arc is a Ring with
// a smaller span, and ticks become separate Lines.
enum class Kind { Disc, Ring, Line, Rect, Frame, Polygon };

// One record serves all kinds, and the fields a kind does not use keep their defaults. A disc is
// thus a ring whose inner radius is 0, and a ring without angles has the full span of 360. The box
// is meaningful only after SetBounds.
struct Shape {
    Kind kind = Kind::Disc;
    Colour colour, fade;
    bool hasFade = false;
    // Discs, rings and arcs.
    float cx = 0.0f, cy = 0.0f, inner = 0.0f, outer = 0.0f, from = 0.0f, span = 360.0f;
    // Lines.
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f, width = 0.0f;
    bool roundCap = false;
    // Rects and frames (x0, y0 the top-left corner, x1, y1 the bottom-right one).
    float radius = 0.0f, border = 0.0f;
    // Polygons.
    std::vector<float> px, py;
    // Bounding box.
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
};

// Leaves *out untouched when the text is not a colour.
bool ParseColour(const std::string& text, Colour* out) {
    uint8_t v[4];
    if (!ToColour(text, v)) return false;
    *out = Colour{v[0] / 255.0f, v[1] / 255.0f, v[2] / 255.0f, v[3] / 255.0f};
    return true;
}

// Blends alpha along with the other channels: t = 0 gives a, t = 1 gives b, and alpha 1 mixed with
// alpha 0 at t = 0.25 gives 0.75.
Colour Mix(const Colour& a, const Colour& b, float t) {
    return Colour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// ---- inside tests ------------------------------------------------------------------------------------

// Degrees clockwise from straight up of the direction (dx, dy) (y down), 0 to 360.
float DialAngle(float dx, float dy) {
    // Swapping the usual atan2 arguments and negating y puts zero at the top: right (1, 0) gives
    // 90 and down (0, 1) gives 180. Left comes out as -90, which the next step turns into 270.
    float a = std::atan2(dx, -dy) / kDegrees;
    if (a < 0.0f) a += 360.0f;
    return a;
}

// Measures the angle relative to the start, so arcs may cross the top. For an arc from 350 to 370
// the span is 20; a point at 5 degrees gives 5 - 350 = -345, wrapped to 15, which is inside.
bool InsideAngle(const Shape& s, float dx, float dy) {
    if (s.span >= 360.0f) return true;
    float rel = std::fmod(DialAngle(dx, dy) - s.from, 360.0f);
    if (rel < 0.0f) rel += 360.0f;
    return rel <= s.span;
}

// Finds the nearest point of the rectangle shrunk by r and accepts whatever lies within r of it;
// away from the corners this is the plain box test. std::clamp needs its low bound not above its
// high one, so r may not exceed half the shorter side. ReadShape limits the radius for that
// reason.
bool InsideRoundedRect(float x, float y, float x0, float y0, float x1, float y1, float r) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    if (r <= 0.0f) return true;
    const float qx = std::clamp(x, x0 + r, x1 - r);
    const float qy = std::clamp(y, y0 + r, y1 - r);
    return (x - qx) * (x - qx) + (y - qy) * (y - qy) <= r * r;
}

bool InsideLine(const Shape& s, float x, float y) {
    const float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const float length2 = dx * dx + dy * dy;
    const float half = s.width * 0.5f;
    const float ex = x - s.x0, ey = y - s.y0;
    // Both ends coincide, so there is no direction to divide by: a round cap leaves a dot, a flat
    // one nothing.
    if (length2 <= 0.0f) return s.roundCap && ex * ex + ey * ey <= half * half;
    // Position along the line, 0 at the start and 1 at the end.
    const float t = (ex * dx + ey * dy) / length2;
    if (s.roundCap) {
        // Holding t within the segment measures the distance to the nearest end beyond it, which
        // forms the round caps.
        const float c = std::clamp(t, 0.0f, 1.0f);
        const float ox = ex - c * dx, oy = ey - c * dy;
        return ox * ox + oy * oy <= half * half;
    }
    if (t < 0.0f || t > 1.0f) return false;
    // The cross product is the distance from the line times its length, so comparing squares
    // avoids a root. For a line from (0, 0) to (10, 0) of width 4, the point (5, 1) gives 100 <=
    // 400 and is inside, while (5, 3) gives 900 and is outside.
    const float cross = ex * dy - ey * dx;
    return cross * cross <= half * half * length2;
}

// Even-odd rule: a ray to the right flips the answer at each edge it crosses, so areas that a
// self-crossing outline covers twice are left open.
bool InsidePolygon(const Shape& s, float x, float y) {
    bool inside = false;
    const size_t n = s.px.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float yi = s.py[i], yj = s.py[j];
        // One strict comparison for both ends counts a corner shared by two edges consistently. It
        // also skips level edges, so yi - yj below is never zero.
        if ((yi > y) != (yj > y)) {
            const float cross = s.px[j] + (y - yj) / (yi - yj) * (s.px[i] - s.px[j]);
            if (x < cross) inside = !inside;
        }
    }
    return inside;
}

bool Inside(const Shape& s, float x, float y) {
    switch (s.kind) {
    case Kind::Disc:
    case Kind::Ring: {
        // Squared distances suffice here. The angle test comes last because it needs atan2.
        const float dx = x - s.cx, dy = y - s.cy;
        const float d2 = dx * dx + dy * dy;
        return d2 <= s.outer * s.outer && d2 >= s.inner * s.inner && InsideAngle(s, dx, dy);
    }
    case Kind::Line:
        return InsideLine(s, x, y);
    case Kind::Rect:
        return InsideRoundedRect(x, y, s.x0, s.y0, s.x1, s.y1, s.radius);
    case Kind::Frame: {
        if (!InsideRoundedRect(x, y, s.x0, s.y0, s.x1, s.y1, s.radius)) return false;
        const float b = s.border;
        // The borders meet in the middle, so the frame is solid. Without this the inner rectangle
        // would have its corners swapped and the clamps in InsideRoundedRect bounds in the wrong
        // order.
        if (s.x1 - s.x0 <= 2.0f * b || s.y1 - s.y0 <= 2.0f * b) return true;
        // The hole's corner radius shrinks by the border to keep the band evenly thick round the
        // corner: radius 6 with border 4 leaves 2.
        return !InsideRoundedRect(x, y, s.x0 + b, s.y0 + b, s.x1 - b, s.y1 - b, std::max(s.radius - b, 0.0f));
    }
    case Kind::Polygon:
        return InsidePolygon(s, x, y);
    }
    return false;
}

// Where a point lies between the shape's colour (0) and its fade colour (1).
float Shade(const Shape& s, float x, float y) {
    // Discs and rings fade from the inner radius outwards, lines from start to end, and the other
    // kinds from the top of the box to its bottom. Ticks are lines drawn from the inner radius, so
    // they fade outwards too. A shape with no extent keeps its first colour.
    float t = 0.0f;
    switch (s.kind) {
    case Kind::Disc:
    case Kind::Ring: {
        const float d = std::sqrt((x - s.cx) * (x - s.cx) + (y - s.cy) * (y - s.cy));
        const float range = s.outer - s.inner;
        t = range > 0.0f ? (d - s.inner) / range : 0.0f;
        break;
    }
    case Kind::Line: {
        const float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
        const float length2 = dx * dx + dy * dy;
        t = length2 > 0.0f ? ((x - s.x0) * dx + (y - s.y0) * dy) / length2 : 0.0f;
        break;
    }
    default: {
        const float range = s.maxY - s.minY;
        t = range > 0.0f ? (y - s.minY) / range : 0.0f;
        break;
    }
    }
    // Draw asks at the pixel's centre, which may lie just outside a shape that covers only part of
    // the pixel.
    return std::clamp(t, 0.0f, 1.0f);
}

// Polygons need at least one corner here, as the iterators are dereferenced; ReadShape demands
// three.
void SetBounds(Shape* s) {
    switch (s->kind) {
    case Kind::Disc:
    case Kind::Ring:
        s->minX = s->cx - s->outer;
        s->maxX = s->cx + s->outer;
        s->minY = s->cy - s->outer;
        s->maxY = s->cy + s->outer;
        break;
    case Kind::Line: {
        // Half the width on each side is enough for a line at any slant and for round caps, at the
        // price of some empty pixels in the box.
        const float half = s->width * 0.5f;
        s->minX = std::min(s->x0, s->x1) - half;
        s->maxX = std::max(s->x0, s->x1) + half;
        s->minY = std::min(s->y0, s->y1) - half;
        s->maxY = std::max(s->y0, s->y1) + half;
        break;
    }
    case Kind::Rect:
    case Kind::Frame:
        s->minX = s->x0;
        s->maxX = s->x1;
        s->minY = s->y0;
        s->maxY = s->y1;
        break;
    case Kind::Polygon:
        s->minX = *std::min_element(s->px.begin(), s->px.end());
        s->maxX = *std::max_element(s->px.begin(), s->px.end());
        s->minY = *std::min_element(s->py.begin(), s->py.end());
        s->maxY = *std::max_element(s->py.begin(), s->py.end());
        break;
    }
}

// ---- the canvas ----------------------------------------------------------------------------------------

class Canvas {
public:
    // The background fills the whole picture from the start, so its place among the statements
    // does not matter.
    Canvas(int width, int height, const Colour& background)
        : width_(width), height_(height), pixels_(static_cast<size_t>(width) * static_cast<size_t>(height), background) {}

    // The pixels the shape's box covers in the picture.
    int64_t CoveredPixels(const Shape& s) const {
        int x0, y0, x1, y1;
        if (!Box(s, &x0, &y0, &x1, &y1)) return 0;
        // Widened before multiplying, so that a large picture cannot overflow int.
        return static_cast<int64_t>(x1 - x0) * static_cast<int64_t>(y1 - y0);
    }

    // Shape edges are smoothed by coverage: if 8 of a pixel's 16 samples are inside, the colour is
    // laid on at half its alpha.
    void Draw(const Shape& s) {
        int x0, y0, x1, y1;
        if (!Box(s, &x0, &y0, &x1, &y1)) return;
        constexpr float step = 1.0f / kSamples;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                int inside = 0;
                // Samples sit in the middle of their sub-cells, at 0.125, 0.375, 0.625 and 0.875
                // of the pixel each way.
                for (int j = 0; j < kSamples; ++j)
                    for (int i = 0; i < kSamples; ++i)
                        if (Inside(s, static_cast<float>(x) + (static_cast<float>(i) + 0.5f) * step,
                                   static_cast<float>(y) + (static_cast<float>(j) + 0.5f) * step))
                            ++inside;
                if (inside == 0) continue;
                const float cover = static_cast<float>(inside) / static_cast<float>(kSamples * kSamples);
                const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
                // The fade is taken once per pixel, not per sample, since it changes little within
                // one.
                const Colour c = s.hasFade ? Mix(s.colour, s.fade, Shade(s, px, py)) : s.colour;
                Over(&pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)], c,
                     c.a * cover);
            }
    }

    void Write(platform::Image* out) const {
        out->width = width_;
        out->height = height_;
        out->pixels.resize(pixels_.size() * 4);
        // Rounds to the nearest step after clamping, so 0.5 becomes 128.
        auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
        for (size_t i = 0; i < pixels_.size(); ++i) {
            out->pixels[i * 4 + 0] = byte(pixels_[i].r);
            out->pixels[i * 4 + 1] = byte(pixels_[i].g);
            out->pixels[i * 4 + 2] = byte(pixels_[i].b);
            out->pixels[i * 4 + 3] = byte(pixels_[i].a);
        }
    }

private:
    // Clips the shape's box to the picture as half-open ranges and returns false when nothing is
    // left. An extent from 2.3 to 4.1 gives 2 to 5, that is pixels 2, 3 and 4. Clamping happens
    // before the cast, because converting a float outside int's range is undefined.
    bool Box(const Shape& s, int* x0, int* y0, int* x1, int* y1) const {
        *x0 = static_cast<int>(std::clamp(std::floor(s.minX), 0.0f, static_cast<float>(width_)));
        *y0 = static_cast<int>(std::clamp(std::floor(s.minY), 0.0f, static_cast<float>(height_)));
        *x1 = static_cast<int>(std::clamp(std::ceil(s.maxX), 0.0f, static_cast<float>(width_)));
        *y1 = static_cast<int>(std::clamp(std::ceil(s.maxY), 0.0f, static_cast<float>(height_)));
        return *x1 > *x0 && *y1 > *y0;
    }

    // Straight-alpha "over": the colour with alpha a laid on the pixel.
    static void Over(Colour* d, const Colour& c, float a) {
        const float out = a + d->a * (1.0f - a);
        // Both layers are fully transparent; dividing by out would give no usable colour.
        if (out <= 0.0f) return;
        // What still shows of the old pixel. Dividing by out keeps the colour unmultiplied:
        // half-transparent red on an empty pixel stays pure red with alpha 0.5 instead of
        // darkening.
        const float keep = d->a * (1.0f - a);
        d->r = (c.r * a + d->r * keep) / out;
        d->g = (c.g * a + d->g * keep) / out;
        d->b = (c.b * a + d->b * keep) / out;
        d->a = out;
    }

    // Pixels are stored row by row from the top, width_ to a row.
    int width_, height_;
    std::vector<Colour> pixels_;
};

// ---- reading -------------------------------------------------------------------------------------------

struct ShapeSyntax {
    const char* name;
    Kind kind;
    size_t numbers;  // 0: a polygon's corner list
    std::vector<std::string> options;
};

// Ticks are listed as lines because that is what gets drawn, though their first six numbers are
// read like an arc's: centre, inner and outer radius, start and end angle. The count and the width
// follow. A new statement needs a row here and a branch in ReadShape.
const std::vector<ShapeSyntax>& Syntaxes() {
    static const std::vector<ShapeSyntax> table = {
        {"disc", Kind::Disc, 3, {"fade"}},
        {"ring", Kind::Ring, 4, {"fade"}},
        {"arc", Kind::Ring, 6, {"fade"}},
        {"ticks", Kind::Line, 8, {"fade"}},
        {"line", Kind::Line, 5, {"fade", "cap"}},
        {"rect", Kind::Rect, 4, {"fade", "radius"}},
        {"frame", Kind::Frame, 5, {"fade", "radius"}},
        {"polygon", Kind::Polygon, 0, {"fade"}},
    };
    return table;
}

// Holds the state of reading one picture. SetFrame has to come before Read to have an effect.
class Reader {
public:
    Reader(const std::string& name, const PictureLimits& limits, std::vector<std::string>* errors)
        : name_(name), limits_(limits), errors_(errors) {}

    // Writes to out only at the very end, so a failed read leaves it as it was. A bad size stops
    // at once; other mistakes let reading go on, so that one run can report several.
    bool Read(const std::string& text, platform::Image* out) {
        const std::vector<Line> lines = SplitLines(text);
        int32_t width = 0, height = 0;
        Colour background;
        std::vector<Shape> shapes;
        bool sized = false;
        for (const Line& line : lines) {
            // Error takes the position from here, so it must be set before anything on the line is
            // checked.
            line_ = &line;
            // Relies on SplitLines returning only lines that hold at least one word.
            const std::string& word = line.words[0];
            if (!sized) {
                if (word != "size") {
                    Error("the picture starts with \"size W H\"");
                    return false;
                }
                if (line.words.size() != 3 || !ToInt(line.words[1], &width) || !ToInt(line.words[2], &height) ||
                    width < 1 || height < 1 || width > limits_.maxSide || height > limits_.maxSide) {
                    Error("size needs a width and a height from 1 to " + std::to_string(limits_.maxSide));
                    return false;
                }
                sized = true;
                continue;
            }
            if (word == "size") {
                Error("the picture has one size");
            } else if (word == "background") {
                if (line.words.size() != 2 || !ParseColour(line.words[1], &background))
                    Error("background needs one colour RRGGBB or RRGGBBAA");
            } else {
                ReadShape(line, &shapes);
            }
            if (errors_->size() > 20) break;  // enough to go on with
        }
        // There was no line to report, so the message is built without Error, which would follow a
        // null line_.
        if (!sized) {
            errors_->push_back(name_ + ": the picture starts with \"size W H\"");
            return false;
        }
        // Entries that were in the list before the call count as well.
        if (!errors_->empty()) return false;
        // Done before the coverage is counted, so that the limit applies to the enlarged shapes.
        // The background is not faded.
        if (frame_.scale != 1.0f || frame_.alpha != 1.0f)
            for (Shape& s : shapes)
                ApplyFrame(&s, 0.5f * static_cast<float>(width), 0.5f * static_cast<float>(height));
        Canvas canvas(width, height, background);
        // Overlapping shapes count again each time, since this measures drawing work, not visible
        // area.
        int64_t covered = 0;
        for (const Shape& s : shapes) covered += canvas.CoveredPixels(s);
        if (covered > limits_.maxCoveredPixels) {
            errors_->push_back(name_ + ": the shapes cover " + std::to_string(covered) + " pixels in all, more than " +
                               std::to_string(limits_.maxCoveredPixels));
            return false;
        }
        for (const Shape& s : shapes) canvas.Draw(s);
        canvas.Write(out);
        return true;
    }

    void SetFrame(const PictureFrame& frame) { frame_ = frame; }

private:
    void Error(const std::string& message) { errors_->push_back(Where(name_, *line_) + message); }

    // Grows the shape about the centre and fades its colours.
    void ApplyFrame(Shape* s, float cx, float cy) const {
        // Positions move away from the centre while lengths are simply multiplied: with scale 2
        // and centre 50, x = 60 becomes 70 and a radius of 5 becomes 10. Angles stay, because an
        // even scale does not turn anything.
        const float k = frame_.scale;
        auto x = [&](float v) { return cx + (v - cx) * k; };
        auto y = [&](float v) { return cy + (v - cy) * k; };
        s->cx = x(s->cx), s->cy = y(s->cy);
        s->x0 = x(s->x0), s->y0 = y(s->y0), s->x1 = x(s->x1), s->y1 = y(s->y1);
        for (float& v : s->px)
            v = x(v);
        for (float& v : s->py)
            v = y(v);
        s->inner *= k, s->outer *= k, s->width *= k, s->radius *= k, s->border *= k;
        s->colour.a *= frame_.alpha;
        s->fade.a *= frame_.alpha;
        // The old box no longer fits, and Canvas would cut the shape off at it.
        SetBounds(s);
    }

    bool Number(const std::string& word, float* out, const char* what) {
        // The limit is spelled out by hand in the message, so it has to change together with
        // kMaxCoordinate.
        if (!ToFloat(word, out) || std::fabs(*out) > kMaxCoordinate) {
            Error(std::string(what) + " needs numbers from -100000 to 100000, not " + word);
            return false;
        }
        return true;
    }

    bool NotNegative(float v, const char* what) {
        if (v >= 0.0f) return true;
        Error(std::string(what) + " may not be negative");
        return false;
    }

    // Reads a colour, then numbers, then key=value options, and hands the finished shape to Add.
    // Any mistake drops the statement after one message.
    void ReadShape(const Line& line, std::vector<Shape>* shapes) {
        const std::string& word = line.words[0];
        const ShapeSyntax* syntax = nullptr;
        for (const ShapeSyntax& s : Syntaxes())
            if (word == s.name) syntax = &s;
        if (!syntax) {
            Error("unknown statement " + word +
                  " (size, background, disc, ring, arc, ticks, line, rect, frame or polygon)");
            return;
        }
        Shape s;
        s.kind = syntax->kind;
        if (line.words.size() < 2 || !ParseColour(line.words[1], &s.colour)) {
            Error(word + " needs a colour RRGGBB or RRGGBBAA first");
            return;
        }
        std::vector<float> n;
        std::map<std::string, std::string> options;
        for (size_t i = 2; i < line.words.size(); ++i) {
            const std::string& w = line.words[i];
            // An equals sign is what marks an option; words without one must be numbers.
            const size_t eq = w.find('=');
            if (eq == std::string::npos) {
                if (!options.empty()) {
                    Error(word + ": numbers come before the options");
                    return;
                }
                float v = 0.0f;
                if (!Number(w, &v, syntax->name)) return;
                n.push_back(v);
                continue;
            }
            const std::string key = w.substr(0, eq);
            if (std::find(syntax->options.begin(), syntax->options.end(), key) == syntax->options.end()) {
                Error(word + " has no option " + key);
                return;
            }
            if (options.count(key)) {
                Error(word + ": option " + key + " given twice");
                return;
            }
            options[key] = w.substr(eq + 1);
        }
        // This check is what lets the branches below index n directly. A polygon's list varies in
        // length and is checked in its own branch.
        if (syntax->numbers != 0 && n.size() != syntax->numbers) {
            Error(word + " needs " + std::to_string(syntax->numbers) + " numbers after its colour, not " +
                  std::to_string(n.size()));
            return;
        }
        if (options.count("fade")) {
            if (!ParseColour(options["fade"], &s.fade)) {
                Error("fade needs a colour RRGGBB or RRGGBBAA");
                return;
            }
            s.hasFade = true;
        }
        if (options.count("cap")) {
            if (options["cap"] != "round" && options["cap"] != "flat") {
                Error("cap is round or flat");
                return;
            }
            s.roundCap = options["cap"] == "round";
        }
        if (options.count("radius")) {
            float r = 0.0f;
            if (!Number(options["radius"], &r, "radius") || !NotNegative(r, "radius")) return;
            s.radius = r;
        }

        const std::string name = syntax->name;
        if (name == "disc") {
            s.cx = n[0], s.cy = n[1], s.outer = n[2];
            if (!NotNegative(s.outer, "a disc's radius")) return;
        } else if (name == "ring" || name == "arc" || name == "ticks") {
            s.cx = n[0], s.cy = n[1], s.inner = n[2], s.outer = n[3];
            if (!NotNegative(s.inner, "a radius")) return;
            // With the inner radius already known not to be negative, this refuses a negative
            // outer one too.
            if (s.outer < s.inner) {
                Error(word + ": the outer radius is smaller than the inner one");
                return;
            }
            if (name != "ring") {
                s.from = n[4];
                // An arc across the top is written with an end beyond 360: 350 to 370 spans 20,
                // while 350 to 10 is refused. A span of 360 or more is a full ring.
                s.span = n[5] - n[4];
                if (s.span < 0.0f) {
                    Error(word + " turns clockwise: its end angle may not lie before its start");
                    return;
                }
            }
            if (name == "ticks") {
                AddTicks(s, n[6], n[7], shapes);
                return;
            }
        } else if (name == "line") {
            s.x0 = n[0], s.y0 = n[1], s.x1 = n[2], s.y1 = n[3], s.width = n[4];
            if (!NotNegative(s.width, "a line's width")) return;
        } else if (name == "rect" || name == "frame") {
            s.x0 = n[0], s.y0 = n[1], s.x1 = n[0] + n[2], s.y1 = n[1] + n[3];
            if (!NotNegative(n[2], "a width") || !NotNegative(n[3], "a height")) return;
            // A radius too large is reduced without an error: 5 on a 10 by 6 rect becomes 3, which
            // rounds the short sides fully.
            s.radius = std::min(s.radius, 0.5f * std::min(n[2], n[3]));
            if (name == "frame") {
                s.border = n[4];
                if (!NotNegative(s.border, "a frame's width")) return;
            }
        } else {
            if (n.size() % 2 != 0 || n.size() < 6 || n.size() > 2 * kMaxPolygonCorners) {
                Error("polygon needs 3 to " + std::to_string(kMaxPolygonCorners) + " corners (x y pairs)");
                return;
            }
            for (size_t i = 0; i < n.size(); i += 2) {
                s.px.push_back(n[i]);
                s.py.push_back(n[i + 1]);
            }
        }
        Add(std::move(s), shapes);
    }

    // Marks across a ring, evenly spread from its start angle to its end angle.
    void AddTicks(const Shape& ring, float countValue, float width, std::vector<Shape>* shapes) {
        // Whole number and range are both checked before the cast to int.
        if (countValue != std::floor(countValue) || countValue < 1.0f || countValue > static_cast<float>(kMaxTicks)) {
            Error("ticks needs a count from 1 to " + std::to_string(kMaxTicks));
            return;
        }
        if (!NotNegative(width, "a tick's width")) return;
        const int count = static_cast<int>(countValue);
        for (int i = 0; i < count; ++i) {
            // Both ends get a mark: 5 ticks from 0 to 180 stand at 0, 45, 90, 135 and 180. Over 0
            // to 360 the first and last would coincide, so twelve even marks need 0 to 330. A
            // single tick stands at the start, which also avoids dividing by zero.
            const float angle = (ring.from + (count > 1 ? ring.span * static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f)) * kDegrees;
            // The same dial as DialAngle: 0 points up to (0, -1) and 90 right to (1, 0).
            const float sx = std::sin(angle), sy = -std::cos(angle);
            // Copying the ring carries over the colour and fade.
            Shape t = ring;
            t.kind = Kind::Line;
            t.x0 = ring.cx + sx * ring.inner;
            t.y0 = ring.cy + sy * ring.inner;
            t.x1 = ring.cx + sx * ring.outer;
            t.y1 = ring.cy + sy * ring.outer;
            t.width = width;
            if (!Add(std::move(t), shapes)) return;
        }
    }

    // The one way into the shape list, so that the limit holds for single ticks too and a box is
    // set on what goes in. Returning false lets AddTicks stop early.
    bool Add(Shape s, std::vector<Shape>* shapes) {
        if (static_cast<int64_t>(shapes->size()) >= limits_.maxShapes) {
            // Reported once only; otherwise each further shape would add the same message.
            if (!tooMany_) Error("more than " + std::to_string(limits_.maxShapes) + " shapes");
            tooMany_ = true;
            return false;
        }
        SetBounds(&s);
        shapes->push_back(std::move(s));
        return true;
    }

    std::string name_;
    PictureLimits limits_;
    PictureFrame frame_;
    // Belongs to the caller and must outlive the reader.
    std::vector<std::string>* errors_;
    // Points into the line list local to Read, so it is of use only while that loop runs.
    const Line* line_ = nullptr;
    bool tooMany_ = false;
};

}  // namespace

// Returns true once out holds the picture; on false, errors says why. The list should be empty on
// entry, as earlier entries make the call fail.
bool DrawPictureSource(const std::string& text, const std::string& name, const PictureLimits& limits,
                       platform::Image* out, std::vector<std::string>* errors, const PictureFrame& frame) {
    Reader reader(name, limits, errors);
    reader.SetFrame(frame);
    return reader.Read(text, out);
}

}  // namespace zr::tools
