/*
 * Implements the GL side of textures, render targets, depth surfaces, vertex formats and vertex
 * and index buffers, and enters them in lists kept by their GLVideo device. Pixels enter through
 * ConvertToLevel, which builds a whole level, and WriteLevel, which uploads it; a texture lock is
 * a ReadLevel into memory that the unlock writes back. Objects outlive their GL names:
 * OnDeviceLost deletes the name, OnDeviceReset makes an empty one, and name 0 means there is
 * nothing to use. Handles count themselves on a shared resource, and the last one deletes it.
 * Buffers instead keep a lasting copy in main memory, which locks hand out and unlocks upload.
 */
#include "devices/video/gl/gl_resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/output_file.h"
#include "core/base/stream.h"
#include "core/base/tga_file.h"
#include "devices/video/gl/gl_video.h"
#include "devices/video/gl/surface_pool.h"
#include "platform/gl/gl_check.h"
#include "platform/image/image.h"

namespace zr::gl {

namespace {

// GL numbers the six face targets in a row (+X, -X, +Y, -Y, +Z, -Z), so the face index is simply
// added: face 2 gives GL_TEXTURE_CUBE_MAP_POSITIVE_Y. The index must be 0 to 5; the public face
// methods check that before they get here.
GLenum FaceTarget(int32_t face) {
    return static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
}

// Copies `rows` rows of `rowBytes` bytes between buffers of different pitches.
void CopyRows(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t rowBytes,
              int32_t rows) {
    // Offsets are multiplied in size_t, since the product of row and pitch can pass the int32_t
    // range on large levels. Both pitches must be at least rowBytes.
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(dst + static_cast<size_t>(y) * static_cast<size_t>(dstPitch),
                    src + static_cast<size_t>(y) * static_cast<size_t>(srcPitch),
                    static_cast<size_t>(rowBytes));
}

// Whether source pixels of one format can be copied byte for byte into another.
bool SameBytes(uint32_t source, uint32_t dest) {
    if (source == dest) return true;
    // One byte per pixel either way: an alpha picture in a luminance texture keeps its values.
    if ((source == kDevA8 && dest == kDevL8) || (source == kDevL8 && dest == kDevA8)) return true;
    // The fourth byte of an X8R8G8B8 texture is never read.
    if (source == kDevA8R8G8B8 && dest == kDevX8R8G8B8) return true;
    // The reverse case, X8R8G8B8 into A8R8G8B8, is left out on purpose of the list above: the
    // ignored byte would turn into alpha. Such a pair goes through the decoder in ConvertToLevel.
    return false;
}

// Builds the bytes of a whole level (width x height of format `dest`) from part of a caller's
// picture, converting and scaling as needed.
bool ConvertToLevel(const TextureRect& source, LockedBits bits, int32_t formatCode, uint32_t dest,
                    int32_t width, int32_t height, std::vector<uint8_t>* out, const char* what) {
    const uint32_t sourceFormat = FormatFromCode(formatCode);
    const int32_t sw = source.right - source.left, sh = source.bottom - source.top;
    // Right and bottom are only compared with left and top here, because the size of the caller's
    // picture is not known; the caller must pass a rectangle that lies inside it.
    if (!bits.bits || sw <= 0 || sh <= 0 || source.left < 0 || source.top < 0 || bits.pitch <= 0) {
        LogMessage("D3D9Video: %s: no pixels to load", WidenString(what));
        return false;
    }
    if (sourceFormat == kDevUnknown) {
        LogMessage("D3D9Video: %s: unknown source format code %d", WidenString(what), formatCode);
        return false;
    }
    const GlFormatInfo* destInfo = GetGlFormatInfo(dest);
    // A null entry means the device format has no GL counterpart in the table; depth formats have
    // one, but take no pixels from callers.
    if (!destInfo || destInfo->depth) {
        LogMessage("D3D9Video: %s: pixels cannot be loaded into format %d", WidenString(what),
                   static_cast<int32_t>(dest));
        return false;
    }
    const int32_t pitch = RowPitch(dest, width);
    // The level starts as zeros, so bytes that a short source row does not cover have a defined
    // value.
    out->assign(LevelBytes(dest, width, height), 0);
    const auto* src = static_cast<const uint8_t*>(bits.bits);
    const bool block = destInfo->blockBytes != 0;
    // A plain copy needs equal bytes and equal size. Block formats also need the rectangle to
    // start on a 4 x 4 block boundary, as a block cannot be split without decoding it; anything
    // else takes the decode path below.
    if (SameBytes(sourceFormat, dest) && sw == width && sh == height &&
        (!block || (source.left % 4 == 0 && source.top % 4 == 0))) {
        // Block formats store one row of blocks for four rows of pixels, rounded up: a height of
        // 10 gives (10 + 3) / 4 = 3 rows.
        const int32_t rows = block ? (height + 3) / 4 : height;
        // Left and top are turned into a byte offset, counted in blocks or in pixels. With 8-byte
        // blocks, a pitch of 64, left 8 and top 4, the copy starts at 1 * 64 + 2 * 8 = 80.
        const size_t offset =
            block ? static_cast<size_t>(source.top / 4) * static_cast<size_t>(bits.pitch) +
                        static_cast<size_t>(source.left / 4) * static_cast<size_t>(destInfo->blockBytes)
                  : static_cast<size_t>(source.top) * static_cast<size_t>(bits.pitch) +
                        static_cast<size_t>(source.left) * static_cast<size_t>(destInfo->bytesPerPixel);
        // The smaller of the two pitches limits each row, so that neither the level's row is
        // overrun nor more than one source pitch is read.
        CopyRows(out->data(), pitch, src + offset, bits.pitch, std::min(pitch, bits.pitch), rows);
        return true;
    }
    FloatImage image;
    // The slow path goes through float pixels, so that any format the decoder reads can be scaled
    // and then encoded into any format the encoder writes.
    if (!DecodePixels(sourceFormat, src, bits.pitch, source.left, source.top, sw, sh, &image)) {
        LogMessage("D3D9Video: %s: pixels of format code %d cannot be read", WidenString(what), formatCode);
        return false;
    }
    if (sw != width || sh != height) image = ScaleImage(image, width, height);
    return EncodePixels(dest, image, out->data(), pitch);
}

// A level read back as 0xAARRGGBB pixels of the rectangle (0, 0, width, height).
bool LevelToArgb(uint32_t format, const std::vector<uint8_t>& level, int32_t levelWidth, int32_t width,
                 int32_t height, std::vector<uint32_t>* pixels) {
    // The pitch comes from levelWidth but only width x height pixels are decoded. A picture that
    // fills just the top left part of its level is thus cut out without its padding.
    FloatImage image;
    if (!DecodePixels(format, level.data(), RowPitch(format, levelWidth), 0, 0, width, height, &image))
        return false;
    pixels->resize(image.pixels.size());
    // Values outside 0 to 1 are clamped first, since they would otherwise spill into the
    // neighbouring channel when shifted. Adding 0.5 rounds to the nearest: 0.25 becomes 63.75 +
    // 0.5, which is stored as 64.
    auto byte = [](float v) {
        v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
        return static_cast<uint32_t>(v * 255.0f + 0.5f);
    };
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const Rgba& c = image.pixels[i];
        (*pixels)[i] = byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
    }
    return true;
}

}  // namespace

// ---- texture resources ---------------------------------------------------------------------------

TextureResource::TextureResource(GLVideo* device, uint32_t format, uint32_t usage, int32_t pool,
                                 GLenum target)
    : device_(device), format_(format), usage_(usage), pool_(pool), target_(target) {
    // The device's list holds a bare pointer, which the destructor has to take out again.
    if (device_) device_->LoadedTextures().push_back(this);
}

// The virtual OnDeviceLost called from here is this class's version, as the derived part is
// already gone. It frees the GL name if there still is one.
TextureResource::~TextureResource() {
    if (device_) EraseFirstPointer(device_->LoadedTextures(), static_cast<TextureResource*>(this));
    OnDeviceLost();
}

// The device is told before the name is deleted, because GL may give the same number to the next
// texture and a remembered binding would then seem to match. Setting the name to 0 makes a second
// call harmless and lets OnDeviceReset build again.
void TextureResource::OnDeviceLost() {
    if (!texture_) return;
    if (device_) device_->ForgetGlTexture(texture_);
    glDeleteTextures(1, &texture_);
    texture_ = 0;
}

// Makes the GL name and leaves it bound to target_, which the callers rely on when they define the
// levels straight afterwards. A true result also proves that the format entry and the device are
// not null; on false no name was made.
bool TextureResource::MakeTextureObject(int32_t levels) {
    const GlFormatInfo* info = GetGlFormatInfo(format_);
    if (!info || !device_) return false;
    glGenTextures(1, &texture_);
    device_->BindForUpload(target_, texture_);
    glTexParameteri(target_, GL_TEXTURE_BASE_LEVEL, 0);
    // GL treats a mipmapped texture as incomplete when a level up to this limit is missing, and
    // its default limit is far above any real chain. Three levels give a limit of 2.
    glTexParameteri(target_, GL_TEXTURE_MAX_LEVEL, std::max(0, levels - 1));
    // The swizzle lets a format whose channels are stored differently in GL still reach shaders in
    // the order the engine expects.
    glTexParameteri(target_, GL_TEXTURE_SWIZZLE_R, info->swizzle[0]);
    glTexParameteri(target_, GL_TEXTURE_SWIZZLE_G, info->swizzle[1]);
    glTexParameteri(target_, GL_TEXTURE_SWIZZLE_B, info->swizzle[2]);
    glTexParameteri(target_, GL_TEXTURE_SWIZZLE_A, info->swizzle[3]);
    return true;
}

// Fetches one whole level, tightly sized by LevelBytes, into `out`. The face matters only for cube
// maps, and for volumes the result holds the level's slices one after the other. This makes the
// CPU wait for GL to finish with the texture.
bool TextureResource::ReadLevel(int32_t level, int32_t face, int32_t width, int32_t height, int32_t depth,
                                std::vector<uint8_t>* out) {
    const GlFormatInfo* info = GetGlFormatInfo(format_);
    if (!texture_ || !info || !device_) return false;
    out->assign(LevelBytes(format_, width, height) * static_cast<size_t>(std::max(depth, 1)), 0);
    device_->BindForUpload(target_, texture_);
    const GLenum t = target_ == GL_TEXTURE_CUBE_MAP ? FaceTarget(face) : target_;
    // GL keeps errors until someone asks for them, so old ones are cleared first; the check at the
    // end then speaks only for this read.
    platform::ClearGlErrors();
    if (info->blockBytes)
        glGetCompressedTexImage(t, level, out->data());
    else
        glGetTexImage(t, level, info->pixelFormat, info->pixelType, out->data());
    return platform::CheckGlError("reading a texture");
}

// Replaces the pixels of a level that already exists; the sub-image calls cannot allocate, so the
// OnDeviceReset path must have defined the level. `data` has to hold LevelBytes for the given
// size, times depth for a volume.
bool TextureResource::WriteLevel(int32_t level, int32_t face, int32_t width, int32_t height, int32_t depth,
                                 const uint8_t* data) {
    const GlFormatInfo* info = GetGlFormatInfo(format_);
    if (!texture_ || !info || !device_) return false;
    device_->BindForUpload(target_, texture_);
    const GLenum t = target_ == GL_TEXTURE_CUBE_MAP ? FaceTarget(face) : target_;
    // This is the size of one slice; the compressed volume call multiplies it by the depth, while
    // the 2D and face uploads use it as it is.
    const GLsizei bytes = static_cast<GLsizei>(LevelBytes(format_, width, height));
    if (target_ == GL_TEXTURE_3D) {
        if (info->blockBytes)
            glCompressedTexSubImage3D(t, level, 0, 0, 0, width, height, depth, info->internalFormat,
                                      bytes * depth, data);
        else
            glTexSubImage3D(t, level, 0, 0, 0, width, height, depth, info->pixelFormat, info->pixelType,
                            data);
    } else if (info->blockBytes) {
        glCompressedTexSubImage2D(t, level, 0, 0, width, height, info->internalFormat, bytes, data);
    } else {
        glTexSubImage2D(t, level, 0, 0, width, height, info->pixelFormat, info->pixelType, data);
    }
    return platform::CheckGlError("writing a texture");
}

// ---- 2D ------------------------------------------------------------------------------------------

Texture2DResource::Texture2DResource(GLVideo* device, int32_t imageWidth, int32_t imageHeight, int32_t width,
                                     int32_t height, int32_t levels, uint32_t format, uint32_t usage,
                                     int32_t pool)
    : TextureResource(device, format, usage, pool, GL_TEXTURE_2D),
      imageWidth_(imageWidth),
      imageHeight_(imageHeight),
      width_(width),
      height_(height),
      levels_(levels > 0 ? std::min(levels, FullMipCount(width, height)) : FullMipCount(width, height)) {
    // A level count of 0 or less was turned into the full chain above, and a larger one was cut to
    // it. If creation fails the object still exists with texture_ at 0, and a later OnDeviceReset
    // tries again.
    OnDeviceReset();
}

// Defines every level with zeros, so that locks, sub-image writes and sampling find storage from
// the start. The format entry is used without a null test because MakeTextureObject has already
// refused a null one.
bool Texture2DResource::Create() {
    const GlFormatInfo* info = GetGlFormatInfo(format_);
    if (!MakeTextureObject(levels_)) return false;
    platform::ClearGlErrors();
    // One block of zeros sized for level 0 serves the whole chain, as the smaller levels need
    // fewer bytes.
    const uint8_t* zeros = ZeroBytes(LevelBytes(format_, width_, height_));
    for (int32_t level = 0; level < levels_; ++level) {
        const int32_t w = LevelSize(width_, level), h = LevelSize(height_, level);
        if (info->blockBytes)
            glCompressedTexImage2D(GL_TEXTURE_2D, level, info->internalFormat, w, h, 0,
                                   static_cast<GLsizei>(LevelBytes(format_, w, h)), zeros);
        else
            glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(info->internalFormat), w, h, 0,
                         info->pixelFormat, info->pixelType, zeros);
    }
    // An error on any level throws the whole texture away. Other methods can therefore take a
    // non-zero texture_ to mean that all levels_ levels exist.
    if (platform::ClearGlErrors() != 0) {
        OnDeviceLost();
        return false;
    }
    // Lock state is sized anew here because LoadFromFile can change levels_. Locks held from
    // before a device reset are dropped with their bytes.
    locks_.assign(static_cast<size_t>(levels_), {});
    lockCounts_.assign(static_cast<size_t>(levels_), 0);
    return true;
}

// Does nothing while a GL texture exists, so a caller that wants a new one must call OnDeviceLost
// first, as LoadFromFile does.
void Texture2DResource::OnDeviceReset() {
    if (texture_) return;
    if (Create())
        LogDebug("D3D9Video: Texture created");
    else
        LogMessage("D3D9Video: Failed creating texture");
}

// Raising the base level makes GL skip the larger levels, whose pixels stay in place. The level is
// clamped to the chain: with 5 levels, a request for 9 uses level 4.
void Texture2DResource::SetLod(int32_t level) {
    if (!texture_ || levels_ <= 1 || !device_) return;
    device_->BindForUpload(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, std::clamp(level, 0, levels_ - 1));
}

// Reads the whole level from GL into locks_ and returns a pointer into that copy; a rectangle only
// moves the start, and the pitch stays that of the full row. GL sees changes only after Unlock,
// which also frees the memory, so the pointer must not be kept. Refused locks return null bits.
LockedBits Texture2DResource::Lock(const TextureRect* rect, int32_t level) {
    if (level < 0 || level >= levels_ || !texture_) return {};
    const size_t l = static_cast<size_t>(level);
    if (lockCounts_[l] > 0) return {};  // one lock at a time
    const int32_t w = LevelSize(width_, level), h = LevelSize(height_, level);
    if (!ReadLevel(level, 0, w, h, 1, &locks_[l])) return {};
    const int32_t pitch = RowPitch(format_, w);
    size_t offset = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right > w || rect->bottom > h ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return {};
        // The offset counts blocks or pixels, like the one in ConvertToLevel. For 4-byte pixels
        // and a pitch of 256, left 3 and top 2 start at 2 * 256 + 3 * 4 = 524.
        const GlFormatInfo* info = GetGlFormatInfo(format_);
        if (info->blockBytes)
            offset = static_cast<size_t>(rect->top / 4) * static_cast<size_t>(pitch) +
                     static_cast<size_t>(rect->left / 4) * static_cast<size_t>(info->blockBytes);
        else
            offset = static_cast<size_t>(rect->top) * static_cast<size_t>(pitch) +
                     static_cast<size_t>(rect->left) * static_cast<size_t>(info->bytesPerPixel);
    }
    lockCounts_[l] = 1;
    return {locks_[l].data() + offset, pitch};
}

// Uploads the full level even when only a rectangle was asked for; the untouched part is what Lock
// read. Unlocking a level that is not locked does nothing.
void Texture2DResource::Unlock(int32_t level) {
    if (level < 0 || level >= levels_) return;
    const size_t l = static_cast<size_t>(level);
    if (lockCounts_[l] == 0) return;
    WriteLevel(level, 0, LevelSize(width_, level), LevelSize(height_, level), 1, locks_[l].data());
    lockCounts_[l] = 0;
    // Swapping with an empty vector gives the memory back at once, whereas clear() would keep its
    // capacity for as long as the texture lives.
    std::vector<uint8_t>().swap(locks_[l]);
    // Only level 0 sets off the mip chain, so writing a smaller level by hand leaves that level as
    // written.
    if (level == 0) RegenerateMips();
}

// Acts only for textures made with kUsageAutoGenMips and more than one level. Block-compressed and
// depth formats are left out, so their smaller levels hold whatever was written to them.
void Texture2DResource::RegenerateMips() {
    if (!(usage_ & kUsageAutoGenMips) || levels_ <= 1 || !texture_ || !device_) return;
    const GlFormatInfo* info = GetGlFormatInfo(format_);
    if (!info || info->blockBytes || info->depth) return;
    device_->BindForUpload(GL_TEXTURE_2D, texture_);
    glGenerateMipmap(GL_TEXTURE_2D);
}

// Replaces a whole level, whatever the size of the source rectangle: a 100 x 50 picture loaded
// into level 1 of a 256 x 256 texture is stretched to 128 x 128. Unlock the level before calling
// this, because Unlock writes back the full copy taken by Lock.
bool Texture2DResource::LoadFromMemory(const TextureRect& source, int32_t level, LockedBits bits,
                                       int32_t formatCode) {
    if (level < 0 || level >= levels_ || !texture_) return false;
    const int32_t w = LevelSize(width_, level), h = LevelSize(height_, level);
    std::vector<uint8_t> data;
    if (!ConvertToLevel(source, bits, formatCode, format_, w, h, &data, "LoadFromMemory")) return false;
    const bool ok = WriteLevel(level, 0, w, h, 1, data.data());
    if (level == 0) RegenerateMips();
    return ok;
}

// Reads and decodes the picture first and gives up the present texture only once that has worked.
// From there on the size, level count and GL name all change, while format_ stays and the pixels
// are converted to it.
bool Texture2DResource::LoadFromFile(WStringView fileName) {
    std::unique_ptr<Stream> stream = Files().OpenUnique(fileName);
    std::vector<uint8_t> bytes;
    if (stream && stream->GetSize() > 0) {
        bytes.resize(static_cast<size_t>(stream->GetSize()));
        // The buffer shrinks to the bytes really read. A failed read with a negative result leaves
        // it empty and ends in the same message as a missing file.
        bytes.resize(
            static_cast<size_t>(std::max<int32_t>(0, stream->Read(bytes.data(), stream->GetSize()))));
    }
    stream.reset();
    platform::Image image;
    std::string error;
    if (bytes.empty() || !platform::DecodeImage(bytes.data(), bytes.size(), &image, &error)) {
        LogMessage("D3D9Video: cannot read the picture ^1%s^7 %s", fileName,
                   WidenString(bytes.empty() ? std::string("(no such file)") : error));
        return false;
    }
    // Checked before OnDeviceLost, so a refused picture leaves the texture as it was.
    if (image.width > 16384 || image.height > 16384) {
        LogMessage("D3D9Video: the picture ^1%s^7 is too large", fileName);
        return false;
    }
    // The texture takes the picture's size, with a whole chain of levels where GL can make them.
    const GlFormatInfo* info = GetGlFormatInfo(format_);
    // The order matters: the old name must go before the sizes change, and OnDeviceReset would
    // return at once if texture_ were still set.
    OnDeviceLost();
    imageWidth_ = width_ = image.width;
    imageHeight_ = height_ = image.height;
    levels_ = (info && !info->blockBytes && !info->depth) ? FullMipCount(width_, height_) : 1;
    OnDeviceReset();
    if (!texture_) return false;
    std::vector<uint8_t> rgba(image.pixels);
    // The decoder gives R, G, B, A bytes; the engine's 32-bit layout is B, G, R, A.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        std::swap(rgba[i], rgba[i + 2]);
    // Level 0 now has exactly the picture's size, so ConvertToLevel does not scale; it copies the
    // bytes or only changes their format.
    if (!LoadFromMemory(TextureRect{0, 0, image.width, image.height}, 0,
                        LockedBits{rgba.data(), image.width * 4}, kFormatA8R8G8B8))
        return false;
    // The chain is built here whether or not kUsageAutoGenMips is set, since the smaller levels
    // have just been created as zeros and would look black. device_ needs no test: a non-zero
    // texture_ is only made with a device.
    if (levels_ > 1 && info && !info->blockBytes) {
        device_->BindForUpload(GL_TEXTURE_2D, texture_);
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    // The new GL texture starts at base level 0, so the device's setting is applied again. It has
    // to follow glGenerateMipmap, which starts from the base level.
    if (device_) SetLod(device_->GetTextureLod());
    return true;
}

// Returns level 0 cut to the picture's own size where the texture is larger: a 100 x 60 picture in
// a 128 x 64 texture gives 100 x 60 pixels. Width and height are written only on success.
bool Texture2DResource::ReadImage(std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) {
    std::vector<uint8_t> level;
    if (!ReadLevel(0, 0, width_, height_, 1, &level)) return false;
    const int32_t w = std::min(imageWidth_, width_), h = std::min(imageHeight_, height_);
    if (!LevelToArgb(format_, level, width_, w, h, pixels)) return false;
    *width = w;
    *height = h;
    return true;
}

// Treats the red channel of the source's level 0 as heights, takes the slope at each pixel from
// its neighbours on both sides, and stores the unit normal as a colour. The source must currently
// stand for a GLTexture2D; a null source or another kind of handle fails the cast and ends in the
// message.
bool Texture2DResource::GenerateNormalMap(Texture* source) {
    auto* handle = dynamic_cast<GLTexture2D*>(source ? source->GetCurrent() : nullptr);
    std::vector<uint32_t> heights;
    int32_t sw = 0, sh = 0;
    if (!handle || !texture_ || !handle->GetResource()->ReadImage(&heights, &sw, &sh) || sw <= 0 || sh <= 0) {
        LogMessage("Failed generating normalmap");
        return false;
    }
    const float amplitude = 100.0f;
    // Coordinates wrap round, so a tiling height map gives normals without a seam. With a width of
    // 64, x = -1 becomes (-1 + 64) % 64 = 63; the first % keeps the sign in C++, hence the added
    // width.
    auto h = [&](int32_t x, int32_t y) {
        x = (x % sw + sw) % sw;
        y = (y % sh + sh) % sh;
        return static_cast<float>((heights[static_cast<size_t>(y) * static_cast<size_t>(sw) + x] >> 16) &
                                  0xFF) /
               255.0f;
    };
    std::vector<uint8_t> out(static_cast<size_t>(sw) * static_cast<size_t>(sh) * 4);
    for (int32_t y = 0; y < sh; ++y)
        for (int32_t x = 0; x < sw; ++x) {
            // Half the difference between the two neighbours is the slope per pixel, scaled by the
            // amplitude. Heights of 0 on the left and 0.2 on the right give dx = 0.2 * 0.5 * 100 =
            // 10.
            const float dx = (h(x + 1, y) - h(x - 1, y)) * 0.5f * amplitude;
            const float dy = (h(x, y + 1) - h(x, y - 1)) * 0.5f * amplitude;
            // With z fixed at 1 the length is at least 1, so the divisions below cannot hit zero,
            // even on flat ground.
            float nx = -dx, ny = -dy, nz = 1.0f;
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= len;
            ny /= len;
            nz /= len;
            uint8_t* p = &out[(static_cast<size_t>(y) * static_cast<size_t>(sw) + x) * 4];
            // Components from -1 to 1 are mapped to 0 to 255 and stored as B, G, R, A, which puts
            // z in blue and x in red. Flat ground gives 255, 128, 128; the slope of dx = 10 with
            // dy = 0 gives 140, 128, 1.
            p[0] = static_cast<uint8_t>((nz * 0.5f + 0.5f) * 255.0f + 0.5f);
            p[1] = static_cast<uint8_t>((ny * 0.5f + 0.5f) * 255.0f + 0.5f);
            p[2] = static_cast<uint8_t>((nx * 0.5f + 0.5f) * 255.0f + 0.5f);
            p[3] = 255;
        }
    // This texture may differ from the source in size and format; LoadFromMemory scales and
    // converts the normals and, where asked for, renews the mips.
    if (!LoadFromMemory(TextureRect{0, 0, sw, sh}, 0, LockedBits{out.data(), sw * 4}, kFormatA8R8G8B8)) {
        LogMessage("Failed generating normalmap");
        return false;
    }
    return true;
}

void Texture2DResource::DumpToFile(WStringView fileName) {
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    if (!ReadImage(&pixels, &w, &h)) return;
    WriteImageThroughFiles(fileName, pixels, w, h, platform::ImageFileType::Bmp);
}

// The pixels are read from GL here, on the calling thread, and only the writing of the file can be
// passed on. Later changes to the texture therefore do not reach the saved picture.
void Texture2DResource::SaveToFile(WStringView fileName, WStringView options) {
    bool immediate = false;
    const platform::ImageFileType type = SaveTypeFromOptions(options, fileName, &immediate);
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    if (!ReadImage(&pixels, &w, &h)) {
        LogMessage("D3D9Video: cannot read ^1%s^7 for saving", fileName);
        return;
    }
    // If the caller asks for an immediate save, or the pool does not take the job, the file is
    // written before this returns.
    if (!immediate && SurfacePool::Instance().SaveAsync(fileName, type, pixels, w, h)) return;
    WriteImageThroughFiles(fileName, pixels, w, h, type);
}

// ---- cube ----------------------------------------------------------------------------------------

CubeTextureResource::CubeTextureResource(GLVideo* device, int32_t edge, int32_t levels, uint32_t format,
                                         uint32_t usage, int32_t pool)
    : TextureResource(device, format, usage, pool, GL_TEXTURE_CUBE_MAP),
      edge_(edge),
      levels_(levels > 0 ? std::min(levels, FullMipCount(edge, edge)) : FullMipCount(edge, edge)) {
    // The six face objects are attached even if GL creation failed. They hold no pixels of their
    // own and call back into this object, whose methods test texture_.
    OnDeviceReset();
    for (int32_t i = 0; i < 6; ++i)
        faces_[static_cast<size_t>(i)].Attach(this, i);
}

// Defines all levels of all six faces with the same size and format, without which GL does not
// accept the cube as complete. One error drops the whole texture, so there is never a cube with
// some faces missing.
void CubeTextureResource::OnDeviceReset() {
    if (texture_) return;
    const GlFormatInfo* info = GetGlFormatInfo(format_);
    bool ok = MakeTextureObject(levels_);
    if (ok) {
        platform::ClearGlErrors();
        const uint8_t* zeros = ZeroBytes(LevelBytes(format_, edge_, edge_));
        for (int32_t face = 0; face < 6; ++face)
            for (int32_t level = 0; level < levels_; ++level) {
                const int32_t s = LevelSize(edge_, level);
                if (info->blockBytes)
                    glCompressedTexImage2D(FaceTarget(face), level, info->internalFormat, s, s, 0,
                                           static_cast<GLsizei>(LevelBytes(format_, s, s)), zeros);
                else
                    glTexImage2D(FaceTarget(face), level, static_cast<GLint>(info->internalFormat), s, s, 0,
                                 info->pixelFormat, info->pixelType, zeros);
            }
        if (platform::ClearGlErrors() != 0) {
            OnDeviceLost();
            ok = false;
        }
    }
    if (ok)
        LogDebug("D3D9Video: Cube texture created");
    else
        LogWarning("D3D9Video: Failed creating cube texture");
}

void CubeTextureResource::SetLod(int32_t level) {
    if (!texture_ || !device_) return;
    device_->BindForUpload(GL_TEXTURE_CUBE_MAP, texture_);
    // A base level past the last level would leave GL nothing to sample.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, std::clamp(level, 0, levels_ - 1));
}

// The cube has a single lock buffer, so one face at one level can be locked at a time; while
// lockedFace_ is 0 or more, further locks return null bits. As with 2D textures, the caller works
// on a copy of the whole level.
LockedBits CubeTextureResource::LockFace(int32_t face, const TextureRect* rect, int32_t level) {
    if (face < 0 || face >= 6 || level < 0 || level >= levels_ || lockedFace_ >= 0 || !texture_) return {};
    const int32_t s = LevelSize(edge_, level);
    if (!ReadLevel(level, face, s, s, 1, &lockBuffer_)) return {};
    const int32_t pitch = RowPitch(format_, s);
    size_t offset = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right > s || rect->bottom > s ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return {};
        const GlFormatInfo* info = GetGlFormatInfo(format_);
        offset = info->blockBytes
                     ? static_cast<size_t>(rect->top / 4) * static_cast<size_t>(pitch) +
                           static_cast<size_t>(rect->left / 4) * static_cast<size_t>(info->blockBytes)
                     : static_cast<size_t>(rect->top) * static_cast<size_t>(pitch) +
                           static_cast<size_t>(rect->left) * static_cast<size_t>(info->bytesPerPixel);
    }
    // The lock is recorded only after the read and the rectangle test have passed, so a refused
    // call leaves the cube free for the next one.
    lockedFace_ = face;
    lockedLevel_ = level;
    return {lockBuffer_.data() + offset, pitch};
}

// Face and level must be the pair given to LockFace; a call that names a different pair is ignored
// and the lock stays. The whole level goes back to GL, and the buffer's memory is released.
void CubeTextureResource::UnlockFace(int32_t face, int32_t level) {
    if (face != lockedFace_ || level != lockedLevel_) return;
    const int32_t s = LevelSize(edge_, level);
    WriteLevel(level, face, s, s, 1, lockBuffer_.data());
    lockedFace_ = lockedLevel_ = -1;
    std::vector<uint8_t>().swap(lockBuffer_);
}

// Fills one level of one face, scaled to its edge. Nothing is derived from it here, so the smaller
// levels have to be loaded one by one.
bool CubeTextureResource::LoadFace(int32_t face, const TextureRect& source, int32_t level, LockedBits bits,
                                   int32_t formatCode) {
    if (face < 0 || face >= 6 || level < 0 || level >= levels_ || !texture_) return false;
    const int32_t s = LevelSize(edge_, level);
    std::vector<uint8_t> data;
    if (!ConvertToLevel(source, bits, formatCode, format_, s, s, &data, "LoadFromMemory")) return false;
    return WriteLevel(level, face, s, s, 1, data.data());
}

bool CubeTextureResource::ReadFace(int32_t face, std::vector<uint32_t>* pixels) {
    std::vector<uint8_t> level;
    if (!ReadLevel(0, face, edge_, edge_, 1, &level)) return false;
    return LevelToArgb(format_, level, edge_, edge_, edge_, pixels);
}

void CubeTextureResource::DumpToFile(WStringView fileName) {
    // Name.ext becomes Name_0.ext .. Name_5.ext; a name without a dot gets no extension.
    const size_t dot = fileName.rfind(u'.');
    // The last dot decides, so `a.b.bmp` is split into `a.b` and `.bmp`, and face 0 is written as
    // `a.b_0.bmp`.
    const WString base(dot == WStringView::npos ? fileName : fileName.substr(0, dot));
    const WString ext(dot == WStringView::npos ? WStringView() : fileName.substr(dot));
    for (int32_t face = 0; face < 6; ++face) {
        std::vector<uint32_t> pixels;
        // A face that cannot be read is passed over, and the remaining ones are still written.
        if (!ReadFace(face, &pixels)) continue;
        const WString name = base + u"_" + FromUtf8(std::to_string(face)) + ext;
        WriteImageThroughFiles(name, pixels, edge_, edge_, platform::ImageFileType::Bmp);
    }
}

// A single face is written as TGA, unlike the dump of the whole cube, which makes BMP files.
// Nothing happens for a face that is not attached or cannot be read.
void CubeFaceTexture::DumpToFile(WStringView fileName) {
    std::vector<uint32_t> pixels;
    if (!owner_ || !owner_->ReadFace(face_, &pixels)) return;
    if (!WriteTga24(fileName, pixels, owner_->GetEdge(), owner_->GetEdge()))
        LogMessage("D3D9Video: cannot write ^1%s^7", fileName);
}

// A face has no size of its own and asks the cube. Before Attach there is no owner, and the answer
// is 0.
float CubeFaceTexture::GetImageWidth() const {
    return owner_ ? static_cast<float>(owner_->GetEdge()) : 0.0f;
}

float CubeFaceTexture::GetImageHeight() const {
    return GetImageWidth();
}

int32_t CubeFaceTexture::GetFormat() const {
    return owner_ ? owner_->GetFormatCode() : kFormatNone;
}

// The lock belongs to the cube, not to the face: while one face is locked, Lock on any of its five
// neighbours returns null bits.
LockedBits CubeFaceTexture::Lock(const TextureRect* rect, int32_t level) {
    return owner_ ? owner_->LockFace(face_, rect, level) : LockedBits{};
}

void CubeFaceTexture::Unlock(int32_t level) {
    if (owner_) owner_->UnlockFace(face_, level);
}

bool CubeFaceTexture::LoadFromMemory(const TextureRect& source, int32_t level, LockedBits bits,
                                     int32_t formatCode) {
    return owner_ && owner_->LoadFace(face_, source, level, bits, formatCode);
}

// ---- volume --------------------------------------------------------------------------------------

VolumeTextureResource::VolumeTextureResource(GLVideo* device, int32_t width, int32_t height, int32_t depth,
                                             int32_t levels, uint32_t format, uint32_t usage, int32_t pool)
    : TextureResource(device, format, usage, pool, GL_TEXTURE_3D),
      width_(width),
      height_(height),
      depth_(depth),
      levels_(levels > 0 ? std::min(levels, FullMipCount(width, height, depth))
                         : FullMipCount(width, height, depth)) {
    // One slice object is made for each layer of level 0. The slices point back to this object, so
    // they must not be used after it is deleted.
    OnDeviceReset();
    for (int32_t i = 0; i < depth_; ++i)
        slices_.push_back(std::make_unique<VolumeSliceTexture>(this, i));
}

void VolumeTextureResource::OnDeviceReset() {
    if (texture_) return;
    const GlFormatInfo* info = GetGlFormatInfo(format_);
    // MakeTextureObject comes last in the chain of tests, so no GL name is made for a format that
    // volumes do not take (block-compressed or depth).
    bool ok = info && !info->blockBytes && !info->depth && MakeTextureObject(levels_);
    if (ok) {
        platform::ClearGlErrors();
        // The zeros must cover all slices of level 0, since glTexImage3D reads the full depth in
        // one call.
        const uint8_t* zeros = ZeroBytes(LevelBytes(format_, width_, height_) * static_cast<size_t>(depth_));
        for (int32_t level = 0; level < levels_; ++level)
            glTexImage3D(GL_TEXTURE_3D, level, static_cast<GLint>(info->internalFormat),
                         LevelSize(width_, level), LevelSize(height_, level), LevelSize(depth_, level), 0,
                         info->pixelFormat, info->pixelType, zeros);
        if (platform::ClearGlErrors() != 0) {
            OnDeviceLost();
            ok = false;
        }
    }
    if (ok)
        LogDebug("D3D9Video: Volume texture created");
    else
        LogWarning("D3D9Video: Failed creating volume texture");
}

void VolumeTextureResource::SetLod(int32_t level) {
    if (!texture_ || !device_) return;
    device_->BindForUpload(GL_TEXTURE_3D, texture_);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_BASE_LEVEL, std::clamp(level, 0, levels_ - 1));
}

// Converts the level slice by slice, then uploads it in one go. Each slice is scaled in width and
// height, but depth is not: the caller must supply as many slices as the level has, for example 4
// at level 2 of a volume 16 deep.
bool VolumeTextureResource::LoadVolume(int32_t level, const uint8_t* bits, int32_t rowPitch,
                                       int32_t slicePitch, int32_t formatCode, int32_t sourceWidth,
                                       int32_t sourceHeight) {
    if (level < 0 || level >= levels_ || !texture_ || !bits || slicePitch <= 0) return false;
    const int32_t w = LevelSize(width_, level), h = LevelSize(height_, level), d = LevelSize(depth_, level);
    const size_t sliceBytes = LevelBytes(format_, w, h);
    std::vector<uint8_t> all(sliceBytes * static_cast<size_t>(d));
    for (int32_t z = 0; z < d; ++z) {
        std::vector<uint8_t> slice;
        // LockedBits holds a writable pointer, hence the const_cast; ConvertToLevel only reads
        // through it. If one slice fails, nothing has been uploaded yet and the texture keeps its
        // old pixels.
        if (!ConvertToLevel(TextureRect{0, 0, sourceWidth, sourceHeight},
                            LockedBits{const_cast<uint8_t*>(bits) +
                                           static_cast<size_t>(z) * static_cast<size_t>(slicePitch),
                                       rowPitch},
                            formatCode, format_, w, h, &slice, "LoadFromMemory"))
            return false;
        std::memcpy(all.data() + sliceBytes * static_cast<size_t>(z), slice.data(), sliceBytes);
    }
    return WriteLevel(level, 0, w, h, d, all.data());
}

// A slice gets its owner when it is made, so it is used here without the null test found in the
// cube face. The size is that of level 0.
float VolumeSliceTexture::GetImageWidth() const {
    return static_cast<float>(owner_->GetWidth());
}

float VolumeSliceTexture::GetImageHeight() const {
    return static_cast<float>(owner_->GetHeight());
}

int32_t VolumeSliceTexture::GetFormat() const {
    return owner_->GetFormatCode();
}

// ---- handles -------------------------------------------------------------------------------------

GLTexture2D::GLTexture2D(Texture2DResource* resource) : Texture(kTexture2D), resource_(resource) {
    // Every handle, clones included, adds one to the count on the resource. The destructor takes
    // it off again, and whoever brings it to 0 deletes the resource with its GL texture.
    ++resource_->handleCount;
}

// The device must drop its pointers to this handle first. The resource goes last, because it is
// what the device pointer is read from.
GLTexture2D::~GLTexture2D() {
    GLVideo* device = resource_->GetDevice();
    if (device) {
        device->RemoveFromCache(this);
        device->ForgetTexture(this);
    }
    if (--resource_->handleCount <= 0) delete resource_;
}

// The copy shares the resource, so pixels written through one handle show in the other. Only the
// sampler settings are separate: they start equal and can then differ.
Texture* GLTexture2D::Clone() {
    auto* c = new GLTexture2D(resource_);
    c->sampler_ = sampler_;
    return c;
}

GLCubeTexture::GLCubeTexture(CubeTextureResource* resource) : resource_(resource) {
    ++resource_->handleCount;
}

GLCubeTexture::~GLCubeTexture() {
    GLVideo* device = resource_->GetDevice();
    if (device) {
        device->RemoveFromCache(this);
        device->ForgetTexture(this);
        // The faces live inside the resource and can be bound as textures themselves, so the
        // device has to forget them before the resource may be deleted.
        for (int32_t i = 0; i < 6; ++i)
            device->ForgetTexture(resource_->GetFace(i));
    }
    if (--resource_->handleCount <= 0) delete resource_;
}

GLVolumeTexture::GLVolumeTexture(VolumeTextureResource* resource) : resource_(resource) {
    ++resource_->handleCount;
}

GLVolumeTexture::~GLVolumeTexture() {
    if (GLVideo* device = resource_->GetDevice()) {
        device->RemoveFromCache(this);
        device->ForgetTexture(this);
        // Slices are owned by the resource as well, so they are dropped from the device while they
        // still exist.
        for (int32_t i = 0; i < resource_->GetDepth(); ++i)
            device->ForgetTexture(resource_->GetSlice(i));
    }
    // Volumes go with their handle like the other textures (a resource nobody can reach would only
    // wait for the device's end).
    if (--resource_->handleCount <= 0) delete resource_;
}

bool GLVolumeTexture::LoadFromMemory(const TextureRect& source, int32_t level, LockedBits bits,
                                     int32_t formatCode) {
    const int32_t w = source.right - source.left, h = source.bottom - source.top;
    // LoadVolume takes only a width and a height and reads each slice from its first pixel, so a
    // rectangle that starts anywhere else cannot be passed on.
    if (w <= 0 || h <= 0 || source.left != 0 || source.top != 0) return false;
    // The caller's slices follow each other with no gap: a slice is its rows of pixels, or of
    // 4 x 4 blocks for a block-compressed source.
    const GlFormatInfo* info = GetGlFormatInfo(FormatFromCode(formatCode));
    // With a block format, a height of 10 and a pitch of 256 give 3 rows and a slice of 768 bytes.
    // A format without an entry counts plain rows here and is refused later by ConvertToLevel.
    const int64_t rows = info && info->blockBytes ? (h + 3) / 4 : h;
    // The product is formed in 64 bits and then tested, because LoadVolume takes the slice pitch
    // as an int32_t.
    const int64_t slicePitch = static_cast<int64_t>(bits.pitch) * rows;
    if (slicePitch <= 0 || slicePitch > 0x7FFFFFFF) return false;
    return resource_->LoadVolume(level, static_cast<const uint8_t*>(bits.bits), bits.pitch,
                                 static_cast<int32_t>(slicePitch), formatCode, w, h);
}

// ---- render targets and depth-stencil surfaces ---------------------------------------------------

RenderTargetTexture::RenderTargetTexture(GLVideo* device, float width, float height, uint32_t format,
                                         bool lockable, int32_t multisample, bool frameAlias)
    : Texture(kTextureRenderTarget),
      device_(device),
      width_(width),
      height_(height),
      format_(format),
      lockable_(lockable),
      multisample_(multisample),
      frameAlias_(frameAlias) {
    // A frame alias owns no surface and stands for the device's frame texture; the device only
    // counts such objects. Other targets make their own texture and join the device's list. The
    // device must not be null in either case.
    if (!frameAlias_) {
        CreateSurface();
        device_->RenderTargetList().push_back(this);
    } else {
        device_->CountFrameAlias(1);
    }
}

// Undoes exactly what the constructor did, the list entry or the count. ReleaseSurface does
// nothing for an alias, whose own surface_ stays 0.
RenderTargetTexture::~RenderTargetTexture() {
    if (!device_) return;
    device_->ForgetTexture(this);
    if (!frameAlias_) EraseFirstPointer(device_->RenderTargetList(), static_cast<RenderTargetTexture*>(this));
    if (frameAlias_) device_->CountFrameAlias(-1);
    ReleaseSurface();
}

// An alias asks for the back buffer's size at each call, so it follows a change of that size
// without being made again.
float RenderTargetTexture::GetImageWidth() const {
    if (frameAlias_ && device_) return static_cast<float>(device_->GetBackBufferWidth());
    return width_;
}

float RenderTargetTexture::GetImageHeight() const {
    if (frameAlias_ && device_) return static_cast<float>(device_->GetBackBufferHeight());
    return height_;
}

// Code that needs the GL name should ask here and not read surface_, which is 0 for an alias.
GLuint RenderTargetTexture::GetSurface() const {
    if (frameAlias_) return device_ ? device_->GetFrameTexture() : 0;
    return surface_;
}

// Makes a zero-filled texture with one level. It does nothing for an alias or when a surface
// exists, and after a failure surface_ is 0, so it can be called again.
void RenderTargetTexture::CreateSurface() {
    if (frameAlias_ || surface_ || !device_) return;
    // The sizes are kept as floats and cut off here, not rounded: 639.9 makes a surface 639 wide.
    const int32_t w = static_cast<int32_t>(width_), h = static_cast<int32_t>(height_);
    const GlFormatInfo* info = GetGlFormatInfo(format_);
    bool ok = info && info->colorRenderable && w > 0 && h > 0 && w <= 16384 && h <= 16384;
    if (ok) {
        glGenTextures(1, &surface_);
        device_->BindForUpload(GL_TEXTURE_2D, surface_);
        // Only level 0 exists. Without this limit, GL's default mipmapped filter would find the
        // texture incomplete and sample nothing useful.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // Only alpha is remapped; red, green and blue keep GL's default order.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, info->swizzle[3]);
        platform::ClearGlErrors();
        const uint8_t* zeros = ZeroBytes(LevelBytes(format_, w, h));
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(info->internalFormat), w, h, 0, info->pixelFormat,
                     info->pixelType, zeros);
        if (platform::ClearGlErrors() != 0) {
            ReleaseSurface();
            ok = false;
        }
    }
    if (!ok) {
        LogWarning("D3D9Video: Failed creating RenderTarget surface");
        LogWarning("D3D9Video: Size = %d, %d", w, h);
        LogWarning("D3D9Video: Format = %d", static_cast<int32_t>(format_));
        LogWarning("D3D9Video: Dynamic = %d", lockable_ ? 1 : 0);
    }
}

void RenderTargetTexture::ReleaseSurface() {
    if (!surface_) return;
    if (device_) device_->ForgetGlTexture(surface_);
    glDeleteTextures(1, &surface_);
    surface_ = 0;
}

// Reads the full surface into lockBuffer_ and returns a pointer into that copy. The next Lock
// fills the same buffer again, so an earlier pointer must not be used after it. A target has a
// single level, so `level` plays no part.
LockedBits RenderTargetTexture::Lock(const TextureRect* rect, int32_t level) {
    const GLuint surface = GetSurface();
    if (!surface || !device_) return {};
    // An alias is always read in this format, whatever format_ says, because the pixels come from
    // the device's frame texture.
    const uint32_t format = frameAlias_ ? kDevA8R8G8B8 : format_;
    const GlFormatInfo* info = GetGlFormatInfo(format);
    if (!info) return {};
    const int32_t w = static_cast<int32_t>(GetImageWidth()), h = static_cast<int32_t>(GetImageHeight());
    lockBuffer_.assign(LevelBytes(format, w, h), 0);
    device_->BindForUpload(GL_TEXTURE_2D, surface);
    glGetTexImage(GL_TEXTURE_2D, 0, info->pixelFormat, info->pixelType, lockBuffer_.data());
    const int32_t pitch = RowPitch(format, w);
    size_t offset = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right > w || rect->bottom > h) return {};
        offset = static_cast<size_t>(rect->top) * static_cast<size_t>(pitch) +
                 static_cast<size_t>(rect->left) * static_cast<size_t>(info->bytesPerPixel);
    }
    return {lockBuffer_.data() + offset, pitch};
}

DepthStencilSurface::DepthStencilSurface(GLVideo* device, int32_t width, int32_t height, uint32_t format,
                                         bool discard, int32_t multisample)
    : Texture(kTextureDepthStencil),
      device_(device),
      width_(width),
      height_(height),
      format_(format),
      discard_(discard),
      multisample_(multisample) {
    // A failed surface still leaves a registered object with surface_ at 0. The device must not be
    // null, as the next line uses it untested.
    CreateSurface();
    device_->DepthSurfaces().push_back(this);
}

DepthStencilSurface::~DepthStencilSurface() {
    if (device_) {
        device_->ForgetTexture(this);
        EraseFirstPointer(device_->DepthSurfaces(), static_cast<DepthStencilSurface*>(this));
    }
    ReleaseSurface();
}

// Depth surfaces are GL renderbuffers, which can be attached to a framebuffer but not sampled as
// textures. Unlike the colour targets they are not filled with zeros; GL leaves their contents
// undefined until the first clear or draw.
void DepthStencilSurface::CreateSurface() {
    if (surface_) return;
    const GlFormatInfo* info = GetGlFormatInfo(format_);
    bool ok = info && info->depth && width_ > 0 && height_ > 0 && width_ <= 16384 && height_ <= 16384;
    if (ok) {
        glGenRenderbuffers(1, &surface_);
        glBindRenderbuffer(GL_RENDERBUFFER, surface_);
        platform::ClearGlErrors();
        glRenderbufferStorage(GL_RENDERBUFFER, info->internalFormat, width_, height_);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        if (platform::ClearGlErrors() != 0) {
            ReleaseSurface();
            ok = false;
        }
    }
    if (ok) {
        LogDebug("D3D9Video: DepthStencil surface created");
    } else {
        LogWarning("D3D9Video: Failed creating DepthStencil surface");
        LogWarning("D3D9Video: Size = %d, %d", width_, height_);
        LogWarning("D3D9Video: Format = %d", static_cast<int32_t>(format_));
        LogWarning("D3D9Video: AutoDiscard = %d", discard_ ? 1 : 0);
    }
}

// Renderbuffer names are numbered apart from texture names, so the device is told about this
// object through ForgetTexture, not about a name through ForgetGlTexture.
void DepthStencilSurface::ReleaseSurface() {
    if (!surface_) return;
    glDeleteRenderbuffers(1, &surface_);
    surface_ = 0;
    if (device_) device_->ForgetTexture(this);
}

// ---- vertex formats ------------------------------------------------------------------------------

VertexDeclaration::VertexDeclaration(GLVideo* device, std::vector<VertexElement> elements)
    : device_(device), elements_(std::move(elements)) {
    // A size of 0 marks an element type that cannot be used, and one such element makes the whole
    // declaration invalid. The object still exists and is registered, so failure shows only in
    // valid_ and in the log.
    for (const VertexElement& e : elements_)
        if (VertexDeclTypeSize(e.type) == 0) valid_ = false;
    if (valid_)
        LogDebug("D3D9Video: VertexFormat created");
    else
        LogDebug("D3D9Video: Failed creating vertexformat");
    if (device_) device_->Declarations().push_back(this);
}

VertexDeclaration::~VertexDeclaration() {
    if (device_) EraseFirstPointer(device_->Declarations(), static_cast<VertexDeclaration*>(this));
}

// Several formats can share one declaration. Each adds to refCount, and the last to go deletes it.
GLVertexFormat::GLVertexFormat(VertexDeclaration* declaration) : declaration_(declaration) {
    ++declaration_->refCount;
}

GLVertexFormat::~GLVertexFormat() {
    // A format that is still bound must not be read again after it is gone.
    if (GLVideo* device = declaration_->GetDevice()) device->ForgetVertexFormat(this);
    if (--declaration_->refCount <= 0) delete declaration_;
}

// ---- vertex buffers ------------------------------------------------------------------------------

bool GLBufferStore::Create() {
    // True means that a new GL buffer was made, which GLVertexBuffer relies on to count
    // generations. An existing buffer or an empty copy gives false and changes nothing.
    if (buffer_ || data_.empty()) return false;
    glGenBuffers(1, &buffer_);
    // This binding point is used only for copying, so an upload does not disturb the vertex array
    // state, to which the index buffer binding belongs.
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer_);
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(data_.size()), data_.data(),
                 dynamic_ ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return true;
}

// Only the GL buffer goes; data_ stays, and a following Create uploads the same contents again.
bool GLBufferStore::Release() {
    if (!buffer_) return false;
    glDeleteBuffers(1, &buffer_);
    buffer_ = 0;
    return true;
}

// The copy keeps its size, so Create still works afterwards. A lock that was open is dropped
// without an upload.
void GLBufferStore::Clear() {
    std::fill(data_.begin(), data_.end(), 0);
    locked_ = false;
}

// Hands out a pointer into the main-memory copy, so locking never waits for GL and the old
// contents can be read. Only one lock can be open; a second one, or a range outside the buffer,
// returns null. The range is counted in elements, not bytes.
uint8_t* GLBufferStore::Lock(ElementRange range, bool discard) {
    if (locked_ || range.first < 0 || range.first > count_ || range.count < 0) return nullptr;
    // A count of 0 locks everything from the first element on.
    if (range.count == 0) range.count = count_ - range.first;
    // Of 100 elements, first 40 with count 0 locks the remaining 60. First 100 with count 0 passes
    // the first test but leaves nothing, and is refused here.
    if (range.count <= 0 || range.first + range.count > count_) return nullptr;
    locked_ = true;
    lockRange_ = range;
    discard_ = discard;
    return data_.data() + static_cast<size_t>(range.first) * static_cast<size_t>(elementSize_);
}

// The index counts from the start of the locked range: with first 40, index 2 is element 42.
// Without a lock, or past the range, the result is null.
uint8_t* GLBufferStore::LockedElement(int32_t index) {
    if (!locked_ || index < 0 || index >= lockRange_.count) return nullptr;
    return data_.data() + static_cast<size_t>(lockRange_.first + index) * static_cast<size_t>(elementSize_);
}

// Sends the changes to GL. If there is no GL buffer at the moment, they stay in data_ for the next
// Create, unless Clear wipes them first.
void GLBufferStore::Unlock() {
    if (!locked_) return;
    locked_ = false;
    if (!buffer_) return;
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer_);
    // Discard uploads the whole copy, not just the range, since the fresh storage starts without
    // contents. Elements outside the range therefore keep their values.
    if (discard_) {
        // A fresh buffer: draws still in flight keep the old one.
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(data_.size()), data_.data(),
                     GL_DYNAMIC_DRAW);
    } else {
        // Only the locked range is sent: first 40 and count 60 with 32-byte elements give offset
        // 1280 and 1920 bytes.
        const size_t offset = static_cast<size_t>(lockRange_.first) * static_cast<size_t>(elementSize_);
        glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset),
                        static_cast<GLsizeiptr>(static_cast<size_t>(lockRange_.count) *
                                                static_cast<size_t>(elementSize_)),
                        data_.data() + offset);
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

GLVertexBuffer::GLVertexBuffer(GLVideo* device, int32_t stride, int32_t count, uint32_t usage, int32_t pool)
    : device_(device), usage_(usage), pool_(pool), store_(stride, count, (usage & kUsageDynamic) != 0) {
    CreateBuffer();
    if (device_) device_->VertexBuffers().push_back(this);
}

GLVertexBuffer::~GLVertexBuffer() {
    if (device_) {
        device_->ForgetBuffer(this);
        EraseFirstPointer(device_->VertexBuffers(), static_cast<GLVertexBuffer*>(this));
    }
    OnDeviceLost();
}

// generation_ goes up whenever the GL buffer is made or deleted, so a holder of an older value can
// tell that the GL name it knew no longer counts.
void GLVertexBuffer::CreateBuffer() {
    if (store_.Create()) ++generation_;
}

void GLVertexBuffer::OnDeviceLost() {
    if (store_.Release()) ++generation_;
}

// OnDeviceLost has to come first. With a GL buffer still in place CreateBuffer would make nothing,
// and the zeros would stay in the main-memory copy.
void GLVertexBuffer::OnDeviceReset() {
    // Made again, empty.
    store_.Clear();
    startVertex_ = 0;
    CreateBuffer();
}

// Replaces the GL buffer but, unlike OnDeviceReset, keeps the contents and startVertex_, because
// Clear is not called.
void GLVertexBuffer::RebuildWithCopy() {
    OnDeviceLost();
    CreateBuffer();
}

void* GLVertexBuffer::Lock(ElementRange range, int32_t flags) {
    return store_.Lock(range, (flags & kLockDiscard) != 0);
}

// Packs a mode flag and a count into one value. The mask keeps the count in the low 30 bits, so
// that it cannot alter the flag above: an indexed count of 100 gives kStreamIndexedData | 100. An
// unknown mode leaves the old value.
void GLVertexBuffer::SetFrequency(int32_t mode, int32_t count) {
    switch (mode) {
        case kFrequencyNone:
            frequency_ = 1;
            break;
        case kFrequencyIndexed:
            frequency_ = kStreamIndexedData | (static_cast<uint32_t>(count) & 0x3FFFFFFF);
            break;
        case kFrequencyInstance:
            frequency_ = kStreamInstanceData | (static_cast<uint32_t>(count) & 0x3FFFFFFF);
            break;
        default:
            break;
    }
}

// ---- index buffers -------------------------------------------------------------------------------

GLIndexBuffer::GLIndexBuffer(GLVideo* device, int32_t count, bool sixteenBit, uint32_t usage, int32_t pool)
    : device_(device),
      sixteen_(sixteenBit),
      usage_(usage),
      pool_(pool),
      store_(sixteenBit ? 2 : 4, count, (usage & kUsageDynamic) != 0) {
    store_.Create();
    if (device_) device_->IndexBuffers().push_back(this);
}

GLIndexBuffer::~GLIndexBuffer() {
    if (device_) {
        device_->ForgetBuffer(this);
        EraseFirstPointer(device_->IndexBuffers(), static_cast<GLIndexBuffer*>(this));
    }
    OnDeviceLost();
}

void GLIndexBuffer::OnDeviceLost() {
    store_.Release();
}

// The pending index belongs to the lock that Clear drops, so it is reset too; otherwise a later
// lock could store a stale value. As with vertex buffers, OnDeviceLost must have run before.
void GLIndexBuffer::OnDeviceReset() {
    store_.Clear();
    startIndex_ = 0;
    pendingIndex_ = -1;
    store_.Create();
}

void GLIndexBuffer::RebuildWithCopy() {
    store_.Release();
    store_.Create();
}

// The flags are kept for GetIndex. They change only when the lock succeeds, so a refused second
// lock does not disturb the one that is open.
void* GLIndexBuffer::Lock(ElementRange range, int32_t flags) {
    uint8_t* bits = store_.Lock(range, (flags & kLockDiscard) != 0);
    if (!bits) return nullptr;
    lockFlags_ = flags;
    pendingIndex_ = -1;
    return bits;
}

// Writes the value staged by GetIndex into its 16-bit slot. The copy must happen while the store
// is still locked, because LockedElement returns null afterwards.
void GLIndexBuffer::StorePending() {
    if (pendingIndex_ < 0) return;
    // Only the low 16 bits fit.
    const uint16_t v = static_cast<uint16_t>(value_);
    if (uint8_t* slot = store_.LockedElement(pendingIndex_)) std::memcpy(slot, &v, 2);
}

// Gives the caller a 32-bit index to read or write, whatever the buffer's width. A 32-bit buffer
// returns the slot itself. A 16-bit buffer returns value_, a single staging variable, whose
// content reaches the slot at the next GetIndex or at Unlock; finish with one index before asking
// for another.
uint32_t* GLIndexBuffer::GetIndex(int32_t index) {
    uint8_t* slot = store_.LockedElement(index);
    if (!slot) return nullptr;
    if (!sixteen_) return reinterpret_cast<uint32_t*>(slot);
    // The previous index must be stored before value_ is loaded again or pendingIndex_ moves on,
    // or its new value would be lost.
    StorePending();
    // Without kLockReadIndices the slot is not read and value_ still holds the last value. The
    // caller then has to write each index it asks for: after writing 7 for index 0, an untouched
    // index 1 would also be stored as 7.
    if (lockFlags_ & kLockReadIndices) {
        uint16_t v;
        std::memcpy(&v, slot, 2);
        value_ = v;
    }
    pendingIndex_ = index;
    return &value_;
}

// The last staged index is stored first, as store_.Unlock both ends the lock and uploads the
// range.
void GLIndexBuffer::Unlock() {
    if (!store_.IsLocked()) return;
    if (sixteen_) StorePending();
    pendingIndex_ = -1;
    store_.Unlock();
}

}  // namespace zr::gl
