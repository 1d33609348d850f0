// GLVideo, the video device over OpenGL 3.3 core (gl_video.h): its making and its end, what the
// device does across its parts (unbinding everything, sending all GL state again after a pass of
// its own, the scene's start, the check of the bound stages, forgetting what goes), and the device
// interface, each call forwarded to the part that holds it.
//
// Its contract: the parts are made with the device and live as long as it; each holds a reference
// to the device and reaches the others through it. The destructor ends the GL objects of every
// part while the context is current, in one fixed order across the parts, then the context if
// the device made it. Main thread (the GL context's) only.
#include "devices/video/gl/gl_video.h"

#include "core/window/window.h"
#include "devices/video/gl/gl_device_resources.h"
#include "devices/video/gl/gl_draw_submission.h"
#include "devices/video/gl/gl_occlusion_queries.h"
#include "devices/video/gl/gl_presentation.h"
#include "devices/video/gl/gl_state_cache.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/gl/surface_pool.h"
#include "platform/window/app_window.h"

namespace zr::gl {

using platform::AppWindow;

// Joins the device's five parts behind the one interface the engine calls. Most methods are a
// single forward; logic of its own sits where several parts must change together: construction,
// teardown, unbinding, resending GL state and forgetting what goes. Some setters write straight
// into a part's field, so that part learns of the change only when it next reads the field.
// AsGLVideo gives null for a device of another class. The factories at the end build a device and
// run the setups on it before handing it out.
GLVideo* AsGLVideo(VideoDevice* device) {
    return dynamic_cast<GLVideo*>(device);
}

// The parts are made in the order the header declares them, each given a reference to a device
// that is still under construction. A part's constructor may therefore keep the reference but must
// not reach a later part through it, as that one does not exist yet. StateCache's constructor only
// stores the reference.
GLVideo::GLVideo(bool windowless)
    : windowless_(windowless),
      state_(std::make_unique<StateCache>(*this)),
      resources_(std::make_unique<Resources>(*this)),
      presentation_(std::make_unique<Presentation>(*this)),
      draws_(std::make_unique<DrawSubmission>(*this)),
      queries_(std::make_unique<OcclusionQueries>(*this)) {
    // The two register files differ in size, 256 for vertex constants and 224 for pixel constants,
    // so register 230 exists in the first and not in the second.
    state_->vertexFile_.Resize(256);
    state_->pixelFile_.Resize(224);
    // Starts with a linear ramp, written as three equal runs of 256 entries in one array. Entry 0
    // is 0, entry 128 is 32768 and entry 255 is 65280, so the product always fits in 16 bits.
    for (size_t i = 0; i < 256; ++i) {
        presentation_->gamma_[i] = presentation_->gamma_[256 + i] = presentation_->gamma_[512 + i] =
            static_cast<uint16_t>(i * 256);
    }
}

// Frees everything that needs GL while a context is still there. The order is: unbind, delete
// shaders and formats, detach resources, drop stages and programs, delete the remaining GL
// objects, and only then destroy the context.
GLVideo::~GLVideo() {
    if (created_) {
        // Deleting GL objects acts on whichever context is current, and that may be another one by
        // now. Without a window there is nothing to switch to, and the context current on the
        // calling thread is used.
        if (AppWindow* aw = GetAppWindow()) aw->MakeGlContextCurrent();
        for (int32_t i = 0; i < 16; ++i)
            if (state_->stageTextures_[static_cast<size_t>(i)]) state_->SetTexture(i, nullptr);
        // Bindings are dropped before the deletions below, so the draw part does not go on holding
        // a format or buffer that has been destroyed.
        draws_->SetVertexStreams(0, nullptr);
        draws_->SetIndexBuffer(nullptr);
        draws_->SetVertexFormat(nullptr);
    }
    // The device's own objects first.
    delete draws_->lineShader_;
    // The pointer is cleared along with the object because teardown goes on calling into the draw
    // part, which must not find the old address.
    draws_->lineShader_ = nullptr;
    delete draws_->lineFormat_;
    draws_->lineFormat_ = nullptr;
    // The loop walks a copy, so a destructor that takes its shader out of shaders_ cannot upset
    // the iteration. The copy is made after lineShader_ is deleted; an earlier copy could still
    // list that shader and delete it twice.
    std::vector<Shader*> shaders = shaders_;
    for (Shader* s : shaders)
        delete s;
    shaders_.clear();
    resources_->DetachAll();
    queries_->Release();
    draws_->ReleaseCountQueries();
    // Stages made here tell the device when they go; the programs go with them. The stages that
    // stay with their users no longer have a device to tell.
    draws_->fixedStages_.clear();
    // fixedStages_ is emptied first, while its stages still have the device as owner and can leave
    // madeStages_ through ForgetShaderStage. That way this loop meets only stages that are still
    // alive. Clearing their owner keeps a stage that outlives the device from calling into it
    // later.
    for (GpuShaderStage* s : resources_->madeStages_)
        s->SetOwner(nullptr);
    resources_->madeStages_.clear();
    // currentProgram_ is cleared in the same step, since the program it points to may just have
    // been destroyed.
    draws_->programs_.clear();
    draws_->currentProgram_ = nullptr;
    // The first name stands for the whole set: all samplers are deleted in one call or none are. A
    // device that never made its samplers makes no GL call here.
    if (state_->samplers_[0])
        glDeleteSamplers(static_cast<GLsizei>(state_->samplers_.size()), state_->samplers_.data());
    state_->samplers_.fill(0);
    // These wrappers are reset by hand because the parts holding them are destroyed only after
    // this body ends. By then a context owned by the device is gone, and their GL names could no
    // longer be deleted.
    presentation_->frameColour_.Reset();
    presentation_->frameDepth_.Reset();
    presentation_->fbo_.Reset();
    draws_->vao_.Reset();
    draws_->userVao_.Reset();
    presentation_->emptyVao_.Reset();
    draws_->userVertices_.Reset();
    draws_->userIndices_.Reset();
    draws_->lineProgram_.Reset();
    presentation_->presentProgram_.Reset();
    draws_->clearProgram_.Reset();
    presentation_->gammaTexture_.Reset();
    presentation_->presentSource_.Reset();
    // A context the device did not make is left as it is, for whoever made it.
    if (ownsContext_) {
        if (AppWindow* aw = GetAppWindow()) aw->DestroyGlContext();
    }
    // The writers of queued pictures finish and are joined.
    SurfacePool::Instance().Shutdown();
}

// Null when there is no window, as on a windowless device, so callers test the result before using
// it.
platform::AppWindow* GLVideo::GetAppWindow() const {
    return window_ ? window_->GetPlatformWindow() : nullptr;
}

// ---- the device's own -----------------------------------------------------------------------------

void GLVideo::UnbindEverything() {
    // Only occupied stages are cleared, which spares a SetTexture call for each empty one.
    for (int32_t i = 0; i < 16; ++i)
        if (state_->stageTextures_[static_cast<size_t>(i)]) state_->SetTexture(i, nullptr);
    // Vertex textures have an array of their own but share SetTexture's stage numbering, starting
    // at kVertexSampler0. Slot 2 of the array is therefore stage kVertexSampler0 + 2.
    for (int32_t i = 0; i < kVertexSamplerCount; ++i)
        if (state_->vertexTextures_[static_cast<size_t>(i)]) state_->SetTexture(kVertexSampler0 + i, nullptr);
    draws_->SetVertexStreams(0, nullptr);
    draws_->SetIndexBuffer(nullptr);
    draws_->SetVertexFormat(nullptr);
    draws_->SetShader(nullptr, 0, 0);
    draws_->vertexStage_ = draws_->pixelStage_ = nullptr;
    // GL's program and the device's record of it are cleared together. If the record stayed, a
    // later draw could take the old program for the one in use and not select it again.
    glUseProgram(0);
    draws_->currentProgram_ = nullptr;
}

// Takes a dying stage out of both places that hold a plain pointer to it: the list of made stages
// and the draw part. The device does not own the stage, so nothing is deleted here. Null is
// ignored.
void GLVideo::ForgetShaderStage(GpuShaderStage* stage) {
    if (!stage) return;
    EraseFirstPointer(resources_->madeStages_, stage);
    draws_->ForgetStage(stage);
}

// Puts cull and fill mode back to a known start for each scene, whatever the last one left. Both
// go through the state cache, so GL sees them at the next draw and not here.
void GLVideo::DeviceBeginScene() {
    state_->SetRenderStateCached(kRsCullMode, kCullNone);
    state_->SetRenderStateCached(kRsFillMode, GetWireframe() ? kFillWireframe : kFillSolid);
}

void GLVideo::DeviceEndScene() {}

// Asks whether the stages bound now could draw, by getting the program for them without issuing a
// draw. False on a device that is not created or is lost.
bool GLVideo::ValidateDevice() {
    if (!IsOperational()) return false;
    // An unbound stage is no failure in itself, because the fixed-function stage takes its place.
    // With a vertex stage set and no pixel stage, the pair tested is that vertex stage and the
    // fixed pixel stage.
    GpuShaderStage* vs = draws_->vertexStage_ ? draws_->vertexStage_ : draws_->FixedVertexStage();
    GpuShaderStage* ps = draws_->pixelStage_ ? draws_->pixelStage_ : draws_->FixedPixelStage();
    if (!vs || !ps) return false;
    DrawSubmission::Program* p = draws_->GetProgram(vs, ps);
    // A program object can exist and still be unusable, so both the pointer and its failed flag
    // are checked.
    return p && !p->failed;
}

// Apart from the framebuffer bind, this only marks state as stale and leaves the sending to later
// draws. The cached values stay as they are. Texture bindings are not marked, since the device's
// own passes have units 28 to 30 to themselves.
void GLVideo::InvalidateGlState() {
    state_->dirtyGroups_ = kGroupAll;
    draws_->currentProgram_ = nullptr;
    draws_->vertexInputDirty_ = true;
    presentation_->viewportDirty_ = true;
    draws_->clipDistancesOn_ = false;  // Present turned them off
    // Bound at once because none of the marks above covers the framebuffer. Name 0 is the window's
    // own buffer, used when the frame is drawn straight into it.
    glBindFramebuffer(GL_FRAMEBUFFER, presentation_->drawingToWindow_ ? 0 : presentation_->fbo_.Get());
}

// ---- presentation (gl_presentation.h) ------------------------------------------------------------

bool GLVideo::Reset(WindowBase* window, int32_t width, int32_t height, int32_t format,
                    std::vector<Texture*>* backBuffers) {
    return presentation_->Reset(window, width, height, format, backBuffers);
}

void GLVideo::Resize(int32_t width, int32_t height) {
    presentation_->Resize(width, height);
}

void GLVideo::SetGamma(float blackLevel, float clip) {
    presentation_->SetGamma(blackLevel, clip);
}

const std::array<uint16_t, 256 * 3>& GLVideo::GetGammaRamp() const {
    return presentation_->gamma_;
}

// The base class's part comes second, so it runs once this device has dealt with the frame.
void GLVideo::Present() {
    presentation_->Present();
    VideoDevice::Present();
}

void GLVideo::KeepFrameCopy() {
    presentation_->KeepFrameCopy();
}

void GLVideo::CopyFrameToWindow(int dw, int dh) {
    presentation_->CopyFrameToWindow(dw, dh);
}

bool GLVideo::CaptureScreen(std::vector<uint32_t>& pixels, int32_t* width, int32_t* height) {
    return presentation_->CaptureScreen(pixels, width, height);
}

bool GLVideo::ReadRenderTarget(Texture* target, std::vector<uint32_t>& pixels) {
    return presentation_->ReadRenderTarget(target, pixels);
}

void GLVideo::SetRenderTarget(Texture* target, int32_t index) {
    presentation_->SetRenderTarget(target, index);
}

void GLVideo::SetDepthStencil(Texture* surface, int32_t level) {
    presentation_->SetDepthStencil(surface, level);
}

void GLVideo::SetViewport(ShaderParams* parameterSource, const RectF& rect, float minDepth, float maxDepth) {
    presentation_->SetViewport(parameterSource, rect, minDepth, maxDepth);
}

// Notes the target in slot 0 at the moment of the call. A later SetRenderTarget does not move the
// watch by itself; the caller has to ask again.
void GLVideo::WatchColourTarget() {
    draws_->watchingTarget_ = true;
    draws_->watchedTarget_ = presentation_->colourTargets_[0];
}

uint32_t GLVideo::GetBackBufferFormat() const {
    return presentation_->backBufferFormat_;
}

// Names the colour texture of the device's own framebuffer. When the frame is drawn straight into
// the window, this texture does not hold it; IsFrameInWindow tells which case applies.
GLuint GLVideo::GetFrameTexture() const {
    return presentation_->frameColour_.Get();
}

// Only the two flags are stored. The choice between window and own framebuffer is made in the
// presentation part, which reads them.
void GLVideo::AllowFrameInWindow(bool allow, bool forced) {
    presentation_->allowFrameInWindow_ = allow;
    presentation_->forceFrameInWindow_ = forced;
}

bool GLVideo::IsFrameInWindow() const {
    return presentation_->IsFrameInWindow();
}

// A new handle may read the frame's texture at any time, so a clear that is still waiting is
// carried out before the count goes up. Dropping a handle needs no fill. Callers must pair their
// calls: +1 and later -1 bring the count back to where it was, while a missed -1 leaves frames
// being copied for good.
void GLVideo::CountFrameAlias(int delta) {
    if (delta > 0 && draws_->deferredClear_.pending) draws_->FillDeferredClear(nullptr);
    presentation_->frameAliases_ += delta;
}

void GLVideo::ShowCursor(bool show) {
    presentation_->ShowCursor(show);
}

void GLVideo::SetCursorPosition(int32_t x, int32_t y) {
    presentation_->SetCursorPosition(x, y);
}

void GLVideo::SetCursorTexture(Texture* texture) {
    presentation_->SetCursorTexture(texture);
}

// ---- resources (gl_device_resources.h) -------------------------------------------------------------

Texture* GLVideo::CreateTexture(const TextureDesc& desc) {
    return resources_->CreateTexture(desc);
}

Texture* GLVideo::CreateRenderTarget(const TextureDesc& desc, int32_t multisample) {
    return resources_->CreateRenderTarget(desc, multisample);
}

VertexBuffer* GLVideo::CreateVertexBuffer(int32_t vertexSize, int32_t vertexCount, bool dynamic,
                                          bool hardware) {
    return resources_->CreateVertexBuffer(vertexSize, vertexCount, dynamic, hardware);
}

IndexBuffer* GLVideo::CreateIndexBuffer(int32_t indexCount, int32_t verticesAddressed, bool dynamic,
                                        bool hardware) {
    return resources_->CreateIndexBuffer(indexCount, verticesAddressed, dynamic, hardware);
}

VertexFormat* GLVideo::CreateVertexFormat(const std::vector<VertexElement>& elements) {
    return resources_->CreateVertexFormat(elements);
}

Texture* GLVideo::CreateDepthStencil(int32_t width, int32_t height, int32_t format, bool discard,
                                     Texture* renderTarget, int32_t multisample) {
    return resources_->CreateDepthStencil(width, height, format, discard, renderTarget, multisample);
}

// The caller owns the stage it gets, while the device knows it only by plain pointer. That is why
// a stage has to report its end through ForgetShaderStage.
std::unique_ptr<GpuShaderStage> GLVideo::CreateShaderStage(const platform::CompiledShader& compiled,
                                                           std::string* error) {
    return resources_->CreateShaderStage(compiled, error);
}

void GLVideo::SetTextureLod(int32_t level) {
    resources_->SetTextureLod(level);
}

int32_t GLVideo::GetTextureLod() const {
    return resources_->textureLod_;
}

void GLVideo::DumpStats() {
    resources_->DumpStats();
}

bool GLVideo::CheckFormat(uint32_t usage, int32_t resourceType, uint32_t format) {
    return resources_->CheckFormat(usage, resourceType, format);
}

uint32_t GLVideo::ChooseTextureFormat(uint32_t usage, int32_t resourceType, uint32_t wanted) {
    return resources_->ChooseTextureFormat(usage, resourceType, wanted);
}

uint32_t GLVideo::ChooseDepthFormat(uint32_t renderTargetFormat, uint32_t wanted) {
    return resources_->ChooseDepthFormat(renderTargetFormat, wanted);
}

void GLVideo::BindForUpload(GLenum target, GLuint texture) {
    resources_->BindForUpload(target, texture);
}

// Returns the live list and not a copy, as do the five getters below. Creating or destroying such
// a resource while walking its list can invalidate the iteration, so copy the list first if the
// loop does either.
std::vector<TextureResource*>& GLVideo::LoadedTextures() {
    return resources_->loadedTextures_;
}

std::vector<GLVertexBuffer*>& GLVideo::VertexBuffers() {
    return resources_->vertexBuffers_;
}

std::vector<GLIndexBuffer*>& GLVideo::IndexBuffers() {
    return resources_->indexBuffers_;
}

std::vector<VertexDeclaration*>& GLVideo::Declarations() {
    return resources_->declarations_;
}

std::vector<DepthStencilSurface*>& GLVideo::DepthSurfaces() {
    return resources_->depthSurfaces_;
}

std::vector<RenderTargetTexture*>& GLVideo::RenderTargetList() {
    return resources_->renderTargetList_;
}

// ---- state (gl_state_cache.h) ---------------------------------------------------------------------

void GLVideo::SetRenderStateCached(int32_t state, uint32_t value) {
    state_->SetRenderStateCached(state, value);
}

uint32_t GLVideo::GetRenderState(int32_t state) const {
    return state_->GetRenderState(state);
}

void GLVideo::SetSamplerStateCached(int32_t sampler, int32_t type, uint32_t value) {
    state_->SetSamplerStateCached(sampler, type, value);
}

uint32_t GLVideo::GetSamplerState(int32_t sampler, int32_t type) const {
    return state_->GetSamplerState(sampler, type);
}

void GLVideo::SetTextureStageStateCached(int32_t stage, int32_t type, uint32_t value) {
    state_->SetTextureStageStateCached(stage, type, value);
}

uint32_t GLVideo::GetTextureStageState(int32_t stage, int32_t type) const {
    return state_->GetTextureStageState(stage, type);
}

// Only recorded: no buffer is converted, and ConvertBoundBuffersToSoftware is empty on this
// device.
void GLVideo::SetSoftwareVertexProcessing(bool on) {
    state_->softwareVertexProcessing_ = on;
}

void GLVideo::SetTexture(int32_t stage, Texture* texture) {
    state_->SetTexture(stage, texture);
}

Texture* GLVideo::GetTexture(int32_t stage) const {
    return state_->GetTexture(stage);
}

void GLVideo::SetScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    state_->SetScissorRect(left, top, right, bottom);
}

void GLVideo::SetTransform(int32_t transform, const Matrix4& matrix) {
    state_->SetTransform(transform, matrix);
}

const Matrix4& GLVideo::GetTransform(int32_t transform) const {
    return state_->GetTransform(transform);
}

void GLVideo::SetLight(int32_t index, const DeviceLight& light) {
    state_->SetLight(index, light);
}

void GLVideo::LightEnable(int32_t index, bool enable) {
    state_->LightEnable(index, enable);
}

bool GLVideo::IsLightEnabled(int32_t index) const {
    return state_->IsLightEnabled(index);
}

// Stored without marking anything as changed, so code that uses the material has to read it
// afresh.
void GLVideo::SetMaterial(const DeviceMaterial& material) {
    state_->material_ = material;
}

void GLVideo::SetClipPlane(int32_t index, const float plane[4]) {
    state_->SetClipPlane(index, plane);
}

void GLVideo::SetVertexShaderConstants(int32_t first, int32_t count, ShaderParam* param) {
    state_->SetVertexShaderConstants(first, count, param);
}

void GLVideo::SetPixelShaderConstants(int32_t first, int32_t count, ShaderParam* param) {
    state_->SetPixelShaderConstants(first, count, param);
}

void GLVideo::SetVertexShaderConstantF(int32_t first, const float* data, int32_t count) {
    state_->SetVertexShaderConstantF(first, data, count);
}

void GLVideo::SetPixelShaderConstantF(int32_t first, const float* data, int32_t count) {
    state_->SetPixelShaderConstantF(first, data, count);
}

void GLVideo::FlushShaderConstants() {
    state_->FlushShaderConstants();
}

// ---- bookkeeping ---------------------------------------------------------------------------------

void GLVideo::ForgetGlTexture(GLuint name) {
    // GL may give a deleted name to a new texture. If a unit's record kept the old name, the new
    // texture could look already bound there and its bind be skipped.
    state_->ForgetGlTexture(name);
}

// A texture can be held in two parts at once, bound to a stage and set as a target, so both are
// told. Null is turned away first, since it would match every empty slot.
void GLVideo::ForgetTexture(const Texture* texture) {
    if (!texture) return;
    state_->ForgetTexture(texture);
    presentation_->ForgetTarget(texture);
}

void GLVideo::ForgetVertexFormat(const VertexFormat* format) {
    draws_->ForgetVertexFormat(format);
}

void GLVideo::ForgetBuffer(const void* buffer) {
    draws_->ForgetBuffer(buffer);
}

// ---- draw submission (gl_draw_submission.h) --------------------------------------------------------

void GLVideo::SetVertexStreams(int32_t stream, VertexBuffer* buffer) {
    draws_->SetVertexStreams(stream, buffer);
}

void GLVideo::SetIndexBuffer(IndexBuffer* buffer) {
    draws_->SetIndexBuffer(buffer);
}

void GLVideo::SetVertexFormat(VertexFormat* format) {
    draws_->SetVertexFormat(format);
}

const VertexFormat* GLVideo::BoundVertexFormat() const {
    return draws_->vertexFormat_;
}

void GLVideo::SetShader(Shader* shader, int32_t pass, int32_t styleHash) {
    draws_->SetShader(shader, pass, styleHash);
}

// Sets the pointer only; no program is chosen here. Null is allowed and means the fixed-function
// stage, as ValidateDevice shows. The stage stays the caller's and must be forgotten before it is
// destroyed.
void GLVideo::SetVertexStage(GpuShaderStage* stage) {
    draws_->vertexStage_ = stage;
}

void GLVideo::SetPixelStage(GpuShaderStage* stage) {
    draws_->pixelStage_ = stage;
}

GpuShaderStage* GLVideo::GetVertexStage() const {
    return draws_->vertexStage_;
}

GpuShaderStage* GLVideo::GetPixelStage() const {
    return draws_->pixelStage_;
}

void GLVideo::Clear(int32_t flags, const ColorF& colour, float depth, int32_t stencil) {
    draws_->Clear(flags, colour, depth, stencil);
}

void GLVideo::DrawIndexedUser(const uint16_t* indices, ElementRange indexRange, const Vector3* positions,
                              ElementRange vertexRange, const ColorF& colour, int32_t kind) {
    draws_->DrawIndexedUser(indices, indexRange, positions, vertexRange, colour, kind);
}

void GLVideo::DrawUser(const Vector3* positions, ElementRange range, const ColorF& colour, int32_t kind) {
    draws_->DrawUser(positions, range, colour, kind);
}

void GLVideo::DrawIndexed(ElementRange indexRange, ElementRange vertexRange, int32_t kind) {
    draws_->DrawIndexed(indexRange, vertexRange, kind);
}

void GLVideo::Draw(ElementRange range, int32_t kind) {
    draws_->Draw(range, kind);
}

void GLVideo::CountFragments(bool on) {
    draws_->CountFragments(on);
}

std::vector<FragmentCount> GLVideo::FragmentCounts(int64_t* frames) {
    return draws_->FragmentCounts(frames);
}

// The new list replaces the earlier one and does not add to it.
void GLVideo::SkipDraws(std::vector<std::string> kinds) {
    draws_->skippedDraws_ = std::move(kinds);
}

void GLVideo::AllowAlphaTests(bool on) {
    draws_->alphaTests_ = on;
}

void GLVideo::DeferFrameClears(bool on) {
    draws_->DeferFrameClears(on);
}

bool GLVideo::IsFrameClearPending() const {
    return draws_->deferredClear_.pending;
}

// ---- occlusion queries ---------------------------------------------------------------------------

void GLVideo::AddOcclusionQuery(OcclusionQuery* query) {
    // A query offered before the device is created is dropped silently and not remembered, so the
    // caller has to offer it again. Only created_ is tested, so a lost device still accepts
    // queries.
    if (!query || !created_) return;
    queries_->Add(query);
}

void GLVideo::RemoveOcclusionQuery(OcclusionQuery* query) {
    queries_->Remove(query);
}

void GLVideo::BeginQuery(OcclusionQuery* query) {
    queries_->Begin(query);
}

void GLVideo::EndQuery(OcclusionQuery* query) {
    queries_->End(query);
}

void GLVideo::PollQueries(bool flush) {
    queries_->Poll(flush);
}

}  // namespace zr::gl

// ---- factory -------------------------------------------------------------------------------------

namespace zr {

// The setups run on a fully built device that has not been through Reset here, so they cannot
// count on created_ being set. The caller owns the returned pointer.
VideoDevice* CreateVideoDevice() {
    auto* device = new gl::GLVideo(false);
    RunVideoDeviceSetups(*device);
    return device;
}

// Differs from CreateVideoDevice only in the flag. The caller must have a GL context current on
// its thread by the time it calls Reset without a window.
VideoDevice* CreateWindowlessVideoDevice() {
    auto* device = new gl::GLVideo(true);
    RunVideoDeviceSetups(*device);
    return device;
}

}  // namespace zr
