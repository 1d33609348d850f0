// Decoders turn one sound file into 16-bit PCM for the audio device.
#pragma once

#include <cstdint>

#include "core/base/strings.h"

namespace zr {

class Decoder {
public:
    virtual ~Decoder() = default;
    // Fills the buffer with up to count bytes of PCM from the current position.
    virtual int32_t Read(uint8_t* buffer, int32_t count) = 0;
    void SetLoopCount(int32_t count) { loopCount = count; }
    virtual void Seek(float seconds) = 0;
    virtual float Tell() = 0;
    virtual float Length() = 0;
    // Volume for a decoder that plays by itself; no effect by default.
    virtual void SetVolume(float) {}

    WString name;
    int32_t loopCount = 1;
    uint16_t formatTag = 1;
    uint16_t channels = 2;
    uint32_t samplesPerSecond = 44100;
    uint32_t bytesPerSecond = 44100 * 4;
    uint16_t blockSize = 4;
    uint16_t bitsPerSample = 16;
    uint32_t totalBytes = 0;
};

// One second of silence: the data of the "Default" sound.
class SilenceDecoder : public Decoder {
public:
    SilenceDecoder();
    int32_t Read(uint8_t* buffer, int32_t count) override;
    void Seek(float seconds) override;
    float Tell() override;
    float Length() override { return 1.0f; }

private:
    uint32_t position_ = 0;
};

}  // namespace zr
