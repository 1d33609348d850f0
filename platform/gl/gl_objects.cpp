/*
 * Creates and deletes GL objects for the GlObject handles, builds shader programs from source, and
 * runs a framebuffer that can be drawn to and read back. The trait functions are thin GL calls;
 * GlObject decides when they run and skips deletion for name 0. Program building goes from
 * compiling to linking, and each step hands back an empty handle on failure, so whatever was made
 * so far is deleted on return. The offscreen target restores bindings after creation and
 * read-back, while binding it for drawing deliberately changes the context's state. GL calls here
 * need a current context.
 */
#include "platform/gl/gl_objects.h"

#include <algorithm>

namespace zr::platform {
namespace detail {

GLuint BufferTraits::Create() {
    GLuint id = 0;
    glGenBuffers(1, &id);
    return id;
}
void BufferTraits::Destroy(GLuint id) {
    glDeleteBuffers(1, &id);
}

GLuint TextureTraits::Create() {
    GLuint id = 0;
    glGenTextures(1, &id);
    return id;
}
void TextureTraits::Destroy(GLuint id) {
    glDeleteTextures(1, &id);
}

GLuint VertexArrayTraits::Create() {
    GLuint id = 0;
    glGenVertexArrays(1, &id);
    return id;
}
void VertexArrayTraits::Destroy(GLuint id) {
    glDeleteVertexArrays(1, &id);
}

GLuint FramebufferTraits::Create() {
    GLuint id = 0;
    glGenFramebuffers(1, &id);
    return id;
}
void FramebufferTraits::Destroy(GLuint id) {
    glDeleteFramebuffers(1, &id);
}

GLuint RenderbufferTraits::Create() {
    GLuint id = 0;
    glGenRenderbuffers(1, &id);
    return id;
}
void RenderbufferTraits::Destroy(GLuint id) {
    glDeleteRenderbuffers(1, &id);
}

GLuint QueryTraits::Create() {
    GLuint id = 0;
    glGenQueries(1, &id);
    return id;
}
void QueryTraits::Destroy(GLuint id) {
    glDeleteQueries(1, &id);
}

// Unlike the glGen* calls, this makes the object at once and returns 0 on failure, which callers
// see as an empty handle.
GLuint ProgramTraits::Create() {
    return glCreateProgram();
}
void ProgramTraits::Destroy(GLuint id) {
    glDeleteProgram(id);
}

// There is no matching Create because glCreateShader needs a stage; CompileGlslShader makes the
// name and wraps it itself.
void ShaderTraits::Destroy(GLuint id) {
    glDeleteShader(id);
}

}  // namespace detail

namespace {

std::string ShaderLog(GLuint shader) {
    GLint len = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
    // GL counts the terminator in the length, so 1 means an empty log just as 0 does.
    if (len <= 1) return std::string();
    std::string s(static_cast<size_t>(len), '\0');
    glGetShaderInfoLog(shader, len, nullptr, s.data());
    // Cuts the string at the first terminator. A log "error" reports length 6, fills six bytes and
    // shrinks to 5 here; without this the NUL would stay inside the std::string.
    s.resize(s.find('\0') == std::string::npos ? s.size() : s.find('\0'));
    return s;
}

std::string ProgramLog(GLuint program) {
    GLint len = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &len);
    if (len <= 1) return std::string();
    std::string s(static_cast<size_t>(len), '\0');
    glGetProgramInfoLog(program, len, nullptr, s.data());
    s.resize(s.find('\0') == std::string::npos ? s.size() : s.find('\0'));
    return s;
}

}  // namespace

GlShader CompileGlslShader(GLenum stage, const std::string& source, std::string* log) {
    // The handle owns the shader from here on, so the failure returns below delete it.
    GlShader shader(glCreateShader(stage));
    if (!shader) {
        if (log) *log = "glCreateShader failed";
        return GlShader();
    }
    const char* text = source.c_str();
    // With an explicit length GL doesn't look for a terminator in the source.
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(shader.Get(), 1, &text, &length);
    glCompileShader(shader.Get());
    GLint ok = GL_FALSE;
    glGetShaderiv(shader.Get(), GL_COMPILE_STATUS, &ok);
    // Read before the status test, since the failure return destroys the shader and its log with
    // it. A successful compile therefore also overwrites *log, with warnings or an empty string.
    if (log) *log = ShaderLog(shader.Get());
    if (ok != GL_TRUE) {
        if (log && log->empty()) *log = "compilation failed without a message";
        return GlShader();
    }
    return shader;
}

// The shader names stay owned by the caller; this function attaches them just for the link. The
// log is optional.
GlProgram LinkGlslProgram(const std::vector<GLuint>& shaders,
                          const std::vector<std::pair<std::string, GLuint>>& attributes, std::string* log) {
    GlProgram program = GlProgram::Create();
    if (!program) {
        if (log) *log = "glCreateProgram failed";
        return GlProgram();
    }
    for (GLuint s : shaders)
        glAttachShader(program.Get(), s);
    // Attribute locations take effect at the next link, so they must be bound before
    // glLinkProgram.
    for (const auto& a : attributes)
        glBindAttribLocation(program.Get(), a.second, a.first.c_str());
    glLinkProgram(program.Get());
    // A shader that is still attached is not freed when deleted. Detaching lets the caller's
    // handles really release the stages, and the linked program keeps its executable without them.
    // It comes before the status test so that it happens on failure too.
    for (GLuint s : shaders)
        glDetachShader(program.Get(), s);
    GLint ok = GL_FALSE;
    glGetProgramiv(program.Get(), GL_LINK_STATUS, &ok);
    if (log) *log = ProgramLog(program.Get());
    if (ok != GL_TRUE) {
        if (log && log->empty()) *log = "link failed without a message";
        return GlProgram();
    }
    return program;
}

// Stage logs go to local strings and reach the caller with a prefix when that stage fails. Once
// both stages compile, *log holds the link log instead.
GlProgram BuildGlslProgram(const std::string& vertexSource, const std::string& fragmentSource,
                           std::string* log) {
    std::string vsLog, fsLog;
    GlShader vs = CompileGlslShader(GL_VERTEX_SHADER, vertexSource, &vsLog);
    if (!vs) {
        if (log) *log = "vertex stage: " + vsLog;
        return GlProgram();
    }
    GlShader fs = CompileGlslShader(GL_FRAGMENT_SHADER, fragmentSource, &fsLog);
    if (!fs) {
        if (log) *log = "fragment stage: " + fsLog;
        return GlProgram();
    }
    // No locations are passed, so layout qualifiers in the source or the linker decide them. Both
    // stage handles outlive the call and delete their shaders afterwards.
    return LinkGlslProgram({vs.Get(), fs.Get()}, {}, log);
}

std::vector<GlActiveUniform> ListActiveUniforms(GLuint program) {
    std::vector<GlActiveUniform> out;
    GLint count = 0, maxLen = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLen);
    // The reported maximum includes the terminator. A program without uniforms reports 0, which
    // still yields a two-byte buffer, so name.data() is valid.
    std::vector<char> name(static_cast<size_t>(maxLen > 0 ? maxLen : 1) + 1);
    for (GLint i = 0; i < count; ++i) {
        GLsizei len = 0;
        GlActiveUniform u;
        glGetActiveUniform(program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), &len, &u.size,
                           &u.type, name.data());
        u.name.assign(name.data(), static_cast<size_t>(len));
        // The index i is not a location, so it is looked up by name. Members of uniform blocks
        // have none and keep -1.
        u.location = glGetUniformLocation(program, u.name.c_str());
        out.push_back(std::move(u));
    }
    return out;
}

bool OffscreenTarget::Create(int width, int height, std::string* error) {
    // Old objects go first, so a failed call leaves an empty target and not the previous one.
    Destroy();
    if (width <= 0 || height <= 0) {
        if (error) *error = "offscreen target needs a positive size";
        return false;
    }
    // Creation has to bind its objects; the caller's bindings are saved here and put back before
    // the result is examined.
    GLint oldFbo = 0, oldTex = 0, oldRb = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFbo);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &oldTex);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRb);

    color_ = GlTexture::Create();
    glBindTexture(GL_TEXTURE_2D, color_.Get());
    // A null pointer reserves storage without uploading, so the contents are undefined until
    // something is drawn or cleared.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter expects mipmaps; with this single level the texture would be
    // incomplete and could not be sampled properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);

    depth_ = GlRenderbuffer::Create();
    glBindRenderbuffer(GL_RENDERBUFFER, depth_.Get());
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);

    fbo_ = GlFramebuffer::Create();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_.Get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_.Get(), 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_.Get());
    // The status belongs to the bound framebuffer, so it must be read before the old binding
    // returns.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);

    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFbo));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(oldTex));
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(oldRb));

    if (status != GL_FRAMEBUFFER_COMPLETE) {
        if (error) *error = "offscreen framebuffer incomplete (status " + std::to_string(status) + ")";
        Destroy();
        return false;
    }
    // The size is stored last: a nonzero width and height mean that the framebuffer was found
    // complete.
    width_ = width;
    height_ = height;
    return true;
}

// Resetting an empty handle does nothing, so repeated calls are harmless. Zeroing the size makes
// ReadPixels return no data and ReadPixel return 0.
void OffscreenTarget::Destroy() {
    fbo_.Reset();
    depth_.Reset();
    color_.Reset();
    width_ = height_ = 0;
}

void OffscreenTarget::Bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_.Get());
    glViewport(0, 0, width_, height_);
}

// The viewport keeps the size set by Bind, so the caller must set it again before drawing to the
// window.
void OffscreenTarget::BindDefault() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::vector<uint8_t> OffscreenTarget::ReadPixels(bool topFirst) const {
    const size_t row = static_cast<size_t>(width_) * 4;
    std::vector<uint8_t> pixels(row * static_cast<size_t>(height_));
    // An uncreated target has size 0 and returns here, before any GL call.
    if (pixels.empty()) return pixels;
    GLint oldFbo = 0, oldAlign = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &oldFbo);
    glGetIntegerv(GL_PACK_ALIGNMENT, &oldAlign);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_.Get());
    // The buffer has no padding between rows. With an alignment of 8, a target 3 pixels wide would
    // have its 12-byte rows placed 16 bytes apart, and a 3x2 read would run to byte 28 of a
    // 24-byte vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, oldAlign);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(oldFbo));
    if (topFirst) {
        std::vector<uint8_t> flipped(pixels.size());
        // Copies whole rows in reverse order: with height 3, output row 0 comes from row 2, row 1
        // from itself and row 2 from row 0.
        for (int y = 0; y < height_; ++y)
            std::copy_n(
                pixels.begin() + static_cast<std::ptrdiff_t>(row * static_cast<size_t>(height_ - 1 - y)), row,
                flipped.begin() + static_cast<std::ptrdiff_t>(row * static_cast<size_t>(y)));
        pixels.swap(flipped);
    }
    return pixels;
}

uint32_t OffscreenTarget::ReadPixel(int x, int y) const {
    // Also covers an empty target, whose size is 0. The result 0 looks the same as a transparent
    // black pixel.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    uint8_t p[4] = {0, 0, 0, 0};
    GLint oldFbo = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &oldFbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_.Get());
    // Pack alignment does not matter here, as it only affects where a following row starts.
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(oldFbo));
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace zr::platform
