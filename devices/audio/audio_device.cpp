/*
 * Turns sound names into requests with an open decoder and passes these to the device's own
 * virtual functions. A request frees the decoder it still holds, so early returns need no cleanup.
 */
#include "devices/audio/audio_device.h"

#include "core/base/resource_factory.h"
#include "devices/audio/decoder.h"

namespace zr {

void Listener::SetOrientation(const Quaternion& q) {
    orientation_ = RotationRows::FromQuaternion(q);
}

SoundRequest::SoundRequest() = default;

SoundRequest::~SoundRequest() {
    delete decoder;
}

void SoundRequest::SetDefault() {
    fileName = u"Default";
    delete decoder;
    streamed = false;
    decoder = new SilenceDecoder();
    decoder->name = fileName;
}

Decoder* SoundRequest::TakeDecoder() {
    Decoder* d = decoder;
    // Without this the destructor would delete a decoder that now belongs to the caller.
    decoder = nullptr;
    return d;
}

bool AudioDevice::FindSound(WStringView name, SoundRequest& request) {
    ResourceFactory& sounds = SoundFactory();
    WString path = sounds.Resolve(name, true);
    request.fileName = path;
    if (path.empty()) return false;
    DecoderFactory* factory = FindDecoder(sounds, name);
    if (!factory) return false;
    delete request.decoder;
    request.decoder = factory->Open(request);
    return request.decoder != nullptr;
}

Sound* AudioDevice::CreateSound(WStringView name, bool is3D, bool streamed) {
    SoundRequest request;
    request.is3D = is3D;
    request.streamed = streamed;
    // A failed search still yields a silent sound here, whereas the one-shot functions below
    // return without playing.
    if (!FindSound(name, request)) request.SetDefault();
    return CreateSound(request);
}

void AudioDevice::PlaySound(WStringView name, float volume, SoundHandle* handle) {
    // Written as a negation so that NaN is rejected too, along with zero and negative volumes.
    if (!(volume > 0.0f)) return;
    SoundRequest request;
    if (!FindSound(name, request)) return;
    PlaySound(request, volume, handle);
}

void AudioDevice::PlaySound3D(WStringView name, const Vector3& position, float minDistance, float maxDistance,
                              float volume, SoundHandle* handle) {
    if (!(volume > 0.0f)) return;
    SoundRequest request;
    // Set before FindSound, because the factory receives the request when it opens the decoder.
    request.is3D = true;
    if (!FindSound(name, request)) return;
    PlaySound3D(request, position, minDistance, maxDistance, volume, handle);
}

}  // namespace zr
