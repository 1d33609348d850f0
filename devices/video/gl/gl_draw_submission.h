// The draw submission of the GL video device: the vertex streams, index buffer, vertex format,
// shader and stages of the following draws; the programs linked from stage pairs and the
// constants uploaded to them; the fixed-function stages asked of the provider; the vertex input;
// the draws themselves (from buffers and from caller memory); clears, with the deferred clear of
// the frame; and the fragment counts.
//
// Its contract: a draw binds the target (EnsureFramebuffer), sends the states changed since the
// last one, links or finds the program of the bound stages (the fixed-function ones when none is
// bound), uploads the constants changed since its last upload, sets up the vertex input, then
// issues one GL draw per fragment of the shader's pass. A draw that cannot be made (no program, an
// incomplete target, indices outside the buffer) is skipped, with a log line where the caller is
// at fault. A draw leaves GL state the caches know of; what it changes behind them it marks dirty.
//
// A part of GLVideo, made and owned by it; its members are open to the device's other parts (the
// class is private to the device). Main thread (the GL context's) only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devices/video/gl/gl_video.h"

namespace zr::gl {

class GLVideo::DrawSubmission {
public:
    explicit DrawSubmission(GLVideo& device) : device_(device) {}

    struct Upload {
        platform::ShaderStage stage;
        int constant = -1;  // index in the program
        int32_t registerIndex = 0;
        int32_t registerCount = 0;
        uint64_t uploaded = 0;  // generation uploaded last
    };

    // Constants of the fixed-function stages (and of any stage that declares them).
    struct FixedUniforms {
        int world = -1, view = -1, proj = -1, worldView = -1, worldViewProj = -1, texTransform = -1;
        int matDiffuse = -1, matAmbient = -1, matSpecular = -1, matEmissive = -1, matPower = -1, ambient = -1;
        int lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1, lightPosition = -1, lightDirection = -1;
        int lightAttenuation = -1, lightSpot = -1, viewport = -1;
        int textureFactor = -1;
        bool any = false;
    };

    struct Program {
        platform::ShaderProgram program;
        uint64_t vertexId = 0, pixelId = 0;
        uint32_t vertexTable = 0, pixelTable = 0;
        std::vector<Upload> uploads;
        bool uploadedOnce = false;
        GLint alphaFunc = -1, alphaRef = -1, clipPlanes = -1, clipMask = -1;
        std::unique_ptr<FixedUniforms> fixed;
        float fixup[4] = {0, 0, 0, 0};
        bool failed = false;
    };

    struct Stream {
        GLVertexBuffer* buffer = nullptr;
        uint32_t frequency = 1;
    };

    // ---- binding ----
    void SetVertexStreams(int32_t stream, VertexBuffer* buffer);
    void SetIndexBuffer(IndexBuffer* buffer);
    void SetVertexFormat(VertexFormat* format);
    void SetShader(Shader* shader, int32_t pass, int32_t styleHash);
    // A format, buffer or stage is going: nothing of the draws keeps it (a stage's programs go).
    void ForgetVertexFormat(const VertexFormat* format);
    void ForgetBuffer(const void* buffer);
    void ForgetStage(GpuShaderStage* stage);

    // ---- drawing ----
    void DrawIndexedUser(const uint16_t* indices, ElementRange indexRange, const Vector3* positions,
                         ElementRange vertexRange, const ColorF& colour, int32_t kind);
    void DrawUser(const Vector3* positions, ElementRange range, const ColorF& colour, int32_t kind);
    void DrawIndexed(ElementRange indexRange, ElementRange vertexRange, int32_t kind);
    void Draw(ElementRange range, int32_t kind);
    void Clear(int32_t flags, const ColorF& colour, float depth, int32_t stencil);
    // The program of a pair of stages (linked once; a failed link is remembered).
    Program* GetProgram(GpuShaderStage* vs, GpuShaderStage* ps);
    GpuShaderStage* FixedVertexStage();
    GpuShaderStage* FixedPixelStage();
    // At the device's creation: the vertex array of the draws from caller memory, and their
    // format and shader (the line shader of the data, when it loads).
    void SetUpUserVertices();
    void MakeLineFormatAndShader();

    // ---- fragment counting (see GLVideo::CountFragments) ----
    void CountFragments(bool on);
    std::vector<FragmentCount> FragmentCounts(int64_t* frames);
    void CountFill(const char* what, int64_t pixels);
    void ResolveFragmentCounts();
    // The device goes: the count queries are deleted.
    void ReleaseCountQueries();

    // A colour clear of the whole frame (with its depth and stencil) is not filled at once: the
    // colour is filled, pixel by pixel, only where nothing drawn since has covered it, when
    // something is about to need it. Until then every draw into the frame that writes its colour
    // without reading it marks the pixels it writes in one stencil bit (kClearMark); a draw that
    // reads the colour under it (blending, a partial write mask) first has the clear colour filled
    // into the pixels not marked, inside the screen rectangle of its box when the renderer gave one
    // for it (SetDrawBounds), else everywhere; Present, a capture, a clear of the stencil, and a draw that
    // uses the stencil itself fill everywhere. Filling everywhere ends the wait and clears the bit
    // again, so that the stencil holds what the clear asked. The picture is the one an immediate
    // clear gives: a pixel keeps the clear colour unless a draw wrote it, and every draw that reads
    // a pixel finds there what it would have found.
    struct DeferredClear {
        bool pending = false;
        float colour[4] = {0, 0, 0, 0};
    };
    static constexpr GLuint kClearMark = 0x80;
    void DeferFrameClears(bool on);
    // Fills the clear colour into the pixels not marked (inside area when given) and marks them;
    // everywhere: ends the wait.
    void FillDeferredClear(const IntRect* area);

    // stages and programs
    GpuShaderStage* vertexStage_ = nullptr;
    GpuShaderStage* pixelStage_ = nullptr;
    std::map<std::pair<uint64_t, uint64_t>, std::unique_ptr<Program>> programs_;
    Program* currentProgram_ = nullptr;
    bool clipDistancesOn_ = false;
    std::map<std::string, std::unique_ptr<GpuShaderStage>> fixedStages_;
    bool warnedNoProvider_ = false;

    // bound geometry
    std::vector<Stream> streams_;
    GLIndexBuffer* indexBuffer_ = nullptr;
    GLVertexFormat* vertexFormat_ = nullptr;
    platform::GlVertexArray vao_;
    bool vertexInputDirty_ = true;
    std::vector<uint32_t> vertexInputKey_;

    // shader of the following draws
    Shader* shader_ = nullptr;
    int32_t pass_ = 0;
    int32_t styleIndex_ = 0;
    std::vector<VideoSource*> drawSources_;

    // the internal program of lines from user memory
    platform::GlProgram lineProgram_;
    GLint lineMatrix_ = -1, lineFixup_ = -1;
    bool lineProgramFailed_ = false;
    platform::GlBuffer userVertices_;
    platform::GlBuffer userIndices_;
    platform::GlVertexArray userVao_;
    VertexFormat* lineFormat_ = nullptr;
    Shader* lineShader_ = nullptr;

    // the deferred clear
    DeferredClear deferredClear_;
    bool deferFrameClears_ = true;
    platform::GlProgram clearProgram_;
    GLint clearColourUniform_ = -1;
    bool clearProgramFailed_ = false;
    // the colour target watched for writes (WatchColourTarget)
    bool watchingTarget_ = false;
    Texture* watchedTarget_ = nullptr;

    // fragment counting
    struct PendingCount {
        GLuint query = 0;
        size_t index = 0;
    };
    bool countingFragments_ = false;
    std::vector<std::string> skippedDraws_;
    bool alphaTests_ = true;
    int64_t countedFrames_ = 0;
    std::vector<FragmentCount> fragmentCounts_;
    std::map<std::string, size_t> fragmentIndex_;
    std::vector<PendingCount> pendingCounts_;
    std::vector<GLuint> spareCountQueries_;

private:
    bool PrepareDraw(int32_t* instances);
    // The vertex stages' position fix-up (scale x, y; shift x, y) for the bound target.
    void PositionFixup(float fixup[4]) const;
    GpuShaderStage* CachedFixedStage(const std::string& name, const char* kind,
                                     const std::function<bool(platform::CompiledShader*)>& make);
    void UploadConstants(Program& p);
    void UploadFixedFunction(Program& p);
    bool SetupVertexInput(int32_t* instances);
    // Counts the draw about to be issued in blendedDepthWrites when it is one.
    void NoteBlendedDepthWrite();
    void IssueDraw(GLenum mode, int32_t first, int32_t count, bool indexed, int32_t indexFirst,
                   int32_t baseVertex, int32_t instances);
    void DrawWithShader(bool indexed, ElementRange indexRange, ElementRange vertexRange, int32_t kind);
    void DrawLineProgram(const void* vertices, int32_t vertexCount, const uint16_t* indices,
                         int32_t indexCount, int32_t kind);
    void ReportVideoSources();
    size_t FragmentIndex(const std::string& what);
    // Before a draw into whatever target is bound: fills what the draw needs; answers whether the
    // draw must mark the pixels it writes.
    bool PrepareDeferredClear();
    // Has the draw about to be issued (its states applied) set kClearMark where it writes.
    void MarkClearedPixels();
    // The frame's pixels that the box of the draw about to be made covers (SetDrawBounds), when
    // the box is fresh and wholly in front of the camera.
    bool FreshBoundsOnFrame(IntRect* area) const;
    // The internal programs are built when first needed.
    bool EnsureLineProgram();
    bool EnsureClearProgram();

    GLVideo& device_;
};

}  // namespace zr::gl
