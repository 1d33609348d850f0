// The decoder factories of the sound files and their registration with the sound resource
// factory.
#pragma once

#include "devices/audio/decoder.h"

namespace zr {

// ".WAV": the engine's own reader.
class WavDecoderFactory : public DecoderFactory {
public:
    WavDecoderFactory() : DecoderFactory({u".WAV"}) {}
    Decoder* Open(const SoundRequest& request) override;
};

// ".OGG": Ogg Vorbis.
class OggDecoderFactory : public DecoderFactory {
public:
    OggDecoderFactory() : DecoderFactory({u".OGG"}) {}
    Decoder* Open(const SoundRequest& request) override;
};

// ".WMA", ".MP3", ".M4A": the compressed media formats.
class MediaDecoderFactory : public DecoderFactory {
public:
    MediaDecoderFactory() : DecoderFactory({u".WMA", u".MP3", u".M4A"}) {}
    Decoder* Open(const SoundRequest& request) override;
};

// Registers the three factories with SoundFactory(), in the order WAV, OGG, media. Start-up calls
// it once before the first sound is made; further calls change nothing.
void RegisterAudioDecoders();

}  // namespace zr
