// The video device over OpenGL 3.3 core.
#pragma once

namespace zr {

class VideoDevice;

// The engine's device: Reset with the application window creates it on the window's GL context
// (made then) and presents into the window. Runs the registered video-device set-ups first.
VideoDevice* CreateVideoDevice();

// A device without a window, for tests and tools: it uses the GL context current on the calling
// thread (a headless EGL context will do) when Reset is called without a window, and keeps its
// frames in its own framebuffer (Present shows nothing; CaptureScreen reads the frame).
VideoDevice* CreateWindowlessVideoDevice();

}  // namespace zr
