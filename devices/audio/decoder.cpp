/*
 * Supplies one second of silence as a decoder without a file, and looks up the factory that reads
 * a file name's extension.
 */
#include "devices/audio/decoder.h"

#include <algorithm>
#include <cstring>

namespace zr {

SilenceDecoder::SilenceDecoder() {
    channels = 1;
    samplesPerSecond = 22050;
    blockSize = 2;
    bytesPerSecond = samplesPerSecond * blockSize;
    bitsPerSample = 16;
    totalBytes = bytesPerSecond;
}

int32_t SilenceDecoder::Read(uint8_t* buffer, int32_t count) {
    if (!buffer || count <= 0 || position_ >= totalBytes) return 0;
    int32_t n =
        static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(count), totalBytes - position_));
    std::memset(buffer, 0, static_cast<size_t>(n));
    position_ += static_cast<uint32_t>(n);
    return n;
}

void SilenceDecoder::Seek(float seconds) {
    float s = std::clamp(seconds, 0.0f, 1.0f);
    // Cuts to a whole frame before scaling to bytes, so the position stays even: 0.5 s gives frame
    // 11025, byte 22050.
    position_ = static_cast<uint32_t>(s * static_cast<float>(samplesPerSecond)) * blockSize;
}

float SilenceDecoder::Tell() {
    return static_cast<float>(position_) / static_cast<float>(bytesPerSecond);
}

DecoderFactory* FindDecoder(const ResourceFactory& factory, WStringView fileName) {
    // A loader that is no DecoderFactory also comes back as null.
    return dynamic_cast<DecoderFactory*>(factory.FindLoader(fileName));
}

}  // namespace zr
