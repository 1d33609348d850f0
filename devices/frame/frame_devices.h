// The program's devices handed to the engine: the engine's frame reaches them only through
// FrameDevices (core/engine/frame_devices.h), which this library implements over the real video,
// audio and input devices.
#pragma once

namespace zr {

class zrEngine;
class VideoDevice;
class AudioDevice;
class InputManager;

// Gives the engine its devices (each may be null) and what its frame uses of them; all null takes
// them away. The devices stay the caller's (see zrEngine::SetDeviceDeleter).
void AttachDevices(zrEngine& engine, VideoDevice* video, AudioDevice* audio, InputManager* input);

// The devices' resource search folders (later folders are searched first) and the decoders of
// sound and texture files. Idempotent: the program calls it at start-up, AttachDevices again.
void PrepareDeviceResources();

}  // namespace zr
