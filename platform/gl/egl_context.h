// A GL 3.3 core context without a window, through EGL: for tests, tools and the headless device.
//
// The display is Mesa's surfaceless platform when the EGL library offers it (no X server, no
// Wayland, no GPU needed: the software renderer does the work), else the default display. The
// context renders into a small pbuffer when the display supports one, and always works with
// framebuffer objects (see OffscreenTarget).
#pragma once

#include <memory>
#include <string>

namespace zr::platform {

struct HeadlessGlOptions {
    int width = 64;  // size of the pbuffer, when there is one
    int height = 64;
    int major = 3;  // at least this version, core profile
    int minor = 3;
    bool debug = false;  // a debug context (more checking in the driver)
};

class HeadlessGlContext {
public:
    // Makes the context and makes it current on the calling thread. Null on failure, with *error
    // saying which EGL step failed.
    static std::unique_ptr<HeadlessGlContext> Create(const HeadlessGlOptions& options = {},
                                                     std::string* error = nullptr);
    ~HeadlessGlContext();
    HeadlessGlContext(const HeadlessGlContext&) = delete;
    HeadlessGlContext& operator=(const HeadlessGlContext&) = delete;

    bool MakeCurrent();
    // Releases the context from the calling thread.
    void ReleaseCurrent();
    bool IsCurrent() const;

    // True when a pbuffer backs the default framebuffer (framebuffer 0 can be drawn and read).
    bool HasDefaultFramebuffer() const { return surface_ != nullptr; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // "surfaceless" or "default", and the EGL vendor and version.
    const std::string& Description() const { return description_; }

private:
    HeadlessGlContext() = default;

    void* display_ = nullptr;  // EGLDisplay
    void* context_ = nullptr;  // EGLContext
    void* surface_ = nullptr;  // EGLSurface, or null for a surfaceless context
    int width_ = 0;
    int height_ = 0;
    std::string description_;
};

}  // namespace zr::platform
