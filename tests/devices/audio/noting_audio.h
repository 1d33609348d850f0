// A mixer without output that notes the one-shots it plays (their resolved file names, and where
// the 3D ones play and between which distances). Its sounds are real mixer voices (a test pulls the mix when it needs time to
// pass), so a test reads their state (IsPlaying, volume, position) as the game leaves it.
#pragma once

#include <utility>
#include <vector>

#include "devices/audio/mixer_audio_device.h"

namespace zr::test {

class NotingAudio : public MixerAudioDevice {
public:
    NotingAudio() : MixerAudioDevice(nullptr, Options{false}) {}
    using AudioDevice::PlaySound;
    using AudioDevice::PlaySound3D;
    void PlaySound3D(SoundRequest& request, const Vector3& position, float minDistance, float maxDistance,
                     float volume, SoundHandle* handle) override {
        files.push_back(request.fileName);
        positions.push_back(position);
        distances.push_back({minDistance, maxDistance});
        MixerAudioDevice::PlaySound3D(request, position, minDistance, maxDistance, volume, handle);
    }
    void PlaySound(SoundRequest& request, float volume, SoundHandle* handle) override {
        files.push_back(request.fileName);
        MixerAudioDevice::PlaySound(request, volume, handle);
    }
    // Whether a one-shot whose file name ends in the name was played.
    bool Played(WStringView name) const {
        for (const WString& f : files)
            if (f.size() >= name.size() && WideEqualsNoCase(WStringView(f).substr(f.size() - name.size()), name))
                return true;
        return false;
    }

    std::vector<WString> files;
    std::vector<Vector3> positions;
    // The minimum and maximum distance of each 3D one-shot, in order.
    std::vector<std::pair<float, float>> distances;
};

}  // namespace zr::test
