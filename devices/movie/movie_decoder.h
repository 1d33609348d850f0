// The pictures of a movie file, decoded with FFmpeg and converted to the engine's 32-bit pixels.
//
// The file is read through the engine's file layer, so a movie may sit in a package. Pictures come
// one at a time in presentation order, each with its time in seconds from the movie's start; the
// conversion to pixels happens only for the pictures that are asked for, so a player that falls
// behind can skip pictures cheaply. Every picture comes out at the size of the movie's first
// picture (a stream that changes size midway is scaled back to it).
//
// A file that is missing, is no container the library knows, has no pictures, or whose pictures
// cannot be decoded is refused: IsValid is false and one log line names the file and the reason.
// Damage inside a valid file costs the damaged pictures; after too many errors in a row the
// pictures end early, as at the end of the file.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/stream.h"
#include "core/base/strings.h"

struct AVFrame;

namespace zr {

class MovieDecoder {
public:
    // Pictures larger than this on either side are refused.
    static constexpr int32_t kMaxSize = 4096;

    // Opens the file through the file layer.
    explicit MovieDecoder(WStringView fileName);
    // Reads the given stream (the decoder owns it; null counts as a missing file).
    MovieDecoder(WStringView fileName, std::unique_ptr<Stream> stream);
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    bool IsValid() const { return state_ != nullptr; }
    const WString& GetName() const { return name_; }
    // The picture size in pixels (0 when not valid).
    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    // Seconds from one picture to the next at the movie's frame rate (1/25 when it has none).
    double GetFrameDuration() const { return frameDuration_; }
    // The movie's length in seconds as the file states it (0 when it does not).
    double GetDuration() const { return duration_; }
    // Whether the file also carries sound.
    bool HasSound() const { return hasSound_; }

    // Decodes the next picture; false at the end of the pictures, and ever after.
    bool NextFrame();
    // Looks one picture ahead without leaving the current one: the time of the picture NextFrame
    // will give next; false when there is none (the current picture is the last).
    bool PeekNextFrameTime(double* time);
    // The current picture's time in seconds from the start: never earlier than the one before, nor
    // more than ten seconds after it (such a time counts as damage; the frame rate stands in).
    double GetFrameTime() const { return frameTime_; }
    // The current picture as pixels 0xAARRGGBB (bytes blue, green, red, alpha; alpha 255), top row
    // first, GetWidth() pixels a row. Null before the first picture, at the end, or when the picture
    // cannot be converted.
    const uint32_t* GetPixels();
    // Pictures decoded so far.
    int32_t GetFrameCount() const { return frameCount_; }

private:
    struct State;
    bool Open(WString* reason);
    void Close();
    // Decodes the picture after the current one into the frame, with its time; false at the end.
    bool DecodeNext(AVFrame* into, double* time);

    WString name_;
    std::unique_ptr<Stream> stream_;
    std::unique_ptr<State> state_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    double frameDuration_ = 1.0 / 25.0;
    double duration_ = 0.0;
    bool hasSound_ = false;
    double frameTime_ = 0.0;
    int32_t frameCount_ = 0;
};

}  // namespace zr
