/*
 * Runs a train of trams along a branching route of straight segments. Each car rides on two bogies
 * that walk the route separately, and the car's matrix is rebuilt from their two positions
 * whenever they move. A reset puts the bogies at their starting distances, and an update moves
 * them by the same distance, then passes the new matrix to the collision box and the engine sound.
 * The visibility test and drawing only use what the last reset or update left behind. The cars
 * keep a pointer to the first segment, so the route must outlive them.
 */
#include "world/render/tram.h"

#include <cmath>
#include <cstdlib>
#include <random>

#include "core/engine/process/engine_access.h"
#include "core/math/camera/camera.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/shader_params.h"
#include "world/physics/physics_world.h"
#include "world/render/render_world_loader.h"
#include "world/visibility/vis_node.h"
#include "world/world_game.h"
#include "world/world_object.h"

namespace zr {

namespace {

// A tram box's category and what it collides with (the world and cars).
constexpr uint32_t kTramCategoryBits = 2;
constexpr uint32_t kTramCollideBits = 0x204;
// The car looks for the vis node near it again once it is this far from the last one.
constexpr float kTramVisNodeRefresh = 100.0f;

}  // namespace

// Car 0 starts at the smallest distance along the route, so it is the tail and the last index
// leads.
WString TramCarModel(int32_t car) {
    if (car == 0) return u"Models\\Tram_Rear.ZRM";
    if (car == kTramCars - 1) return u"Models\\Tram_Front.ZRM";
    return u"Models\\Tram_Center.ZRM";
}

// Each car starts where the one behind it ends: with cars 10 long, the offsets are 0, 10, 20 and
// so on. The registry takes ownership only when it accepts a car; a refused car is deleted here,
// but its length still counts, which leaves a gap.
void MakeTramTrain(WorldGame* game, TramSegment& first) {
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    float along = 0.0f;
    for (int32_t car = 0; car < kTramCars; ++car) {
        auto* tram = new zrTram(game, TramCarModel(car), &first, along, car == kTramSoundCar);
        along += tram->GetLength();
        if (!registry || !registry->AddToSceneNewId(tram)) delete tram;
    }
}

zrTram::zrTram(WorldGame* game, WStringView modelFile, TramSegment* first, float offsetAlong, bool withSound)
    : firstSegment(first), offset(offsetAlong), box(Vector3(1.0f, 1.0f, 1.0f)), game_(game) {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrVisTest, OnVisTest);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    if (game_ && game_->GetVideoDevice()) {
        model = std::make_unique<MeshInstance>(modelFile, WStringView());
        if (ShaderParams* params = game_->GetWorldShaderParams()) model->SetOwner(params);
        bounds_ = model->GetBounds();
    } else if (game_) {
        // Without a video device there is no model, yet the bounds are still needed: they set the
        // car's length, and so the bogie spacing and the box.
        std::vector<MeshInstanceEntry> entries;
        if (ReadMeshFileEntries(modelFile, &entries, nullptr)) bounds_ = BoundsOfEntries(entries);
    }
    uint8_t zero = 0;
    // Places the bogies through the reset handler. This has to follow the reading of the bounds,
    // since the second bogie starts one car length ahead, and precede ComputeMatrix below.
    HandleMessage(msg::zrGameReset.Hash(), &zero, 1, 0);

    if (model || game_) {
        const BoundingBox& b = bounds_;
        // Flat or empty bounds keep the box at its initial half extents of 1.
        if (b.halfExtents.x > 0.0f && b.halfExtents.y > 0.0f && b.halfExtents.z > 0.0f)
            box.SetHalfExtents(b.halfExtents);
        box.SetOffset(b.centre);
    }
    box.SetFlag(PhysicsObject::kActive, true);
    box.SetOwner(this);
    box.SetCategoryBits(kTramCategoryBits);
    box.SetCollideBits(kTramCollideBits);
    matrix_ = ComputeMatrix();
    box.SetWorldMatrix(matrix_);
    if (PhysicsWorld* physics = game_ ? game_->GetPhysicsWorld() : nullptr) box.AddToWorld(physics);

    EngineAccess* engine = withSound ? CurrentEngine() : nullptr;
    if (AudioDevice* audio = engine ? engine->GetAudioDevice() : nullptr) {
        engineSound = audio->CreateSound(u"TramEngine.WAV", true, false);
        if (engineSound) {
            GameEffectsSoundGroup().AddMember(engineSound);
            engineSound->SetDistances(100.0f, 1000.0f);
            engineSound->SetPosition3D(matrix_.GetTranslation());
            static std::mt19937 random(std::random_device{}());
            const float start = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
            // Starts the sound at a random point: a draw of 0.25 on an 8 second sound begins at 2
            // seconds.
            engineSound->SetTime(start * engineSound->GetLength());
            engineSound->Play(true);
        }
    }
}

zrTram::~zrTram() {
    if (engineSound) {
        engineSound->Stop();
        // The group holds the sound's pointer, so the sound leaves it before being destroyed.
        GameEffectsSoundGroup().RemoveMember(engineSound);
        EngineAccess* engine = CurrentEngine();
        if (AudioDevice* audio = engine ? engine->GetAudioDevice() : nullptr) audio->DestroySound(engineSound);
        engineSound = nullptr;
    }
}

float zrTram::GetLength() const { return 2.0f * bounds_.halfExtents.z; }

// Moves one bogie along the route, carrying what is left of the distance over each segment end.
// With 3 units left on a segment and a distance of 5, it goes to the end and spends the other 2 on
// the next segment. A null segment leaves the position unchanged.
void zrTram::Advance(Vector3& position, float distance, uint32_t& seed, int32_t& lapCount, TramSegment*& segment) const {
    // A route of segments shorter than a step would go round for ever: a bound on the segments
    // crossed in one step (far more than any route has).
    for (int32_t crossed = 0; segment && crossed < 100000; ++crossed) {
        const TramSegment& s = *segment;
        const float d2 = (position - s.end).LengthSquared();
        if (d2 - kMinTramSegmentLengthSquared > distance * distance) {
            position = position + s.direction * distance;
            return;
        }
        const float d = std::sqrt(d2);
        position = position + s.direction * d;
        distance -= d;
        if (s.next.empty()) {
            segment = firstSegment;
            // Only whether the two bogies' counts differ matters: the count wraps.
            lapCount = static_cast<int32_t>(static_cast<uint32_t>(lapCount) + 1u);
        } else {
            // Each bogie has its own seed, but all start at 0 and step once per segment followed,
            // so the nth choice is the same for every bogie and the train stays on one path. The
            // first step gives 1013904223, which is odd, so of two ways on it picks index 1.
            seed = seed * 1664525u + 1013904223u;
            const int32_t value = static_cast<int32_t>(seed);
            // Negating as unsigned keeps the most negative value from overflowing.
            const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
            segment = s.next[magnitude % s.next.size()];
        }
        if (segment) position = segment->start;
    }
}

// Seeds and laps must restart together for both bogies, or they would choose different branches or
// count as split by the restart.
void zrTram::OnGameReset(void*) {
    segments[0] = segments[1] = firstSegment;
    const Vector3 start = firstSegment ? firstSegment->start : Vector3();
    bogies[0] = bogies[1] = start;
    laps[0] = laps[1] = 0;
    seeds[0] = seeds[1] = 0;
    Advance(bogies[0], offset, seeds[0], laps[0], segments[0]);
    Advance(bogies[1], offset + GetLength(), seeds[1], laps[1], segments[1]);
}

// The origin is the midpoint of the bogies, and z points from the leading bogie back to the
// trailing one. If the two coincide there is no direction, and only the translation is set.
Matrix4 zrTram::ComputeMatrix() const {
    Matrix4 m;
    Vector3 z = bogies[0] - bogies[1];
    if (z.LengthSquared() > 0.0f) {
        z = z.Normalized();
        Vector3 up(0.0f, 1.0f, 0.0f);
        // Within about 2.6 degrees of vertical, the cross product with the y axis would be almost
        // zero, so the x axis stands in.
        if (std::fabs(Vector3::Dot(up, z)) > 0.999f) up = Vector3(1.0f, 0.0f, 0.0f);
        const Vector3 x = Vector3::Cross(up, z).Normalized();
        const Vector3 y = Vector3::Cross(z, x);
        m.SetRow(0, x);
        m.SetRow(1, y);
        m.SetRow(2, z);
    }
    m.SetTranslation((bogies[0] + bogies[1]) * 0.5f);
    return m;
}

void zrTram::OnUpdate(void* payload) {
    const float dt = *static_cast<const float*>(payload);
    // Equal steps keep the bogies' distance along the route constant; the straight line between
    // them shortens in bends.
    for (int i = 0; i < 2; ++i)
        Advance(bogies[i], dt * kTramSpeed, seeds[i], laps[i], segments[i]);
    matrix_ = ComputeMatrix();
    box.SetWorldMatrix(matrix_);
    if (engineSound) engineSound->SetPosition3D(matrix_.GetTranslation());
}

void zrTram::OnVisTest(void* payload) {
    auto* q = static_cast<VisibilityQuery*>(payload);
    // A car that straddles the route's restart is not drawn.
    if (laps[0] != laps[1]) return;
    const BoundingBox bounds = box.GetBounds();
    if (!q->camera || !q->camera->GetFrustum().IntersectsBox(bounds)) return;
    // The nearest node is searched for again only after a long enough move, which spares a search
    // in every test.
    if (q->scene && (!visNode || (bounds.centre - visNode->position).Length() >= kTramVisNodeRefresh))
        visNode = q->scene->FindNearestNode(bounds.centre, false);
    if (!q->IsCellVisible(q->GetViewerCell(), visNode)) return;
    q->visible = 1;
    q->KeepInMainViewUnlessLit(model.get());
}

void zrTram::OnRender(void* payload) {
    auto* p = static_cast<zrRender*>(payload);
    if (!model) return;
    // The technique's result is used as a bit mask: the car is drawn only if it shares a bit with
    // the passes asked for.
    if ((static_cast<uint32_t>(model->SelectTechnique(p->technique)) & p->passMask) == 0) return;
    model->RenderPass(matrix_, p->pass, p->technique);
}

}  // namespace zr
