// OpenGL 3.3 core for the engine: the one header through which engine code reaches GL.
//
// Entry points are linked directly from the vendor-neutral GL library (libOpenGL), which sends
// every call to the context that is current on the calling thread, whether that context came from
// the application window (SDL, through GLX or EGL) or from a plain EGL context (tests, tools). So
// no loader and no table of function pointers is needed; do not include <GL/gl.h> beside this.
//
// Keep to GL 3.3 core plus the extensions that GlCapabilities checks: the header declares
// everything up to GL 4.6, and the drivers we test on give a 4.5 context, so a newer call would
// build and run here and then fail on a driver that only has 3.3.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

// GL_EXT_texture_filter_anisotropic names its enums with a suffix; the header has the core names.
#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif
#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif
