// The GL device's resources: textures (2D, cube, volume, their faces and slices), render targets,
// depth-stencil surfaces, vertex declarations and formats, vertex and index buffers.
//
// Textures hold their pictures in GL with row 0 as the top row, exactly as the engine's memory
// layout has it; everything the engine renders into is drawn the same way up, so a render target
// can be sampled like any loaded texture.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "devices/video/gl/gl_formats.h"
#include "devices/video/texture.h"
#include "devices/video/vertex_format.h"
#include "platform/gl/gl.h"

namespace zr::gl {

class GLVideo;

// Memory pools: what a device reset clears (default) and what it keeps (managed, system).
enum Pool : int32_t { kPoolDefault = 0, kPoolManaged = 1, kPoolSystem = 2 };

// ---- texture resources ---------------------------------------------------------------------------

class TextureResource {
public:
    TextureResource(GLVideo* device, uint32_t format, uint32_t usage, int32_t pool, GLenum target);
    // Leaves the device's list and deletes the GL texture.
    virtual ~TextureResource();
    TextureResource(const TextureResource&) = delete;
    TextureResource& operator=(const TextureResource&) = delete;

    // Releases the GL texture (before a device reset).
    void OnDeviceLost();
    // Makes the GL texture again from the stored parameters, empty.
    virtual void OnDeviceReset() = 0;
    virtual void DumpToFile(WStringView fileName) = 0;
    virtual WString GetName() const { return WString(); }
    virtual void SetLod(int32_t level) = 0;

    // The device is going: the resource keeps working without GL objects.
    void DetachDevice() { device_ = nullptr; }
    uint32_t GetFormat() const { return format_; }
    int32_t GetFormatCode() const { return CodeFromFormat(format_); }
    uint32_t GetUsage() const { return usage_; }
    int32_t GetPool() const { return pool_; }
    GLuint GetGlTexture() const { return texture_; }
    GLenum GetTarget() const { return target_; }
    GLVideo* GetDevice() const { return device_; }
    int32_t handleCount = 0;

protected:
    // Creates the GL texture object with its swizzle and level range; false (logged by the caller)
    // when GL refused.
    bool MakeTextureObject(int32_t levels);
    // Reads level `level` (face `face` of a cube, every slice of a volume) into memory.
    bool ReadLevel(int32_t level, int32_t face, int32_t width, int32_t height, int32_t depth,
                   std::vector<uint8_t>* out);
    // Writes a whole level from memory (the layout of ReadLevel).
    bool WriteLevel(int32_t level, int32_t face, int32_t width, int32_t height, int32_t depth,
                    const uint8_t* data);

    GLVideo* device_;
    uint32_t format_;
    uint32_t usage_;
    int32_t pool_;
    GLenum target_;
    GLuint texture_ = 0;
};

class Texture2DResource : public TextureResource {
public:
    Texture2DResource(GLVideo* device, int32_t imageWidth, int32_t imageHeight, int32_t width, int32_t height,
                      int32_t levels, uint32_t format, uint32_t usage, int32_t pool);

    void OnDeviceReset() override;
    void DumpToFile(WStringView fileName) override;
    WString GetName() const override { return name_; }
    void SetName(WStringView name) { name_ = WString(name); }
    void SetLod(int32_t level) override;

    void SaveToFile(WStringView fileName, WStringView options);
    float GetWidth() const { return static_cast<float>(width_); }
    float GetHeight() const { return static_cast<float>(height_); }
    float GetImageWidth() const { return static_cast<float>(imageWidth_); }
    float GetImageHeight() const { return static_cast<float>(imageHeight_); }
    int32_t GetLevelCount() const { return levels_; }
    int32_t GetAllocWidth() const { return width_; }
    int32_t GetAllocHeight() const { return height_; }
    LockedBits Lock(const TextureRect* rect, int32_t level);
    void Unlock(int32_t level);
    bool LoadFromFile(WStringView fileName);
    bool LoadFromMemory(const TextureRect& source, int32_t level, LockedBits bits, int32_t formatCode);
    bool GenerateNormalMap(Texture* source);
    bool IsValid() const { return texture_ != 0; }
    // Level 0's picture part (0, 0, image width, image height) as 0xAARRGGBB, top row first.
    bool ReadImage(std::vector<uint32_t>* pixels, int32_t* width, int32_t* height);

private:
    bool Create();
    void RegenerateMips();

    int32_t imageWidth_, imageHeight_, width_, height_, levels_;
    WString name_;
    std::vector<std::vector<uint8_t>> locks_;  // per level, while locked
    std::vector<int32_t> lockCounts_;
};

class CubeTextureResource;

// One face of a cube texture (kind 3).
class CubeFaceTexture : public Texture {
public:
    CubeFaceTexture() : Texture(kTextureCubeFace) {}
    void Attach(CubeTextureResource* owner, int32_t face) {
        owner_ = owner;
        face_ = face;
    }
    void DumpToFile(WStringView fileName) override;
    float GetImageWidth() const override;
    float GetImageHeight() const override;
    int32_t GetFormat() const override;
    LockedBits Lock(const TextureRect* rect, int32_t level) override;
    void Unlock(int32_t level) override;
    bool LoadFromMemory(const TextureRect& source, int32_t level, LockedBits bits,
                        int32_t formatCode) override;
    CubeTextureResource* GetOwner() const { return owner_; }
    int32_t GetFace() const { return face_; }

private:
    CubeTextureResource* owner_ = nullptr;
    int32_t face_ = 0;
};

class CubeTextureResource : public TextureResource {
public:
    CubeTextureResource(GLVideo* device, int32_t edge, int32_t levels, uint32_t format, uint32_t usage,
                        int32_t pool);

    void OnDeviceReset() override;
    void DumpToFile(WStringView fileName) override;
    WString GetName() const override { return name_; }
    void SetName(WStringView name) { name_ = WString(name); }
    void SetLod(int32_t level) override;

    int32_t GetEdge() const { return edge_; }
    int32_t GetLevelCount() const { return levels_; }
    Texture* GetFace(int32_t face) {
        return face >= 0 && face < 6 ? &faces_[static_cast<size_t>(face)] : nullptr;
    }
    LockedBits LockFace(int32_t face, const TextureRect* rect, int32_t level);
    void UnlockFace(int32_t face, int32_t level);
    bool LoadFace(int32_t face, const TextureRect& source, int32_t level, LockedBits bits,
                  int32_t formatCode);
    // A face's level 0 as 0xAARRGGBB, top row first.
    bool ReadFace(int32_t face, std::vector<uint32_t>* pixels);

private:
    int32_t edge_, levels_;
    WString name_;
    std::array<CubeFaceTexture, 6> faces_;
    std::vector<uint8_t> lockBuffer_;
    int32_t lockedFace_ = -1;
    int32_t lockedLevel_ = -1;
};

class VolumeTextureResource;

// One slice of a volume texture (kind 4).
class VolumeSliceTexture : public Texture {
public:
    VolumeSliceTexture(VolumeTextureResource* owner, int32_t slice)
        : Texture(kTextureVolumeSlice), owner_(owner), slice_(slice) {}
    float GetImageWidth() const override;
    float GetImageHeight() const override;
    int32_t GetFormat() const override;
    int32_t GetSlice() const { return slice_; }

private:
    VolumeTextureResource* owner_;
    int32_t slice_;
};

class VolumeTextureResource : public TextureResource {
public:
    VolumeTextureResource(GLVideo* device, int32_t width, int32_t height, int32_t depth, int32_t levels,
                          uint32_t format, uint32_t usage, int32_t pool);

    void OnDeviceReset() override;
    void DumpToFile(WStringView fileName) override {}
    void SetLod(int32_t level) override;

    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    int32_t GetDepth() const { return depth_; }
    Texture* GetSlice(int32_t i) {
        return i >= 0 && i < static_cast<int32_t>(slices_.size()) ? slices_[static_cast<size_t>(i)].get()
                                                                  : nullptr;
    }
    // Writes a whole level from the level's depth of source slices of sourceWidth x sourceHeight
    // pixels, one after the other, each slicePitch bytes (scaled when the sizes differ).
    bool LoadVolume(int32_t level, const uint8_t* bits, int32_t rowPitch, int32_t slicePitch,
                    int32_t formatCode, int32_t sourceWidth, int32_t sourceHeight);

private:
    int32_t width_, height_, depth_, levels_;
    std::vector<std::unique_ptr<VolumeSliceTexture>> slices_;
};

// ---- texture handles -----------------------------------------------------------------------------

// The 2D handle (kind 0): sampler settings over a resource that clones share.
class GLTexture2D : public Texture {
public:
    explicit GLTexture2D(Texture2DResource* resource);
    // Leaves the cache; the last handle of a resource deletes it.
    ~GLTexture2D() override;

    void DumpToFile(WStringView fileName) override { resource_->DumpToFile(fileName); }
    void SaveToFile(WStringView fileName, WStringView options) override {
        resource_->SaveToFile(fileName, options);
    }
    float GetWidth() const override { return resource_->GetWidth(); }
    float GetHeight() const override { return resource_->GetHeight(); }
    TextureSize GetSize() const override { return {GetWidth(), GetHeight()}; }
    float GetImageWidth() const override { return resource_->GetImageWidth(); }
    float GetImageHeight() const override { return resource_->GetImageHeight(); }
    TextureSize GetImageSize() const override { return {GetImageWidth(), GetImageHeight()}; }
    int32_t GetLevelCount() const override { return resource_->GetLevelCount(); }
    void SetAddressU(int32_t mode) override { sampler_.addressU = mode; }
    void SetAddressV(int32_t mode) override { sampler_.addressV = mode; }
    void SetAddressW(int32_t mode) override { sampler_.addressW = mode; }
    void SetMipFilter(bool linear) override { sampler_.mipFilter = linear ? kFilterLinear : kFilterNone; }
    void SetLodBias(float bias) override { sampler_.lodBias = bias - 1.5f; }
    void PreLoad() override {}
    void SetName(WStringView name) override { resource_->SetName(name); }
    WString GetName() const override { return resource_->GetName(); }
    void SetFilter(bool linear) override {
        sampler_.minFilter = sampler_.magFilter = linear ? kFilterLinear : kFilterPoint;
    }
    int32_t GetFormat() const override { return resource_->GetFormatCode(); }
    LockedBits Lock(const TextureRect* rect, int32_t level) override { return resource_->Lock(rect, level); }
    void Unlock(int32_t level) override { resource_->Unlock(level); }
    bool LoadFromFile(WStringView fileName) override { return resource_->LoadFromFile(fileName); }
    bool LoadFromMemory(const TextureRect& source, int32_t level, LockedBits bits,
                        int32_t formatCode) override {
        return resource_->LoadFromMemory(source, level, bits, formatCode);
    }
    void GenerateNormalMap(Texture* source) override { resource_->GenerateNormalMap(source); }
    // A new handle on the same resource.
    Texture* Clone() override;
    bool IsValid() const override { return resource_->IsValid(); }
    const SamplerSettings* GetSamplerSettings() const override { return &sampler_; }
    DeviceTextureRef GetDeviceTexture() const override {
        return {resource_->GetGlTexture(), resource_->GetTarget()};
    }

    Texture2DResource* GetResource() const { return resource_; }

private:
    Texture2DResource* resource_;
    SamplerSettings sampler_;
};

class GLCubeTexture : public CubeTexture {
public:
    explicit GLCubeTexture(CubeTextureResource* resource);
    ~GLCubeTexture() override;

    float GetImageWidth() const override { return static_cast<float>(resource_->GetEdge()); }
    float GetImageHeight() const override { return static_cast<float>(resource_->GetEdge()); }
    int32_t GetLevelCount() const override { return resource_->GetLevelCount(); }
    void SetAddressU(int32_t mode) override { sampler_.addressU = mode; }
    void SetAddressV(int32_t mode) override { sampler_.addressV = mode; }
    void SetAddressW(int32_t mode) override { sampler_.addressW = mode; }
    void SetMipFilter(bool linear) override { sampler_.mipFilter = linear ? kFilterLinear : kFilterNone; }
    void SetLodBias(float bias) override { sampler_.lodBias = bias - 1.5f; }
    void SetName(WStringView name) override { resource_->SetName(name); }
    WString GetName() const override { return resource_->GetName(); }
    void SetFilter(bool linear) override {
        sampler_.minFilter = sampler_.magFilter = linear ? kFilterLinear : kFilterPoint;
    }
    void DumpToFile(WStringView fileName) override { resource_->DumpToFile(fileName); }
    int32_t GetFormat() const override { return resource_->GetFormatCode(); }
    bool IsValid() const override { return resource_->GetGlTexture() != 0; }
    const SamplerSettings* GetSamplerSettings() const override { return &sampler_; }
    DeviceTextureRef GetDeviceTexture() const override {
        return {resource_->GetGlTexture(), resource_->GetTarget()};
    }
    Texture* GetFace(int32_t face) override { return resource_->GetFace(face); }

    CubeTextureResource* GetResource() const { return resource_; }

private:
    CubeTextureResource* resource_;
    SamplerSettings sampler_;
};

class GLVolumeTexture : public VolumeTexture {
public:
    explicit GLVolumeTexture(VolumeTextureResource* resource);
    // The last handle of a resource deletes it.
    ~GLVolumeTexture() override;

    float GetImageWidth() const override { return static_cast<float>(resource_->GetWidth()); }
    float GetImageHeight() const override { return static_cast<float>(resource_->GetHeight()); }
    void SetAddressU(int32_t mode) override { sampler_.addressU = mode; }
    void SetAddressV(int32_t mode) override { sampler_.addressV = mode; }
    void SetAddressW(int32_t mode) override { sampler_.addressW = mode; }
    void SetMipFilter(bool linear) override { sampler_.mipFilter = linear ? kFilterLinear : kFilterNone; }
    void SetLodBias(float bias) override { sampler_.lodBias = bias - 1.5f; }
    void SetFilter(bool linear) override {
        sampler_.minFilter = sampler_.magFilter = linear ? kFilterLinear : kFilterPoint;
    }
    int32_t GetFormat() const override { return resource_->GetFormatCode(); }
    bool IsValid() const override { return resource_->GetGlTexture() != 0; }
    // Writes level 0 (slices one after the other) from memory.
    bool LoadFromMemory(const TextureRect& source, int32_t level, LockedBits bits,
                        int32_t formatCode) override;
    const SamplerSettings* GetSamplerSettings() const override { return &sampler_; }
    DeviceTextureRef GetDeviceTexture() const override {
        return {resource_->GetGlTexture(), resource_->GetTarget()};
    }
    int32_t GetDepth() const override { return resource_->GetDepth(); }
    Texture* GetSlice(int32_t slice) override { return resource_->GetSlice(slice); }

    VolumeTextureResource* GetResource() const { return resource_; }

private:
    VolumeTextureResource* resource_;
    SamplerSettings sampler_;
};

// A render target (kind 5): a colour surface of its own, or (for the handles Reset hands out) the
// device's frame.
class RenderTargetTexture : public Texture {
public:
    RenderTargetTexture(GLVideo* device, float width, float height, uint32_t format, bool lockable,
                        int32_t multisample, bool frameAlias);
    // Releases its surface and leaves the device's list.
    ~RenderTargetTexture() override;

    float GetImageWidth() const override;
    float GetImageHeight() const override;
    int32_t GetFormat() const override { return 0; }
    // Reads the surface (the level is ignored); the pixels stay valid until Unlock.
    LockedBits Lock(const TextureRect* rect, int32_t level) override;
    void Unlock(int32_t level) override { lockBuffer_.clear(); }
    bool IsValid() const override { return frameAlias_ || surface_ != 0; }

    void CreateSurface();
    void ReleaseSurface();
    void DetachDevice() { device_ = nullptr; }
    DeviceTextureRef GetDeviceTexture() const override { return {GetSurface(), GL_TEXTURE_2D}; }
    GLuint GetSurface() const;
    bool IsFrameAlias() const { return frameAlias_; }
    uint32_t GetDeviceFormat() const { return format_; }

private:
    GLVideo* device_;
    float width_, height_;
    uint32_t format_;
    bool lockable_;
    int32_t multisample_;
    bool frameAlias_;
    GLuint surface_ = 0;  // a GL texture
    std::vector<uint8_t> lockBuffer_;
};

// A depth-stencil surface (kind 6).
class DepthStencilSurface : public Texture {
public:
    DepthStencilSurface(GLVideo* device, int32_t width, int32_t height, uint32_t format, bool discard,
                        int32_t multisample);
    ~DepthStencilSurface() override;

    int32_t GetFormat() const override { return kFormatD16; }
    void CreateSurface();
    void ReleaseSurface();
    void DetachDevice() { device_ = nullptr; }
    GLuint GetSurface() const { return surface_; }
    uint32_t GetDeviceFormat() const { return format_; }
    int32_t GetSurfaceWidth() const { return width_; }
    int32_t GetSurfaceHeight() const { return height_; }

private:
    GLVideo* device_;
    int32_t width_, height_;
    uint32_t format_;
    bool discard_;
    int32_t multisample_;
    GLuint surface_ = 0;  // a GL render buffer
};

// ---- vertex formats ------------------------------------------------------------------------------

class VertexDeclaration {
public:
    VertexDeclaration(GLVideo* device, std::vector<VertexElement> elements);
    ~VertexDeclaration();
    const std::vector<VertexElement>& GetElements() const { return elements_; }
    void DetachDevice() { device_ = nullptr; }
    GLVideo* GetDevice() const { return device_; }
    // Whether every element can be fed to GL (known type and a usage with an attribute location).
    bool IsValid() const { return valid_; }
    int32_t refCount = 0;

private:
    GLVideo* device_;
    std::vector<VertexElement> elements_;
    bool valid_ = true;
};

class GLVertexFormat : public VertexFormat {
public:
    explicit GLVertexFormat(VertexDeclaration* declaration);
    // The last format of a declaration deletes it.
    ~GLVertexFormat() override;
    const std::vector<VertexElement>& GetElements() const override { return declaration_->GetElements(); }
    VertexDeclaration* GetDeclaration() const { return declaration_; }

private:
    VertexDeclaration* declaration_;
};

// ---- buffers -------------------------------------------------------------------------------------

// The contents live in memory and in a GL buffer; what a lock changes is uploaded at Unlock.
// The memory and the GL buffer behind a vertex or index buffer: locks hand out the memory, and an
// unlock uploads what the lock covered (a discarding lock re-specifies the whole buffer, so draws
// still in flight keep the old contents).
class GLBufferStore {
public:
    GLBufferStore(int32_t elementSize, int32_t count, bool dynamic)
        : elementSize_(std::max(elementSize, 0)),
          count_(std::max(count, 0)),
          dynamic_(dynamic),
          data_(static_cast<size_t>(elementSize_) * static_cast<size_t>(count_), 0) {}

    // Makes the GL buffer from the memory; true when one was made now.
    bool Create();
    // Deletes the GL buffer; true when there was one.
    bool Release();
    // Empties the memory and drops a lock (after a device reset).
    void Clear();
    // The memory of the range (count 0: to the end), or null for a bad range or a second lock.
    uint8_t* Lock(ElementRange range, bool discard);
    // Element i of the locked range, or null.
    uint8_t* LockedElement(int32_t index);
    // Ends the lock and uploads what it covered.
    void Unlock();

    bool IsLocked() const { return locked_; }
    const ElementRange& LockedRange() const { return lockRange_; }
    int32_t Count() const { return count_; }
    int32_t ElementSize() const { return elementSize_; }
    GLuint Buffer() const { return buffer_; }
    std::vector<uint8_t>& Data() { return data_; }
    const std::vector<uint8_t>& Data() const { return data_; }

private:
    int32_t elementSize_;
    int32_t count_;
    bool dynamic_;
    std::vector<uint8_t> data_;
    GLuint buffer_ = 0;
    bool locked_ = false;
    bool discard_ = false;
    ElementRange lockRange_;
};

class GLVertexBuffer : public VertexBuffer {
public:
    GLVertexBuffer(GLVideo* device, int32_t stride, int32_t count, uint32_t usage, int32_t pool);
    ~GLVertexBuffer() override;

    bool IsLocked() const override { return store_.IsLocked(); }
    void* Lock(ElementRange range, int32_t flags) override;
    void* GetElement(int32_t index) override { return store_.LockedElement(index); }
    void Unlock() override { store_.Unlock(); }
    void SetStartVertex(int32_t vertex) override { startVertex_ = vertex; }
    void SetFrequency(int32_t mode, int32_t count) override;
    int32_t GetVertexCount() const override { return store_.Count(); }
    int32_t GetStride() const override { return store_.ElementSize(); }
    int32_t GetStartVertex() const override { return startVertex_; }
    uint32_t GetFrequency() const override { return frequency_; }
    void SetName(WStringView name) override { name_ = WString(name); }
    const WString& GetName() const override { return name_; }
    bool IsDefaultPool() const override { return pool_ == kPoolDefault; }

    void OnDeviceLost();
    void OnDeviceReset();
    void RebuildWithCopy();
    void DetachDevice() { device_ = nullptr; }
    GLuint GetGlBuffer() const { return store_.Buffer(); }
    uint32_t GetUsage() const { return usage_; }
    int32_t GetPool() const { return pool_; }
    void SetPool(int32_t pool, uint32_t usage) {
        pool_ = pool;
        usage_ = usage;
    }
    // Bumped whenever the GL buffer is made again (the device's vertex arrays then point anew).
    uint32_t GetGeneration() const { return generation_; }

private:
    void CreateBuffer();

    GLVideo* device_;
    uint32_t usage_;
    int32_t pool_;
    WString name_;
    GLBufferStore store_;
    int32_t startVertex_ = 0;
    uint32_t frequency_ = 1;
    uint32_t generation_ = 0;
};

class GLIndexBuffer : public IndexBuffer {
public:
    GLIndexBuffer(GLVideo* device, int32_t count, bool sixteenBit, uint32_t usage, int32_t pool);
    ~GLIndexBuffer() override;

    bool IsLocked() const override { return store_.IsLocked(); }
    void* Lock(ElementRange range, int32_t flags) override;
    uint32_t* GetIndex(int32_t index) override;
    void Unlock() override;
    void SetStartIndex(int32_t index) override { startIndex_ = index; }
    bool Is16Bit() const override { return sixteen_; }
    void OnDeviceLost() override;
    void OnDeviceReset() override;
    void RebuildWithCopy() override;
    int32_t GetIndexCount() const override { return store_.Count(); }
    int32_t GetStartIndex() const override { return startIndex_; }
    void SetName(WStringView name) override { name_ = WString(name); }
    const WString& GetName() const override { return name_; }
    bool IsDefaultPool() const override { return pool_ == kPoolDefault; }

    GLuint GetGlBuffer() const { return store_.Buffer(); }
    void DetachDevice() { device_ = nullptr; }
    int32_t IndexBytes() const { return sixteen_ ? 2 : 4; }
    int32_t GetPool() const { return pool_; }
    void SetPool(int32_t pool, uint32_t usage) {
        pool_ = pool;
        usage_ = usage;
    }
    uint32_t GetUsage() const { return usage_; }
    // The indices in memory (for reading back in tests and tools).
    const std::vector<uint8_t>& GetData() const { return store_.Data(); }

private:
    void StorePending();

    GLVideo* device_;
    bool sixteen_;
    uint32_t usage_;
    int32_t pool_;
    WString name_;
    GLBufferStore store_;
    int32_t startIndex_ = 0;
    int32_t lockFlags_ = 0;
    uint32_t value_ = 0;
    int32_t pendingIndex_ = -1;
};

}  // namespace zr::gl
