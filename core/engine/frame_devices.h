// The devices as the engine's frame and its own commands use them. The engine sits below the
// device libraries, so it never calls a device itself: the devices library implements this
// interface over the real video, audio and input devices (devices/frame/frame_devices.h), and the
// program hands it to the engine together with the devices (AttachDevices). This base does nothing
// at every call: it stands for the devices while none are attached (the dedicated server, many
// tests), so that no caller asks "is there a device?".
//
// Threads: the main thread only, as the engine's frame.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/base/strings.h"

namespace zr {

class FrameDevices {
public:
    // The counters that the statistics lines show (FPS, POLY, VERTEX, ...).
    enum class Counter { kPrimitives, kVertices, kDrawCalls, kShaderConstantsSet, kShaderConstantsSkipped, kTextureSwitches };

    virtual ~FrameDevices() = default;

    // ---- input --------------------------------------------------------------------------------
    // Reads the input device's state for this step.
    virtual void UpdateInput(float dt) {}
    virtual bool KeyPressed(int32_t key) { return false; }
    virtual bool KeyReleased(int32_t key) { return false; }
    virtual bool KeyDown(int32_t key) { return false; }
    // A character typed in the window, for the focused text field.
    virtual void TypeCharacter(char16_t c) {}
    // How the input device names keys in the language of the run.
    virtual void SetTextLookup(std::function<WString(int32_t)> lookup) {}

    // ---- audio --------------------------------------------------------------------------------
    virtual void BeginAudioFrame() {}
    virtual void EndAudioFrame() {}
    virtual void UpdateAudio(float dt) {}

    // ---- video --------------------------------------------------------------------------------
    // Opens the frame's scene; keepCopy asks the device to keep the picture for a capture after
    // Present (a queued SCREENSHOT).
    virtual void BeginScene(bool keepCopy) {}
    // Closes the scene and shows it.
    virtual void EndSceneAndPresent() {}
    // Clears the whole target (the frame of a program without a process).
    virtual void ClearWhole() {}
    // Whether the picture drawn since BeginScene is known whole by its signature (everything was
    // drawn by the 2D layer), and the signature.
    virtual bool PictureSignature(uint64_t* signature) { return false; }
    // A playing video changes its texture each frame without a draw changing.
    virtual bool PlaysVideo() { return false; }
    // Advances the animated textures by the frame's time (devices or not).
    virtual void AdvanceAnimatedTextures(float seconds) {}
    virtual int32_t CounterValue(Counter counter) { return 0; }
    virtual void SetWireframe(bool on) {}
    virtual bool Wireframe() { return false; }
    // The last frame's pixels (0xRRGGBB rows from the top); false when the device has none.
    virtual bool CaptureScreen(std::vector<uint32_t>& pixels, int32_t* width, int32_t* height) { return false; }
    // Logs the video resources (TEXDUMP).
    virtual void DumpStats() {}
};

}  // namespace zr
