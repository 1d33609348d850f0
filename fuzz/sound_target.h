// The body of the sound decoder targets: the decoder on its own (reads, seeks, loops), then the
// mixing device decoding the file whole and streamed, as the game plays sounds.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/stream.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/decoder.h"
#include "devices/audio/mixer_audio_device.h"
#include "fuzz/fuzz_support.h"

namespace zr::fuzz {

using MakeDecoder = std::function<Decoder*(WStringView name, Stream* stream)>;

inline void FuzzSound(const uint8_t* data, size_t size, const char16_t* extension, const MakeDecoder& make) {
    static MixerAudioDevice device(nullptr, MixerAudioDevice::Options{false});
    static int32_t serial = 0;
    auto stream = [&] { return new MemoryStream(u"Fuzz", std::vector<uint8_t>(data, data + size)); };
    {
        std::unique_ptr<Decoder> decoder(make(u"Fuzz", stream()));
        std::vector<uint8_t> buffer(4096);
        decoder->SetLoopCount(1);
        for (int i = 0; i < 64 && decoder->Read(buffer.data(), static_cast<int32_t>(buffer.size())) > 0;
             ++i) {
        }
        decoder->Seek(decoder->Length() / 2);
        decoder->Tell();
        decoder->Read(buffer.data(), 1000);
        decoder->Seek(-1.0f);
        decoder->Read(buffer.data(), 3);
    }
    for (bool streamed : {false, true}) {
        // A fresh name each time: the device caches decoded data by name.
        const WString name = WidenString("Fuzz" + std::to_string(++serial)) + extension;
        SoundRequest request;
        request.fileName = name;
        request.streamed = streamed;
        request.decoder = make(name, stream());
        Sound* sound = device.CreateSound(request);
        sound->Play(true);
        device.PumpStreams();
        std::vector<int16_t> out(2 * MixerAudioDevice::kBlockFrames);
        for (int i = 0; i < 3; ++i) {
            device.GetMixer().Mix(out.data(), MixerAudioDevice::kBlockFrames);
            device.PumpStreams();
        }
        sound->SetTime(sound->GetLength() * 0.75f);
        device.GetMixer().Mix(out.data(), MixerAudioDevice::kBlockFrames);
        device.DestroySound(sound);
        device.Update(0.0f);
    }
}

}  // namespace zr::fuzz
