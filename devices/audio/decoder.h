// Decoders turn one sound file into 16-bit PCM for the audio device.
//
// Every decoder the device receives delivers 16-bit little-endian samples, mono or stereo
// interleaved; the format fields say which. A decoder whose file failed its checks logs why and
// reports no data (total bytes 0): its sound ends as soon as it starts.
//
// Threads: a decoder is used by one thread at a time (the device serialises the main thread's
// seeks and the streaming thread's reads of a streamed sound).
#pragma once

#include <cstdint>

#include "core/base/resource_factory.h"
#include "core/base/strings.h"

namespace zr {

struct SoundRequest;

class Decoder {
public:
    virtual ~Decoder() = default;
    // Fills the buffer with up to count bytes of PCM from the current position and returns the
    // bytes delivered. At the end of the data the decoder starts over while its loop count allows
    // (-1: endlessly; each start-over uses up one); the part of the buffer it cannot fill is zero.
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

// Makes the decoders of one kind of file; registered with a resource factory together with the
// file-name extensions it reads.
class DecoderFactory : public ResourceLoader {
public:
    explicit DecoderFactory(std::vector<WString> extensions) : ResourceLoader(std::move(extensions)) {}
    // A new decoder for the request's file (its resolved name); never null.
    virtual Decoder* Open(const SoundRequest& request) = 0;
};

// The decoder factory registered with the resource factory for the file name's extension (case
// ignored), or null: logged as "<factory>: <label> <file> cannot be decoded!" when factories are
// registered but none takes the name.
DecoderFactory* FindDecoder(const ResourceFactory& factory, WStringView fileName);

}  // namespace zr
