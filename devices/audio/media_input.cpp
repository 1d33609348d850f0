#include "devices/audio/media_input.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <climits>
#include <cstdarg>
#include <mutex>
#include <string>

#include "core/base/log.h"

namespace zr {

namespace {

constexpr int kIoBufferSize = 32768;

// The library reads the engine stream through these.
int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    Stream* s = static_cast<Stream*>(opaque);
    int32_t got = s->Read(buffer, size);
    s->ClearFailed();
    return got > 0 ? got : AVERROR_EOF;
}

int64_t SeekStream(void* opaque, int64_t offset, int whence) {
    Stream* s = static_cast<Stream*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return s->GetSize();
    if (offset < INT32_MIN || offset > INT32_MAX) return -1;
    int32_t origin = whence == SEEK_SET   ? Stream::kFromStart
                     : whence == SEEK_CUR ? Stream::kFromCurrent
                     : whence == SEEK_END ? Stream::kFromEnd
                                          : -1;
    if (origin < 0 || s->Seek(static_cast<int32_t>(offset), origin) != 0) return -1;
    s->ClearFailed();
    return s->Tell();
}

// The library's own messages (warnings about damaged data, mostly) go to the engine's log at the
// debugging level instead of straight to standard error.
void ForwardLibraryMessage(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING) return;
    thread_local int printPrefix = 1;
    char line[1024];
    av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (!text.empty()) LogDebug("FFmpeg: %s", FromUtf8(text));
}

// The library sizes some of its buffers by what a file's headers claim (a chunk of a movie's header
// claiming a gigabyte is allocated and zeroed before a byte of it is read). No buffer a sound or a
// movie the game plays needs comes near this: a picture of 4096 x 4096 in 32 bits is 64 MiB.
constexpr size_t kLargestLibraryAllocation = 128u << 20;

void PrepareLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_callback(ForwardLibraryMessage);
        av_max_alloc(kLargestLibraryAllocation);
    });
}

}  // namespace

MediaInput::~MediaInput() {
    avformat_close_input(&format_);
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

bool MediaInput::Open(Stream& stream, WStringView name) {
    if (format_ || io_ || !stream.IsOpen() || stream.GetSize() == 0) return false;
    PrepareLibrary();
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!ioBuffer) return false;
    io_ = avio_alloc_context(ioBuffer, kIoBufferSize, 0, &stream, ReadPacket, nullptr, SeekStream);
    if (!io_) {
        av_free(ioBuffer);
        return false;
    }
    format_ = avformat_alloc_context();
    if (!format_) return false;
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The name only hints at the format; the bytes come through the stream.
    std::string hint = ToUtf8(name);
    if (avformat_open_input(&format_, hint.c_str(), nullptr, nullptr) < 0) return false;  // frees format
    return avformat_find_stream_info(format_, nullptr) >= 0;
}

}  // namespace zr
