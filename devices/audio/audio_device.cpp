#include "devices/audio/audio_device.h"

#include <algorithm>
#include <cstring>

#include "devices/audio/decoder.h"

namespace zr {

void Listener::SetOrientation(const Quaternion& q) {
    orientation_ = RotationRows::FromQuaternion(q);
}

SoundRequest::SoundRequest() = default;

SoundRequest::~SoundRequest() {
    if (!streamed) delete decoder;
}

void SoundRequest::SetDefault() {
    fileName = u"Default";
    streamed = false;
    delete decoder;
    decoder = new SilenceDecoder();
    decoder->name = fileName;
}

SilenceDecoder::SilenceDecoder() {
    totalBytes = bytesPerSecond;
}

int32_t SilenceDecoder::Read(uint8_t* buffer, int32_t count) {
    if (count <= 0 || position_ >= totalBytes) return 0;
    int32_t n =
        static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(count), totalBytes - position_));
    std::memset(buffer, 0, static_cast<size_t>(n));
    position_ += static_cast<uint32_t>(n);
    return n;
}

void SilenceDecoder::Seek(float seconds) {
    float s = std::clamp(seconds, 0.0f, 1.0f);
    position_ = static_cast<uint32_t>(s * static_cast<float>(samplesPerSecond)) * blockSize;
}

float SilenceDecoder::Tell() {
    return static_cast<float>(position_) / static_cast<float>(bytesPerSecond);
}

}  // namespace zr
