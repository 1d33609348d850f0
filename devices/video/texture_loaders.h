// Texture loaders: the objects the texture factory (TextureFactory()) finds by file-name ending to
// make a device texture from a file.
//
//   TextureFileLoader     ".ZRT"                            the engine's texture files
//   ImageTextureLoader    ".TGA", ".BMP", ".PNG", ".JPG",   pictures, decoded to A8R8G8B8 with a
//                         ".JPEG"                           mip chain when both sides are powers of two
//   MissingTextureLoader  (none; used by the texture cache) the 64 x 64 checkerboard that stands in
//                                                           for a missing file
//
// RegisterTextureLoaders adds the first two to the texture factory once; start-up calls it before
// the first texture is loaded.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/resource_factory.h"
#include "core/base/strings.h"
#include "devices/video/texture_file.h"
#include "platform/image/image.h"

namespace zr {

class Texture;
class VideoDevice;

class TextureLoader : public ResourceLoader {
public:
    explicit TextureLoader(std::vector<WString> extensions) : ResourceLoader(std::move(extensions)) {}
    // A new texture made from the file at path (already resolved), or null with a log line naming
    // the file.
    virtual Texture* Create(WStringView path, VideoDevice& device) = 0;
};

class TextureFileLoader : public TextureLoader {
public:
    TextureFileLoader();
    Texture* Create(WStringView path, VideoDevice& device) override;
};

class ImageTextureLoader : public TextureLoader {
public:
    ImageTextureLoader();
    Texture* Create(WStringView path, VideoDevice& device) override;
};

class MissingTextureLoader : public TextureLoader {
public:
    MissingTextureLoader();
    // A 64 x 64 R8G8B8 checkerboard of single pixels (white where row + column is odd) named
    // "MISSING"; the path is not used.
    Texture* Create(WStringView path, VideoDevice& device) override;
};

// Adds the texture-file and image loaders to the texture factory (once, however often it is
// called), and takes them away again.
void RegisterTextureLoaders();
void UnregisterTextureLoaders();
// The texture factory's loader for a path (logged by the factory when none fits).
TextureLoader* FindTextureLoader(WStringView path);

// Makes the device texture of a texture file that has been read: a 2D, cube or volume texture, or
// an animated texture of such frames. Every texture is named `name`. Null, with the reason, when
// the device cannot make one of the textures (nothing made is left behind).
Texture* CreateTextureFromFileData(const TextureFileData& data, WStringView name, VideoDevice& device,
                                   WString* reason);
// Makes a 2D A8R8G8B8 texture of a picture. Sides that are both powers of two get the whole mip
// chain; other sizes get one level, clamped addressing and no mip filter.
Texture* CreateTextureFromImage(const platform::Image& image, WStringView name, VideoDevice& device,
                                WString* reason);

// Writes one level of a face from tight rows: straight into the locked level when the device kept
// the format and the size, else through LoadFromMemory, which converts. owner answers the level
// count and size (the cube for its faces). A level the texture does not have is skipped. False when
// the texture took nothing.
bool UploadTextureLevel(Texture& face, const Texture& owner, int32_t formatCode, int32_t level,
                        const TextureFileLevel& data);

// Reads a whole file through the file layer; false when it cannot be opened or read.
bool ReadFileBytes(WStringView path, std::vector<uint8_t>* bytes);

}  // namespace zr
