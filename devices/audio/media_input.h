// A media container read through the engine's file layer: FFmpeg's demuxer reads an engine Stream
// (a loose file or a package entry) through a custom I/O context, so sounds and movies may sit in
// packages. Shared by the media decoder and the movie player.
#pragma once

#include "core/base/stream.h"
#include "core/base/strings.h"

struct AVFormatContext;
struct AVIOContext;

namespace zr {

class MediaInput {
public:
    MediaInput() = default;
    // Closes the container and frees the I/O context (the stream stays with its owner).
    ~MediaInput();
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    // Opens the container in the stream and reads its stream information. The stream must outlive
    // this object; name only hints at the format (the bytes decide). False when the stream is
    // missing or empty or its bytes are no container the library knows.
    bool Open(Stream& stream, WStringView name);

    // The demuxer; null until Open succeeded.
    AVFormatContext* Format() const { return format_; }

private:
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
};

}  // namespace zr
