/*
 * Draws a frame made of textured pieces, each placed relative to a target rectangle. ReadElement
 * fills the pieces from a page, PieceRect turns a piece's fractions and offsets into coordinates,
 * and both Render and the bounding boxes go through it, so they agree on the layout. Nothing is
 * kept per target, so one border can serve rectangles of any size.
 */
#include "gui/widgets/border.h"

#include <algorithm>

#include "core/math/scalar.h"
#include "devices/video/sprite_renderer.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"

namespace zr {

zrBorder::zrBorder() = default;
zrBorder::~zrBorder() = default;

// The reference stays valid when the vector grows, because the vector holds pointers to the
// pieces.
BorderPiece& zrBorder::AddPiece() {
    pieces_.push_back(std::make_unique<BorderPiece>());
    return *pieces_.back();
}

bool zrBorder::ReadElement(MenuParseContext&, const char* name, const char** attributes) {
    if (!ElementIs(name, "Element")) return false;
    BorderPiece& p = AddPiece();
    ForEachAttribute(attributes, [&p](const MenuAttribute& a) {
        if (a.Is("CoordPercX0"))
            p.percX0 = a.Float();
        else if (a.Is("CoordPercY0"))
            p.percY0 = a.Float();
        else if (a.Is("CoordPercX1"))
            p.percX1 = a.Float();
        else if (a.Is("CoordPercY1"))
            p.percY1 = a.Float();
        else if (a.Is("CoordX0"))
            p.offX0 = a.Float();
        else if (a.Is("CoordY0"))
            p.offY0 = a.Float();
        else if (a.Is("CoordX1"))
            p.offX1 = a.Float();
        else if (a.Is("CoordY1"))
            p.offY1 = a.Float();
        else if (a.Is("ImagePosX"))
            p.source.left = a.Float();
        else if (a.Is("ImagePosY"))
            p.source.top = a.Float();
        else if (a.Is("ImageSizeX"))
            p.source.right = a.Float() + p.source.left;
        else if (a.Is("ImageSizeY"))
            p.source.bottom = a.Float() + p.source.top;
        else if (a.Is("Image"))
            p.image = a.Text();
        else if (a.Is("Shader"))
            p.shaderName = a.Text();
        else if (a.Is("Name"))
            p.name = a.Text();
    });
    // Loaded after the whole list is read, so the place of Image among the attributes does not
    // matter. A piece without an image keeps a null texture.
    p.texture = LoadMenuTexture(p.image);
    return true;
}

// Each edge is a fraction of the target plus a fixed offset. With a target from 100 to 300, percX0
// = 1 and offX0 = -16 give 100 + 200 - 16 = 284, which stays 16 from the right edge at any width.
RectF zrBorder::PieceRect(const BorderPiece& p, const RectF& t) {
    const float w = t.right - t.left, h = t.bottom - t.top;
    return RectF{t.left + w * p.percX0 + p.offX0, t.top + h * p.percY0 + p.offY0, t.left + w * p.percX1 + p.offX1,
                 t.top + h * p.percY1 + p.offY1};
}

void zrBorder::Render(const RectF& target, const ColorF& colour) {
    SpriteRenderer* sprites = MenuSprites();
    if (!sprites) return;
    for (const auto& piece : pieces_) {
        const RectF r = PieceRect(*piece, target);
        // Each edge is cut to a whole number by itself, so pieces that share an edge value still
        // meet after the cut.
        const RectF whole{static_cast<float>(TruncateToInt(r.left)), static_cast<float>(TruncateToInt(r.top)),
                          static_cast<float>(TruncateToInt(r.right)), static_cast<float>(TruncateToInt(r.bottom))};
        sprites->DrawQuad(piece->texture.get(), piece->source, whole, colour, GetMenuShader(piece->shaderName));
    }
}

namespace {

RectF Union(const std::vector<std::unique_ptr<BorderPiece>>& pieces, const RectF& target, WStringView prefix,
            bool named) {
    // Starts inside out so that the first piece replaces all four edges. When no piece counts,
    // this box is returned as it is, with left greater than right.
    RectF box{1e9f, 1e9f, -1e9f, -1e9f};
    for (const auto& p : pieces) {
        if (named && !WideStartsWithNoCase(p->name, prefix)) continue;
        const RectF r = zrBorder::PieceRect(*p, target);
        box.left = std::min(box.left, r.left);
        box.top = std::min(box.top, r.top);
        box.right = std::max(box.right, r.right);
        box.bottom = std::max(box.bottom, r.bottom);
    }
    return box;
}

}  // namespace

RectF zrBorder::BoundingBox(const RectF& target) const {
    return Union(pieces_, target, WStringView(), false);
}

RectF zrBorder::BoundingBoxOfNamed(const RectF& target, WStringView prefix) const {
    return Union(pieces_, target, prefix, true);
}

}  // namespace zr
