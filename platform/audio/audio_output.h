// The sound output the engine's mixer feeds: 16-bit stereo PCM at 44.1 kHz, written in small
// blocks to a queue that the system plays in order. When the queue runs dry the output plays
// silence until more arrives.
//
// One thread writes (the mixer's); opening and closing happen on the thread that owns the device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zr::platform {

class AudioOutput {
public:
    static constexpr int32_t kRate = 44100;
    static constexpr int32_t kChannels = 2;
    static constexpr int32_t kBytesPerFrame = 4;

    virtual ~AudioOutput() = default;
    // Starts or pauses playing what is queued.
    virtual void Start() = 0;
    virtual void Pause() = 0;
    // Frames written but not played yet.
    virtual int32_t QueuedFrames() = 0;
    // Appends interleaved left/right samples; false when the system refused them.
    virtual bool Write(const int16_t* samples, int32_t frames) = 0;
    // The name of the system driver that plays (for the log).
    virtual std::string DriverName() const = 0;
};

// Opens the system's default sound output, paused. Null when no driver can play; error then tells
// why. The driver can be chosen with the environment variable SDL_AUDIODRIVER ("disk" writes the
// samples to the file named by SDL_DISKAUDIOFILE instead of playing them).
std::unique_ptr<AudioOutput> OpenAudioOutput(std::string* error);

}  // namespace zr::platform
