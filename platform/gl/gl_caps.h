// What the current GL context offers: version, limits and the extensions the engine uses.
#pragma once

#include <string>
#include <vector>

#include "platform/gl/gl.h"

namespace zr::platform {

struct GlCapabilities {
    std::string vendor;    // GL_VENDOR
    std::string renderer;  // GL_RENDERER (the adapter description)
    std::string version;   // GL_VERSION text
    std::string glslVersion;
    int major = 0;  // context version
    int minor = 0;
    bool coreProfile = false;

    int maxTextureSize = 0;
    int maxCubeMapSize = 0;
    int max3DTextureSize = 0;
    int maxRenderbufferSize = 0;
    int maxViewportWidth = 0;
    int maxViewportHeight = 0;
    int maxSamples = 0;  // multisampling of render buffers

    // Anisotropic filtering (GL_EXT_ or GL_ARB_texture_filter_anisotropic); 1 without it.
    bool anisotropicFiltering = false;
    float maxAnisotropy = 1.0f;
    // DXT1, DXT3 and DXT5 textures (GL_EXT_texture_compression_s3tc).
    bool s3tc = false;

    int maxVertexUniformComponents = 0;    // floats, so vec4 registers are a quarter of this
    int maxFragmentUniformComponents = 0;  // floats
    int maxVertexAttribs = 0;
    int maxDrawBuffers = 0;
    int maxColorAttachments = 0;
    int maxFragmentTextureUnits = 0;  // GL_MAX_TEXTURE_IMAGE_UNITS
    int maxVertexTextureUnits = 0;
    int maxCombinedTextureUnits = 0;
    int maxVaryingComponents = 0;

    // Instanced drawing with per-instance attributes (glDrawElementsInstanced and
    // glVertexAttribDivisor: core in 3.3, else GL_ARB_instanced_arrays).
    bool instancing = false;
    // Clip-space depth 0..1 and an upper-left origin through glClipControl (optional; 4.5 core or
    // GL_ARB_clip_control).
    bool clipControl = false;

    std::vector<std::string> extensions;

    // True when the context lists the extension (exact name, e.g. "GL_EXT_texture_compression_s3tc").
    bool HasExtension(const std::string& name) const;
    // True for a context of at least the given version.
    bool AtLeast(int wantMajor, int wantMinor) const {
        return major > wantMajor || (major == wantMajor && minor >= wantMinor);
    }
};

// Fills the record from the context current on this thread. Needs a current context.
GlCapabilities QueryGlCapabilities();

// One line for the log: "<renderer> (<vendor>), GL <version>, max texture <n>, ...".
std::string DescribeGlCapabilities(const GlCapabilities& caps);

}  // namespace zr::platform
