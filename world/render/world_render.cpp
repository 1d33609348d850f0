/*
 * Draws the loaded world bucket by bucket, where a bucket holds the visible parts that share one
 * shader, and supplies the constants the world's shaders read. The constructor registers most of
 * the parameters; SetFrameConstants registers the two fade parameters and fills in everything but
 * the world matrix, so it has to run before DrawPart uses those handles. DrawBuckets picks a
 * technique for each bucket, may swap the first colour draw for a depth-only one, and passes the
 * entries to DrawPart, which resolves mesh and shader and issues the draw. Messages advance the
 * clock and, in a debugging run, change the fade distance.
 */
#include "world/render/world_render.h"

#include <algorithm>

#include "core/base/log.h"
#include "core/math/camera/camera.h"
#include "devices/video/device_state.h"
#include "devices/video/texture.h"
#include "devices/video/vertex_format.h"
#include "devices/video/video_device.h"
#include "world/world_game.h"
#include "world/world_loader.h"

namespace zr {

// One list for the whole process, made at the first call. It belongs to no renderer, so the names
// outlast the world they were entered for.
std::vector<WString>& TextureFilters() {
    static std::vector<WString> filters;
    return filters;
}

void AddTextureFilter(WStringView name) {
    std::vector<WString>& filters = TextureFilters();
    for (const WString& f : filters)
        if (WideEqualsNoCase(f, name)) return;
    filters.emplace_back(name);
}

bool ToggleTextureFilter(WStringView name) {
    std::vector<WString>& filters = TextureFilters();
    for (auto it = filters.begin(); it != filters.end(); ++it)
        if (WideEqualsNoCase(*it, name)) {
            // The return must follow at once: erasing from the vector invalidates the iterator
            // that the loop would step on with.
            filters.erase(it);
            return false;
        }
    filters.emplace_back(name);
    return true;
}

// Without a game or its shader parameters the handles keep their initial -1. Slots 0 and 1, the
// fade parameters, are left for SetFrameConstants to fill in.
zrWorldRender::zrWorldRender(WorldGame* game) : game_(game) {
    ZR_HANDLE_MESSAGE(msg::zrUserInput, OnUserInput);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    AlphaFadeTechnique();
    if (ShaderParams* params = game_ ? game_->GetWorldShaderParams() : nullptr) {
        handles_[6] = params->AddParam(u"Half", kParamData, false, true);
        handles_[5] = params->AddParam(u"Timer", kParamScalar, false, true);
        handles_[3] = params->AddParam(u"CamPos", kParamData, false, true);
        handles_[4] = params->AddParam(u"CamDir", kParamData, false, true);
        handles_[2] = params->AddParam(u"InvViewRotation", kParamMatrix, false, true);
        worldHandle_ = params->AddParam(u"World", kParamMatrix, false, true);
    }
}

zrWorldRender::~zrWorldRender() {
    // The materials' shaders and textures first, then the buffers.
    materials_.clear();
    models_.Clear();
    meshes_.clear();
    // The list holds plain pointers, so clearing it deletes no object.
    objects_.clear();
}

void zrWorldRender::OnUpdate(void* payload) {
    timer_ += *static_cast<const float*>(payload);
}

void zrWorldRender::OnUserInput(void* payload) {
    if (!game_ || !game_->IsDebug()) return;
    const float t = *static_cast<const float*>(payload);
    bool changed = false;
    // The change is proportional to the frame time, so holding the key scales the distance at
    // about the same rate at any frame rate. With t = 0.02, a distance of 100000 becomes 102000.
    if (game_->IsKeyDown(kKeyFadeLonger)) {
        alphaNear_ = (t + 1.0f) * alphaNear_;
        LogMessage("AlphaNear = %.2f", alphaNear_);
        changed = true;
    }
    // Tested separately from the other key, so with both held the two changes apply in turn:
    // 100000 grows to 102000, then loses 2040 and ends at 99960.
    if (game_->IsKeyDown(kKeyFadeShorter)) {
        alphaNear_ = alphaNear_ - alphaNear_ * t;
        LogMessage("AlphaNear = %.2f", alphaNear_);
        changed = true;
    }
    if (!changed) return;
    // The range is kept equal to the near distance. The new pair goes both here, for
    // SetFrameConstants, and into the objects, because DrawPart reads each object's own values; an
    // object with hasOwnVis keeps its pair.
    alphaRange_ = alphaNear_;
    for (zrWorldObject* o : objects_)
        if (o && !o->hasOwnVis) {
            o->alphaNear = alphaNear_;
            o->alphaRange = alphaRange_;
        }
}

void zrWorldRender::SetFrameConstants(const zrCamera& camera) {
    ShaderParams* params = game_ ? game_->GetWorldShaderParams() : nullptr;
    if (!params) return;
    handles_[0] = params->AddParam(u"AlphaNear", kParamScalar, false, true);
    handles_[1] = params->AddParam(u"InvAlphaRange", kParamScalar, false, true);
    // The member starts at 1 in all four components and holds -0.5 from the first call on.
    for (float& h : half_)
        h = -0.5f;
    camPos_ = camera.GetPosition();
    const Matrix4 r = Matrix4::Rotation(camera.GetRotation());
    // The third column of the rotation matrix: the camera's z axis turned into world space when
    // the matrix acts on column vectors.
    camDir_ = Vector3(r.m[0][2], r.m[1][2], r.m[2][2]);
    // For a unit quaternion the conjugate's matrix is the transpose of the quaternion's own, so
    // transposing it again yields the same rotation as r.
    invViewRotation_ = Matrix4::Rotation(camera.GetRotation().Conjugate()).Transposed();
    params->SetFloat(handles_[0], alphaNear_);
    params->SetFloat(handles_[1], 1.0f / alphaRange_);
    params->SetData(handles_[6], half_, sizeof(half_));
    params->SetFloat(handles_[5], timer_);
    // 12 bytes are the three floats x, y and z; half_ above is sent with all four of its floats.
    params->SetData(handles_[3], &camPos_, 12);
    params->SetData(handles_[4], &camDir_, 12);
    params->SetMatrix(handles_[2], &invViewRotation_);
}

void zrWorldRender::ClearBuckets() {
    DrawBucketArray* buckets = CurrentDrawBuckets();
    if (!buckets) return;
    // Only the entries go. The buckets stay with their shaders, so the array does not become empty
    // and PrepareBuckets has no need to build it again.
    for (int32_t i = 0; i < buckets->Count(); ++i)
        (*buckets)[i].entries.clear();
}

void zrWorldRender::PrepareBuckets() {
    DrawBucketArray* buckets = CurrentDrawBuckets();
    // An array that already has buckets is kept as it is, which makes repeated calls cheap.
    if (!buckets || !buckets->Empty()) return;
    if (WorldFileLoader* world = game_ ? game_->GetWorld() : nullptr) world->CreateDrawBuckets(*buckets);
}

void zrWorldRender::DrawBuckets(zrRender& payload, VisibleSet& view) {
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    if (!device) return;
    device->SetCamera(payload.camera);
    DrawBucketArray& buckets = view.buckets;
    for (int32_t b = 0; b < buckets.Count(); ++b) {
        DrawBucket& bucket = buckets[b];
        if (bucket.entries.empty() || !bucket.shader) continue;
        // Technique 0 in the payload means that each material uses its own style hash, so one call
        // may draw different buckets with different techniques.
        const int32_t technique = payload.technique != 0 ? payload.technique : bucket.shader->GetStyleHash();
        // The mask has one bit for each pass the technique takes part in, pass 0 being bit 0. A
        // bucket sharing no bit with the payload's mask is skipped before any of its parts is
        // touched.
        const int32_t flags = bucket.shader->GetPassMask(technique);
        if ((static_cast<uint32_t>(flags) & payload.passMask) == 0) continue;
        // The parts of one material nearest first, so that the depth test turns away what they
        // hide before it is shaded; the later passes keep the order. Fading parts blend over what
        // lies behind them: a bucket drawn fading keeps the order it was gathered in.
        if (payload.pass == 0 && payload.camera && bucket.entries.size() > 1 && technique != AlphaFadeTechnique() &&
            NearestFirst())
            SortNearestFirst(bucket.entries, payload.camera->GetPosition());
        // Depth only where a later pass covers the colour of this one (or the cover itself, drawn
        // in its place; its own draw then leaves the bucket out).
        zrRender fill;
        // The swapped technique goes into a copy, so the caller's payload keeps its technique for
        // the next bucket. The draw count below is still added to the caller's payload, whichever
        // of the two is drawn.
        zrRender* draw = &payload;
        if (coveredDraw_ && payload.pass == 0 && payload.technique == coveredDraw_->technique &&
            CoveredLater(*bucket.shader, *coveredDraw_)) {
            fill = payload;
            fill.technique = coveredDraw_->coverFirst ? coveredDraw_->cover : coveredDraw_->fill;
            draw = &fill;
        } else if (coveredDraw_ && coveredDraw_->coverFirst && payload.pass == 0 &&
                   payload.technique == coveredDraw_->cover && CoveredLater(*bucket.shader, *coveredDraw_)) {
            // With coverFirst the branch above has the cover drawn in place of the first draw, so
            // drawing this bucket again for the cover itself would only repeat it. The test is the
            // same CoveredLater in both branches, so a bucket that fails it is drawn in both
            // calls.
            continue;
        }
        for (const DrawEntry& entry : bucket.entries) {
            DrawPart(entry.part, entry.object, *draw);
            ++payload.drawCount;
        }
    }
    if (payload.pass == 3 && !TextureFilters().empty()) DrawTextureFilters();
}

// Compares pass 0 of the three techniques and answers false as soon as one condition fails or a
// pass cannot be described. False only costs speed, as the bucket is then drawn as asked.
bool zrWorldRender::CoveredLater(Shader& shader, const CoveredDraw& draw) {
    PassDescription first, fill, cover;
    if (!shader.DescribePass(draw.technique, 0, &first) || !shader.DescribePass(draw.fill, 0, &fill) ||
        !shader.DescribePass(draw.cover, 0, &cover))
        return false;
    // Two passes give the same depth only if they place and reject fragments alike. The vertex
    // stage may be the same pointer or a different one with equal code; the remaining tests
    // exclude whatever could shift a depth or drop a pixel in one pass but not in the other.
    auto sameDepth = [](const PassDescription& a, const PassDescription& b) {
        const bool sameStage = a.vertexStage == b.vertexStage ||
                               (a.vertexCode && b.vertexCode && *a.vertexCode == *b.vertexCode);
        return sameStage && a.fragments == 1 && b.fragments == 1 && a.cullMode == b.cullMode &&
               a.depthBias == b.depthBias && a.slopeScaleDepthBias == b.slopeScaleDepthBias && !a.alphaTest &&
               !b.alphaTest && !a.stencil && !b.stencil && !a.clipPlanes && !b.clipPlanes;
    };
    if (!sameDepth(first, fill) || !sameDepth(first, cover)) return false;
    // Drawn first, the cover writes the depth and passes where the first draw would.
    if (draw.coverFirst && (!cover.zWrite || cover.zTest != first.zTest)) return false;
    // The fill writes the depth the first draw writes, and keeps the colour.
    if (!first.zWrite || !fill.zWrite || fill.zTest != first.zTest) return false;
    // Either no channel is written, or blending gives source * 0 + destination * 1, which is the
    // colour already there.
    const bool keepsColour =
        fill.colourWriteMask == 0 || (fill.alphaBlend && fill.srcBlend == kBlendZero && fill.destBlend == kBlendOne);
    if (!keepsColour) return false;
    // The cover writes every pixel of its own at that depth, whatever lies under it.
    const bool passesAtEqualDepth =
        cover.zTest == kCmpLessEqual || cover.zTest == kCmpEqual || cover.zTest == kCmpAlways;
    // The cover meets its own depth, already stored by the fill. If 0.4 is stored and the cover
    // arrives with 0.4, less-equal, equal and always let it pass, while a strict less would reject
    // it and leave the pixel without its colour. Mask 15 means all four channels are written.
    return cover.coversEveryPixel && !cover.alphaBlend && cover.colourWriteMask == 15 && passesAtEqualDepth;
}

bool zrWorldRender::CoveredWholly(VisibleSet& view, const CoveredDraw& draw) {
    DrawBucketArray& buckets = view.buckets;
    for (int32_t b = 0; b < buckets.Count(); ++b) {
        DrawBucket& bucket = buckets[b];
        if (bucket.entries.empty() || !bucket.shader) continue;
        const int32_t technique = draw.technique != 0 ? draw.technique : bucket.shader->GetStyleHash();
        // A bucket whose technique has no pass 0 is not drawn by the first draw, so it cannot
        // spoil the answer. A view without any bucket to draw counts as wholly covered.
        if ((static_cast<uint32_t>(bucket.shader->GetPassMask(technique)) & 1u) == 0) continue;
        if (!CoveredLater(*bucket.shader, draw)) return false;
    }
    return true;
}

bool& zrWorldRender::NearestFirst() {
    // Returned by reference, so a caller can switch the sorting for all renderers at once.
    static bool on = true;
    return on;
}

void zrWorldRender::SortNearestFirst(std::vector<DrawEntry>& entries, const Vector3& eye) {
    const int32_t fade = AlphaFadeTechnique();
    // Settled before the sort because one fading part makes the order matter for the whole bucket,
    // and because the distance below dereferences the object.
    for (const DrawEntry& e : entries)
        if (e.technique == fade || !e.object) return;
    // Squared lengths sort the same way as lengths and save the root. The distance is to the
    // centre of the object's box, so parts of one object tie, and the stable sort leaves them in
    // gathered order.
    auto distance = [&eye](const DrawEntry& e) { return (e.object->worldBox.centre - eye).LengthSquared(); };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const DrawEntry& a, const DrawEntry& b) { return distance(a) < distance(b); });
}

// Any index out of range, missing model or shader, or unusable mesh ends the call before device
// state is changed, so a bad entry costs one part and not the frame.
void zrWorldRender::DrawPart(int32_t partIndex, zrWorldObject* object, zrRender& payload) {
    if (!object || !object->model || partIndex < 0 || partIndex >= static_cast<int32_t>(object->model->parts.size()))
        return;
    const WorldModelPart& part = object->model->parts[static_cast<size_t>(partIndex)];
    if (part.mesh < 0 || part.mesh >= static_cast<int32_t>(meshes_.size()) || !part.shader) return;
    WorldMesh& mesh = meshes_[static_cast<size_t>(part.mesh)];
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    if (!mesh.usable || !device) return;
    device->SetObjectBounds(object->worldBox.centre, object->worldBox.halfExtents);
    // The part lies inside its object's world box.
    device->SetDrawBounds(object->worldBox.centre, object->worldBox.halfExtents);
    // The matrix is sent with the object's matrixKey beside it, so whoever changes worldMatrix has
    // to keep the key in step.
    if (ShaderParams* params = game_->GetWorldShaderParams())
        params->SetMatrixKeyed(worldHandle_, &object->worldMatrix, object->matrixKey);
    // The camera's LOD factor stretches near and range together. With a factor of 2, near 1000 and
    // range 500 are sent as 2000 and 1 / 1000 = 0.001.
    const float f = payload.camera ? payload.camera->GetLodFactor() : 1.0f;
    part.shader->SetFloat(handles_[0], f * object->alphaNear);
    part.shader->SetFloat(handles_[1], 1.0f / (f * object->alphaRange));
    for (size_t s = 0; s < mesh.buffers.size(); ++s)
        device->SetVertexStreams(static_cast<int32_t>(s), mesh.buffers[s].get());
    device->SetIndexBuffer(mesh.indices.get());
    device->SetVertexFormat(mesh.format.get());
    int32_t technique = payload.technique;
    // Marker 32 lets a part bring its own technique. The list may be shorter than the model's
    // parts, and a 0 in it means no choice; both leave the payload's technique in force.
    if (payload.marker == 32 && partIndex < static_cast<int32_t>(object->partTechniques.size()) &&
        object->partTechniques[static_cast<size_t>(partIndex)] != 0)
        technique = object->partTechniques[static_cast<size_t>(partIndex)];
    if (object->customParams) object->SetupMaterial(part.shader);
    device->SetShader(part.shader, payload.pass, technique);
    device->DrawIndexed(ElementRange{part.startIndex, part.indexCount}, ElementRange{part.minVertex, part.vertexCount},
                       kTriangleList);
}

void zrWorldRender::DrawTextureFilters() {
    // Indices into materials_. A material matched by two filters appears twice, which does no harm
    // as the list is only searched.
    std::vector<int32_t> found;
    for (const WString& filter : TextureFilters()) {
        int32_t count = 0;
        for (size_t m = 0; m < materials_.size(); ++m)
            for (const WString& name : materials_[m].textureNames)
                if (WideStartsWithNoCase(name, filter)) {
                    found.push_back(static_cast<int32_t>(m));
                    ++count;
                    // One matching texture is enough, so the count is of materials and not of
                    // textures.
                    break;
                }
        LogMessage("Found %d materials", count);
    }
    VideoDevice* device = game_ ? game_->GetVideoDevice() : nullptr;
    int32_t objects = 0;
    for (zrWorldObject* o : objects_) {
        if (!o || !o->model) continue;
        bool uses = false;
        for (const WorldModelPart& p : o->model->parts)
            if (std::find(found.begin(), found.end(), p.material) != found.end()) uses = true;
        if (!uses) continue;
        ++objects;
        // Placed after the count, so the log gives the right number even without a device to draw
        // with.
        if (!device) continue;
        // The box's twelve edges in white.
        const Vector3 c = o->worldBox.centre, e = o->worldBox.halfExtents;
        // The three low bits of the index choose the side on x, y and z. Corner 5 is binary 101:
        // +x, -y, +z.
        Vector3 corners[8];
        for (int i = 0; i < 8; ++i)
            corners[i] = c + Vector3((i & 1) ? e.x : -e.x, (i & 2) ? e.y : -e.y, (i & 4) ? e.z : -e.z);
        const ColorF white{1, 1, 1, 1};
        // An edge joins two corners that differ in one bit and is drawn from the one where that
        // bit is clear, hence once: 8 corners * 3 bits / 2 = 12 edges. Corner 5 adds only the line
        // to corner 7.
        for (int i = 0; i < 8; ++i)
            for (int bit : {1, 2, 4})
                if (!(i & bit)) device->DrawLine(corners[i], corners[i | bit], white);
    }
    LogMessage("Found %d objects", objects);
}

}  // namespace zr
