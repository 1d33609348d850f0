// Owning handles for GL objects, GLSL compile and link helpers, and an offscreen render target.
//
// Every handle deletes its object when it goes out of scope, so it must die while the context
// that made it (or one sharing with it) is current on the thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/gl/gl.h"

namespace zr::platform {

namespace detail {
struct BufferTraits {
    static GLuint Create();
    static void Destroy(GLuint id);
};
struct TextureTraits {
    static GLuint Create();
    static void Destroy(GLuint id);
};
struct VertexArrayTraits {
    static GLuint Create();
    static void Destroy(GLuint id);
};
struct FramebufferTraits {
    static GLuint Create();
    static void Destroy(GLuint id);
};
struct RenderbufferTraits {
    static GLuint Create();
    static void Destroy(GLuint id);
};
struct QueryTraits {
    static GLuint Create();
    static void Destroy(GLuint id);
};
struct ProgramTraits {
    static GLuint Create();
    static void Destroy(GLuint id);
};
struct ShaderTraits {
    static void Destroy(GLuint id);
};
}  // namespace detail

// A move-only owner of one GL name.
template <class Traits>
class GlObject {
public:
    GlObject() = default;
    explicit GlObject(GLuint id) : id_(id) {}
    ~GlObject() { Reset(); }
    GlObject(const GlObject&) = delete;
    GlObject& operator=(const GlObject&) = delete;
    GlObject(GlObject&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
    GlObject& operator=(GlObject&& o) noexcept {
        if (this != &o) Reset(std::exchange(o.id_, 0));
        return *this;
    }

    // Generates a new name (glGen*, glCreateProgram).
    static GlObject Create() { return GlObject(Traits::Create()); }

    GLuint Get() const { return id_; }
    explicit operator bool() const { return id_ != 0; }
    // Gives up ownership without deleting.
    GLuint Release() { return std::exchange(id_, 0); }
    void Reset(GLuint id = 0) {
        if (id_ != 0 && id_ != id) Traits::Destroy(id_);
        id_ = id;
    }

private:
    GLuint id_ = 0;
};

using GlBuffer = GlObject<detail::BufferTraits>;
using GlTexture = GlObject<detail::TextureTraits>;
using GlVertexArray = GlObject<detail::VertexArrayTraits>;
using GlFramebuffer = GlObject<detail::FramebufferTraits>;
using GlRenderbuffer = GlObject<detail::RenderbufferTraits>;
using GlQuery = GlObject<detail::QueryTraits>;
using GlProgram = GlObject<detail::ProgramTraits>;
using GlShader = GlObject<detail::ShaderTraits>;

// Compiles one GLSL stage (GL_VERTEX_SHADER, GL_FRAGMENT_SHADER). On failure the result is empty
// and *log holds the driver's messages; on success *log holds its warnings, if any.
GlShader CompileGlslShader(GLenum stage, const std::string& source, std::string* log);

// Links a program from compiled stages, after binding the given attribute locations (name,
// location) and fragment outputs (name, colour number). Empty on failure, with *log set.
GlProgram LinkGlslProgram(const std::vector<GLuint>& shaders,
                          const std::vector<std::pair<std::string, GLuint>>& attributes, std::string* log);

// Compiles and links a vertex and a fragment stage in one step.
GlProgram BuildGlslProgram(const std::string& vertexSource, const std::string& fragmentSource,
                           std::string* log);

// The program's uniforms by name: what glGetActiveUniform lists (arrays as "name[0]").
struct GlActiveUniform {
    std::string name;
    GLenum type = 0;
    GLint size = 0;  // array length, 1 for a plain uniform
    GLint location = -1;
};
std::vector<GlActiveUniform> ListActiveUniforms(GLuint program);

// A framebuffer object with an RGBA8 colour texture and a 24/8 depth-stencil render buffer: a render
// target that does not need a window (tests, captures, the engine's render targets).
class OffscreenTarget {
public:
    OffscreenTarget() = default;
    // Creates the objects; false (with *error) when the framebuffer is incomplete.
    bool Create(int width, int height, std::string* error = nullptr);
    void Destroy();

    // Binds the framebuffer for drawing and reading, and sets the viewport to the whole target.
    void Bind() const;
    static void BindDefault();

    // Reads the colour buffer as RGBA8 rows. Row 0 is the bottom row (GL's order) unless topFirst.
    std::vector<uint8_t> ReadPixels(bool topFirst = false) const;
    // One pixel, x from the left and y from the bottom, as 0xAABBGGRR (bytes R, G, B, A in memory).
    uint32_t ReadPixel(int x, int y) const;

    int Width() const { return width_; }
    int Height() const { return height_; }
    GLuint Framebuffer() const { return fbo_.Get(); }
    GLuint ColorTexture() const { return color_.Get(); }

private:
    int width_ = 0;
    int height_ = 0;
    GlFramebuffer fbo_;
    GlTexture color_;
    GlRenderbuffer depth_;
};

}  // namespace zr::platform
