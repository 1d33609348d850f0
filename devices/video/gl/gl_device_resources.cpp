// The resources of the GL video device (GLVideo::Resources; what it holds and its contract are in
// gl_device_resources.h): formats, the making of resources, the default pool, shader stages.
#include "devices/video/gl/gl_device_resources.h"

#include <algorithm>

#include "core/base/format.h"
#include "core/base/log.h"
#include "devices/video/gl/gl_occlusion_queries.h"
#include "devices/video/gl/gl_presentation.h"
#include "platform/gl/gl_check.h"
#include "platform/shader/shader_cache.h"

namespace zr::gl {

namespace {

// Both kinds of slash separate folders: "Maps/Stone\wall.dds" gives "wall.dds", and a path without
// a slash comes back whole.
WString FileNameOf(WStringView path) {
    const size_t slash = path.find_last_of(u"\\/");
    return WString(slash == WStringView::npos ? path : path.substr(slash + 1));
}

}  // namespace

// ---- formats -------------------------------------------------------------------------------------

bool GLVideo::Resources::CheckFormat(uint32_t usage, int32_t resourceType, uint32_t format) {
    // Packs the question into one number: the format in the upper 32 bits, 24 bits of usage from
    // bit 4, the resource type in the lowest 4. Format 21 with usage 0x200 and type 3 gives
    // 0x1500002003. Refusals are remembered as well as acceptances.
    const uint64_t key = static_cast<uint64_t>(format) << 32 | static_cast<uint64_t>(usage & 0xFFFFFF) << 4 |
                         static_cast<uint64_t>(resourceType & 15);
    auto it = formatChecks_.find(key);
    if (it != formatChecks_.end()) return it->second;
    const bool ok = IsFormatAccepted(format, usage, resourceType, device_.glCaps_.s3tc);
    formatChecks_.emplace(key, ok);
    return ok;
}

// Tries the candidates in the order of FormatChain and takes the first one accepted for this usage
// and resource type, so the order of the chain is the order of preference. Returns 0 when none
// passes.
uint32_t GLVideo::Resources::ChooseTextureFormat(uint32_t usage, int32_t resourceType, uint32_t wanted) {
    for (DevFormat f : FormatChain(wanted))
        if (CheckFormat(usage, resourceType, f)) return f;
    return 0;
}

uint32_t GLVideo::Resources::ChooseDepthFormat(uint32_t renderTargetFormat, uint32_t wanted) {
    // Every depth format GL has goes with every colour format.
    for (DevFormat f : DepthFormatChain(wanted))
        if (CheckFormat(kUsageDepthStencil, kResourceSurface, f)) return f;
    return 0;
}

Texture* GLVideo::Resources::CreateTexture(const TextureDesc& d) {
    WString reason;
    // Checked before the device, so a bad description is reported even while no device exists.
    if (!ValidateTextureDesc(d, &reason)) {
        LogMessage("D3D9Video: Cannot create a texture: %s", reason);
        return nullptr;
    }
    if (!device_.created_) return nullptr;
    const uint32_t wanted = FormatFromCode(d.format);
    uint32_t usage = 0;
    if (d.dynamic) usage |= kUsageDynamic;
    // A render target with a depth format is asked for as a depth-stencil texture, which changes
    // the usage that CheckFormat tests.
    if (d.renderTarget) usage |= IsDepthFormat(d.format) ? kUsageDepthStencil : kUsageRenderTarget;
    if (d.autoGenMips) usage |= kUsageAutoGenMips;
    // The pool decides what a device reset does: ReleaseDefaultPool and RebuildDefaultPool pass
    // over managed textures and handle those in the default pool.
    const int32_t pool = (d.renderTarget || d.dynamic) ? kPoolDefault : kPoolManaged;
    switch (d.type) {
        case kTextureType2D: {
            const uint32_t format = ChooseTextureFormat(usage, kResourceTexture, wanted);
            if (!format) {
                LogMessage("D3D9Video: no texture format for format code %d", d.format);
                return nullptr;
            }
            // An allocation size of 0 means the image size. The image may be smaller than the
            // allocation but never larger: a width of 100 in an allocation of 128 stays 100, while
            // in one of 64 it is cut to 64.
            const int32_t w = d.allocWidth > 0 ? d.allocWidth : d.imageWidth;
            const int32_t h = d.allocHeight > 0 ? d.allocHeight : d.imageHeight;
            auto* r = new Texture2DResource(&device_, std::min(d.imageWidth, w), std::min(d.imageHeight, h),
                                            w, h, d.levels, format, usage, pool);
            // A managed texture made after SetTextureLod starts at the level set there; a 2D
            // texture in the default pool is not given it at creation.
            if (pool == kPoolManaged) r->SetLod(textureLod_);
            return new GLTexture2D(r);
        }
        case kTextureTypeCube: {
            const uint32_t format = ChooseTextureFormat(usage, kResourceCube, wanted);
            if (!format) {
                LogMessage("D3D9Video: no cube texture format for format code %d", d.format);
                return nullptr;
            }
            auto* r = new CubeTextureResource(&device_, d.imageWidth, d.levels, format, usage, pool);
            r->SetLod(textureLod_);
            return new GLCubeTexture(r);
        }
        case kTextureTypeVolume: {
            const uint32_t format = ChooseTextureFormat(usage, kResourceVolume, wanted);
            auto* r = new VolumeTextureResource(&device_, d.imageWidth, d.imageHeight, d.allocWidth, d.levels,
                                                format, usage, pool);
            r->SetLod(textureLod_);
            return new GLVolumeTexture(r);
        }
        default:
            return nullptr;
    }
}

Texture* GLVideo::Resources::CreateRenderTarget(const TextureDesc& d, int32_t multisample) {
    if (!device_.created_) return nullptr;
    return new RenderTargetTexture(&device_, static_cast<float>(d.imageWidth),
                                   static_cast<float>(d.imageHeight), FormatFromCode(d.format),
                                   d.dynamic != 0, multisample, false);
}

namespace {

// Usage and pool of a buffer from its two flags.
void BufferUsage(bool dynamic, bool hardware, uint32_t* usage, int32_t* pool) {
    constexpr uint32_t kWriteOnly = 0x8, kSoftware = 0x10;
    if (hardware) {
        *usage = dynamic ? (kUsageDynamic | kWriteOnly) : kWriteOnly;
        *pool = dynamic ? kPoolDefault : kPoolManaged;
    } else {
        *usage = (dynamic ? kUsageDynamic : 0u) | kWriteOnly | kSoftware;
        *pool = kPoolSystem;
    }
}

// 256 MiB, or 268,435,456 bytes. The 64-bit type makes the size checks below compare in 64 bits.
constexpr int64_t kMaxBufferBytes = int64_t{256} << 20;

}  // namespace

VertexBuffer* GLVideo::Resources::CreateVertexBuffer(int32_t vertexSize, int32_t vertexCount, bool dynamic,
                                                     bool hardware) {
    if (!device_.created_) return nullptr;
    // The product needs 64 bits: 65536 bytes times 65536 vertices would wrap to 0 in 32 bits and
    // pass. A refused size does not give null; the caller receives a buffer of zero vertices, and
    // null means only that there is no device.
    if (vertexSize <= 0 || vertexCount <= 0 || int64_t{vertexSize} * vertexCount > kMaxBufferBytes) {
        LogMessage("D3D9Video: a vertex buffer of %d vertices of %d bytes cannot be made", vertexCount,
                   vertexSize);
        vertexSize = vertexCount = 0;
    }
    uint32_t usage;
    int32_t pool;
    BufferUsage(dynamic, hardware, &usage, &pool);
    return new GLVertexBuffer(&device_, vertexSize, vertexCount, usage, pool);
}

IndexBuffer* GLVideo::Resources::CreateIndexBuffer(int32_t indexCount, int32_t verticesAddressed,
                                                   bool dynamic, bool hardware) {
    if (!device_.created_) return nullptr;
    // Chosen by how many vertices the indices must reach, not by how many indices there are. It
    // also sets the limit below: 134,217,728 indices of two bytes or 67,108,864 of four.
    const bool sixteen = verticesAddressed <= kMax16BitIndexedVertices;
    if (indexCount <= 0 || int64_t{indexCount} * (sixteen ? 2 : 4) > kMaxBufferBytes) {
        LogMessage("D3D9Video: an index buffer of %d indices cannot be made", indexCount);
        // As with vertex buffers, a refused count yields an empty buffer rather than null.
        indexCount = 0;
    }
    uint32_t usage;
    int32_t pool;
    BufferUsage(dynamic, hardware, &usage, &pool);
    return new GLIndexBuffer(&device_, indexCount, sixteen, usage, pool);
}

VertexFormat* GLVideo::Resources::CreateVertexFormat(const std::vector<VertexElement>& elements) {
    // The list stops before the end marker, so lists that differ only after the marker count as
    // equal and share a declaration.
    std::vector<VertexElement> list;
    for (const VertexElement& e : elements) {
        if (IsVertexElementEnd(e)) break;
        list.push_back(e);
    }
    // Every call returns a new GLVertexFormat, but equal element lists share one
    // VertexDeclaration. The search is linear and compares whole lists, so element order matters.
    for (VertexDeclaration* d : declarations_)
        if (d->GetElements() == list) return new GLVertexFormat(d);
    return new GLVertexFormat(new VertexDeclaration(&device_, std::move(list)));
}

Texture* GLVideo::Resources::CreateDepthStencil(int32_t width, int32_t height, int32_t format, bool discard,
                                                Texture* renderTarget, int32_t multisample) {
    if (!device_.created_) return nullptr;
    // Without a render target the depth surface is matched to the back buffer's format.
    const uint32_t targetFormat =
        renderTarget ? FormatFromCode(renderTarget->GetFormat()) : device_.presentation_->backBufferFormat_;
    const uint32_t depth = ChooseDepthFormat(targetFormat, FormatFromCode(format));
    return new DepthStencilSurface(&device_, width, height, depth, discard, multisample);
}

void GLVideo::Resources::SetTextureLod(int32_t level) {
    // Kept for textures made later; the loop brings the loaded ones to the same level.
    textureLod_ = level;
    for (TextureResource* r : loadedTextures_)
        r->SetLod(level);
}

void GLVideo::Resources::DumpStats() {
    for (size_t i = 0; i < loadedTextures_.size(); ++i) {
        TextureResource* r = loadedTextures_[i];
        // The list position keeps files apart when textures from different folders share a name:
        // number 3, "Stone\wall.dds", is written to "TexDump\3_wall.dds.BMP".
        const WString name =
            FormatString("TexDump\\%d_%s.BMP", static_cast<int32_t>(i), FileNameOf(r->GetName()));
        r->DumpToFile(name);
    }
    LogMessage("Resource stats:");
    LogMessage("LoadedTextures = %d", static_cast<int32_t>(loadedTextures_.size()));
    LogMessage("LoadedVBs = %d", static_cast<int32_t>(vertexBuffers_.size()));
    for (GLVertexBuffer* b : vertexBuffers_)
        LogMessage("%s", b->GetName());
    LogMessage("LoadedIBs = %d", static_cast<int32_t>(indexBuffers_.size()));
    for (GLIndexBuffer* b : indexBuffers_)
        LogMessage("%s", b->GetName());
    LogMessage("LoadedVFs = %d", static_cast<int32_t>(declarations_.size()));
    LogMessage("LoadedShaders = %d", static_cast<int32_t>(device_.shaders_.size()));
    LogMessage("LoadedDSs = %d", static_cast<int32_t>(depthSurfaces_.size()));
    LogMessage("LoadedRTs = %d", static_cast<int32_t>(renderTargetList_.size()));
    LogMessage("OcclusionTests = %d", static_cast<int32_t>(device_.queries_->Count()));
    LogMessage("OccluderBuffer = %d", static_cast<int32_t>(device_.queries_->KeptObjects()));
    LogMessage("Listeners = %d", static_cast<int32_t>(device_.listeners_.size()));
}

// First half of a device reset; RebuildDefaultPool is the second. Textures and buffers are
// filtered by pool, while depth surfaces and render targets are released without a test. The
// objects stay in their lists, which is how the second half finds them again.
void GLVideo::Resources::ReleaseDefaultPool() {
    for (TextureResource* r : loadedTextures_)
        if (r->GetPool() == kPoolDefault) r->OnDeviceLost();
    for (GLVertexBuffer* b : vertexBuffers_)
        if (b->GetPool() == kPoolDefault) b->OnDeviceLost();
    for (GLIndexBuffer* b : indexBuffers_)
        if (b->GetPool() == kPoolDefault) b->OnDeviceLost();
    for (DepthStencilSurface* d : depthSurfaces_)
        d->ReleaseSurface();
    for (RenderTargetTexture* t : renderTargetList_)
        t->ReleaseSurface();
    device_.queries_->ReleaseObjects();
}

// Walks the same lists with the same pool tests as ReleaseDefaultPool. The two must stay in step:
// a kind of resource released there and not handled here would come out of a reset without its GL
// objects.
void GLVideo::Resources::RebuildDefaultPool() {
    for (TextureResource* r : loadedTextures_)
        if (r->GetPool() == kPoolDefault) r->OnDeviceReset();
    for (GLVertexBuffer* b : vertexBuffers_)
        if (b->GetPool() == kPoolDefault) b->OnDeviceReset();
    for (GLIndexBuffer* b : indexBuffers_)
        if (b->GetPool() == kPoolDefault) b->OnDeviceReset();
    for (DepthStencilSurface* d : depthSurfaces_)
        d->CreateSurface();
    for (RenderTargetTexture* t : renderTargetList_)
        t->CreateSurface();
    // The surfaces have just been made anew, so a framebuffer put together from the old ones no
    // longer fits and is marked for renewal.
    device_.presentation_->fboDirty_ = true;
}

// Resources belong to their users: they lose their GL objects and their device, and may be
// deleted safely afterwards.
void GLVideo::Resources::DetachAll() {
    // Unlike ReleaseDefaultPool this covers every pool, because the device itself is going away.
    // Each resource gives up its GL objects first, while it still has its device, and is detached
    // after that.
    for (TextureResource* r : loadedTextures_) {
        r->OnDeviceLost();
        r->DetachDevice();
    }
    // The list holds plain pointers to objects owned elsewhere; emptying it keeps later walks from
    // reaching one that its user has deleted.
    loadedTextures_.clear();
    for (GLVertexBuffer* b : vertexBuffers_) {
        b->OnDeviceLost();
        b->DetachDevice();
    }
    vertexBuffers_.clear();
    for (GLIndexBuffer* b : indexBuffers_) {
        b->OnDeviceLost();
        b->DetachDevice();
    }
    indexBuffers_.clear();
    for (VertexDeclaration* d : declarations_)
        d->DetachDevice();
    declarations_.clear();
    for (DepthStencilSurface* d : depthSurfaces_) {
        d->ReleaseSurface();
        d->DetachDevice();
    }
    depthSurfaces_.clear();
    for (RenderTargetTexture* t : renderTargetList_) {
        t->ReleaseSurface();
        t->DetachDevice();
    }
    renderTargetList_.clear();
}

// Leaves the upload unit active, so the GL texture calls that follow act on this texture. Bindings
// on the other units are untouched, but code that binds for drawing must select its own unit
// first.
void GLVideo::Resources::BindForUpload(GLenum target, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + kUploadUnit);
    glBindTexture(target, texture);
}

// ---- shader stages ------------------------------------------------------------------------------

std::unique_ptr<GpuShaderStage> GLVideo::Resources::CreateShaderStage(
    const platform::CompiledShader& compiled, std::string* error) {
    // Empty GLSL counts as a failure even when the compile reported success. The caller may pass a
    // null error pointer, and a fixed message stands in when the compiler left no text.
    if (!compiled.ok || compiled.glsl.empty()) {
        if (error) *error = compiled.errors.empty() ? "the shader did not compile" : compiled.errors;
        return nullptr;
    }
    const GLenum kind =
        compiled.stage == platform::ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER;
    // Without a device there is no GL to ask, so the stage is made from the compiled text
    // unchecked.
    if (device_.created_ && !platform::WasStageAccepted(kind, compiled.glsl)) {
        // GL's own compiler sees the text once here, so that a stage it refuses is never used (the
        // shader cache remembers the texts this driver took).
        std::string log;
        platform::GlShader s = platform::CompileGlslShader(kind, compiled.glsl, &log);
        if (!s) {
            if (error) *error = log;
            return nullptr;
        }
        // Noted only after success, so a refused text is compiled again, with a fresh log, on the
        // next request.
        platform::NoteStageAccepted(kind, compiled.glsl);
    }
    auto stage = std::make_unique<GpuShaderStage>(compiled);
    stage->SetOwner(&device_);
    // The caller owns the stage through the returned pointer; this entry is a plain pointer and
    // does not keep it alive.
    madeStages_.push_back(stage.get());
    return stage;
}

}  // namespace zr::gl
