// The GL device's state: the caches, what they send to GL, binding, constants and stages.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/log.h"
#include "devices/video/gl/gl_state_cache.h"
#include "devices/video/gl/gl_video.h"
#include "platform/gl/gl_check.h"
#include "platform/shader/shader_cache.h"

namespace zr::gl {

// ---- stages --------------------------------------------------------------------------------------

std::unique_ptr<GpuShaderStage> GLVideo::CreateShaderStage(const platform::CompiledShader& compiled,
                                                           std::string* error) {
    // A stage that failed to translate, or came out with no GLSL, gives null; the error text is
    // filled only if the caller passed a string for it.
    if (!compiled.ok || compiled.glsl.empty()) {
        if (error) *error = compiled.errors.empty() ? "the shader did not compile" : compiled.errors;
        return nullptr;
    }
    const GLenum kind =
        compiled.stage == platform::ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER;
    // Before the device is created GL is not asked, so a stage made that early has passed only the
    // translation.
    if (created_ && !platform::WasStageAccepted(kind, compiled.glsl)) {
        // GL's own compiler sees the text once here, so that a stage it refuses is never used (the
        // shader cache remembers the texts this driver took).
        std::string log;
        platform::GlShader s = platform::CompileGlslShader(kind, compiled.glsl, &log);
        if (!s) {
            if (error) *error = log;
            return nullptr;
        }
        platform::NoteStageAccepted(kind, compiled.glsl);
    }
    auto stage = std::make_unique<GpuShaderStage>(compiled);
    stage->SetOwner(this);
    // The caller owns the stage and this list holds a bare pointer, so ForgetShaderStage has to
    // take it out before the stage is destroyed.
    madeStages_.push_back(stage.get());
    return stage;
}

// Drops each reference the device holds to a stage: the list of made stages, the two bound slots
// and the linked programs. Programs are keyed by a pair of stage ids, so one stage may take
// several of them with it, whichever half of the key it fills.
void GLVideo::ForgetShaderStage(GpuShaderStage* stage) {
    if (!stage) return;
    EraseFirstPointer(madeStages_, stage);
    if (vertexStage_ == stage) vertexStage_ = nullptr;
    if (pixelStage_ == stage) pixelStage_ = nullptr;
    const uint64_t id = stage->GetId();
    for (auto it = programs_.begin(); it != programs_.end();) {
        if (it->first.first == id || it->first.second == id) {
            // The current program may be the entry about to be erased. Its pointer is cleared
            // first, or it would dangle and a later comparison could match freed memory.
            if (currentProgram_ == it->second.get()) {
                currentProgram_ = nullptr;
                if (created_) glUseProgram(0);
            }
            // Erasing invalidates the iterator, so the loop goes on from the one that erase
            // returns and steps forward by itself only in the other branch.
            it = programs_.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- binding -------------------------------------------------------------------------------------

void GLVideo::SetVertexStreams(int32_t stream, VertexBuffer* buffer) {
    if (stream < 0 || stream >= 16) return;
    if (buffer) {
        auto* b = dynamic_cast<GLVertexBuffer*>(buffer);
        if (!b) return;
        // The list grows just far enough: with one stream set, setting stream 3 makes four
        // entries, and 1 and 2 are default ones until they are set.
        if (static_cast<int32_t>(streams_.size()) < stream + 1)
            streams_.resize(static_cast<size_t>(stream) + 1);
        Stream& s = streams_[static_cast<size_t>(stream)];
        // The frequency is compared as well as the pointer, since the same buffer can come back
        // with another frequency and the vertex input must then be set up again.
        if (s.buffer != b || s.frequency != b->GetFrequency()) vertexInputDirty_ = true;
        s.buffer = b;
        s.frequency = b->GetFrequency();
    } else {
        if (static_cast<int32_t>(streams_.size()) > stream) {
            // A null buffer ends the list here, dropping the higher streams too: with four streams
            // set, clearing stream 1 leaves only stream 0.
            streams_.resize(static_cast<size_t>(stream));
            vertexInputDirty_ = true;
        }
    }
}

void GLVideo::SetIndexBuffer(IndexBuffer* buffer) {
    auto* b = dynamic_cast<GLIndexBuffer*>(buffer);
    if (b == indexBuffer_) return;
    indexBuffer_ = b;
    vertexInputDirty_ = true;
}

void GLVideo::SetVertexFormat(VertexFormat* format) {
    auto* f = dynamic_cast<GLVertexFormat*>(format);
    if (f == vertexFormat_) return;
    // Formats over the same declaration bind the same way.
    if (f && vertexFormat_ && f->GetDeclaration() == vertexFormat_->GetDeclaration()) {
        // The pointer still moves to the new format, but the vertex input is not marked dirty,
        // which spares a rebind.
        vertexFormat_ = f;
        return;
    }
    vertexFormat_ = f;
    vertexInputDirty_ = true;
}

void GLVideo::SetShader(Shader* shader, int32_t pass, int32_t styleHash) {
    shader_ = shader;
    pass_ = pass;
    // A style hash of 0 means the style the shader has selected itself; another hash is looked up
    // in the shader, and no shader gives index 0.
    styleIndex_ = shader ? (styleHash != 0 ? shader->StyleIndexOf(styleHash) : shader->GetStyleIndex()) : 0;
    drawSources_.clear();
}

void GLVideo::SetRenderTarget(Texture* target, int32_t index) {
    if (index < 0 || index >= 4) {
        LogWarning("D3D9Video: render target %d is not one of 0 to 3", index);
        return;
    }
    // The last entry is overwritten in place, so the list must never be empty here.
    renderTargets_.back() = {target, 0};
    // Nothing may read a texture while it is drawn into.
    for (int32_t i = 0; i < 16; ++i)
        if (state_->stageTextures_[static_cast<size_t>(i)]) state_->SetTexture(i, nullptr);
    // A null target means the frame, so the size starts as the back buffer's and is replaced only
    // when there is a texture.
    float w = static_cast<float>(backBufferWidth_), h = static_cast<float>(backBufferHeight_);
    if (target) {
        const TextureSize s = target->GetImageSize();
        w = s.width;
        h = s.height;
    }
    colourTargets_[static_cast<size_t>(index)] = target;
    fboDirty_ = true;
    // Setting a target at any index resets the viewport to the whole of it with depth 0 to 1. A
    // caller who wants a smaller viewport must set it after the target, not before.
    SetViewport(nullptr, RectF{0.0f, 0.0f, w, h}, 0.0f, 1.0f);
}

void GLVideo::SetDepthStencil(Texture* surface, int32_t level) {
    depthStencils_.back() = {surface, 0};
    // Only notes the surface; EnsureFramebuffer attaches it at the next draw or clear. The level
    // matters only for a GLTexture2D, and the viewport stays as it is.
    depthTarget_ = surface;
    depthLevel_ = level;
    fboDirty_ = true;
}

void GLVideo::SetViewport(ShaderParams* parameterSource, const RectF& rect, float minDepth, float maxDepth) {
    if (parameterSource && lineShader_) lineShader_->SetParent(parameterSource);
    viewportRect_ = rect;
    // Nothing goes to GL here; ApplyViewport sends it later. A rectangle from (10, 20) to (110,
    // 70) gives 100 by 50, and fractions are cut off.
    viewportWidth_ = static_cast<int32_t>(rect.right - rect.left);
    viewportHeight_ = static_cast<int32_t>(rect.bottom - rect.top);
    minDepth_ = minDepth;
    maxDepth_ = maxDepth;
    viewportDirty_ = true;
}

void GLVideo::ApplyViewport() {
    // Negative sizes are raised to 0 below, since glViewport refuses them with an error and would
    // keep the old viewport.
    viewportDirty_ = false;
    // Rows run from the top in every target but the window, so the rectangle goes to GL as it is.
    glViewport(static_cast<GLint>(viewportRect_.left),
               GlRow(viewportRect_.top, static_cast<float>(std::max(0, viewportHeight_))),
               std::max(0, viewportWidth_), std::max(0, viewportHeight_));
    glDepthRange(minDepth_, maxDepth_);
}

// Binds what the next draw or clear goes into and tells whether it can be drawn into. The window
// needs no attachments; otherwise the one framebuffer object is bound, and its attachments are
// rebuilt only when a target has changed.
bool GLVideo::EnsureFramebuffer() {
    if (!created_) return false;
    const bool frame = !colourTargets_[0] && !colourTargets_[1] && !colourTargets_[2] && !colourTargets_[3] &&
                       !depthTarget_;
    // The choice has to be made before frameInWindow_ is read on the next line. One colour or
    // depth target of the caller's is enough to rule the window out.
    if (frame && !frameChosen_) ChooseFrameTarget();
    const bool toWindow = frame && frameInWindow_;
    if (toWindow != drawingToWindow_) {
        // Rows and windings turn with the target.
        drawingToWindow_ = toWindow;
        viewportDirty_ = true;
        state_->dirtyGroups_ |= kGroupCull | kGroupScissor;
    }
    if (toWindow) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_.Get());
    // With unchanged targets the answer of the last check is given again, a refusal included.
    if (!fboDirty_) return fboComplete_;
    fboDirty_ = false;
    GLenum drawBuffers[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
    for (GLuint slot = 0; slot < 4; ++slot) {
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + slot;
        Texture* t = colourTargets_[slot];
        GLenum target = GL_TEXTURE_2D;
        GLuint name = 0;
        if (!t) {
            // Only slot 0 falls back to the frame's colour. An empty slot 1 to 3 keeps name 0, and
            // attaching 0 below detaches what an earlier target left there.
            if (slot == 0) name = frameColour_.Get();
        } else if (auto* t2 = dynamic_cast<GLTexture2D*>(t)) {
            const GlFormatInfo* info = GetGlFormatInfo(t2->GetResource()->GetFormat());
            // A texture with a depth format is not taken as a colour target: the name stays 0 and
            // the slot gets no draw buffer.
            if (info && !info->depth) name = t2->GetResource()->GetGlTexture();
        } else if (auto* face = dynamic_cast<CubeFaceTexture*>(t)) {
            if (face->GetOwner()) {
                name = face->GetOwner()->GetGlTexture();
                // GL numbers the six faces in a row from positive X, so face 3 is negative Y.
                target = static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face->GetFace());
            }
        } else if (auto* rt = dynamic_cast<RenderTargetTexture*>(t)) {
            name = rt->GetSurface();
        }
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, target, name, 0);
        // Draw buffers follow the slots that got a name: with 0 and 2 filled the list is
        // attachment 0, none, attachment 2, none.
        if (name) drawBuffers[slot] = attachment;
    }
    glDrawBuffers(4, drawBuffers);
    // A read buffer that names an empty attachment would make the framebuffer incomplete, so it is
    // none when slot 0 is empty.
    glReadBuffer(drawBuffers[0] != GL_NONE ? GL_COLOR_ATTACHMENT0 : GL_NONE);
    // Depth and stencil: clear both points, then attach.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    // Without a depth target the frame's own depth buffer is used, also under a colour target of
    // the caller's.
    if (!depthTarget_) {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  frameDepth_.Get());
    } else if (auto* ds = dynamic_cast<DepthStencilSurface*>(depthTarget_)) {
        const GlFormatInfo* info = GetGlFormatInfo(ds->GetDeviceFormat());
        // A format without stencil goes to the depth point alone; at the combined point it would
        // make the framebuffer incomplete.
        const GLenum point = info && info->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, ds->GetSurface());
    } else if (auto* t2 = dynamic_cast<GLTexture2D*>(depthTarget_)) {
        const GlFormatInfo* info = GetGlFormatInfo(t2->GetResource()->GetFormat());
        if (info && info->depth) {
            const GLenum point = info->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
            // The level is held to those the texture has: with four levels, 7 becomes 3 and -1
            // becomes 0.
            glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, t2->GetResource()->GetGlTexture(),
                                   std::clamp(depthLevel_, 0, t2->GetLevelCount() - 1));
        }
    }
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    fboComplete_ = status == GL_FRAMEBUFFER_COMPLETE;
    if (!fboComplete_) {
        const std::string key = "fbo " + std::to_string(status);
        // Each status is logged once, as this may run again for each change of target.
        if (std::find(refusedLog_.begin(), refusedLog_.end(), key) == refusedLog_.end()) {
            refusedLog_.push_back(key);
            LogWarning("D3D9Video: the render target cannot be drawn into (framebuffer status 0x%x)",
                       static_cast<int32_t>(status));
        }
    }
    return fboComplete_;
}

bool GLVideo::CurrentTargetHasStencil() const {
    if (!depthTarget_) return true;  // the frame's depth buffer has a stencil
    uint32_t format = kDevUnknown;
    if (auto* ds = dynamic_cast<const DepthStencilSurface*>(depthTarget_))
        format = ds->GetDeviceFormat();
    else
        format = FormatFromCode(depthTarget_->GetFormat());
    // Only D32 and D16 count as having no stencil; any other format, an unknown one included,
    // counts as having one.
    return format != kDevD32 && format != kDevD16;
}

// ---- scenes and clearing -------------------------------------------------------------------------

void GLVideo::DeviceBeginScene() {
    state_->SetRenderStateCached(kRsCullMode, kCullNone);
    state_->SetRenderStateCached(kRsFillMode, GetWireframe() ? kFillWireframe : kFillSolid);
}

void GLVideo::DeviceEndScene() {}

void GLVideo::DeferFrameClears(bool on) {
    deferFrameClears_ = on;
    // A clear still waiting is filled in now, so none is left over once deferring is off.
    if (!on && deferredClear_.pending) FillDeferredClear(nullptr);
}

// Clears the viewport's part of the bound target, in three steps: settle a colour clear that is
// still waiting, decide whether this one may wait in its turn, then clear the rest at once through
// the scissor.
void GLVideo::Clear(int32_t flags, const ColorF& colour, float depth, int32_t stencil) {
    if (!created_) return;
    if ((flags & kClearStencil) && !CurrentTargetHasStencil()) flags &= ~kClearStencil;
    if (!EnsureFramebuffer()) return;
    // This comes after EnsureFramebuffer, which marks the viewport dirty when drawing moves
    // between the window and the framebuffer object.
    if (viewportDirty_) ApplyViewport();
    const bool frame = FrameIsBound();
    const bool wholeFrame = frame && viewportRect_.left == 0.0f && viewportRect_.top == 0.0f &&
                            viewportWidth_ == backBufferWidth_ && viewportHeight_ == backBufferHeight_;
    if (deferredClear_.pending && !frame) {
        // Another colour target over the frame's depth and stencil: a clear of the stencil would
        // lose the marks.
        if (!depthTarget_ && (flags & kClearStencil)) FillDeferredClear(nullptr);
    } else if (deferredClear_.pending) {
        // A colour clear of the whole frame takes the place of the one waiting; a clear of the
        // stencil would lose the marks, and a clear of a part of the frame keeps the rest.
        if (!(wholeFrame && (flags & kClearTarget))) {
            if (flags & (kClearTarget | kClearStencil)) FillDeferredClear(nullptr);
        } else {
            // The old colour is dropped unfilled, because the new one covers the whole frame. If
            // the stencil is cleared as well, the clear below rewrites the mark bit with the rest.
            deferredClear_.pending = false;
            if (!(flags & kClearStencil)) {
                // The marks go; the rest of the stencil stays.
                glEnable(GL_SCISSOR_TEST);
                glScissor(0, 0, backBufferWidth_, backBufferHeight_);
                glStencilMask(kClearMark);
                glClearStencil(0);
                glClear(GL_STENCIL_BUFFER_BIT);
                state_->dirtyGroups_ |= kGroupStencil | kGroupScissor;
            }
        }
    }
    GLbitfield mask = 0;
    // The colour is rounded to eight bits a channel and spread out again, so a clear done now and
    // one that waits use the same values: a byte of 128 gives about 0.502.
    const uint32_t packed = PackColor(colour);
    const float clearColour[4] = {static_cast<float>((packed >> 16) & 0xFF) / 255.0f,
                                  static_cast<float>((packed >> 8) & 0xFF) / 255.0f,
                                  static_cast<float>(packed & 0xFF) / 255.0f, static_cast<float>(packed >> 24) / 255.0f};
    // The frame's colour waits when the whole frame is cleared with its depth and stencil (the
    // stencil's top bit then starts clear) and nothing else reads the frame meanwhile.
    const bool defer = deferFrameClears_ && wholeFrame && (flags & kClearTarget) && (flags & kClearDepth) &&
                       (flags & kClearStencil) && (static_cast<GLuint>(stencil) & kClearMark) == 0 &&
                       frameAliases_ == 0 && !lost_ && (!drawingToWindow_ || WindowStencilBits() >= 8) &&
                       EnsureClearProgram();
    // Only the colour waits; depth and stencil are still cleared below. FillDeferredClear uses the
    // colour kept here.
    if (defer) {
        deferredClear_.pending = true;
        std::copy(clearColour, clearColour + 4, deferredClear_.colour);
    }
    // A clear fills the viewport whatever the write masks say.
    if ((flags & kClearTarget) && !defer) {
        mask |= GL_COLOR_BUFFER_BIT;
        glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
        for (GLuint i = 0; i < 4; ++i)
            glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    if (flags & kClearDepth) {
        mask |= GL_DEPTH_BUFFER_BIT;
        glClearDepth(std::clamp(depth, 0.0f, 1.0f));
        // glClear obeys the write masks, so each buffer's mask is opened before it is cleared.
        glDepthMask(GL_TRUE);
    }
    if (flags & kClearStencil) {
        mask |= GL_STENCIL_BUFFER_BIT;
        glClearStencil(stencil);
        glStencilMask(0xFF);
    }
    if (flags != 0 && watchingTarget_ && colourTargets_[0] == watchedTarget_ && (flags & (kClearTarget | kClearDepth)))
        ++watchedWrites;
    if (!mask) return;
    // glClear pays no heed to the viewport, only to the scissor, so the viewport's rectangle is
    // set as the scissor.
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<GLint>(viewportRect_.left),
              GlRow(viewportRect_.top, static_cast<float>(std::max(0, viewportHeight_))),
              std::max(0, viewportWidth_), std::max(0, viewportHeight_));
    glClear(mask);
    // A colour clear that was put off is not in the mask, so it is not counted here.
    if (countingFragments_ && (mask & GL_COLOR_BUFFER_BIT))
        CountFill(colourTargets_[0] ? "clear (render target)" : "clear",
                  static_cast<int64_t>(std::max(0, viewportWidth_)) * std::max(0, viewportHeight_));
    // The masks, clear scissor and stencil mask set above went past the state cache. Marking these
    // groups dirty makes the cached values go out again before they are relied on.
    state_->dirtyGroups_ |= kGroupColorMask | kGroupDepth | kGroupStencil | kGroupScissor;
}

bool GLVideo::ValidateDevice() {
    if (!IsOperational()) return false;
    // A missing stage is replaced by the fixed one, so the check covers the pair of stages a draw
    // would use.
    GpuShaderStage* vs = vertexStage_ ? vertexStage_ : FixedVertexStage();
    GpuShaderStage* ps = pixelStage_ ? pixelStage_ : FixedPixelStage();
    if (!vs || !ps) return false;
    Program* p = GetProgram(vs, ps);
    return p && !p->failed;
}

// Makes the device send its state again after GL was changed behind the caches. The cached values
// themselves are kept; only the belief that GL holds them is dropped.
void GLVideo::InvalidateGlState() {
    state_->dirtyGroups_ = kGroupAll;
    currentProgram_ = nullptr;
    vertexInputDirty_ = true;
    viewportDirty_ = true;
    clipDistancesOn_ = false;  // Present turned them off
    // Only the binding is restored. The attachments belong to the framebuffer object and outlast a
    // change of binding, so fboDirty_ is left alone.
    glBindFramebuffer(GL_FRAMEBUFFER, drawingToWindow_ ? 0 : fbo_.Get());
}

}  // namespace zr::gl
