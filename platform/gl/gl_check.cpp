/*
 * Turns glGetError codes into text and drains the context's queue of pending errors, either with a
 * warning for each one read or silently with a count. Both readers stop at GL_NO_ERROR or after
 * kMaxErrorsRead reads.
 */
#include "platform/gl/gl_check.h"

#include <cstdio>

#include "core/base/log.h"

namespace zr::platform {

std::string GlErrorName(GLenum error) {
    switch (error) {
        case GL_NO_ERROR:
            return "GL_NO_ERROR";
        case GL_INVALID_ENUM:
            return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE:
            return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION:
            return "GL_INVALID_OPERATION";
        case GL_INVALID_FRAMEBUFFER_OPERATION:
            return "GL_INVALID_FRAMEBUFFER_OPERATION";
        case GL_OUT_OF_MEMORY:
            return "GL_OUT_OF_MEMORY";
        case GL_STACK_UNDERFLOW:
            return "GL_STACK_UNDERFLOW";
        case GL_STACK_OVERFLOW:
            return "GL_STACK_OVERFLOW";
        default:
            break;
    }
    // Codes without a case become at least four hex digits, so 0x507 gives "0x0507"; even eight
    // digits fit the buffer.
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(error));
    return buf;
}

// A context that is lost keeps answering GL_CONTEXT_LOST (or an error forever on some drivers):
// the loops below are bounded so that they cannot spin.
constexpr int kMaxErrorsRead = 64;

bool CheckGlError(const char* where) {
    bool ok = true;
    for (int i = 0; i < kMaxErrorsRead; ++i) {
        GLenum e = glGetError();
        if (e == GL_NO_ERROR) break;
        ok = false;
        LogWarning("GL: %s at %s", GlErrorName(e), where ? where : "(unknown)");
    }
    return ok;
}

int ClearGlErrors() {
    int n = 0;
    // The count is tested first, so at n = 64 the loop ends without reading, and so dropping,
    // another error.
    while (n < kMaxErrorsRead && glGetError() != GL_NO_ERROR)
        ++n;
    return n;
}

}  // namespace zr::platform
