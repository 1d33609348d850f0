/*
 * Collects the driver's names, limits and features from the GL context current on the calling
 * thread, and formats the main ones as one line of text. The version and the extension list are
 * read first because the feature flags are derived from them.
 */
#include "platform/gl/gl_caps.h"

#include <algorithm>
#include <cstdio>

namespace zr::platform {
namespace {

std::string GetString(GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// An unknown name leaves v untouched, so unsupported limits read as 0. Only for names with a
// single value, as GL would write further ones past v.
int GetInt(GLenum name) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}

}  // namespace

bool GlCapabilities::HasExtension(const std::string& name) const {
    return std::find(extensions.begin(), extensions.end(), name) != extensions.end();
}

GlCapabilities QueryGlCapabilities() {
    GlCapabilities c;
    c.vendor = GetString(GL_VENDOR);
    c.renderer = GetString(GL_RENDERER);
    c.version = GetString(GL_VERSION);
    c.glslVersion = GetString(GL_SHADING_LANGUAGE_VERSION);
    c.major = GetInt(GL_MAJOR_VERSION);
    c.minor = GetInt(GL_MINOR_VERSION);
    // The integer version queries exist from GL 3.0 on. An older context leaves major at 0, and
    // the text is parsed instead: "2.1 Mesa" gives 2 and 1.
    if (c.major == 0) std::sscanf(c.version.c_str(), "%d.%d", &c.major, &c.minor);
    // The profile mask came with GL 3.2; asking an older context would raise a GL error.
    if (c.AtLeast(3, 2)) c.coreProfile = (GetInt(GL_CONTEXT_PROFILE_MASK) & GL_CONTEXT_CORE_PROFILE_BIT) != 0;

    // Core profiles no longer offer the single extension string, so names are fetched by index. A
    // negative count must not reach reserve, where it would become a huge size.
    const int count = GetInt(GL_NUM_EXTENSIONS);
    c.extensions.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const GLubyte* e = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
        if (e) c.extensions.emplace_back(reinterpret_cast<const char*>(e));
    }

    c.maxTextureSize = GetInt(GL_MAX_TEXTURE_SIZE);
    c.maxCubeMapSize = GetInt(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    c.max3DTextureSize = GetInt(GL_MAX_3D_TEXTURE_SIZE);
    c.maxRenderbufferSize = GetInt(GL_MAX_RENDERBUFFER_SIZE);
    // This limit has two values, width and height, so GetInt cannot fetch it.
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    c.maxViewportWidth = dims[0];
    c.maxViewportHeight = dims[1];
    c.maxSamples = GetInt(GL_MAX_SAMPLES);

    // Both extensions use the same enum value, so one query serves either. A maximum of 1 means no
    // anisotropic filtering.
    c.anisotropicFiltering = c.HasExtension("GL_EXT_texture_filter_anisotropic") ||
                             c.HasExtension("GL_ARB_texture_filter_anisotropic");
    if (c.anisotropicFiltering) {
        GLfloat a = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &a);
        c.maxAnisotropy = std::max(a, 1.0f);
    }
    c.s3tc = c.HasExtension("GL_EXT_texture_compression_s3tc");

    // Counted in single floats, not vectors: 1024 components hold 256 vec4.
    c.maxVertexUniformComponents = GetInt(GL_MAX_VERTEX_UNIFORM_COMPONENTS);
    c.maxFragmentUniformComponents = GetInt(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS);
    c.maxVertexAttribs = GetInt(GL_MAX_VERTEX_ATTRIBS);
    c.maxDrawBuffers = GetInt(GL_MAX_DRAW_BUFFERS);
    c.maxColorAttachments = GetInt(GL_MAX_COLOR_ATTACHMENTS);
    // Despite its general name, this GL limit is that of the fragment stage alone.
    c.maxFragmentTextureUnits = GetInt(GL_MAX_TEXTURE_IMAGE_UNITS);
    c.maxVertexTextureUnits = GetInt(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS);
    c.maxCombinedTextureUnits = GetInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    c.maxVaryingComponents = GetInt(GL_MAX_VARYING_COMPONENTS);

    // Vertex attributes that advance per instance are core since 3.3, clip control since 4.5;
    // older contexts need the extension.
    c.instancing = c.AtLeast(3, 3) || c.HasExtension("GL_ARB_instanced_arrays");
    c.clipControl = c.AtLeast(4, 5) || c.HasExtension("GL_ARB_clip_control");
    return c;
}

std::string DescribeGlCapabilities(const GlCapabilities& c) {
    char buf[512];
    // A text longer than 511 characters is cut off, still terminated.
    std::snprintf(buf, sizeof buf,
                  "%s (%s), GL %d.%d %s, max texture %d, anisotropy %.0f, S3TC %s, vertex uniforms %d, "
                  "pixel uniforms %d, attributes %d, draw buffers %d, instancing %s",
                  c.renderer.c_str(), c.vendor.c_str(), c.major, c.minor,
                  c.coreProfile ? "core" : "compatibility", c.maxTextureSize,
                  static_cast<double>(c.maxAnisotropy), c.s3tc ? "yes" : "no", c.maxVertexUniformComponents,
                  c.maxFragmentUniformComponents, c.maxVertexAttribs, c.maxDrawBuffers,
                  c.instancing ? "yes" : "no");
    return buf;
}

}  // namespace zr::platform
