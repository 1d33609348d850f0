// Compressed audio of the media formats (".MP3", ".WMA", ".M4A"), decoded with FFmpeg into 16-bit
// stereo PCM at the file's own sample rate. The file is read through the engine's file layer, so
// it may sit in a package.
#pragma once

#include <memory>

#include "core/base/stream.h"
#include "devices/audio/decoder.h"

namespace zr {

class MediaDecoder : public Decoder {
public:
    // Opens the request's file through the file layer.
    explicit MediaDecoder(const SoundRequest& request);
    // Reads the given stream (the decoder owns it) under the given name.
    MediaDecoder(WStringView fileName, Stream* stream);
    ~MediaDecoder() override;

    int32_t Read(uint8_t* buffer, int32_t count) override;
    void Seek(float seconds) override;
    float Tell() override;
    float Length() override;

    bool IsValid() const { return state_ != nullptr; }

private:
    struct State;
    bool Open();
    // Decodes the next frame into the pending samples; false at the end of the stream.
    bool DecodeMore();
    void SeekTo(int64_t frame);

    std::unique_ptr<Stream> stream_;
    std::unique_ptr<State> state_;
    float length_ = 0.0f;
};

}  // namespace zr
