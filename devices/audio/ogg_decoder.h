// Ogg Vorbis files, decoded by vorbisfile over an engine stream.
#pragma once

#include <memory>
#include <mutex>

#include "core/base/stream.h"
#include "devices/audio/decoder.h"

namespace zr {

class OggDecoder : public Decoder {
public:
    // Opens the request's file through the file layer.
    explicit OggDecoder(const SoundRequest& request);
    // Reads the given stream (the decoder owns it) under the given name.
    OggDecoder(WStringView fileName, Stream* stream);
    ~OggDecoder() override;

    int32_t Read(uint8_t* buffer, int32_t count) override;
    void Seek(float seconds) override;
    float Tell() override;
    float Length() override;

    bool IsValid() const { return open_; }

private:
    struct State;

    // The library's state; null when the stream was refused.
    std::unique_ptr<State> state_;
    std::unique_ptr<Stream> stream_;
    // Guards the library's state: the main thread may seek while a streaming thread reads.
    std::mutex lock_;
    bool open_ = false;
    bool damaged_ = false;  // logged once
};

}  // namespace zr
