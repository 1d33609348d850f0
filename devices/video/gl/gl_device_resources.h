// The resources of the GL video device: it makes the textures, render targets, depth-stencil
// surfaces, vertex and index buffers, vertex formats and shader stages the engine asks for (the
// classes are in gl_resources.h), checks formats against GL, and keeps the lists of what lives.
//
// Its contract: no texture, target or buffer is made before the device is created; a texture
// takes the first format of its chain that the device accepts (the checks are cached until the
// next reset); a buffer larger than the device allows is made empty, with a log line. The lists
// do not own: each resource lists and unlists itself, and belongs to its user. Across a reset
// the default pool's resources lose their GL objects (ReleaseDefaultPool) and get new ones
// (RebuildDefaultPool); the managed ones keep theirs. Every stage made here is listed until it
// goes, so that its programs go with it.
//
// A part of GLVideo, made and owned by it; its members are open to the device's other parts (the
// class is private to the device). Main thread (the GL context's) only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/video/gl/gl_video.h"

namespace zr::gl {

class GLVideo::Resources {
public:
    explicit Resources(GLVideo& device) : device_(device) {}

    Texture* CreateTexture(const TextureDesc& desc);
    Texture* CreateRenderTarget(const TextureDesc& desc, int32_t multisample);
    VertexBuffer* CreateVertexBuffer(int32_t vertexSize, int32_t vertexCount, bool dynamic, bool hardware);
    IndexBuffer* CreateIndexBuffer(int32_t indexCount, int32_t verticesAddressed, bool dynamic,
                                   bool hardware);
    VertexFormat* CreateVertexFormat(const std::vector<VertexElement>& elements);
    Texture* CreateDepthStencil(int32_t width, int32_t height, int32_t format, bool discard,
                                Texture* renderTarget, int32_t multisample);
    std::unique_ptr<GpuShaderStage> CreateShaderStage(const platform::CompiledShader& compiled,
                                                      std::string* error);
    void SetTextureLod(int32_t level);
    void DumpStats();

    // The format check of the device (cached until the next reset).
    bool CheckFormat(uint32_t usage, int32_t resourceType, uint32_t format);
    // The first format of the chain that the device accepts, or 0.
    uint32_t ChooseTextureFormat(uint32_t usage, int32_t resourceType, uint32_t wanted);
    uint32_t ChooseDepthFormat(uint32_t renderTargetFormat, uint32_t wanted);
    // Binds a texture object on the upload unit, leaving the stages' bindings alone.
    void BindForUpload(GLenum target, GLuint texture);
    // Around a reset: the default pool's GL objects go, and are made again.
    void ReleaseDefaultPool();
    void RebuildDefaultPool();
    // The device goes: every resource loses its GL objects and the device, and the lists empty.
    void DetachAll();

    int32_t textureLod_ = 0;
    std::map<uint64_t, bool> formatChecks_;
    // lists (not owning)
    std::vector<TextureResource*> loadedTextures_;
    std::vector<GLVertexBuffer*> vertexBuffers_;
    std::vector<GLIndexBuffer*> indexBuffers_;
    std::vector<VertexDeclaration*> declarations_;
    std::vector<DepthStencilSurface*> depthSurfaces_;
    std::vector<RenderTargetTexture*> renderTargetList_;
    std::vector<GpuShaderStage*> madeStages_;  // every stage this device made, still living

private:
    GLVideo& device_;
};

}  // namespace zr::gl
