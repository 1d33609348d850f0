/*
 * Computes small lookup textures and camera-dependent matrices and publishes them through shared
 * shader parameters. zrRenderUtils builds its textures once, in the constructor, and renews its
 * matrix from the game camera on the render message; zrAlphaBlend renews one matrix when the
 * device resets and another for the camera of a pass. Parameters are added first, and the ids
 * returned are then used to hand over pointers to the entities' own members. The destructors take
 * those pointers out again, so the shared parameters must outlive both entities.
 */
#include "world/objects/render_lookup.h"

#include <cmath>
#include <utility>
#include <vector>

#include "core/math/camera/camera.h"
#include "core/objects/step_messages.h"
#include "devices/video/shader_params.h"
#include "devices/video/texture.h"
#include "world/world_game.h"

namespace zr {

// The face is a plane at distance h from the cube's centre, in texel units, with u and v measured
// from the middle of the face to the texel's centre. For edge 2 and face 0 the first texel has h =
// 1 and u = v = -0.5, so the direction is (1, 0.5, 0.5), about (0.82, 0.41, 0.41) once normalised.
// Rows are packed, so texels needs room for edge x edge x 4 floats.
void FillNormalizationCubeFace(int32_t face, int32_t edge, bool unsignedValues, float* texels) {
    const float h = static_cast<float>(edge) / 2.0f;
    for (int32_t r = 0; r < edge; ++r)
        for (int32_t k = 0; k < edge; ++k) {
            const float u = static_cast<float>(k) + 0.5f - h;
            const float v = static_cast<float>(r) + 0.5f - h;
            float x = 0, y = 0, z = 0;
            switch (face) {
                case 0: x = h, y = -v, z = -u; break;
                case 1: x = -h, y = -v, z = u; break;
                case 2: x = u, y = h, z = v; break;
                case 3: x = u, y = -h, z = -v; break;
                case 4: x = u, y = -v, z = h; break;
                default: x = -u, y = -v, z = -h; break;
            }
            const float len = std::sqrt(x * x + y * y + z * z);
            if (len > 1e-6f) {
                x /= len;
                y /= len;
                z /= len;
            }
            float* t = texels + (static_cast<size_t>(r) * static_cast<size_t>(edge) + static_cast<size_t>(k)) * 4;
            t[0] = unsignedValues ? x * 0.5f + 0.5f : x;
            t[1] = unsignedValues ? y * 0.5f + 0.5f : y;
            t[2] = unsignedValues ? z * 0.5f + 0.5f : z;
            t[3] = 0.0f;
        }
}

// Points are row vectors, so row 3 is a shift multiplied by the clip-space w, and the result stays
// right through a later division by w. The y scale is negative because texture rows run downwards.
// At width 800, x = -1 gives 0.000625 and x = 1 gives 1.000625. A size of zero or less counts as
// 1, which avoids a division by zero.
Matrix4 AlphaBiasMatrix(int32_t width, int32_t height) {
    Matrix4 b;
    b.m[0][0] = 0.5f;
    b.m[1][1] = -0.5f;
    b.m[2][2] = 1.0f;
    b.m[3][0] = 0.5f / static_cast<float>(width > 0 ? width : 1) + 0.5f;
    b.m[3][1] = 0.5f / static_cast<float>(height > 0 ? height : 1) + 0.5f;
    b.m[3][3] = 1.0f;
    return b;
}

// ---- zrRenderUtils -----------------------------------------------------------------------------------

zrRenderUtils::zrRenderUtils(WorldGame* game)
    : game_(game), params_(game ? game->GetWorldShaderParams() : nullptr) {
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    if (device) {
        auto makeCube = [&](int32_t format) {
            TextureDesc desc;
            desc.format = format;
            desc.type = kTextureTypeCube;
            desc.imageWidth = desc.allocWidth = kCubeEdge;
            desc.imageHeight = desc.allocHeight = kCubeEdge;
            desc.levels = kCubeLevels;
            return std::unique_ptr<Texture>(device->CreateTexture(desc));
        };
        normalizeMap_ = makeCube(kFormatA16B16G16R16F);
        // This must be set before the fall-back below fills the same pointer; it then decides the
        // encoding of the texels, the parameter's name and the define.
        signedCube_ = normalizeMap_ != nullptr;
        if (!normalizeMap_) normalizeMap_ = makeCube(kFormatR8G8B8);
        if (auto* cube = dynamic_cast<CubeTexture*>(normalizeMap_.get())) {
            cube->SetName(u"NormalizeMap");
            std::vector<float> texels;
            for (int32_t level = 0; level < kCubeLevels; ++level) {
                const int32_t e = kCubeEdge >> level;
                // One buffer serves the six faces of a level (256, 128, then 64 texels wide),
                // since each fill overwrites it completely.
                texels.assign(static_cast<size_t>(e) * static_cast<size_t>(e) * 4, 0.0f);
                for (int32_t f = 0; f < 6; ++f) {
                    FillNormalizationCubeFace(f, e, !signedCube_, texels.data());
                    if (Texture* face = cube->GetFace(f))
                        face->LoadFromMemory(TextureRect{0, 0, e, e}, level, LockedBits{texels.data(), e * 16},
                                             kFormatA32B32G32R32F);
                }
            }
            cube->SetAddressU(kAddressClamp);
            cube->SetAddressV(kAddressClamp);
            cube->SetAddressW(kAddressClamp);
            if (params_) {
                const int32_t id = params_->AddParam(signedCube_ ? u"NormalizeMap" : u"NormalizeMapSigned",
                                                     kParamObject, false, true);
                params_->SetTexture(id, cube);
            }
            SetShaderDefine(signedCube_ ? u"SIGNED_CUBEMAP" : u"UNSIGNED_CUBEMAP", u"1");
        }
        // At level 13 or below both ramps stay null and their parameters are not added.
        if (device->GetPixelShaderLevel() > 13) {
            TextureDesc desc;
            desc.format = kFormatA8;
            desc.imageWidth = desc.allocWidth = kSqrtTexels;
            desc.imageHeight = desc.allocHeight = 1;
            desc.levels = 1;
            sqrtTexture_.reset(device->CreateTexture(desc));
            if (sqrtTexture_) {
                sqrtTexture_->SetName(u"Sqrt");
                LockedBits bits = sqrtTexture_->Lock(nullptr, 0);
                if (bits.bits) {
                    // The divisor 2047 is kSqrtTexels - 1 and must change with it. Texel 512 gets
                    // sqrt(512 / 2047) x 255, about 127.5, cut to 127.
                    const float c = 1.0f / 2047.0f;
                    auto* b = static_cast<uint8_t*>(bits.bits);
                    for (int32_t i = 0; i < kSqrtTexels; ++i)
                        b[i] = static_cast<uint8_t>(static_cast<int32_t>(std::sqrt(static_cast<float>(i) * c) * 255.0f));
                    sqrtTexture_->Unlock(0);
                }
                sqrtTexture_->SetAddressU(kAddressClamp);
                sqrtTexture_->SetAddressV(kAddressClamp);
                if (params_) params_->SetTexture(params_->AddParam(u"SqrtTex", kParamObject, false, true), sqrtTexture_.get());
            }
            desc.format = kFormatA8R8G8B8;
            desc.imageWidth = desc.allocWidth = kProjEdge;
            desc.imageHeight = desc.allocHeight = kProjEdge;
            projTexture_.reset(device->CreateTexture(desc));
            if (projTexture_) {
                projTexture_->SetName(u"Proj");
                LockedBits bits = projTexture_->Lock(nullptr, 0);
                if (bits.bits) {
                    const int32_t texel = FormatBitsPerPixel(kFormatA8R8G8B8) / 8;
                    const float c = 1.0f / 255.0f;
                    for (int32_t r = 0; r < kProjEdge; ++r) {
                        auto* row = static_cast<uint8_t*>(bits.bits) + static_cast<ptrdiff_t>(r) * bits.pitch;
                        for (int32_t k = 0; k < kProjEdge; ++k) {
                            uint8_t* t = row + static_cast<ptrdiff_t>(k) * texel;
                            // Green holds the row and red the column, each from 0 to 255. Adding
                            // 0.5 rounds to the nearest; without it a product just under 7 would
                            // be cut to 6.
                            t[1] = static_cast<uint8_t>(static_cast<int32_t>(static_cast<float>(r) * c * 255.0f + 0.5f));
                            t[2] = static_cast<uint8_t>(static_cast<int32_t>(static_cast<float>(k) * c * 255.0f + 0.5f));
                        }
                    }
                    projTexture_->Unlock(0);
                }
                projTexture_->SetAddressU(kAddressClamp);
                projTexture_->SetAddressV(kAddressClamp);
                if (params_) params_->SetTexture(params_->AddParam(u"ProjTex", kParamObject, false, true), projTexture_.get());
            }
        }
    }
    if (params_) {
        dirtMapParam_ = params_->AddParam(u"DirtMapMatrix", kParamVector2, true, false);
        params_->SetData(dirtMapParam_, &dirtMapMatrix_, sizeof(dirtMapMatrix_));
    }
}

zrRenderUtils::~zrRenderUtils() {
    if (params_) {
        // The ids of the textures were not kept, so they are found again by name, and a name that
        // was not added is skipped. The bindings must go before the textures are destroyed below,
        // or the shared parameters would point at dead objects.
        for (const char16_t* name : {u"NormalizeMap", u"NormalizeMapSigned", u"SqrtTex", u"ProjTex"}) {
            const int32_t id = InternParamName(name);
            ShaderParam* p = params_->FindOwnParam(id);
            if (p && p->kind == kParamObject) params_->SetTexture(id, nullptr);
        }
        if (ShaderParam* p = params_->FindOwnParam(dirtMapParam_)) p->data = nullptr;
    }
    projTexture_.reset();
    sqrtTexture_.reset();
    normalizeMap_.reset();
}

void zrRenderUtils::OnRender(void* payload) {
    auto* p = static_cast<zrRender*>(payload);
    if (p->pass != 0 || p->technique != 0) return;
    zrCamera* camera = game_ ? game_->GetCamera() : nullptr;
    if (!camera) return;
    Matrix4 s;
    s.Scale(Vector3(0.001f, 0.001f, 0.001f));
    // The two swaps turn each row (a, b, c) into (c, a, b), so the world point (1000, 2000, 3000)
    // comes out as (3, 1, 2).
    for (auto& row : s.m) {
        std::swap(row[0], row[1]);
        std::swap(row[0], row[2]);
    }
    // The inverse leads from view space back to world space; the rigid form holds only while the
    // view matrix is a pure rotation and translation.
    dirtMapMatrix_ = (camera->GetView().InverseRigid() * s).Transposed();
    if (params_) params_->SetData(dirtMapParam_, &dirtMapMatrix_, sizeof(dirtMapMatrix_));
}

// ---- zrAlphaBlend ------------------------------------------------------------------------------------

zrAlphaBlend::zrAlphaBlend(ShaderParams* params, VideoDevice* device) : params_(params), device_(device) {
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    if (params_) {
        lightingParam_ = params_->AddParam(u"AlphaLighting", kParamObject, true, true);
        lightMatrixParam_ = params_->AddParam(u"AlphaLightMatrix", kParamMatrix, true, false);
        projMatrixParam_ = params_->AddParam(u"AlphaLightProjMatrix", kParamMatrix, true, false);
    }
    if (device_) {
        device_->AddListener(this);
        // Works out the first matrix at once instead of waiting for a reset. The parameters must
        // already be added, because this call uses lightMatrixParam_.
        OnDeviceReset(*device_);
    }
}

zrAlphaBlend::~zrAlphaBlend() {
    if (params_) {
        for (int32_t id : {lightMatrixParam_, projMatrixParam_})
            if (ShaderParam* p = params_->FindOwnParam(id)) p->data = nullptr;
    }
    lightingTexture_.reset();
}

void zrAlphaBlend::OnDeviceLost(VideoDevice&) {
    lightingTexture_.reset();
}

void zrAlphaBlend::OnDeviceReset(VideoDevice& device) {
    lightMatrix_ = AlphaBiasMatrix(device.GetBackBufferWidth(), device.GetBackBufferHeight()).Transposed();
    if (params_) params_->SetMatrix(lightMatrixParam_, &lightMatrix_);
}

// Unlike zrRenderUtils, this does not look at the technique and takes the camera from the message,
// so after several renders of pass 0 the last projection stands.
void zrAlphaBlend::OnRender(void* payload) {
    auto* p = static_cast<zrRender*>(payload);
    if (p->pass != 0 || !p->camera) return;
    const int32_t w = device_ ? device_->GetBackBufferWidth() : 0;
    const int32_t h = device_ ? device_->GetBackBufferHeight() : 0;
    projMatrix_ = p->camera->GetProjection() * AlphaBiasMatrix(w, h);
    if (params_) params_->SetMatrix(projMatrixParam_, &projMatrix_);
}

}  // namespace zr
