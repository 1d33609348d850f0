// Textures: everything the engine can bind, draw into or read back.
//
// Renderers hold `Texture` pointers only and talk to them through one interface. The kinds are the
// 2D, cube and volume texture handles (made by the video device's CreateTexture), the faces and
// slices of cube and volume textures, render targets, depth-stencil surfaces, animated textures
// read from one texture file, and image sequences.
//
// Pixel memory follows the engine's conventions whatever the GL underneath does: row 0 is the top
// row of the picture, 32-bit pixels lie in memory as blue, green, red, alpha (a little-endian
// 0xAARRGGBB word), 24-bit pixels as blue, green, red, and rows are `width x bits / 8` bytes apart
// unless a lock says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/strings.h"

namespace zr {

class VideoDevice;
class VideoSource;

// ---- kinds and formats ---------------------------------------------------------------------------

enum TextureKind : int32_t {
    kTexture2D = 0,
    kTextureCube = 1,
    kTextureVolume = 2,
    kTextureCubeFace = 3,
    kTextureVolumeSlice = 4,
    kTextureRenderTarget = 5,
    kTextureDepthStencil = 6,
};

// The engine's texture format codes (texture descriptions, texture files, GetFormat).
enum TextureFormat : int32_t {
    kFormatA8R8G8B8 = 0,
    kFormatX8R8G8B8 = 1,
    kFormatR8G8B8 = 2,
    kFormatA8 = 3,
    kFormatDXT1 = 4,
    kFormatDXT3 = 5,
    kFormatDXT5 = 6,
    kFormatR16F = 7,
    kFormatR32F = 8,
    kFormatA16B16G16R16F = 9,
    kFormatA32B32G32R32F = 10,
    kFormatD32 = 11,
    kFormatD24S8 = 12,
    kFormatD16 = 13,
    kFormatA16B16G16R16 = 14,
    kFormatA2R10G10B10 = 15,
    kFormatNone = 16,  // a device format without an engine code
};
constexpr int32_t kTextureFormatCount = 16;

// Bits per pixel of a format code, as texture files and uploads use it to compute a row pitch
// (width x bits / 8): 24 for code 2, 8 for code 3, 16 for code 4, 32 for codes 0, 1, 5 and 6, and 0
// for every other code. For the block-compressed codes 4 to 6 this is the byte length of one row of
// 4 x 4 blocks divided by the width.
int32_t FormatBitsPerPixel(int32_t formatCode);
// True for the codes 4, 5 and 6 (data in 4 x 4 blocks).
bool IsBlockCompressedFormat(int32_t formatCode);
// True for the codes 11, 12 and 13.
bool IsDepthFormat(int32_t formatCode);

// Texture types of a description.
enum TextureType : int32_t { kTextureType2D = 0, kTextureTypeCube = 1, kTextureTypeVolume = 2 };

// The description a texture is created from (32 bytes, stored verbatim in older texture files).
struct TextureDesc {
    int32_t format = kFormatA8R8G8B8;
    int32_t type = kTextureType2D;
    int32_t imageWidth = 0;   // 2D: the picture's width; cube: the edge length; volume: the width
    int32_t imageHeight = 0;  // 2D: the picture's height; volume: the height
    int32_t allocWidth = 0;   // 2D: width of the allocated texture (0: the image width); volume: the depth
    int32_t allocHeight = 0;  // 2D: height of the allocated texture (0: the image height)
    int32_t levels = 1;       // mip levels; 0: the whole chain
    uint8_t dynamic = 0;
    uint8_t renderTarget = 0;
    uint8_t autoGenMips = 0;
    uint8_t unused = 0;
};
static_assert(sizeof(TextureDesc) == 32, "a texture description is 32 bytes");
constexpr size_t kTextureDescBytes = 32;

// Little-endian form of the description, as texture files hold it.
void EncodeTextureDesc(const TextureDesc& desc, uint8_t out[kTextureDescBytes]);
// False when fewer than 32 bytes are given.
bool DecodeTextureDesc(const uint8_t* bytes, size_t size, TextureDesc* desc);
// Checks that a description can be created at all: a known type and format code, sizes from 1 to
// 16384 (a volume's depth up to 2048), a level count from 0 to 16. False with a reason for the log.
bool ValidateTextureDesc(const TextureDesc& desc, WString* reason);

// ---- sampler settings ----------------------------------------------------------------------------

// Values of the address and filter settings (and of the matching sampler states).
enum TextureAddress : int32_t {
    kAddressWrap = 1,
    kAddressMirror = 2,
    kAddressClamp = 3,
    kAddressBorder = 4,
    kAddressMirrorOnce = 5,
};
enum TextureFilter : int32_t {
    kFilterNone = 0,
    kFilterPoint = 1,
    kFilterLinear = 2,
    kFilterAnisotropic = 3,
};

// What a 2D, cube or volume handle sends to the sampler it is bound to.
struct SamplerSettings {
    int32_t addressU = kAddressWrap;
    int32_t addressV = kAddressWrap;
    int32_t addressW = kAddressWrap;
    int32_t minFilter = kFilterLinear;
    int32_t magFilter = kFilterLinear;
    int32_t mipFilter = kFilterLinear;
    float lodBias = -1.5f;
    int32_t maxAnisotropy = 1;
};

// ---- the interface -------------------------------------------------------------------------------

// A rectangle of texels: left, top, right, bottom (right and bottom exclusive).
struct TextureRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// What a lock gives: the first byte of the locked rectangle and the row pitch in bytes.
struct LockedBits {
    void* bits = nullptr;
    int32_t pitch = 0;
};

struct TextureSize {
    float width = 0.0f;
    float height = 0.0f;
};

// The float rectangle (left, top, right, bottom) a whole texture is drawn from.
struct TextureRectF {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

// The device object behind a texture (a GL texture name and its target), for the device's binding.
struct DeviceTextureRef {
    uint32_t name = 0;
    uint32_t target = 0;
};

class Texture {
public:
    explicit Texture(int32_t kind) : kind_(kind) {}
    // Releases the video source, if any.
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // The operations, with the behaviour of a kind that has no version of its own.
    virtual void DumpToFile(WStringView fileName) {}
    // options: the file type ("JPG", "PNG", "BMP") and, at the end, "Immediate" for a save made
    // before the call returns.
    virtual void SaveToFile(WStringView fileName, WStringView options) {}
    // The texture to bind now (an animated texture's current frame).
    virtual Texture* GetCurrent() { return this; }
    virtual float GetWidth() const { return GetImageWidth(); }
    virtual float GetHeight() const { return GetImageHeight(); }
    virtual TextureSize GetSize() const { return {GetWidth(), GetHeight()}; }
    virtual float GetImageWidth() const { return 0.0f; }
    virtual float GetImageHeight() const { return 0.0f; }
    virtual TextureSize GetImageSize() const { return {GetImageWidth(), GetImageHeight()}; }
    virtual int32_t GetLevelCount() const { return 1; }
    virtual void SetAddressU(int32_t mode) {}
    virtual void SetAddressV(int32_t mode) {}
    virtual void SetAddressW(int32_t mode) {}
    // true: linear mip filter, false: none.
    virtual void SetMipFilter(bool linear) {}
    // Stores bias - 1.5.
    virtual void SetLodBias(float bias) {}
    virtual void PreLoad() {}
    virtual void SetName(WStringView name) {}
    virtual WString GetName() const { return WString(); }
    // true: linear minification and magnification, false: point.
    virtual void SetFilter(bool linear) {}
    virtual int32_t GetFormat() const = 0;
    // Locks a rectangle of a level (null: the whole level) for reading and writing.
    virtual LockedBits Lock(const TextureRect* rect, int32_t level) { return {}; }
    virtual void Unlock(int32_t level) {}
    // Replaces the contents from an image file (TGA, BMP, PNG, JPG). False when it cannot be read.
    virtual bool LoadFromFile(WStringView fileName) { return false; }
    // Writes a whole level from the given pixels: source is the part of them to use, bits and pitch
    // where they are, formatCode their format. The pixels are converted (and scaled with a linear
    // filter) as needed. False when the data cannot be used.
    virtual bool LoadFromMemory(const TextureRect& source, int32_t level, LockedBits bits,
                                int32_t formatCode) {
        return false;
    }
    // Fills this texture with the normal map of the source's height values (its red channel).
    virtual void GenerateNormalMap(Texture* source) {}
    // A texture to hand to a new user (for most kinds the texture itself).
    virtual Texture* Clone() { return this; }
    virtual bool IsValid() const { return true; }

    // ---- additions to the operations above ----
    // The sampler settings of a 2D, cube or volume handle; null for other kinds.
    virtual const SamplerSettings* GetSamplerSettings() const { return nullptr; }
    // The device object to bind; empty for kinds that cannot be bound.
    virtual DeviceTextureRef GetDeviceTexture() const { return {}; }

    int32_t GetKind() const { return kind_; }
    VideoSource* GetVideoSource() const { return videoSource_; }
    // Takes ownership; the previous source is released.
    void SetVideoSource(VideoSource* source);
    // The key the texture cache keeps this texture under (0: not from the cache; 3: the placeholder
    // of a missing file).
    int32_t GetCacheKey() const { return cacheKey_; }
    void SetCacheKey(int32_t key) { cacheKey_ = key; }

    // (0, 0, image width, image height).
    static TextureRectF GetFullRect(const Texture& texture);

protected:
    int32_t kind_;
    VideoSource* videoSource_ = nullptr;
    int32_t cacheKey_ = 0;
};

// The cube texture handle: six faces, each a texture of kind 3 (0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z).
// A face can be locked, filled, dumped and used as a render target.
class CubeTexture : public Texture {
public:
    CubeTexture() : Texture(kTextureCube) {}
    // Null outside 0..5.
    virtual Texture* GetFace(int32_t face) = 0;
};

// The volume texture handle: one slice texture (kind 4) per depth slice.
class VolumeTexture : public Texture {
public:
    VolumeTexture() : Texture(kTextureVolume) {}
    virtual int32_t GetDepth() const = 0;
    // Null outside 0..depth - 1.
    virtual Texture* GetSlice(int32_t slice) = 0;
};

// ---- animated textures ---------------------------------------------------------------------------

// A texture of several frames read from one texture file: a sequence of (frame, duration) steps
// played in a loop that returns to the loop start after the last step. Every living animated
// texture is advanced once per frame by UpdateAnimatedTextures.
//
// The frames belong to the animated texture and to all its clones together: the last of them to
// go deletes them. The texture-file reader fills a new object through AddFrame, AddStep and
// SetLoopStart.
class AnimatedTexture : public Texture {
public:
    struct Step {
        Texture* frame = nullptr;
        float duration = 0.0f;  // seconds
    };

    // Registers itself in the process-wide list.
    explicit AnimatedTexture(VideoDevice* device);
    // Leaves the process-wide list and the device's texture cache.
    ~AnimatedTexture() override;

    // Takes ownership of a frame (shared with the clones made later).
    void AddFrame(Texture* frame);
    void AddStep(Texture* frame, float duration) { sequence_.push_back({frame, duration}); }
    void SetLoopStart(int32_t position) { loopStart_ = position; }
    int32_t GetLoopStart() const { return loopStart_; }
    const std::vector<Texture*>& GetFrames() const;
    const std::vector<Step>& GetSequence() const { return sequence_; }
    int32_t GetPosition() const { return position_; }
    float GetTimeOnPosition() const { return time_; }
    VideoDevice* GetDevice() const { return device_; }

    // Back to position 0, time 0.
    void Rewind();
    // Moves on by the given time. A position ends only when its time is strictly exceeded; several
    // short positions may pass in one call. A loop without length (no steps after the loop start, or
    // only steps of no duration) stays where it is.
    void Advance(float seconds);

    Texture* GetCurrent() override;
    float GetWidth() const override;
    float GetHeight() const override;
    float GetImageWidth() const override;
    float GetImageHeight() const override;
    int32_t GetLevelCount() const override;
    int32_t GetFormat() const override;
    // A new animated texture with the same frames (shared), sequence and loop start, at position 0.
    Texture* Clone() override;

private:
    struct FrameSet;
    Texture* CurrentFrame() const;

    VideoDevice* device_;
    std::shared_ptr<FrameSet> frames_;
    std::vector<Step> sequence_;
    int32_t position_ = 0;
    float time_ = 0.0f;
    int32_t loopStart_ = 0;
};

// Advance on every living animated texture (the engine calls it once per frame).
void UpdateAnimatedTextures(float seconds);
// Rewind on every living animated texture (a mission start).
void RewindAnimatedTextures();
// How many animated textures live (for tests and statistics).
size_t CountAnimatedTextures();

// ---- image sequences -----------------------------------------------------------------------------

// Base of the engine's image sequences: a list of frames, the current one of which is drawn.
// Subclasses advance the sequence. The frames are not owned.
class SequenceTexture : public Texture {
public:
    SequenceTexture() : Texture(kTexture2D) {}

    // Moves the sequence on.
    virtual void AdvanceSequence(float seconds) = 0;

    std::vector<Texture*>& Frames() { return frames_; }
    int32_t GetFrameIndex() const { return frameIndex_; }
    void SetFrameIndex(int32_t index) { frameIndex_ = index; }
    float GetFrameRate() const { return frameRate_; }
    void SetFrameRate(float fps) { frameRate_ = fps; }

    Texture* GetCurrent() override;
    float GetWidth() const override;
    float GetHeight() const override;
    float GetImageWidth() const override;
    float GetImageHeight() const override;
    int32_t GetFormat() const override;

protected:
    Texture* CurrentFrame() const;

    std::vector<Texture*> frames_;
    int32_t frameIndex_ = 0;
    int32_t extra_ = 0;
    float frameRate_ = 30.0f;
};

// ---- video sources -------------------------------------------------------------------------------

// A moving picture that refreshes a texture. The engine only polls, reports and releases sources;
// what makes the pictures is the stream behind it.
class VideoStream {
public:
    virtual ~VideoStream() = default;
    // Tells the stream how many pixels of its picture are on the screen.
    virtual void ReportArea(int32_t pixels) = 0;
    // The current frame: pixel data (layout as the source says) and whether it is new.
    virtual bool GetFrame(const uint8_t** pixels, bool* isNew) = 0;
};

class VideoSource {
public:
    enum Layout : int32_t { kLayout32 = 0, kLayout24 = 2 };

    // Joins the active list; owns the stream.
    VideoSource(Texture* target, std::unique_ptr<VideoStream> stream, int32_t layout, WStringView name);
    // Leaves the active list.
    ~VideoSource();
    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    // Does nothing when skip is set or no draw used the texture since the last poll; else asks the
    // stream for its frame and uploads it when it is new. The source is no longer pending after.
    void Poll(bool skip);
    // Copies a frame into the whole target (level 0).
    void Upload(const uint8_t* pixels);
    void ReportArea(int32_t pixels);
    bool IsPending() const { return pending_; }
    void SetPending(bool pending) { pending_ = pending; }
    Texture* GetTarget() const { return target_; }
    const WString& GetName() const { return name_; }
    float debugColour[4] = {1.0f, 0.0f, 1.0f, 0.5f};

private:
    int32_t layout_;
    WString name_;
    Texture* target_;
    std::unique_ptr<VideoStream> stream_;
    bool pending_ = false;
};

// The active video sources (Present polls them).
std::vector<VideoSource*> ActiveVideoSources();
// Poll on every active source.
void PollVideoSources(bool skip);

}  // namespace zr
