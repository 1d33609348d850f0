/*
 * Draws a sky model that travels with the camera and feeds fog and water constants to the shared
 * shader parameters. Construction loads the model, two textures and the settings from one folder,
 * registers the parameters and makes the new sky the current one, taking the model from its
 * predecessor. After that each render message publishes the constants if it is the plain first
 * pass, then draws the model if there is one. Destruction withdraws only what this sky itself
 * published. The lighting and flare values can be written back to the same folder.
 */
#include "world/lights/sky.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/output_file.h"
#include "core/base/resource_factory.h"
#include "core/base/stream.h"
#include "core/math/camera/camera.h"
#include "devices/meshes/mesh_data.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/device_state.h"
#include "devices/video/texture.h"
#include "world/world_game.h"

namespace zr {

namespace {

// This pointer does not own the sky: the constructor sets it, and the destructor clears it only if
// it still names the sky being destroyed.
std::atomic<zrSky*> g_current{nullptr};

WString InFolder(WStringView folder, const char* file) {
    return FormatString("%s\\%s", folder, file);
}

// Adds a folder to a factory's search for a while.
class SearchFolder {
public:
    // The folder list is copied before the new folder is added, so saved_ holds the state to
    // return to.
    SearchFolder(ResourceFactory& factory, WStringView folder) : factory_(factory), saved_(factory.GetFolders()) {
        factory_.AddFolder(folder);
    }
    // The list is emptied and refilled in its old order, which also drops any other folder added
    // to the factory during this object's life.
    ~SearchFolder() {
        factory_.ClearFolders();
        for (const WString& f : saved_)
            factory_.AddFolder(f);
    }

private:
    ResourceFactory& factory_;
    std::vector<WString> saved_;
};

}  // namespace

zrSky* zrSky::Current() {
    return g_current.load();
}

zrSky::zrSky(WorldGame* game, float r, WStringView skyFolder) : rotation(r), folder(skyFolder), game_(game) {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    // The folder comes from a mission file: it must stay inside the data.
    if (!IsSafeRelativePath(folder)) {
        LogMessage("zrSky: ^1%s^7 is not a folder inside the data; the sky has no files", folder);
        // Everything below builds its paths from this field, so the fallback has to be in place
        // before the first load.
        folder = u"Skies";
    }
    // The earlier sky stays alive and loses only its model, so two models are never held by the
    // old and the new sky at once.
    if (zrSky* previous = Current()) previous->ReleaseModel();
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    if (device) device->AddListener(this);
    g_current = this;
    ShaderParams* params = game_ ? game_->GetWorldShaderParams() : nullptr;
    if (device) {
        {
            // Both additions last until the end of this inner block. The model and the lookup of
            // its file need them; the textures further down are named with their full folder and
            // do not.
            SearchFolder textures(TextureFactory(), folder);
            SearchFolder meshes(MeshFactory(), folder);
            model_ = std::make_unique<MeshInstance>(u"Models\\Sky.ZRM", WStringView());
            // How near the model comes, from the file it was made from.
            const WString file = MeshFactory().Resolve(u"Models\\Sky.ZRM", false);
            std::unique_ptr<Stream> stream = file.empty() ? nullptr : Files().OpenUnique(file);
            MeshData data;
            WString reason;
            // The file is read a second time for its raw triangles. If it cannot be opened, read
            // or validated, innerReach_ stays 0, while the model made above is kept.
            if (stream && stream->IsOpen() && ReadMeshData(*stream, file, &data, &reason) == MeshReadResult::kOk &&
                ValidateMeshData(data, &reason))
                innerReach_ = NearestTrianglePlane(data);
        }
        if (params) model_->SetOwner(params);
        shininess_.reset(device->LoadResource(InFolder(folder, "Shininess.ZRT")));
        reflection_.reset(device->LoadResource(InFolder(folder, "Reflection.ZRT")));
        if (params) {
            // The parameters only refer to the textures, which this sky owns; the destructor
            // therefore has to empty these slots before they go.
            params->SetTexture(params->AddParam(u"ShininessTex", kParamObject, false, true), shininess_.get());
            params->SetTexture(params->AddParam(u"ReflectionTex", kParamObject, false, true), reflection_.get());
        }
    }
    {
        // Lighting.QNS is tried only after Flare.QNS has been read. Without a readable flare file
        // the lighting keeps its default values.
        std::unique_ptr<Stream> flare = Files().OpenUnique(InFolder(folder, "Flare.QNS"));
        if (flare && flare->IsOpen() && ReadFlareFile(*flare, &flareDirection)) {
            hasFlare = 1;
            std::unique_ptr<Stream> light = Files().OpenUnique(InFolder(folder, "Lighting.QNS"));
            if (light && light->IsOpen()) ReadLightingFile(*light, &lighting);
        } else {
            hasFlare = 0;
            // A failed read may already have changed the direction, so it is put back to its
            // default.
            flareDirection = Vector3(0.0f, 0.0f, -1.0f);
        }
    }
    // Only the file's existence counts here; its contents are not read.
    carLights = Files().Exists(InFolder(folder, "CarLights.QNS")) ? 1 : 0;
    if (params) {
        // The positions in handles_ are fixed: OnRender uses 0 to 5 by number, and 6 is set once
        // at the end of this constructor.
        handles_[0] = params->AddParam(u"FogNear", kParamScalar, false, true);
        handles_[1] = params->AddParam(u"InvFogRange", kParamScalar, false, true);
        handles_[2] = params->AddParam(u"WaterStart", kParamScalar, false, true);
        handles_[3] = params->AddParam(u"WaterAlpha", kParamScalar, false, true);
        handles_[4] = params->AddParam(u"FogColor", kParamData, false, true);
        handles_[5] = params->AddParam(u"WaterColor", kParamData, false, true);
        handles_[6] = params->AddParam(u"InvSkyRotMatrix", kParamMatrix, false, true);
    }
    if (model_) skySizeHandle_ = model_->AddParam(u"SkySize", kParamScalar, false, true);
    Matrix4 turn;
    // The inverse is computed once, here, whereas ModelMatrix reads the rotation field at every
    // draw. Changing the field later would turn the model but not the published matrix.
    MultiplyMatrixByAxisRotation(&turn, Vector3::UnitY, rotation);
    invSkyRotation = turn.InverseRigid();
    if (params) params->SetMatrix(handles_[6], &invSkyRotation);
}

zrSky::~zrSky() {
    zrSky* self = this;
    // A failed exchange writes the actual value into its first argument, hence the local copy of
    // this. If a newer sky is current the exchange fails and leaves that one in place.
    g_current.compare_exchange_strong(self, nullptr);
    if (ShaderParams* params = game_ ? game_->GetWorldShaderParams() : nullptr) {
        // The shared holder must not keep pointing at textures that go now; what another sky set
        // there since stays.
        const std::pair<const char16_t*, Texture*> own[2] = {{u"ShininessTex", shininess_.get()},
                                                              {u"ReflectionTex", reflection_.get()}};
        for (const auto& [name, texture] : own) {
            if (!texture) continue;
            // The constructor did not keep these two handles, so they are asked for by name again.
            const int32_t handle = params->AddParam(name, kParamObject, false, true);
            const ShaderParam* p = params->FindOwnParam(handle);
            if (p && p->data == texture) params->SetTexture(handle, nullptr);
        }
    }
    ReleaseModel();
    reflection_.reset();
    shininess_.reset();
}

void zrSky::ReleaseModel() {
    model_.reset();
    // The handle belongs to the model just dropped, so it must not outlive it. Calling this again
    // on a sky without a model changes nothing.
    skySizeHandle_ = -1;
}

void zrSky::OnGameReset(void*) {
    DestroyEntity();
}

// The scale is uniform and proportional to the far distance: 25406.859375 gives 0.8 and half of
// that gives 0.4, so the model keeps its place relative to the far plane.
Matrix4 zrSky::ModelMatrix(const Vector3& cameraPosition, float farDistance) const {
    Matrix4 world;
    const float s = ModelScale(farDistance);
    world.Scale(Vector3(s, s, s));
    world.Translate(cameraPosition);
    MultiplyMatrixByYRotation(&world, rotation);
    return world;
}

void zrSky::OnRender(void* payload) {
    auto* p = static_cast<zrRender*>(payload);
    if (p->marker != 0) return;
    ShaderParams* params = game_ ? game_->GetWorldShaderParams() : nullptr;
    // Later passes and special techniques reuse the constants set here. They are published even if
    // the sky is hidden or has no model, because that is tested only afterwards.
    if (p->pass == 0 && p->technique == 0 && params) {
        params->SetFloat(handles_[0], lighting.fogNear);
        // The range goes out as a reciprocal: a near distance of 100 and a far one of 600 give
        // 0.002.
        params->SetFloat(handles_[1], 1.0f / (lighting.fogFar - lighting.fogNear));
        float fog[4], water[4];
        for (int i = 0; i < 4; ++i) {
            // All four components are multiplied by the intensity, the fourth included.
            fog[i] = lighting.fogColour[i] * lighting.fogIntensity;
            water[i] = lighting.waterColour[i] * lighting.waterIntensity;
        }
        params->SetData(handles_[4], fog, sizeof(fog));
        params->SetFloat(handles_[3], lighting.waterAlpha);
        params->SetData(handles_[5], water, sizeof(water));
        // The start is divided by the intensity that the water colour was multiplied by: 0.5 with
        // an intensity of 2 is published as 0.25.
        params->SetFloat(handles_[2], lighting.waterStart / lighting.waterIntensity);
    }
    if (!visible || !model_ || !p->camera) return;
    // The selected technique answers with a set of bits, and the model is drawn only if one of
    // them is also in the caller's pass mask.
    if ((static_cast<uint32_t>(model_->SelectTechnique(p->technique)) & p->passMask) == 0) return;
    const float farDistance = p->camera->GetFarPlane();
    if (skySizeHandle_ >= 0) model_->SetFloat(skySizeHandle_, ModelScale(farDistance));
    DeviceState* state = game_ && game_->GetVideoDevice() ? game_->GetVideoDevice()->GetState() : nullptr;
    if (state) state->SetBackdrop(true);
    model_->RenderPass(ModelMatrix(p->camera->GetPosition(), farDistance), p->pass, p->technique);
    // The backdrop state covers this one draw; left on, it would apply to whatever is drawn next.
    if (state) state->SetBackdrop(false);
}

float NearestTrianglePlane(const MeshData& mesh) {
    // A negative value means that no triangle has been measured yet, which real distances, being
    // absolute values, cannot be mistaken for.
    float nearest = -1.0f;
    for (const MeshNodeData& node : mesh.nodes) {
        if (node.group < 0 || node.group >= static_cast<int32_t>(mesh.groups.size())) continue;
        // Each node is placed by its own rotation and position alone, so a group used by several
        // nodes is measured once for each placement.
        Matrix4 place = Matrix4::Rotation(node.rotation);
        place.SetTranslation(node.position);
        for (const MeshDrawItem& item : mesh.groups[static_cast<size_t>(node.group)].items) {
            if (item.part < 0 || item.part >= static_cast<int32_t>(mesh.parts.size())) continue;
            const MeshPartData& part = mesh.parts[static_cast<size_t>(item.part)];
            const VertexElement* position = nullptr;
            for (const VertexElement& e : part.elements)
                if (e.usage == kUsagePosition && e.usageIndex == 0 && (e.type == kDeclFloat3 || e.type == kDeclFloat4))
                    position = &e;
            if (!position || position->stream >= part.streams.size()) continue;
            const MeshVertexStream& stream = part.streams[position->stream];
            auto vertex = [&](int32_t index, Vector3* out) {
                const size_t at = static_cast<size_t>(index) * static_cast<size_t>(stream.stride) + position->offset;
                // A negative index has become a huge offset by now, but it is refused here before
                // any byte is read. The 12 bytes are the three floats x, y and z; a fourth
                // component is ignored.
                if (index < 0 || index >= part.vertexCount || at + 12 > stream.bytes.size()) return false;
                float v[3];
                // Copying the bytes avoids reading floats through a pointer that may not be
                // aligned for them.
                std::memcpy(v, stream.bytes.data() + at, sizeof v);
                *out = Vector3::TransformPoint(Vector3(v[0], v[1], v[2]), place);
                return true;
            };
            // Incomplete triangles at the end are dropped: with a first index of 0 and 7 indices,
            // i takes 0 and 3, and index 6 is left over.
            for (int32_t i = item.firstIndex; i + 2 < item.firstIndex + item.indexCount; i += 3) {
                if (i < 0 || i + 2 >= static_cast<int32_t>(part.indices.size())) break;
                Vector3 a, b, c;
                // A bad vertex costs only its own triangle, whereas running past the index list
                // above ends the whole draw item.
                if (!vertex(part.indices[static_cast<size_t>(i)], &a) ||
                    !vertex(part.indices[static_cast<size_t>(i + 1)], &b) ||
                    !vertex(part.indices[static_cast<size_t>(i + 2)], &c))
                    continue;
                const Vector3 n = Vector3::Cross(b - a, c - a);
                const float length = n.Length();
                // A triangle without area covers nothing.
                if (!(length > 0.0f)) continue;
                // This measures the infinite plane, which is never farther than the triangle
                // itself, so the result is a lower bound. For (0,0,5), (2,0,5) and (0,2,5) the
                // normal is (0,0,4) and the distance 20 / 4 = 5.
                const float d = std::fabs(Vector3::Dot(n, a)) / length;
                if (nearest < 0.0f || d < nearest) nearest = d;
            }
        }
    }
    return nearest < 0.0f ? 0.0f : nearest;
}

// The constructor reads this file only beside a readable Flare.QNS, so in a folder without one
// SaveFlare is needed as well before these values are loaded again.
bool zrSky::SaveLighting() const {
    const WString name = InFolder(folder, "Lighting.QNS");
    const std::vector<uint8_t> bytes = EncodeLightingFile(lighting);
    AtomicOutputFile out(name);
    out.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The result of Commit alone decides between success and the logged failure.
    if (!out.Commit()) {
        LogMessage("SAVELIGHT: ^1%s^7 could not be written", name);
        return false;
    }
    return true;
}

// The direction is written whatever hasFlare says. A sky that found no flare file thus creates
// one, and the next sky made from the folder will have a flare once that file reads back.
bool zrSky::SaveFlare() const {
    const WString name = InFolder(folder, "Flare.QNS");
    const std::vector<uint8_t> bytes = EncodeFlareFile(flareDirection);
    AtomicOutputFile out(name);
    out.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (!out.Commit()) {
        LogMessage("FLARESAVE: ^1%s^7 could not be written", name);
        return false;
    }
    return true;
}

}  // namespace zr
