// GL error checks that log what went wrong and where.
#pragma once

#include <string>

#include "platform/gl/gl.h"

namespace zr::platform {

// The symbolic name of a glGetError code ("GL_INVALID_ENUM"), or its number in hex.
std::string GlErrorName(GLenum error);

// Reads every pending GL error. Each one is logged as a warning "GL: <name> at <where>", and the
// function returns false when there was any. Needs a current context.
bool CheckGlError(const char* where);

// Reads and drops pending errors without logging; returns how many there were.
int ClearGlErrors();

}  // namespace zr::platform
