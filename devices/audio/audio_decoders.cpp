/*
 * Creates the decoders for sound files and registers their factories with the sound resource
 * factory. Each Open returns a new decoder that passes to the caller.
 */
#include "devices/audio/audio_decoders.h"

#include "core/base/resource_factory.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/media_decoder.h"
#include "devices/audio/ogg_decoder.h"
#include "devices/audio/wav_decoder.h"

namespace zr {

Decoder* WavDecoderFactory::Open(const SoundRequest& request) {
    return new WavDecoder(request);
}

Decoder* OggDecoderFactory::Open(const SoundRequest& request) {
    return new OggDecoder(request);
}

Decoder* MediaDecoderFactory::Open(const SoundRequest& request) {
    return new MediaDecoder(request);
}

void RegisterAudioDecoders() {
    // The factories live as long as the process, like the resource factory they serve.
    static WavDecoderFactory wav;
    static OggDecoderFactory ogg;
    static MediaDecoderFactory media;
    ResourceFactory& sounds = SoundFactory();
    for (DecoderFactory* f : {static_cast<DecoderFactory*>(&wav), static_cast<DecoderFactory*>(&ogg),
                              static_cast<DecoderFactory*>(&media)}) {
        // The static factories keep their addresses between calls, so a repeated call finds each
        // pointer in the list and adds no duplicate.
        if (IndexOfPointer(sounds.GetLoaders(), static_cast<ResourceLoader*>(f)) < 0) sounds.AddLoader(f);
    }
}

}  // namespace zr
