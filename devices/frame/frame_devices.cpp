/*
 * Carries the engine's per-frame requests to the video, audio and input devices, and sets up the
 * folders and decoders that resources are loaded with. AttachDevices prepares the resources first,
 * then gives the engine the raw device pointers together with a DeviceFrame built over the same
 * three. A missing device is a normal case: calls to it do nothing, and questions answer false or
 * 0.
 */
#include "devices/frame/frame_devices.h"

#include <memory>

#include "core/base/resource_factory.h"
#include "core/engine/engine.h"
#include "devices/audio/audio_decoders.h"
#include "devices/audio/audio_device.h"
#include "devices/input/input_manager.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/texture.h"
#include "devices/video/texture_loaders.h"
#include "devices/video/video_device.h"

namespace zr {

namespace {

class DeviceFrame : public FrameDevices {
public:
    // Stores the pointers without taking ownership, so the devices must outlive this object or be
    // detached first.
    DeviceFrame(VideoDevice* video, AudioDevice* audio, InputManager* input)
        : video_(video), audio_(audio), input_(input) {}

    void UpdateInput(float dt) override {
        if (input_) input_->Update(dt);
    }
    bool KeyPressed(int32_t key) override { return input_ && input_->WasPressed(key); }
    bool KeyReleased(int32_t key) override { return input_ && input_->WasReleased(key); }
    bool KeyDown(int32_t key) override { return input_ && input_->IsDown(key); }
    void TypeCharacter(char16_t c) override {
        if (input_) input_->OnChar(c);
    }
    void SetTextLookup(std::function<WString(int32_t)> lookup) override {
        if (input_) input_->SetTextLookup(std::move(lookup));
    }

    void BeginAudioFrame() override {
        if (audio_) audio_->BeginFrame();
    }
    void EndAudioFrame() override {
        if (audio_) audio_->EndFrame();
    }
    void UpdateAudio(float dt) override {
        if (audio_) audio_->Update(dt);
    }

    void BeginScene(bool keepCopy) override {
        if (!video_) return;
        // Reset before drawing starts, so that the signature gathers this frame's sprites alone.
        if (SpriteRenderer* sprites = GetSpriteRenderer()) sprites->ResetFrameSignature();
        if (keepCopy) video_->KeepFrameCopy();
        video_->BeginScene();
    }
    void EndSceneAndPresent() override {
        if (!video_) return;
        // The scene has to be closed before its picture is presented.
        video_->EndScene();
        video_->Present();
    }
    void ClearWhole() override {
        // Opaque white, farthest depth and stencil 0.
        if (video_) video_->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{1, 1, 1, 1}, 1.0f, 0);
    }
    // Writes the signature even when it returns false, so the pointer must not be null. True means
    // that the device counted as many draw calls as the signature covers. With 13 counted and 12
    // covered, something else drew too, and the signature does not stand for the whole picture.
    bool PictureSignature(uint64_t* signature) override {
        SpriteRenderer* sprites = GetSpriteRenderer();
        *signature = sprites ? sprites->FrameSignature() : 0;
        return video_ && sprites && video_->GetCounter(VideoDevice::kDrawCalls) == sprites->FrameSignatureDraws();
    }
    // Asks the shared list of video sources, not video_, so it also answers without a video
    // device.
    bool PlaysVideo() override { return !ActiveVideoSources().empty(); }
    void AdvanceAnimatedTextures(float seconds) override { UpdateAnimatedTextures(seconds); }
    int32_t CounterValue(Counter counter) override {
        if (!video_) return 0;
        switch (counter) {
            case Counter::kPrimitives:
                return video_->GetCounter(VideoDevice::kPrimitives);
            case Counter::kVertices:
                return video_->GetCounter(VideoDevice::kVertices);
            case Counter::kDrawCalls:
                return video_->GetCounter(VideoDevice::kDrawCalls);
            case Counter::kShaderConstantsSet:
                return video_->GetCounter(VideoDevice::kShaderConstantsSet);
            case Counter::kShaderConstantsSkipped:
                // Two device counters make up this one value: 30 and 5 are reported as 35.
                return video_->GetCounter(VideoDevice::kShaderConstantsSkipped) +
                       video_->GetCounter(VideoDevice::kShaderConstantsSkipped2);
            case Counter::kTextureSwitches:
                return video_->GetCounter(VideoDevice::kTextureSwitches);
        }
        // Reached by a counter value that has no case above; a new Counter reads 0 until it gets
        // one.
        return 0;
    }
    void SetWireframe(bool on) override {
        if (video_) video_->SetWireframe(on);
    }
    bool Wireframe() override { return video_ && video_->GetWireframe(); }
    bool CaptureScreen(std::vector<uint32_t>& pixels, int32_t* width, int32_t* height) override {
        return video_ && video_->CaptureScreen(pixels, width, height);
    }
    void DumpStats() override {
        if (video_) video_->DumpStats();
    }

private:
    // Not owned, and each may be null: test before use, as the methods above do.
    VideoDevice* video_;
    AudioDevice* audio_;
    InputManager* input_;
};

}  // namespace

void AttachDevices(zrEngine& engine, VideoDevice* video, AudioDevice* audio, InputManager* input) {
    PrepareDeviceResources();
    // The engine receives a DeviceFrame even when all three are null, and its calls then fall
    // through the null tests.
    engine.SetDevices(video, audio, input, std::make_unique<DeviceFrame>(video, audio, input));
}

void PrepareDeviceResources() {
    // The texture folder list stands for all four factories. A texture folder added before the
    // first call would therefore keep the shader, sound and model folders from being added.
    if (TextureFactory().GetFolders().empty()) {
        TextureFactory().AddFolder(u"Textures");
        TextureFactory().AddFolder(u"Menu\\Images");
        ShaderFactory().AddFolder(u"Shaders");
        ShaderFactory().AddFolder(u"Shaders\\Legacy");
        ShaderFactory().AddFolder(u"Shaders\\Sprite");
        ShaderFactory().AddFolder(u"Shaders\\Utils");
        SoundFactory().AddFolder(u"Audio");
        MeshFactory().AddFolder(u"Models");
    }
    // Outside the test above, so both registrations run again on each call.
    RegisterAudioDecoders();
    RegisterTextureLoaders();
}

}  // namespace zr
