// The engine's reader of RIFF/WAVE files with PCM samples.
//
// The header is checked before anything is read: "RIFF", "WAVE", a format chunk of at least 16
// bytes with PCM samples (format tag 1, or the extensible form with a PCM sub-format), one or two
// channels of 8 or 16 bits, a block size that matches them and a sample rate the mixer can play;
// then a data chunk. Other chunks before, between or after them are skipped. A data size larger
// than the file is cut to what the file holds. 8-bit samples are widened to 16 bits as they are
// read, so the decoder always delivers 16-bit PCM.
#pragma once

#include <memory>

#include "core/base/stream.h"
#include "devices/audio/decoder.h"

namespace zr {

class WavDecoder : public Decoder {
public:
    // Opens the request's file through the file layer.
    explicit WavDecoder(const SoundRequest& request);
    // Reads the given stream (the decoder owns it) under the given name.
    WavDecoder(WStringView fileName, Stream* stream);
    ~WavDecoder() override;

    int32_t Read(uint8_t* buffer, int32_t count) override;
    void Seek(float seconds) override;
    float Tell() override;
    float Length() override;

    // Whether the header passed its checks.
    bool IsValid() const { return valid_; }

private:
    bool ReadHeader();
    // Reads up to bytes of output PCM at the stream's position; returns the bytes delivered.
    int32_t ReadSamples(uint8_t* out, int32_t bytes);

    std::unique_ptr<Stream> stream_;
    int32_t dataStart_ = 0;
    uint32_t position_ = 0;  // bytes of output PCM consumed
    bool eightBit_ = false;
    bool valid_ = false;
};

}  // namespace zr
