// Frames made of image pieces placed relative to a rectangle's edges, so that one image frames
// panels of any size. Panels and scroll bars own them and hand them their "Element" elements:
//
//   <Element Image="Border.ZRT" Shader="zrSprite_Alpha.ZRS" Name="Up"
//            CoordPercX0=".." CoordPercY0=".." CoordPercX1=".." CoordPercY1=".."
//            CoordX0=".." CoordY0=".." CoordX1=".." CoordY1=".."
//            ImagePosX=".." ImagePosY=".." ImageSizeX=".." ImageSizeY=".."/>
//
// A piece's corner is the target's corner moved by the percentage of the target's width (height)
// and then by the pixel offset. The source rectangle is ImagePos to ImagePos + ImageSize (the
// position must come first).
#pragma once

#include <memory>
#include <vector>

#include "core/math/geometry.h"
#include "core/objects/entity.h"
#include "devices/video/video_device.h"

namespace zr {

struct MenuParseContext;
class Texture;
class Shader;

struct BorderPiece {
    float percX0 = 0, percY0 = 0, percX1 = 0, percY1 = 0;
    float offX0 = 0, offY0 = 0, offX1 = 0, offY1 = 0;
    WString image = u"Border.ZRT";
    std::unique_ptr<Texture> texture;
    RectF source;
    WString shaderName = u"zrSprite_Alpha.ZRS";
    WString name;
};

class zrBorder : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrBorder)
public:
    zrBorder();
    ~zrBorder() override;

    // Reads an "Element" element into a new piece; false for any other element.
    bool ReadElement(MenuParseContext& context, const char* name, const char** attributes);
    // Draws every piece around the target, corners truncated to whole pixels.
    void Render(const RectF& target, const ColorF& colour);
    // The union of the pieces' rectangles (min 1e9, max -1e9 without pieces).
    RectF BoundingBox(const RectF& target) const;
    // The same over the pieces whose name begins with the prefix (ignoring case).
    RectF BoundingBoxOfNamed(const RectF& target, WStringView prefix) const;

    static RectF PieceRect(const BorderPiece& piece, const RectF& target);
    const std::vector<std::unique_ptr<BorderPiece>>& Pieces() const { return pieces_; }
    // Adds a piece (the readers and tests).
    BorderPiece& AddPiece();

private:
    std::vector<std::unique_ptr<BorderPiece>> pieces_;
};

}  // namespace zr
