// A video device whose textures live in memory, for the tests of texture files, loaders and the
// texture cache: it records what was made and uploaded, and can be told to behave like a device
// that substitutes formats, pads its locked rows or has fewer cube levels.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "devices/video/texture.h"
#include "devices/video/texture_pixels.h"
#include "devices/video/video_device.h"

namespace zr::test {

// One LoadFromMemory call.
struct MemoryUpload {
    // Load stores the level as the caller gave it, after checking that it exists. A volume stores
    // it without that check.
    int32_t level = 0;
    int32_t formatCode = 0;
    int32_t pitch = 0;
    // The rectangle is kept as passed, so a test can see position as well as size, even when the
    // upload did not change any pixels.
    TextureRect source;
    std::vector<uint8_t> bytes;  // the rows the call was given (pitch apart)
};

// The levels of one 2D picture (a 2D texture, or one face of a cube) in the texture's format, tight
// rows.
struct MemoryLevels {
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    WString name;
    // One buffer per level, largest first. Rows lie directly after each other here; padding exists
    // just in lockBuffers.
    std::vector<std::vector<uint8_t>> levels;
    std::vector<MemoryUpload> uploads;
    // Counts successful locks. A Lock with a level out of range leaves it alone, and Unlock does
    // not lower it.
    int32_t locks = 0;
    int32_t lockPadding = 0;  // extra bytes at the end of each locked row
    // One buffer per level, empty while the level is not locked. Unlock relies on that to tell
    // whether there is anything to copy back.
    std::vector<std::vector<uint8_t>> lockBuffers;

    // Makes zero-filled levels, each sized from the format and the halved dimensions. With a
    // levelCount of 0 or less there are no levels, and Lock and Load then refuse every level
    // number.
    MemoryLevels(int32_t f, int32_t w, int32_t h, int32_t levelCount, int32_t padding)
        : format(f), width(w), height(h), lockPadding(padding) {
        for (int32_t l = 0; l < levelCount; ++l)
            levels.emplace_back(
                static_cast<size_t>(TextureLevelBytes(f, TextureLevelSize(w, l), TextureLevelSize(h, l))), 0);
        // Must follow the loop, since it takes its size from the finished levels. Lock and Unlock
        // index both vectors with the same number.
        lockBuffers.resize(levels.size());
    }
    int32_t LevelWidth(int32_t l) const { return TextureLevelSize(width, l); }
    int32_t LevelHeight(int32_t l) const { return TextureLevelSize(height, l); }

    // Hands out a padded copy of the level, not the level itself, so what a caller writes becomes
    // visible to Picture after Unlock. With rows of 16 bytes and a padding of 8 the pitch is 24:
    // row 2 is copied from offset 32 in the level to offset 48 in the buffer. Code that ignores
    // the returned pitch therefore ends up with shifted rows.
    LockedBits Lock(int32_t level) {
        if (level < 0 || level >= static_cast<int32_t>(levels.size())) return {};
        ++locks;
        const int32_t row = TextureRowBytes(format, LevelWidth(level));
        const int32_t rows = TextureRowCount(format, LevelHeight(level));
        const int32_t pitch = row + lockPadding;
        auto& buffer = lockBuffers[static_cast<size_t>(level)];
        // The fill leaves 0xCD in the padding, so a caller that reads past a row gets recognisable
        // bytes. Locking a level again before Unlock refills the buffer from the level and drops
        // what was written in between.
        buffer.assign(static_cast<size_t>(pitch) * static_cast<size_t>(rows), 0xCD);
        for (int32_t r = 0; r < rows; ++r)
            std::copy_n(levels[static_cast<size_t>(level)].begin() + static_cast<ptrdiff_t>(r) * row, row,
                        buffer.begin() + static_cast<ptrdiff_t>(r) * pitch);
        return {buffer.data(), pitch};
    }
    // Copies each row back without its padding, the reverse of Lock. A level that was not locked,
    // or was already unlocked, is left as it is.
    void Unlock(int32_t level) {
        if (level < 0 || level >= static_cast<int32_t>(levels.size())) return;
        auto& buffer = lockBuffers[static_cast<size_t>(level)];
        if (buffer.empty()) return;
        const int32_t row = TextureRowBytes(format, LevelWidth(level));
        const int32_t rows = TextureRowCount(format, LevelHeight(level));
        // The pitch is worked out again rather than remembered, so lockPadding must not change
        // between Lock and Unlock.
        const int32_t pitch = row + lockPadding;
        for (int32_t r = 0; r < rows; ++r)
            std::copy_n(buffer.begin() + static_cast<ptrdiff_t>(r) * pitch, row,
                        levels[static_cast<size_t>(level)].begin() + static_cast<ptrdiff_t>(r) * row);
        // Marks the level as unlocked. The pointer that Lock returned must not be used after this.
        buffer.clear();
    }
    // Records the call; converts through RGBA when both formats are ones the pixel code knows and
    // the sizes agree.
    bool Load(const TextureRect& source, int32_t level, LockedBits bits, int32_t formatCode) {
        // A bad level or null bits fail before anything is recorded, so uploads holds just the
        // calls that were accepted.
        if (level < 0 || level >= static_cast<int32_t>(levels.size()) || !bits.bits) return false;
        MemoryUpload u;
        u.level = level;
        u.formatCode = formatCode;
        u.pitch = bits.pitch;
        u.source = source;
        const int32_t w = source.right - source.left, h = source.bottom - source.top;
        // The row count depends on the format of the incoming data, not on the texture's own
        // format, which may differ.
        const int32_t rows = TextureRowCount(formatCode, h);
        const auto* p = static_cast<const uint8_t*>(bits.bits);
        // Reads pitch times rows bytes, so the caller's memory must cover the full pitch for the
        // last row too.
        u.bytes.assign(p, p + static_cast<size_t>(bits.pitch) * static_cast<size_t>(rows));
        // Recorded before the size check and the conversion, so an upload that leaves the pixels
        // unchanged can still be examined.
        uploads.push_back(u);
        // A part of a level is recorded but not drawn: a 2 x 2 rectangle on a 4 x 4 level returns
        // true and leaves the level as it was. Only the size is compared, not the rectangle's
        // position.
        if (w != LevelWidth(level) || h != LevelHeight(level)) return true;
        platform::Image image;
        if (!DecodeTexturePixels(formatCode, p, u.bytes.size(), w, h, bits.pitch, &image)) return true;
        // Encodes into the texture's own format, so data in another format ends up converted when
        // the device substituted a format.
        EncodeTexturePixels(image, format, &levels[static_cast<size_t>(level)]);
        return true;
    }
    // Level l as RGBA.
    platform::Image Picture(int32_t l) const {
        // The level must exist. Its rows are tight, so no pitch is passed on to the decoder.
        platform::Image image;
        const auto& bytes = levels[static_cast<size_t>(l)];
        DecodeTexturePixels(format, bytes.data(), bytes.size(), LevelWidth(l), LevelHeight(l), 0, &image);
        return image;
    }
};

// A texture over a shared MemoryLevels. Clones see the same pixels, name, upload records and lock
// count, while each has its own sampler settings.
class MemoryTexture2D : public Texture {
public:
    MemoryTexture2D(VideoDevice* device, std::shared_ptr<MemoryLevels> levels, int32_t imageWidth,
                    int32_t imageHeight)
        : Texture(kTexture2D),
          device_(device),
          levels_(std::move(levels)),
          imageWidth_(imageWidth),
          imageHeight_(imageHeight) {}
    // Uses the device, so the device must outlive its textures.
    ~MemoryTexture2D() override { device_->RemoveFromCache(this); }

    // The stored size, which can be larger than the picture: with allocWidth 128 and imageWidth
    // 100, GetWidth returns 128 and GetImageWidth 100.
    float GetWidth() const override { return static_cast<float>(levels_->width); }
    float GetHeight() const override { return static_cast<float>(levels_->height); }
    float GetImageWidth() const override { return static_cast<float>(imageWidth_); }
    float GetImageHeight() const override { return static_cast<float>(imageHeight_); }
    int32_t GetLevelCount() const override { return static_cast<int32_t>(levels_->levels.size()); }
    void SetAddressU(int32_t mode) override { sampler_.addressU = mode; }
    void SetAddressV(int32_t mode) override { sampler_.addressV = mode; }
    void SetAddressW(int32_t mode) override { sampler_.addressW = mode; }
    void SetMipFilter(bool linear) override { sampler_.mipFilter = linear ? kFilterLinear : kFilterNone; }
    // The stored bias is 1.5 lower than the one given: 0 becomes -1.5, and 1.5 becomes 0.
    void SetLodBias(float bias) override { sampler_.lodBias = bias - 1.5f; }
    // The name lives in the shared levels, so naming a clone renames the original as well.
    void SetName(WStringView name) override { levels_->name = WString(name); }
    WString GetName() const override { return levels_->name; }
    int32_t GetFormat() const override { return levels_->format; }
    // The rectangle is ignored: the whole level is locked and the pointer is to its first row.
    LockedBits Lock(const TextureRect*, int32_t level) override { return levels_->Lock(level); }
    void Unlock(int32_t level) override { levels_->Unlock(level); }
    bool LoadFromMemory(const TextureRect& source, int32_t level, LockedBits bits,
                        int32_t formatCode) override {
        return levels_->Load(source, level, bits, formatCode);
    }
    // The clone shares the levels and starts with a copy of the sampler settings; later changes to
    // those settings stay with the texture they were made on.
    Texture* Clone() override {
        auto* c = new MemoryTexture2D(device_, levels_, imageWidth_, imageHeight_);
        c->sampler_ = sampler_;
        return c;
    }
    const SamplerSettings* GetSamplerSettings() const override { return &sampler_; }

    MemoryLevels& Levels() const { return *levels_; }
    const std::shared_ptr<MemoryLevels>& Shared() const { return levels_; }

private:
    VideoDevice* device_;
    // The pixels live until the last clone, or other holder of Shared(), is gone.
    std::shared_ptr<MemoryLevels> levels_;
    int32_t imageWidth_, imageHeight_;
    SamplerSettings sampler_;
};

// One face with levels of its own. It has no device pointer and does not touch the cache; the cube
// does that for all its faces.
class MemoryCubeFace : public Texture {
public:
    MemoryCubeFace(int32_t format, int32_t edge, int32_t levels, int32_t padding)
        : Texture(kTextureCubeFace), levels_(format, edge, edge, levels, padding) {}
    float GetImageWidth() const override { return static_cast<float>(levels_.width); }
    float GetImageHeight() const override { return static_cast<float>(levels_.height); }
    int32_t GetFormat() const override { return levels_.format; }
    LockedBits Lock(const TextureRect*, int32_t level) override { return levels_.Lock(level); }
    void Unlock(int32_t level) override { levels_.Unlock(level); }
    bool LoadFromMemory(const TextureRect& source, int32_t level, LockedBits bits,
                        int32_t formatCode) override {
        return levels_.Load(source, level, bits, formatCode);
    }
    MemoryLevels& Levels() { return levels_; }

private:
    MemoryLevels levels_;
};

class MemoryCubeTexture : public CubeTexture {
public:
    MemoryCubeTexture(VideoDevice* device, int32_t format, int32_t edge, int32_t levels, int32_t padding)
        : device_(device), edge_(edge), levels_(levels), format_(format) {
        // Each face gets separate pixels and upload records, with the same format, edge, level
        // count and padding.
        for (auto& f : faces_)
            f = std::make_unique<MemoryCubeFace>(format, edge, levels, padding);
    }
    ~MemoryCubeTexture() override { device_->RemoveFromCache(this); }
    float GetImageWidth() const override { return static_cast<float>(edge_); }
    float GetImageHeight() const override { return static_cast<float>(edge_); }
    int32_t GetLevelCount() const override { return levels_; }
    void SetAddressU(int32_t mode) override { sampler_.addressU = mode; }
    void SetAddressV(int32_t mode) override { sampler_.addressV = mode; }
    void SetAddressW(int32_t mode) override { sampler_.addressW = mode; }
    void SetLodBias(float bias) override { sampler_.lodBias = bias - 1.5f; }
    void SetName(WStringView name) override { name_ = WString(name); }
    WString GetName() const override { return name_; }
    int32_t GetFormat() const override { return format_; }
    const SamplerSettings* GetSamplerSettings() const override { return &sampler_; }
    // Returns null outside 0 to 5. The face belongs to the cube, so the pointer is valid as long
    // as the cube lives.
    Texture* GetFace(int32_t face) override {
        return face >= 0 && face < 6 ? faces_[static_cast<size_t>(face)].get() : nullptr;
    }
    // For tests that need the face's levels directly. There is no range check, so the index must
    // be 0 to 5.
    MemoryCubeFace& Face(int32_t face) { return *faces_[static_cast<size_t>(face)]; }

private:
    VideoDevice* device_;
    int32_t edge_, levels_, format_;
    WString name_;
    SamplerSettings sampler_;
    std::unique_ptr<MemoryCubeFace> faces_[6];
};

// A volume: only what the loaders use of it (the top level, every slice at once).
class MemoryVolumeTexture : public VolumeTexture {
public:
    // Keeps the description and no pixel levels; the uploaded bytes are found in uploads.
    MemoryVolumeTexture(VideoDevice* device, const TextureDesc& d) : device_(device), desc_(d) {}
    ~MemoryVolumeTexture() override { device_->RemoveFromCache(this); }
    float GetImageWidth() const override { return static_cast<float>(desc_.imageWidth); }
    float GetImageHeight() const override { return static_cast<float>(desc_.imageHeight); }
    int32_t GetLevelCount() const override { return desc_.levels; }
    int32_t GetFormat() const override { return desc_.format; }
    // The description carries a volume's depth in allocWidth.
    int32_t GetDepth() const override { return desc_.allocWidth; }
    Texture* GetSlice(int32_t) override { return nullptr; }
    bool LoadFromMemory(const TextureRect& source, int32_t level, LockedBits bits,
                        int32_t formatCode) override {
        MemoryUpload u;
        u.level = level;
        u.formatCode = formatCode;
        u.pitch = bits.pitch;
        u.source = source;
        const auto* p = static_cast<const uint8_t*>(bits.bits);
        // The depth shrinks with the level like the other dimensions, so a smaller level is read
        // with fewer slices.
        const size_t depth = static_cast<size_t>(TextureLevelSize(desc_.allocWidth, level));
        // Copies all slices in one block, with source.bottom as the rows per slice. A pitch of 64,
        // a bottom of 16 and a depth of 8 at level 0 give 8192 bytes, which the caller's memory
        // must hold.
        u.bytes.assign(p, p + static_cast<size_t>(bits.pitch) * static_cast<size_t>(source.bottom) * depth);
        uploads.push_back(u);
        return true;
    }
    std::vector<MemoryUpload> uploads;

private:
    VideoDevice* device_;
    TextureDesc desc_;
};

class MemoryTextureDevice : public VideoDevice {
public:
    // Formats the device does not take, and what it makes instead.
    std::map<int32_t, int32_t> standIns;
    // Caps cube textures alone; 2D textures and volumes get the levels they ask for.
    int32_t cubeLevelLimit = 16;
    // Copied into a texture when it is made, so a change affects later textures and not existing
    // ones.
    int32_t lockPadding = 0;
    // While set, CreateTexture returns null and adds nothing to created.
    bool refuse = false;
    // The accepted descriptions as requested, before a format is replaced or the cube levels are
    // capped.
    std::vector<TextureDesc> created;

    bool Reset(WindowBase*, int32_t, int32_t, int32_t, std::vector<Texture*>*) override { return true; }
    void SetGamma(float, float) override {}
    void Clear(int32_t, const ColorF&, float, int32_t) override {}
    bool CaptureScreen(std::vector<uint32_t>&, int32_t*, int32_t*) override { return false; }
    void DumpStats() override {}

    Texture* CreateTexture(const TextureDesc& d) override {
        if (refuse || !ValidateTextureDesc(d, nullptr)) return nullptr;
        created.push_back(d);
        int32_t format = d.format;
        // Looked up once and not followed further: with A mapped to B and B to C, a request for A
        // makes B.
        auto it = standIns.find(format);
        if (it != standIns.end()) format = it->second;
        switch (d.type) {
            case kTextureType2D:
                // An allocation size of 0 falls back to the image size, and a level count below 1
                // becomes 1.
                return new MemoryTexture2D(
                    this,
                    std::make_shared<MemoryLevels>(format, d.allocWidth > 0 ? d.allocWidth : d.imageWidth,
                                                   d.allocHeight > 0 ? d.allocHeight : d.imageHeight,
                                                   std::max(1, d.levels), lockPadding),
                    d.imageWidth, d.imageHeight);
            case kTextureTypeCube:
                // The edge comes from imageWidth. With a limit of 4, a request for 9 levels gives
                // 4 and a request for 0 gives 1.
                return new MemoryCubeTexture(this, format, d.imageWidth,
                                             std::min(std::max(1, d.levels), cubeLevelLimit), lockPadding);
            default:
                // The volume takes the description unchanged, so standIns and lockPadding have no
                // effect on it.
                return new MemoryVolumeTexture(this, d);
        }
    }
};

}  // namespace zr::test
