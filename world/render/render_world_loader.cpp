/*
 * Loads the sections of a world file that rendering needs, and gathers and draws views of the
 * loaded world. Init registers the scene, the renderer, the effects and the lights. The loading
 * steps take a counter and answer their progress, 1.0 when done; models are checked against the
 * meshes and materials before them, objects against the models. LoadMarkers closes the stream and
 * completes the visibility scene. For a frame, a view is gathered into draw buckets, reached
 * through one global pointer that is switched per view, and then drawn pass by pass.
 */
#include "world/render/render_world_loader.h"

#include <algorithm>

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/stream.h"
#include "core/math/camera/camera.h"
#include "core/objects/registry.h"
#include "devices/meshes/cube_mapper.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/post_effects.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "world/effects/world_effects.h"
#include "world/lights/global_lighting.h"
#include "world/lights/light_manager.h"
#include "world/objects/render_lookup.h"
#include "world/render/deco_objects.h"
#include "world/render/tram.h"
#include "world/render/world_render.h"
#include "world/visibility/racing_scene.h"
#include "world/world_geometry.h"

namespace zr {

// Fills the parameter block that this world's shaders and meshes share as their parent and
// publishes it through the game. The view, projection and combined handles are kept because
// RenderFromCamera rewrites those values for each pass; Tex1 is set once, and not at all without a
// video device.
RenderWorldLoader::RenderWorldLoader(WorldGame* game) : WorldFileLoader(game) {
    worldParams_.AddParam(u"World", kParamMatrix, false, true);
    viewHandle_ = worldParams_.AddParam(u"View", kParamMatrix, false, true);
    projHandle_ = worldParams_.AddParam(u"Proj", kParamMatrix, false, true);
    viewProjHandle_ = worldParams_.AddParam(u"ViewProj", kParamMatrix, false, true);
    const int32_t tex1 = worldParams_.AddParam(u"Tex1", kParamObject, false, false);
    if (VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr)
        worldParams_.SetTexture(tex1, device->LoadResource(u"Shiny.ZRT"));
    if (game_) game_->SetWorldShaderParams(&worldParams_);
}

RenderWorldLoader::~RenderWorldLoader() {
    // The effects go while the shared parameters are still the game's.
    effects_.reset();
    // The shared meshes live on; they must not keep this world's parameters as their owner.
    for (MeshInstance* unit : {UnitBoxMesh(), UnitSphereMesh()})
        if (unit && unit->GetParent() == &worldParams_) unit->SetOwner(nullptr);
    // Cleared only if the game still points here, since another loader may have installed its own
    // parameters in the meantime; the bucket pointer below gets the same test. Either would dangle
    // once this object's members are gone.
    if (game_ && game_->GetWorldShaderParams() == &worldParams_) game_->SetWorldShaderParams(nullptr);
    if (CurrentDrawBuckets() == &mainView_.buckets) CurrentDrawBuckets() = nullptr;
}

// ---- set-up ------------------------------------------------------------------------------------------

void RenderWorldLoader::Init() {
    // Held by a unique_ptr until a registry is there to take it. The early return below then
    // destroys the scene and leaves the members unset, which is why the view methods test scene_
    // and worldRender_.
    auto scene = std::make_unique<zrRacingScene>(game_);
    WorldFileLoader::Init();
    EntityRegistry* registry = game_ ? game_->GetRegistry() : nullptr;
    if (!registry) return;
    scene_ = scene.release();
    racingScene_ = scene_;
    registry->AddListener(scene_);
    // Entities get their ids in the order of these calls, so adding, removing or moving a
    // registration shifts the ids of those that follow.
    registry->AddToSceneNewId(scene_);
    scene_->KeepView(mainView_);
    worldRender_ = new zrWorldRender(game_);
    registry->AddToSceneNewId(worldRender_);
    // The fire maker, the fast particle renderer, the explosion maker, the particle renderer and the
    // five halo groups.
    effects_ = std::make_unique<WorldEffects>(game_, &worldParams_);
    effects_->CreateParticleSystems(*registry);
    VideoDevice* device = game_->GetVideoDevice();
    registry->AddToSceneNewId(new zrRenderUtils(game_));
    registry->AddToSceneNewId(new zrAlphaBlend(&worldParams_, device));
    SpriteRenderer* sprites = GetSpriteRenderer();
    // Where the post effects, or the HUD further down, cannot be made, an id is used up all the
    // same, so that the entities after them get the same ids either way.
    if (device && sprites)
        registry->AddToSceneNewId(new zrPostEffects(*device, *sprites));
    else
        registry->NewId();
    lightManager_ = new zrLightManager(game_);
    registry->AddToSceneNewId(lightManager_);
    effects_->CreateSparks(*registry);
    if (Entity* hud = game_->CreateHud())
        registry->AddToSceneNewId(hud);
    else
        registry->NewId();
    for (MeshInstance* unit : {UnitBoxMesh(), UnitSphereMesh()})
        if (unit) unit->SetOwner(&worldParams_);
}

// ---- effects -----------------------------------------------------------------------------------------

CarEffectsSink* RenderWorldLoader::GetCarEffects() { return effects_.get(); }

ExplosionEffects* RenderWorldLoader::GetExplosionEffects() { return effects_.get(); }

void RenderWorldLoader::PlaceCarShadow() {
    EntityRegistry* registry = game_ ? game_->GetRegistry() : nullptr;
    if (effects_ && registry) effects_->PlaceCarShadow(*registry);
}

// ---- views -------------------------------------------------------------------------------------------

template <class Query>
void RenderWorldLoader::Gather(VisibleSet& view, Query&& query) {
    // The bucket calls take no array and work on the current one, so the view's buckets are made
    // current first. They are cleared before the query, or entries of an earlier gathering would
    // stay in. The former pointer is put back at the end, so that a gathering started while
    // another view is current leaves that view's buckets in place.
    DrawBucketArray* saved = CurrentDrawBuckets();
    CurrentDrawBuckets() = &view.buckets;
    if (worldRender_) {
        worldRender_->ClearBuckets();
        worldRender_->PrepareBuckets();
    }
    query();
    CurrentDrawBuckets() = saved;
}

// The pass range asked for is not used: a view is gathered for kGatherPasses, and the range
// matters when the view is drawn. The same holds for the other two collecting methods.
void RenderWorldLoader::CollectView(zrCamera* camera, PassRange, VisibleSet& view,
                                    const std::vector<Entity*>& candidates, bool collect) {
    if (!scene_) return;
    Gather(view, [&] { scene_->TestCandidates(camera, kGatherPasses, view, candidates, collect); });
}

void RenderWorldLoader::CollectMainView(zrCamera* camera, PassRange, int32_t refId, VisibleSet& view) {
    if (!scene_) return;
    Gather(view, [&] {
        if (cameraVisNode_)
            scene_->CollectFromNode(camera, kGatherPasses, refId, view, cameraVisNode_);
        else
            scene_->CollectVisible(camera, kGatherPasses, refId, view);
    });
}

void RenderWorldLoader::CollectViewEx(zrCamera* camera, PassRange, VisibleSet& view,
                                      const std::vector<Entity*>& candidates, std::vector<int32_t>& stamps,
                                      int32_t stamp, int32_t flagValue, bool stamping, bool collect) {
    if (!scene_) return;
    Gather(view, [&] {
        scene_->TestCandidatesStamped(camera, kGatherPasses, view, candidates, stamps, stamp, flagValue, stamping,
                                      collect);
    });
}

// The gathering half works on the game's own camera and mainView_, whatever the arguments are. A
// caller that draws another view must have collected it beforehand, for Render draws what the view
// holds.
void RenderWorldLoader::RenderFrame(zrCamera* camera, PassRange passes, VisibleSet& view) {
    PrepareFrame();
    Render(camera, passes, view);
    FinishFrame();
}

void RenderWorldLoader::PrepareFrame() {
    zrCamera* camera = game_ ? game_->GetCamera() : nullptr;
    if (!camera) return;
    CollectMainView(camera, kGatherPasses, 0, mainView_);
    if (worldRender_) worldRender_->SetFrameConstants(*camera);
}

void RenderWorldLoader::Render(zrCamera* camera, PassRange passes, VisibleSet& view) {
    for (int32_t p = passes.first; p < passes.first + passes.count; ++p) {
        zrRender payload(camera, p);
        RenderFromCamera(payload, view);
    }
}

void RenderWorldLoader::RenderFromCamera(zrRender& payload, VisibleSet& view) {
    // Drawing goes through the same global bucket pointer as gathering, so the view drawn must be
    // current here and the former one restored at the end.
    DrawBucketArray* saved = CurrentDrawBuckets();
    CurrentDrawBuckets() = &view.buckets;
    // The combined matrix is multiplied first and transposed afterwards; from the transposed parts
    // the same result would need the reverse order, pt * vt. A payload without a camera leaves the
    // values of the previous draw in place.
    if (payload.camera) {
        const Matrix4& v = payload.camera->GetView();
        const Matrix4& p = payload.camera->GetProjection();
        const Matrix4 vt = v.Transposed(), pt = p.Transposed(), vpt = (v * p).Transposed();
        worldParams_.SetMatrix(viewHandle_, &vt);
        worldParams_.SetMatrix(projHandle_, &pt);
        worldParams_.SetMatrix(viewProjHandle_, &vpt);
    }
    // The global lighting takes its lit objects out of the main view before the main view's own
    // buckets are drawn in pass 0 (it draws them itself).
    if (&view == &mainView_ && payload.pass == 0 && payload.technique == 0 && payload.marker == 0 && payload.camera)
        if (GlobalLighting* lighting = GlobalLighting::Current()) lighting->GatherBeforeMainView(payload);
    if (worldRender_) worldRender_->DrawBuckets(payload, view);
    if (scene_) scene_->RenderVisibleSet(payload, view);
    CurrentDrawBuckets() = saved;
}

void RenderWorldLoader::SetCoveredDraw(const CoveredDraw* draw) {
    if (worldRender_) worldRender_->SetCoveredDraw(draw);
}

bool RenderWorldLoader::CoveredWholly(VisibleSet& view, const CoveredDraw& draw) {
    return worldRender_ && zrWorldRender::CoveredWholly(view, draw);
}

void RenderWorldLoader::DrawObjectParts(zrWorldObject* object, zrRender& payload) {
    // Draws an object at once, outside the buckets, so the device camera and the combined matrix
    // have to be set here; View and Proj keep what they were last given. game_ needs no test,
    // since Init creates worldRender_ after it got the registry from the game.
    if (!worldRender_ || !object || !object->model) return;
    if (VideoDevice* device = game_->GetVideoDevice()) device->SetCamera(payload.camera);
    if (payload.camera) {
        const Matrix4 vpt = (payload.camera->GetView() * payload.camera->GetProjection()).Transposed();
        worldParams_.SetMatrix(viewProjHandle_, &vpt);
    }
    for (size_t part = 0; part < object->model->parts.size(); ++part)
        worldRender_->DrawPart(static_cast<int32_t>(part), object, payload);
}

void RenderWorldLoader::KeepView(VisibleSet& view) {
    // A view that this scene already keeps returns at once, so repeated calls cost little. Any
    // other view gets buckets for this world's materials before the scene takes it over.
    if (scene_ && view.GetKeeper() == &scene_->GetKeptViews()) return;
    CreateDrawBuckets(view.buckets);
    if (scene_) scene_->KeepView(view);
}

// Makes one bucket per material at the same index and copies the shader pointer without owning it,
// so it has to run after the materials are loaded and again if they change. Without a renderer the
// count is 0 and the loop does not touch worldRender_.
void RenderWorldLoader::CreateDrawBuckets(DrawBucketArray& buckets) {
    const int32_t count = worldRender_ ? static_cast<int32_t>(worldRender_->Materials().size()) : 0;
    if (buckets.Count() != count) buckets.Resize(count, DrawBucket());
    for (int32_t i = 0; i < count; ++i)
        buckets[i].shader = worldRender_->Materials()[static_cast<size_t>(i)].shader.get();
}

// ---- networks ----------------------------------------------------------------------------------------

float RenderWorldLoader::LoadNetworks(int32_t* counter) {
    // The base class handles the counter values below 2; from 2 on the deco routes are read, in a
    // single call.
    if (*counter < 2 || !worldStream_ || !game_) return WorldFileLoader::LoadNetworks(counter);
    LoadDecoRoutes();
    return 1.0f;
}

void RenderWorldLoader::LoadDecoRoutes() {
    EntityRegistry* registry = game_->GetRegistry();
    std::vector<DecoNodeRecord> nodes;
    if (!ReadDecoNetwork(*worldStream_, &nodes, *report_)) {
        StreamDamaged("deco routes");
        return;
    }
    decoNet_ = new ConnectionNet();
    decoNet_->SetNodes(nodes);
    if (registry)
        registry->AddToSceneNewId(decoNet_);
    else
        decoNet_->DestroyEntity();
    if (!registry) {
        decoNet_ = nullptr;
        return;
    }
    decoNet_->BuildPrimeStrides();
    std::vector<DecoRouteRecord> routes;
    const bool sound = ReadDecoRoutes(*worldStream_, &routes);
    const int32_t nodeCount = decoNet_->NodeCount();
    for (const DecoRouteRecord& route : routes) {
        // A rejected route keeps its id, as every route does on a server, so that the world's
        // later ids stay in step.
        if (route.nodes.size() <= 2) {
            LogMessage("Too short decoroute detected");
            registry->NewId();
            continue;
        }
        // Node indices are checked against the network itself, and only the models A to Z exist.
        const bool broken = std::any_of(route.nodes.begin(), route.nodes.end(),
                                        [nodeCount](int32_t n) { return n < 0 || n >= nodeCount; });
        if (broken || DecoModelFile(route.model).empty()) {
            LogMessage("Broken decoroute detected");
            registry->NewId();
            continue;
        }
        auto* object = new zrDecoObject(game_, DecoModelFile(route.model));
        // Network and route must be set before the object enters the scene, because zrSceneAdd
        // runs Place, which looks up the first two nodes through them. Without them target would
        // stay null and the object would stand still until the next reset.
        object->net = decoNet_;
        object->route = route.nodes;
        registry->AddToSceneNewId(object);
        if (scene_) scene_->AddVisObject(object);
    }
    if (!sound) StreamDamaged("deco routes");
}

// ---- render meshes -----------------------------------------------------------------------------------

void RenderWorldLoader::UploadMesh(int32_t index, const RenderMeshRecord& record) {
    WorldMesh& mesh = worldRender_->Meshes()[static_cast<size_t>(index)];
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    // Cleared first, so the early return for an unusable record or a missing device leaves the
    // mesh marked as not to be drawn.
    mesh.usable = false;
    mesh.vertexCount = record.VertexCount();
    if (!record.usable || !device) return;
    mesh.format.reset(device->CreateVertexFormat(record.elements));
    bool sound = mesh.format != nullptr;
    // One entry is pushed per stream, null where there is no buffer, so that buffer positions keep
    // matching the stream numbers in the vertex elements. A stream of no vertices gets no buffer
    // and makes the mesh unusable.
    for (const RenderStreamRecord& s : record.streams) {
        std::unique_ptr<VertexBuffer> buffer;
        if (s.vertexCount > 0) buffer.reset(device->CreateVertexBuffer(record.stride, s.vertexCount, s.flag != 0, true));
        if (buffer) {
            buffer->SetName(u"World");
            if (void* p = buffer->Lock(ElementRange{0, s.vertexCount}, 0)) {
                std::copy(s.bytes.begin(), s.bytes.end(), static_cast<uint8_t*>(p));
                buffer->Unlock();
            }
        } else {
            sound = false;
        }
        mesh.buffers.push_back(std::move(buffer));
    }
    const auto indexCount = static_cast<int32_t>(record.indices.size());
    if (indexCount > 0) {
        // World index buffers hold 32-bit indices whatever the vertex count.
        mesh.indices.reset(device->CreateIndexBuffer(indexCount, std::max(mesh.vertexCount, kMax16BitIndexedVertices + 1),
                                                     false, true));
        if (mesh.indices) {
            mesh.indices->SetName(u"World");
            if (void* p = mesh.indices->Lock(ElementRange{0, indexCount}, 0)) {
                if (mesh.indices->Is16Bit()) {
                    for (int32_t i = 0; i < indexCount; ++i)
                        *mesh.indices->GetIndex(i) = record.indices[static_cast<size_t>(i)];
                } else {
                    std::copy(record.indices.begin(), record.indices.end(), static_cast<uint32_t*>(p));
                }
                mesh.indices->Unlock();
            }
        } else {
            sound = false;
        }
    }
    mesh.usable = sound;
}

float RenderWorldLoader::LoadRenderMeshes(int32_t* counter) {
    if (!worldStream_ || !worldRender_) return 1.0f;
    if (*counter == 0) {
        *counter = 1;
        if (!ReadRenderMeshCount(*worldStream_, &meshCount_)) {
            StreamDamaged("render mesh section");
            return 1.0f;
        }
        worldRender_->Meshes().clear();
        worldRender_->Meshes().resize(static_cast<size_t>(meshCount_));
        // The limits will hold pointers into meshIndices_, so that table gets its final size now
        // and must not grow later. Entries start as unusable, so parts that name a mesh lost to a
        // damaged stream are refused.
        meshLimits_.assign(static_cast<size_t>(meshCount_), RenderMeshLimits());
        meshIndices_.assign(static_cast<size_t>(meshCount_), std::vector<uint32_t>());
        return 0.2f;
    }
    // Counter 0 read the section's count, so counter k stands for mesh k - 1. With three meshes
    // the calls answer 0.2, 0.2, 0.43, 0.67 and then 1.0; with none the next line returns before
    // the division by meshCount_.
    const int32_t index = (*counter)++ - 1;
    if (index >= meshCount_) return 1.0f;
    RenderMeshRecord record;
    if (!ReadRenderMesh(*worldStream_, index, &record, *report_)) {
        StreamDamaged("render mesh section");
        return 1.0f;
    }
    UploadMesh(index, record);
    RenderMeshLimits& limits = meshLimits_[static_cast<size_t>(index)];
    limits.usable = worldRender_->Meshes()[static_cast<size_t>(index)].usable;
    limits.vertexCount = record.VertexCount();
    // The indices move out of the record last, after UploadMesh has copied them to the device.
    // CheckModelPart reads them from here until LoadModels is finished.
    meshIndices_[static_cast<size_t>(index)] = std::move(record.indices);
    limits.indices = &meshIndices_[static_cast<size_t>(index)];
    return 0.2f + 0.7f * static_cast<float>(index) / static_cast<float>(meshCount_);
}

// ---- materials ---------------------------------------------------------------------------------------

float RenderWorldLoader::LoadMaterials(int32_t* counter) {
    // Each end of the section goes through here, also after damage or without a stream, because
    // the buckets must match the materials that are present and carry their shaders.
    auto finish = [this] {
        if (game_) {
            DrawBucketArray& buckets = game_->GetMainDrawBuckets();
            CreateDrawBuckets(buckets);
            CurrentDrawBuckets() = &buckets;
        }
        return 1.0f;
    };
    if (!worldStream_ || !worldRender_) return finish();
    if (*counter == 0) {
        *counter = 1;
        if (!ReadMaterialCount(*worldStream_, &materialCount_)) {
            StreamDamaged("material section");
            return finish();
        }
        worldRender_->Materials().clear();
        worldRender_->Materials().resize(static_cast<size_t>(materialCount_));
        return 0.0f;
    }
    VideoDevice* device = game_->GetVideoDevice();
    for (int32_t handled = 0; handled < kMaterialBatch; ++handled) {
        const int32_t index = *counter - 1;
        if (index >= materialCount_) return finish();
        MaterialRecord record;
        if (!ReadMaterial(*worldStream_, &record)) {
            // The materials read so far stay; those after are left without a shader.
            StreamDamaged("material section");
            return finish();
        }
        WorldMaterial& m = worldRender_->Materials()[static_cast<size_t>(index)];
        if (device) m.shader.reset(device->CreateShader(record.shader));
        Shader* shader = m.shader.get();
        if (shader) {
            shader->SelectStyleByName(record.technique);
            shader->SetParent(&worldParams_);
        }
        for (const MaterialParamRecord& p : record.params) {
            if (p.kind == kMaterialTextureKind) {
                m.textureNames.push_back(p.texture);
                Texture* texture = device ? device->LoadResource(p.texture) : nullptr;
                m.textures.push_back(texture);
                // Without a shader nothing holds the texture, so it is freed here; its slot stays
                // as null, which keeps textures parallel to textureNames.
                if (shader) {
                    shader->SetTexture(shader->AddParam(p.name, kParamObject, false, false), texture);
                } else {
                    delete texture;
                    m.textures.back() = nullptr;
                }
            } else {
                ShaderConstant c;
                c.name = p.name;
                c.kind = p.kind;
                c.data = p.data;
                m.constants.push_back(std::move(c));
                if (shader) {
                    // The bytes are taken from the material's own copy, as the record ends with
                    // this round of the loop; an empty value is passed as null with size 0.
                    const std::vector<uint8_t>& d = m.constants.back().data;
                    shader->SetData(shader->AddParam(p.name, kParamData, false, true), d.empty() ? nullptr : d.data(),
                                    static_cast<int32_t>(d.size()));
                }
            }
        }
        if (shader) {
            shader->AddParam(u"AlphaNear", kParamScalar, false, true);
            shader->AddParam(u"InvAlphaRange", kParamScalar, false, true);
        }
        ++*counter;
    }
    return static_cast<float>(*counter) / static_cast<float>(materialCount_) * 0.9f;
}

// ---- models ------------------------------------------------------------------------------------------

float RenderWorldLoader::LoadModels(int32_t* counter) {
    // The limits point into the index lists, so both go together, and not before the last part has
    // been checked against them.
    auto finish = [this] {
        meshLimits_.clear();
        meshIndices_.clear();
        return 1.0f;
    };
    if (!worldStream_ || !worldRender_) return finish();
    FixedArray<WorldModel>& models = worldRender_->Models();
    if (*counter == 0) {
        *counter = 1;
        if (!ReadModelCount(*worldStream_, &modelCount_)) {
            StreamDamaged("model section");
            return finish();
        }
        // The array gets its final size here. Objects will hold pointers to its elements, so it
        // must not be reset while they are in use.
        models.Reset(modelCount_);
        return 0.0f;
    }
    const auto materialCount = static_cast<int32_t>(worldRender_->Materials().size());
    for (int32_t handled = 0; handled < kModelBatch; ++handled) {
        const int32_t index = *counter - 1;
        if (index >= modelCount_) return finish();
        WorldModel& model = models[index];
        if (!ReadModel(*worldStream_, &model)) {
            // The parts of a model that was cut short have not been checked, so none may remain.
            model.parts.clear();
            // Objects may still name the models read; those after keep no parts.
            StreamDamaged("model section");
            return finish();
        }
        std::vector<WorldModelPart> kept;
        kept.reserve(model.parts.size());
        for (size_t p = 0; p < model.parts.size(); ++p) {
            // The check gets the position in the file, for the log, while the kept parts close up:
            // if part 1 of 0 to 2 is refused, part 2 becomes part 1. The objects' partTechniques
            // are sized by the kept parts.
            WorldModelPart part = model.parts[p];
            if (!CheckModelPart(part, index, static_cast<int32_t>(p), meshLimits_, materialCount, *report_)) continue;
            part.shader = part.material >= 0 ? worldRender_->Materials()[static_cast<size_t>(part.material)].shader.get()
                                             : nullptr;
            kept.push_back(part);
        }
        model.parts = std::move(kept);
        ++*counter;
    }
    return static_cast<float>(*counter) / static_cast<float>(modelCount_) * 0.9f;
}

// ---- objects -----------------------------------------------------------------------------------------

float RenderWorldLoader::LoadObjects(int32_t* counter) {
    EntityRegistry* registry = game_ ? game_->GetRegistry() : nullptr;
    if (!worldStream_ || !worldRender_ || !registry) return 1.0f;
    std::vector<zrWorldObject*>& objects = worldRender_->Objects();
    if (*counter == 0) {
        *counter = 1;
        if (!ReadObjectCount(*worldStream_, &objectCount_)) {
            StreamDamaged("object section");
            return 1.0f;
        }
        // Slots start as null and a refused record leaves its slot so; code that walks the objects
        // has to skip nulls, as LoadMarkers does.
        objects.assign(static_cast<size_t>(objectCount_), nullptr);
        return 0.0f;
    }
    const int32_t triangles = collisionGeometry_ ? collisionGeometry_->TriangleOwners().Count() : 0;
    FixedArray<WorldModel>& models = worldRender_->Models();
    for (int32_t handled = 0; handled < kObjectBatch; ++handled) {
        const int32_t j = *counter - 1;
        if (j >= objectCount_) return 1.0f;
        // Moved on before the record is read, so that the continue for a refused record does not
        // leave the counter behind the stream.
        ++*counter;
        WorldObjectRecord record;
        if (!ReadObjectRecord(*worldStream_, &record)) {
            StreamDamaged("object section");
            return 1.0f;
        }
        if (!CheckObjectRecord(record, j, models.Count(), triangles, *report_)) continue;
        zrWorldObject* object = LoadWorldObject(game_, record.name, record.properties, &kindsReported_);
        object->name = record.name;
        object->position = record.position;
        object->orientation = record.orientation;
        Matrix4 m;
        m.SetRotation(record.orientation);
        m.SetTranslation(record.position);
        object->worldMatrix = m.Transposed();
        // The key is a hash over the matrix bytes, so it is taken after the transposed matrix is
        // stored and goes out of date if worldMatrix changes later. The world box below is
        // computed from the untransposed m.
        object->matrixKey = HashBuffer(0, &object->worldMatrix, sizeof(object->worldMatrix));
        object->model = &models[record.model];
        object->firstTriangle = record.firstTriangle;
        object->triangleCount = record.triangleCount;
        if (collisionGeometry_)
            collisionGeometry_->SetTriangleOwners(record.firstTriangle, record.triangleCount, object);
        object->worldBox = TransformBoundingBox(object->model->box, m);
        object->partTechniques.assign(object->model->parts.size(), 0);
        object->OnPlaced();
        registry->AddToSceneNewId(object);
        objects[static_cast<size_t>(j)] = object;
        // The vis data counts entity ids from the world's first object.
        if (!firstObjectPlaced_) {
            firstObjectPlaced_ = true;
            if (scene_) scene_->SetBaseId(object->GetId());
        }
    }
    return static_cast<float>(*counter) / static_cast<float>(objectCount_) * 0.9f;
}

// ---- markers -----------------------------------------------------------------------------------------

void RenderWorldLoader::MakeTramTrain(TramSegment& first) { zr::MakeTramTrain(game_, first); }

float RenderWorldLoader::LoadMarkers(int32_t* counter) {
    EntityRegistry* registry = game_ ? game_->GetRegistry() : nullptr;
    if (worldStream_) {
        std::vector<WorldMarker> markers;
        std::vector<WorldLightPlacement> lights;
        const bool sound = ReadMarkers(*worldStream_, &markers, &lights);
        for (WorldMarker& m : markers) {
            if (WideStartsWithNoCase(m.name, u"SOUND")) {
                // The distance between the marker's two points is passed on once plain and once
                // doubled: points 5 apart give 5 and 10. The sound's own name begins after six
                // characters, the prefix and one more, so SOUND_wind yields wind.
                const float distance = (m.b - m.a).Length();
                Entity* ambient =
                    game_ ? game_->CreateAmbientSound(m.a, distance, 2.0f * distance, WideSubstringFrom(m.name, 6))
                          : nullptr;
                if (ambient && registry)
                    registry->AddToSceneNewId(ambient);
                else if (registry)
                    registry->NewId();
            } else if (!TakeTramMarker(m)) {
                markers_.push_back(std::move(m));
            }
        }
        MakeTramTrains();
        if (lightManager_) {
            std::vector<LightPlacement>& placements = lightManager_->Placements();
            placements.assign(lights.size(), LightPlacement());
            for (size_t i = 0; i < lights.size(); ++i) {
                placements[i].name = lights[i].name;
                placements[i].position = lights[i].position;
                placements[i].rotation = lights[i].rotation;
            }
        }
        if (!sound) StreamDamaged("marker section");
        // The markers and lights read before any damage have been used by now. With the stream
        // gone, the steps that test worldStream_ find nothing more to read.
        worldStream_.reset();
    }
    report_.reset();
    physicsWorld_.CleanSpace();
    // The objects join the visibility scene here, before FinishSetup, and the vis file is loaded
    // after both; its ids count from the base that LoadObjects set, so this cannot run before the
    // objects are loaded.
    if (scene_ && worldRender_) {
        for (zrWorldObject* o : worldRender_->Objects())
            if (o) scene_->AddVisObject(o);
        scene_->FinishSetup();
    }
    // The vis file beside the world: its extension replaced, not its last four characters cut.
    visFile_ = VisFileForWorld(game_ ? game_->GetWorldFile() : WString());
    if (scene_ && Files().Exists(visFile_)) scene_->LoadVis(visFile_);
    return 1.0f;
}

}  // namespace zr
