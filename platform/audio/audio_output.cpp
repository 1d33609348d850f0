/*
 * Plays 16-bit sound through SDL's queue: the caller pushes samples with Write and can pace itself
 * by QueuedFrames, as no callback pulls them. OpenAudioOutput checks for a sound system, starts
 * SDL's audio subsystem and opens the device, then hands both to the returned object, whose
 * destructor releases them. A newly opened device is paused, so nothing is heard until Start.
 */
#include "platform/audio/audio_output.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <SDL.h>

namespace zr::platform {

namespace {

class SdlAudioOutput : public AudioOutput {
public:
    SdlAudioOutput(SDL_AudioDeviceID device, std::string driver)
        : device_(device), driver_(std::move(driver)) {}

    // The device is closed before the subsystem it belongs to. The quit balances the one
    // SDL_InitSubSystem call made in OpenAudioOutput.
    ~SdlAudioOutput() override {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    void Start() override { SDL_PauseAudioDevice(device_, 0); }
    void Pause() override { SDL_PauseAudioDevice(device_, 1); }

    int32_t QueuedFrames() override {
        return static_cast<int32_t>(SDL_GetQueuedAudioSize(device_) / kBytesPerFrame);
    }

    bool Write(const int16_t* samples, int32_t frames) override {
        // Without this check a negative count would turn into a huge unsigned size in the cast
        // below.
        if (frames <= 0) return true;
        // SDL copies the samples into its queue, so the caller may reuse the buffer at once.
        return SDL_QueueAudio(device_, samples, static_cast<Uint32>(frames) * kBytesPerFrame) == 0;
    }

    std::string DriverName() const override { return driver_; }

private:
    SDL_AudioDeviceID device_;
    std::string driver_;
};

}  // namespace

namespace {

bool PathExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// True when the machine has something to play on: a sound server's socket or a sound card. Without
// either, the sound libraries only print their own complaints before failing.
bool SoundSystemPresent() {
    // A driver chosen by the environment skips the device checks, so SDL's dummy driver works on a
    // machine without a sound card.
    if (const char* driver = std::getenv("SDL_AUDIODRIVER"); driver && *driver) return true;
    if (PathExists("/dev/snd")) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = runtime ? runtime : "";
    if (PathExists(dir + "/pulse/native") || PathExists(dir + "/pipewire-0")) return true;
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) return true;
    return false;
}

}  // namespace

std::unique_ptr<AudioOutput> OpenAudioOutput(std::string* error) {
    if (!SoundSystemPresent()) {
        if (error) *error = "no sound card or sound server on this machine";
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = AudioOutput::kRate;
    want.format = AUDIO_S16LSB;
    want.channels = AudioOutput::kChannels;
    want.samples = 512;
    want.callback = nullptr;  // queued: the mixer thread writes
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        // The error text is copied before the subsystem is shut down, since later SDL calls may
        // replace it.
        if (error) *error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    return std::make_unique<SdlAudioOutput>(device, driver ? driver : "");
}

}  // namespace zr::platform
