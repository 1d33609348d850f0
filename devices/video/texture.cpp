/*
 * Describes, checks and plays textures: it turns texture descriptions into bytes and back, steps
 * through timed frames, and feeds video pictures into textures. Two process-wide lists tie the
 * moving parts together, since animated textures and video sources enter them on construction and
 * leave them on destruction, and the free update and poll functions walk them. An animated or
 * sequence texture holds no pixels itself; it answers size, format and binding questions through
 * its current frame. Neither list is locked, so these objects must be made, walked and destroyed
 * without concurrent access.
 */
#include "devices/video/texture.h"

#include <algorithm>
#include <cmath>

#include "core/base/format.h"
#include "core/base/log.h"
#include "devices/video/video_device.h"

namespace zr {

namespace {

// A function-local static is built on first use, so an object constructed during static
// initialisation finds the list ready.
std::vector<AnimatedTexture*>& LivingAnimatedTextures() {
    static std::vector<AnimatedTexture*> list;
    return list;
}

std::vector<VideoSource*>& ActiveSources() {
    static std::vector<VideoSource*> list;
    return list;
}

void PutInt(uint8_t* p, int32_t v) {
    // Shifting the unsigned value gives the same little-endian bytes on any host, for negative
    // numbers too: -2 becomes FE FF FF FF.
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t GetInt(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// ---- formats and descriptions --------------------------------------------------------------------

int32_t FormatBitsPerPixel(int32_t formatCode) {
    switch (formatCode) {
        case kFormatR8G8B8:
            return 24;
        case kFormatA8:
            return 8;
        // Four bits a pixel times the four pixel rows of a block make 16. At width 64 that gives
        // 64 x 16 / 8 = 128 bytes, which is 16 blocks of 8 bytes.
        case kFormatDXT1:
            return 16;
        case kFormatA8R8G8B8:
        case kFormatX8R8G8B8:
        case kFormatDXT3:
        case kFormatDXT5:
            return 32;
        default:
            return 0;
    }
}

bool IsBlockCompressedFormat(int32_t formatCode) {
    return formatCode == kFormatDXT1 || formatCode == kFormatDXT3 || formatCode == kFormatDXT5;
}

bool IsDepthFormat(int32_t formatCode) {
    return formatCode == kFormatD32 || formatCode == kFormatD24S8 || formatCode == kFormatD16;
}

void EncodeTextureDesc(const TextureDesc& d, uint8_t out[kTextureDescBytes]) {
    // Seven integers fill bytes 0 to 27 and four flags bytes 28 to 31. The offsets must stay in
    // step with DecodeTextureDesc, or stored descriptions no longer read back.
    PutInt(out + 0, d.format);
    PutInt(out + 4, d.type);
    PutInt(out + 8, d.imageWidth);
    PutInt(out + 12, d.imageHeight);
    PutInt(out + 16, d.allocWidth);
    PutInt(out + 20, d.allocHeight);
    PutInt(out + 24, d.levels);
    out[28] = d.dynamic;
    out[29] = d.renderTarget;
    out[30] = d.autoGenMips;
    out[31] = d.unused;
}

bool DecodeTextureDesc(const uint8_t* bytes, size_t size, TextureDesc* d) {
    // On failure the output is left untouched. Bytes beyond the first 32 are ignored, and the
    // values are taken as they are, so a caller has to pass them to ValidateTextureDesc before
    // relying on them.
    if (!bytes || !d || size < kTextureDescBytes) return false;
    d->format = GetInt(bytes + 0);
    d->type = GetInt(bytes + 4);
    d->imageWidth = GetInt(bytes + 8);
    d->imageHeight = GetInt(bytes + 12);
    d->allocWidth = GetInt(bytes + 16);
    d->allocHeight = GetInt(bytes + 20);
    d->levels = GetInt(bytes + 24);
    d->dynamic = bytes[28];
    d->renderTarget = bytes[29];
    d->autoGenMips = bytes[30];
    d->unused = bytes[31];
    return true;
}

bool ValidateTextureDesc(const TextureDesc& d, WString* reason) {
    // Returns false itself so that each check can report and leave in one statement; a caller that
    // wants no text passes a null reason.
    auto fail = [reason](WString text) {
        if (reason) *reason = std::move(text);
        return false;
    };
    constexpr int32_t kMaxSize = 16384;
    // The count is 16, so kFormatNone (16) is refused along with unknown codes.
    if (d.format < 0 || d.format >= kTextureFormatCount)
        return fail(FormatString("unknown format code %d", d.format));
    if (d.levels < 0 || d.levels > 16) return fail(FormatString("level count %d", d.levels));
    auto inRange = [](int32_t v, int32_t max) { return v >= 1 && v <= max; };
    switch (d.type) {
        case kTextureType2D:
            if (!inRange(d.imageWidth, kMaxSize) || !inRange(d.imageHeight, kMaxSize))
                return fail(FormatString("image size %d x %d", d.imageWidth, d.imageHeight));
            // An allocated size of 0 means the picture's own.
            if (d.allocWidth < 0 || d.allocWidth > kMaxSize || d.allocHeight < 0 || d.allocHeight > kMaxSize)
                return fail(FormatString("texture size %d x %d", d.allocWidth, d.allocHeight));
            break;
        case kTextureTypeCube:
            // A cube has one edge length, so its height and allocated size are not looked at.
            if (!inRange(d.imageWidth, kMaxSize)) return fail(FormatString("edge length %d", d.imageWidth));
            break;
        case kTextureTypeVolume:
            // For a volume allocWidth carries the depth, hence its own limit of 2048 and no
            // meaning for 0.
            if (!inRange(d.imageWidth, kMaxSize) || !inRange(d.imageHeight, kMaxSize) ||
                !inRange(d.allocWidth, 2048))
                return fail(
                    FormatString("volume size %d x %d x %d", d.imageWidth, d.imageHeight, d.allocWidth));
            break;
        default:
            return fail(FormatString("unknown texture type %d", d.type));
    }
    return true;
}

// ---- the base ------------------------------------------------------------------------------------

Texture::~Texture() {
    // The derived part of the texture is already gone here, so a source's destructor must not call
    // into its target.
    delete videoSource_;
}

void Texture::SetVideoSource(VideoSource* source) {
    // Without this test, setting the same source again would delete it and then keep the dangling
    // pointer.
    if (source == videoSource_) return;
    delete videoSource_;
    videoSource_ = source;
}

TextureRectF Texture::GetFullRect(const Texture& texture) {
    // Uses the picture's size, not the allocated one: a 100 x 60 picture in a 128 x 64 texture
    // gives (0, 0, 100, 60).
    const TextureSize s = texture.GetImageSize();
    return TextureRectF{0.0f, 0.0f, s.width, s.height};
}

// ---- animated textures ---------------------------------------------------------------------------

struct AnimatedTexture::FrameSet {
    // Owned by this set and deleted with it, so a frame may be listed only once. Steps merely
    // point at frames and may repeat them.
    std::vector<Texture*> frames;
    ~FrameSet() {
        for (Texture* t : frames)
            delete t;
    }
};

AnimatedTexture::AnimatedTexture(VideoDevice* device)
    : Texture(kTexture2D), device_(device), frames_(std::make_shared<FrameSet>()) {
    LivingAnimatedTextures().push_back(this);
}

AnimatedTexture::~AnimatedTexture() {
    // Leaving the list comes first, so that no later update reaches a dying object. The device may
    // have been destroyed before the texture, which is why it is asked for only while alive. The
    // shared frame set is released after this body, as a member.
    EraseFirstPointer(LivingAnimatedTextures(), static_cast<AnimatedTexture*>(this));
    if (VideoDevice::IsAlive(device_)) device_->RemoveFromCache(this);
}

void AnimatedTexture::AddFrame(Texture* frame) {
    if (frame) frames_->frames.push_back(frame);
}

const std::vector<Texture*>& AnimatedTexture::GetFrames() const {
    return frames_->frames;
}

void AnimatedTexture::Rewind() {
    position_ = 0;
    time_ = 0.0f;
}

void AnimatedTexture::Advance(float seconds) {
    const int32_t length = static_cast<int32_t>(sequence_.size());
    if (length == 0) return;
    // A negative duration counts as 0; otherwise subtracting it would add time and the loop below
    // might not end.
    auto duration = [this](int32_t i) { return std::max(sequence_[static_cast<size_t>(i)].duration, 0.0f); };
    const bool hasLoop = loopStart_ >= 0 && loopStart_ < length;
    float loopTime = 0.0f;
    if (hasLoop)
        for (int32_t i = loopStart_; i < length; ++i)
            loopTime += duration(i);
    if (position_ < 0 || position_ >= length) position_ = 0;
    time_ += seconds;
    while (time_ > duration(position_)) {
        if (!hasLoop) {
            // Nothing to return to: the last position stays.
            if (position_ >= length - 1) break;
            time_ -= duration(position_);
            ++position_;
            continue;
        }
        if (position_ >= loopStart_) {
            // A loop whose steps take no time would never use the time up.
            if (loopTime <= 0.0f) break;
            // A time worth very many turns of the loop (a long pause) skips the whole turns at once.
            if (position_ == loopStart_ && time_ > 1000.0f * loopTime) {
                // Whole turns end where they began, at the loop start, so only the remainder
                // matters. With a turn of 0.5 seconds, 600.2 becomes about 0.2 instead of taking
                // some 1200 turns.
                time_ = std::fmod(time_, loopTime);
                // The remainder may fit within the first step; subtracting its duration regardless
                // would make the time negative.
                if (!(time_ > duration(position_))) break;
            }
        }
        time_ -= duration(position_);
        // The division truncates towards zero: a position before the loop start moves on by one.
        position_ = loopStart_ + (position_ - loopStart_ + 1) % (length - loopStart_);
    }
}

Texture* AnimatedTexture::CurrentFrame() const {
    // Covers an empty sequence as well. A step may also hold a null frame, so callers test the
    // result in either case.
    if (position_ < 0 || position_ >= static_cast<int32_t>(sequence_.size())) return nullptr;
    return sequence_[static_cast<size_t>(position_)].frame;
}

Texture* AnimatedTexture::GetCurrent() {
    Texture* f = CurrentFrame();
    // Falls back to the object itself, so the result is never null even before any step exists.
    return f ? f : this;
}

float AnimatedTexture::GetWidth() const {
    Texture* f = CurrentFrame();
    return f ? f->GetWidth() : 0.0f;
}

float AnimatedTexture::GetHeight() const {
    Texture* f = CurrentFrame();
    return f ? f->GetHeight() : 0.0f;
}

float AnimatedTexture::GetImageWidth() const {
    Texture* f = CurrentFrame();
    return f ? f->GetImageWidth() : 0.0f;
}

float AnimatedTexture::GetImageHeight() const {
    Texture* f = CurrentFrame();
    return f ? f->GetImageHeight() : 0.0f;
}

int32_t AnimatedTexture::GetLevelCount() const {
    Texture* f = CurrentFrame();
    return f ? f->GetLevelCount() : 1;
}

int32_t AnimatedTexture::GetFormat() const {
    Texture* f = CurrentFrame();
    return f ? f->GetFormat() : kFormatNone;
}

Texture* AnimatedTexture::Clone() {
    auto* c = new AnimatedTexture(device_);
    // Replaces the empty set the constructor made. Frames added later through either object land
    // in the shared set, whereas the sequence is copied and steps added later stay separate.
    c->frames_ = frames_;
    c->sequence_ = sequence_;
    c->loopStart_ = loopStart_;
    return c;
}

void UpdateAnimatedTextures(float seconds) {
    // Walks a copy, so a texture joining the list meanwhile cannot invalidate the iteration.
    std::vector<AnimatedTexture*> list = LivingAnimatedTextures();
    for (AnimatedTexture* t : list)
        t->Advance(seconds);
}

void RewindAnimatedTextures() {
    for (AnimatedTexture* t : LivingAnimatedTextures())
        t->Rewind();
}

size_t CountAnimatedTextures() {
    return LivingAnimatedTextures().size();
}

// ---- sequences -----------------------------------------------------------------------------------

Texture* SequenceTexture::CurrentFrame() const {
    // SetFrameIndex accepts any number and the frame list can be changed from outside, so the
    // range is checked at each use.
    if (frameIndex_ < 0 || frameIndex_ >= static_cast<int32_t>(frames_.size())) return nullptr;
    return frames_[static_cast<size_t>(frameIndex_)];
}

Texture* SequenceTexture::GetCurrent() {
    Texture* f = CurrentFrame();
    return f ? f : this;
}

float SequenceTexture::GetWidth() const {
    Texture* f = CurrentFrame();
    return f ? f->GetWidth() : 0.0f;
}

float SequenceTexture::GetHeight() const {
    Texture* f = CurrentFrame();
    return f ? f->GetHeight() : 0.0f;
}

float SequenceTexture::GetImageWidth() const {
    Texture* f = CurrentFrame();
    return f ? f->GetImageWidth() : 0.0f;
}

float SequenceTexture::GetImageHeight() const {
    Texture* f = CurrentFrame();
    return f ? f->GetImageHeight() : 0.0f;
}

int32_t SequenceTexture::GetFormat() const {
    Texture* f = CurrentFrame();
    return f ? f->GetFormat() : kFormatNone;
}

// ---- video sources -------------------------------------------------------------------------------

VideoSource::VideoSource(Texture* target, std::unique_ptr<VideoStream> stream, int32_t layout,
                         WStringView name)
    : layout_(layout), name_(name), target_(target), stream_(std::move(stream)) {
    ActiveSources().push_back(this);
}

VideoSource::~VideoSource() {
    EraseFirstPointer(ActiveSources(), static_cast<VideoSource*>(this));
}

void VideoSource::Poll(bool skip) {
    // A skipped poll leaves the source pending, so the next unskipped one still fetches the frame.
    if (skip || !pending_) return;
    const uint8_t* pixels = nullptr;
    bool isNew = false;
    if (stream_ && stream_->GetFrame(&pixels, &isNew) && isNew && pixels) Upload(pixels);
    // Cleared even when the stream had nothing new; SetPending has to mark the source again before
    // another poll asks the stream.
    pending_ = false;
}

void VideoSource::Upload(const uint8_t* pixels) {
    if (!target_ || !pixels) return;
    const int32_t w = static_cast<int32_t>(target_->GetImageWidth());
    const int32_t h = static_cast<int32_t>(target_->GetImageHeight());
    if (w <= 0 || h <= 0) return;
    // Rows are tightly packed: a 24-bit picture 101 pixels wide has a pitch of 303 bytes, without
    // padding. The stream's buffer must hold pitch times h bytes in the target's image size, as no
    // length comes with it.
    const int32_t pitch = layout_ == kLayout24 ? w * 3 : w * 4;
    // LockedBits has only a non-const pointer, hence the cast; the pixels serve as the source of
    // the load.
    LockedBits bits{const_cast<uint8_t*>(pixels), pitch};
    target_->LoadFromMemory(TextureRect{0, 0, w, h}, 0, bits,
                            layout_ == kLayout24 ? kFormatR8G8B8 : kFormatA8R8G8B8);
}

void VideoSource::ReportArea(int32_t pixels) {
    if (stream_) stream_->ReportArea(pixels);
}

std::vector<VideoSource*> ActiveVideoSources() {
    // Returns a copy of the list, whose pointers are not owned and hold only while their sources
    // live.
    return ActiveSources();
}

void PollVideoSources(bool skip) {
    std::vector<VideoSource*> list = ActiveSources();
    for (VideoSource* s : list)
        s->Poll(skip);
}

}  // namespace zr
