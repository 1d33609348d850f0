/*
 * Builds an OpenGL core context that needs no window and checks that it has the requested version.
 * Create goes from display to config, context and optional pbuffer, then makes the context
 * current, because the final version query needs that. Every handle is stored in the object as
 * soon as it exists, so an early return lets the destructor release whatever was made so far. A
 * context is current on one thread at a time; to move it, call ReleaseCurrent on the old thread
 * before MakeCurrent on the new one.
 */
#include "platform/gl/egl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

#include "platform/gl/gl.h"

namespace zr::platform {
namespace {

// Looks for token as a whole word in a space-separated list, since strstr also finds it inside
// longer names. Searching "EGL_KHR_image" in "EGL_KHR_image_base EGL_KHR_image" rejects the first
// hit, which is followed by '_', and accepts the second. The token must not be empty, because the
// search advances by its length.
bool HasToken(const char* list, const char* token) {
    if (!list) return false;
    const size_t n = std::strlen(token);
    for (const char* p = list; (p = std::strstr(p, token)) != nullptr; p += n) {
        const bool startOk = p == list || p[-1] == ' ';
        const bool endOk = p[n] == '\0' || p[n] == ' ';
        if (startOk && endOk) return true;
    }
    return false;
}

// eglGetError also resets the error, so this must be called once, directly after the failing step.
// A bad match in eglMakeCurrent reads "eglMakeCurrent failed (EGL error 0x3009)".
std::string EglErrorText(const char* step) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04X)", step,
                  static_cast<unsigned>(eglGetError()));
    return buf;
}

// The surfaceless display of Mesa when the client library offers it; EGL_NO_DISPLAY otherwise.
EGLDisplay SurfacelessDisplay() {
    // Without a display this asks for the extensions of the EGL library itself; a library that
    // does not support the question returns null, which HasToken takes as an empty list.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasToken(clientExtensions, "EGL_MESA_platform_surfaceless")) return EGL_NO_DISPLAY;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // The extension test above is still needed: eglGetProcAddress may return a pointer for a
    // function that is not supported.
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

}  // namespace

std::unique_ptr<HeadlessGlContext> HeadlessGlContext::Create(const HeadlessGlOptions& options,
                                                             std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::unique_ptr<HeadlessGlContext>();
    };
    // Until display_ is set, destroying this object does nothing, so failures while opening a
    // display leave nothing to undo.
    std::unique_ptr<HeadlessGlContext> ctx(new HeadlessGlContext);

    std::string kind = "surfaceless";
    EGLDisplay display = SurfacelessDisplay();
    EGLint eglMajor = 0, eglMinor = 0;
    // A surfaceless display that exists but cannot be initialised is treated like a missing one,
    // and the default display gets its turn.
    if (display != EGL_NO_DISPLAY && !eglInitialize(display, &eglMajor, &eglMinor)) display = EGL_NO_DISPLAY;
    if (display == EGL_NO_DISPLAY) {
        kind = "default";
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display == EGL_NO_DISPLAY) return fail("eglGetDisplay found no display");
        if (!eglInitialize(display, &eglMajor, &eglMinor)) return fail(EglErrorText("eglInitialize"));
    }
    ctx->display_ = display;

    // The bound API is per-thread state and starts as OpenGL ES; without this call
    // eglCreateContext would not make a desktop GL context.
    if (!eglBindAPI(EGL_OPENGL_API)) return fail(EglErrorText("eglBindAPI(OpenGL)"));

    // A config with a pbuffer first; a display that has none can still give a surfaceless context.
    const EGLint withPbuffer[] = {EGL_SURFACE_TYPE,
                                  EGL_PBUFFER_BIT,
                                  EGL_RENDERABLE_TYPE,
                                  EGL_OPENGL_BIT,
                                  EGL_RED_SIZE,
                                  8,
                                  EGL_GREEN_SIZE,
                                  8,
                                  EGL_BLUE_SIZE,
                                  8,
                                  EGL_ALPHA_SIZE,
                                  8,
                                  EGL_DEPTH_SIZE,
                                  24,
                                  EGL_STENCIL_SIZE,
                                  8,
                                  EGL_NONE};
    const EGLint withoutSurface[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The sizes are minimums, and the call succeeds even when no config matches, hence the test of
    // count.
    bool pbuffer = eglChooseConfig(display, withPbuffer, &config, 1, &count) && count > 0;
    if (!pbuffer) {
        const char* displayExtensions = eglQueryString(display, EGL_EXTENSIONS);
        if (!HasToken(displayExtensions, "EGL_KHR_surfaceless_context"))
            return fail("no EGL config with a pbuffer, and no surfaceless contexts");
        // When the query works but matches nothing, the message carries 0x3000, EGL's code for
        // success.
        if (!eglChooseConfig(display, withoutSurface, &config, 1, &count) || count == 0)
            return fail(EglErrorText("eglChooseConfig"));
    }

    // The version is a lower bound: asking for 3.3 core may well give a 4.5 context.
    EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                  options.major,
                                  EGL_CONTEXT_MINOR_VERSION,
                                  options.minor,
                                  EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                  EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                  EGL_CONTEXT_OPENGL_DEBUG,
                                  options.debug ? EGL_TRUE : EGL_FALSE,
                                  EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) return fail(EglErrorText("eglCreateContext(GL core)"));
    ctx->context_ = context;

    if (pbuffer) {
        const EGLint surfaceAttributes[] = {EGL_WIDTH, options.width, EGL_HEIGHT, options.height, EGL_NONE};
        EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
        // A failed pbuffer is not fatal: the size stays 0 by 0 and MakeCurrent tries without a
        // surface. If the display does not allow that, the failure is reported there.
        if (surface != EGL_NO_SURFACE) {
            ctx->surface_ = surface;
            ctx->width_ = options.width;
            ctx->height_ = options.height;
        }
    }
    if (!ctx->MakeCurrent()) return fail(EglErrorText("eglMakeCurrent"));

    const char* vendor = eglQueryString(display, EGL_VENDOR);
    ctx->description_ = kind + " EGL " + std::to_string(eglMajor) + "." + std::to_string(eglMinor) + " (" +
                        (vendor ? vendor : "unknown vendor") + ")" +
                        (ctx->surface_ ? ", pbuffer" : ", no surface");

    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Compares major before minor: with 3.3 requested, 3.1 fails and 4.0 passes. The zeros set
    // beforehand make an unanswered query fail as well.
    if (major < options.major || (major == options.major && minor < options.minor))
        return fail("EGL gave a GL " + std::to_string(major) + "." + std::to_string(minor) + " context");
    return ctx;
}

HeadlessGlContext::~HeadlessGlContext() {
    if (!display_) return;
    auto display = static_cast<EGLDisplay>(display_);
    // EGL delays destroying a context while it is current, so it is unbound first if this thread
    // holds it.
    if (eglGetCurrentContext() == static_cast<EGLContext>(context_))
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_) eglDestroySurface(display, static_cast<EGLSurface>(surface_));
    if (context_) eglDestroyContext(display, static_cast<EGLContext>(context_));
    // The display stays initialised: EGL displays are shared by the whole process (SDL may use the
    // same one), and terminating it would pull it from under them.
}

bool HeadlessGlContext::MakeCurrent() {
    // The same surface serves for drawing and reading. Without one, framebuffer 0 is unusable and
    // rendering needs a framebuffer object.
    auto surface = surface_ ? static_cast<EGLSurface>(surface_) : EGL_NO_SURFACE;
    return eglMakeCurrent(static_cast<EGLDisplay>(display_), surface, surface,
                          static_cast<EGLContext>(context_)) == EGL_TRUE;
}

// Unbinds whatever context is current on this thread, without checking that it is this one.
void HeadlessGlContext::ReleaseCurrent() {
    eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool HeadlessGlContext::IsCurrent() const {
    // Without the null test, an object with no context would compare equal to "no context is
    // current".
    return context_ && eglGetCurrentContext() == static_cast<EGLContext>(context_);
}

}  // namespace zr::platform
