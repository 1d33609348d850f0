// Buildings that break into a ruin and debris, falling trees, the speed camera, and the kinds of
// the world-object factory.
#include <cmath>
#include <cstring>

#include "core/base/log.h"
#include "core/base/random.h"
#include "core/base/text_tree.h"
#include "core/engine/process/engine_access.h"
#include "core/math/camera/camera.h"
#include "core/math/orientation.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "core/objects/target_messages.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/vertex_format.h"
#include "devices/video/video_device.h"
#include "world/effects/world_effects.h"
#include "world/objects/destructibles.h"
#include "world/physics/physics_body.h"
#include "world/physics/physics_messages.h"
#include "world/physics/physics_object.h"
#include "world/world_car.h"
#include "world/world_game.h"
#include "world/world_geometry.h"
#include "world/world_loader.h"
#include "world/world_object_factory.h"

namespace zr {

namespace {

// Put in front of the DMG property of a building or tree to make the pattern its damage models are
// searched with.
constexpr const char16_t* kDamageModelFolder = u"Models\\Damage\\";
// The name of the vertex stream a falling tree's model draws its random pairs from.
constexpr const char16_t* kFallingStreamName = u"Tree";

// One instance per model file found for the pattern, each attached to the world's shared
// parameters; none without a video device (a server loads no model).
std::vector<std::unique_ptr<MeshInstance>> LoadDamageModels(WorldGame* game, WStringView pattern) {
    std::vector<std::unique_ptr<MeshInstance>> models;
    if (!game || !game->GetVideoDevice() || pattern.empty()) return models;
    for (const WString& file : FindObjectFiles(WString(kDamageModelFolder) + WString(pattern))) {
        auto model = std::make_unique<MeshInstance>(file);
        if (ShaderParams* shared = game->GetWorldShaderParams()) model->SetOwner(shared);
        models.push_back(std::move(model));
    }
    return models;
}

// The direction a debris piece is pushed in: its centre's, (0, 0, 1) for the origin.
Vector3 DirectionOf(const Vector3& v) {
    // Normalizing a zero vector would divide by zero. A NaN length also fails the comparison and
    // takes the fixed direction.
    return v.LengthSquared() > 0.0f ? v.Normalized() : Vector3(0.0f, 0.0f, 1.0f);
}

// The generator seed of a pivot: its squared distance from the origin, the fraction dropped.
int32_t SeedOf(const Vector3& w) {
    // Worked out in double, since the squares of large coordinates lose digits in float. A pivot
    // at (3, 4, 12) gives 169.
    const double d = static_cast<double>(w.x) * w.x + static_cast<double>(w.y) * w.y + static_cast<double>(w.z) * w.z;
    // Converting a double beyond the int32 range is undefined, so such values take the largest
    // seed: a pivot at (50000, 0, 0) would give 2500000000. Written as a negation, the test
    // catches NaN as well.
    if (!(d < 2147483647.0)) return 0x7FFFFFFF;
    return static_cast<int32_t>(d);
}

bool PartBit(const zrRender& r, size_t index) {
    // A bit the payload does not carry reads as hidden.
    return r.partBits && index < r.partBits->size() && (*r.partBits)[index];
}

}  // namespace

// ---- debris ------------------------------------------------------------------------------------------

BuildingDebrisPiece::BuildingDebrisPiece(WorldGame* game, zrBuilding* o, bool collides, MeshInstanceEntry* p)
    : DamagePiece(game), owner(o), part(p) {
    // Each part of the damage model carries its own property text. A part that gives nothing
    // weighs 100 and gets neither push nor spin.
    TextNode properties;
    properties.ParseWithoutIncludes(p->text, p->name);
    const PieceDynamics d =
        MendPieceDynamics(properties.Find(u"Mass").GetFloat(100.0f), properties.Find(u"ForceScale").GetFloat(0.0f),
                          properties.Find(u"TorqueScale").GetFloat(0.0f), p->groupBounds.halfExtents);
    // reportedModels holds one flag per damage model, so a model with several bad parts is logged
    // once per building and not once per part.
    if (d.mended && o->chosenIndex >= 0) {
        const size_t model = static_cast<size_t>(o->chosenIndex);
        if (o->reportedModels.size() <= model) o->reportedModels.resize(model + 1, 0);
        if (!o->reportedModels[model]) {
            o->reportedModels[model] = 1;
            LogMessage("%s: a part of its damage model (%s) has a mass, size or push that cannot be simulated; "
                       "safe values are used",
                       o->name, p->name);
        }
    }
    // The part's pivot in the world: its place in the model turned by the building's orientation
    // and moved to the building. It must be taken before p->position is overwritten below.
    const Vector3 w = o->position + o->orientation.Rotate(p->position);
    if (box && body) {
        box->SetOwner(o);
        box->SetCategoryBits(4);
        box->SetCollideBits(1);
        box->SetHalfExtents(d.halfExtents);
        box->AddToWorld(game->GetPhysicsWorld());
        // A piece that does not collide keeps its body, so it still flies and turns.
        if (!collides) box->Disable();
        body->SetListener(box.get());
        // The body stands at the pivot while the box is centred on the part's bounds; the offset
        // is the distance between the two in model space.
        body->SetOffset(p->groupBounds.centre - p->position);
        body->SetMass(d.mass);
        // The radius is the half diagonal, 5 for half extents (3, 4, 0). The lower limit of 0.01
        // keeps the inertia of a tiny part away from zero.
        body->SetSphereInertia(std::max(d.halfExtents.Length(), 0.01f));
        body->AddForce(DirectionOf(p->groupBounds.centre) * d.forceScale);
        if (d.torqueScale != 0.0f) {
            // The seed depends on nothing but the pivot, so the same part of a building at the
            // same place gets the same spin in each game. The draws for x, y and z must keep their
            // order for that.
            int32_t state = SeedOf(w);
            Vector3 t;
            t.x = static_cast<float>(NextRandom(&state, -100, 100));
            t.y = static_cast<float>(NextRandom(&state, -100, 100));
            t.z = static_cast<float>(NextRandom(&state, -100, 100));
            body->AddTorque(DirectionOf(t) * d.torqueScale);
        }
        body->SetOrientation(o->orientation);
        body->SetPosition(w);
        body->Enable();
    }
    // From here on the part holds a world placement, which Update overwrites with the body's.
    p->relative = false;
    p->position = w;
    p->rotation = o->orientation;
    lifetime = kPieceLifetime;
    // A step of zero length lets the part and the bounds take over the body's placement at once;
    // the building's visibility test reads those bounds.
    Update(0.0f);
}

void BuildingDebrisPiece::Update(float dt) {
    if (!body) return;
    // While the piece sleeps, the rest is passed over, the countdown of the lifetime below
    // included.
    if (Asleep(dt)) return;
    EmitSparks();
    // Slows the piece by a tenth of its speed per unit of time: a step of 0.02 takes off 0.2
    // percent.
    body->SetLinearVelocity(LerpVector3(body->GetLinearVelocity(), Vector3(), dt * 0.1f));
    part->position = body->GetPosition();
    part->rotation = body->GetOrientation();
    bounds = box->GetBounds();
    Settle(dt);
    lifetime -= dt;
    // Comes last because the lines above still use the body and its box. The negative lifetime
    // also tells DetailedVisTest that the piece is gone.
    if (lifetime < 0.0f) DropBody();
}

// ---- buildings ---------------------------------------------------------------------------------------

zrBuilding::zrBuilding(WorldGame* game, WStringView dmg, WStringView soundPattern) {
    gameProcess = game;
    // modelParts gets one table per model file in either branch, from the same search, so an index
    // means the same file with and without video. Kill chooses by modelParts and takes
    // damageModels just for drawing.
    damageModels = LoadDamageModels(game, dmg);
    if (!damageModels.empty()) {
        for (const auto& model : damageModels)
            modelParts.push_back(model->GetEntries());
    } else if (!dmg.empty()) {
        // Without a video device the part tables are read from the files, no model is made: the
        // debris flies on a server and in a game without video as it does with video.
        for (const WString& file : FindObjectFiles(WString(kDamageModelFolder) + WString(dmg))) {
            std::vector<MeshInstanceEntry> parts;
            ReadMeshFileEntries(file, &parts, nullptr);
            modelParts.push_back(std::move(parts));
        }
    }
    sounds = FindObjectFiles(soundPattern);
}

zrBuilding::~zrBuilding() {
    // The pieces refer to the chosen model's parts.
    pieces.clear();
}

void zrBuilding::VisTest(void* payload) {
    // Hit points of exactly 0 mean destroyed; negative ones count as standing. A destroyed
    // building answers invisible here, and DetailedVisTest raises the flag again for pieces or a
    // ruin in view.
    if (hitPoints != 0.0f) {
        zrWorldObject::VisTest(payload);
        return;
    }
    static_cast<VisibilityQuery*>(payload)->visible = 0;
}

int32_t zrBuilding::NextModelIndex() {
    // The state is carried from one choice to the next, so the sequence depends on the starting
    // state and the number of models and not on whether there is video. modelParts must not be
    // empty.
    LcgRandom generator(randomState);
    const int32_t index = generator.NextIndex(static_cast<int32_t>(modelParts.size()));
    randomState = generator.State();
    return index;
}

uint8_t zrBuilding::Kill(int32_t attackerId) {
    if (!modelParts.empty()) {
        // The pieces go first: they point into the chosen model's entries or into chosenParts,
        // both of which are released next.
        pieces.clear();
        ruinParts.clear();
        chosenModel.reset();
        chosenParts.clear();
        chosenIndex = NextModelIndex();
        const size_t index = static_cast<size_t>(chosenIndex);
        // The parts the pieces carry: the drawn clone's, or without a model to draw the table's.
        std::vector<MeshInstanceEntry>* parts = &chosenParts;
        if (index < damageModels.size()) {
            // A clone of its own lets this building move and hide parts without changing the
            // loaded model.
            chosenModel.reset(damageModels[index]->Clone());
            if (ShaderParams* shared = gameProcess ? gameProcess->GetWorldShaderParams() : nullptr)
                chosenModel->SetOwner(shared);
            parts = &chosenModel->GetEntries();
        } else {
            // Pieces and ruinParts keep pointers into this copy, so it must not grow or be
            // reassigned while they exist.
            chosenParts = modelParts[index];
        }
        broken = 0;
        for (MeshInstanceEntry& part : *parts) {
            // Case does not matter. A part named "Ruin_Wall" stays with the building,
            // "nocol_glass" flies without colliding, and "Roof" flies and collides.
            if (WideStartsWithNoCase(part.name, u"RUIN")) {
                ruinParts.push_back(&part);
                continue;
            }
            const bool collides = !WideStartsWithNoCase(part.name, u"NOCOL");
            pieces.push_back(std::make_unique<BuildingDebrisPiece>(gameProcess, this, collides, &part));
        }
        broken = 1;
    }
    // Runs with or without a damage model, and its answer is the result.
    return zrDamageObjectBase::Kill(attackerId);
}

uint8_t zrBuilding::DetailedVisTest(VisibilityQuery* q) {
    // The bits go in the order of pieces, followed by one for the ruin: three pieces append four
    // bits, the ruin's being the fourth. OnRender reads them back in this order.
    const size_t first = q->parts.size();
    for (const auto& piece : pieces) {
        // The lifetime is tested first, so an expired piece is marked hidden without a box test.
        // Its bit is still appended to keep the later ones in place.
        const bool seen = piece->lifetime >= 0.0f && WreckBoxVisible(q, piece->bounds, &piece->visNode);
        q->parts.push_back(seen);
        if (seen) q->visible = 1;
    }
    // The ruin is tested as a whole with the box of the entire building.
    const bool seen = WreckBoxVisible(q, worldBox, &visNode);
    q->parts.push_back(seen);
    if (seen) q->visible = 1;
    // If the query is still not visible, the bits just added are taken off again and q->parts has
    // its former length.
    if (!q->visible) q->parts.resize(first);
    return q->visible;
}

void zrBuilding::Reset() {
    zrDamageObjectBase::Reset();
    chosenModel.reset();
    chosenParts.clear();
    ruinParts.clear();
}

void zrBuilding::OnRender(void* payload, int32_t size) {
    // chosenModel is null before the building breaks and in a game without video, so nothing is
    // drawn here then.
    if (!payload || size < static_cast<int32_t>(sizeof(zrRender)) || !chosenModel) return;
    const auto& r = *static_cast<const zrRender*>(payload);
    if (chosenModel->SelectTechnique(r.technique) == 0) return;
    // The hidden flags are set anew on each call, because the bits belong to the view being drawn
    // and another view can show other parts.
    for (size_t i = 0; i < pieces.size(); ++i)
        if (auto* debris = dynamic_cast<BuildingDebrisPiece*>(pieces[i].get()))
            debris->part->hidden = !PartBit(r, i);
    // The index after the last piece is the ruin's bit.
    const bool standing = PartBit(r, pieces.size());
    for (MeshInstanceEntry* part : ruinParts)
        part->hidden = !standing;
    chosenModel->RenderPass(PlacementMatrix(position, orientation), r.pass, r.technique);
}

// ---- trees -------------------------------------------------------------------------------------------

zrTree::zrTree(WorldGame* game, WStringView dmg, WStringView soundPattern) : gameProcess(game) {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, Reset);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrTriangleContact, OnTriangleContact);
    ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
    ZR_HANDLE_MESSAGE(msg::zrGetGeometry, OnGetGeometry);
    ZR_HANDLE_MESSAGE(msg::zrExtDamageMessage, OnExtDamage);
    ZR_HANDLE_MESSAGE(msg::zrDamageMessage, OnDamage);
    ZR_HANDLE_MESSAGE(msg::zrAddEntityListener, AddEntityListener);
    ZR_HANDLE_MESSAGE(msg::zrDelEntityListener, RemoveEntityListener);
    damageModels = LoadDamageModels(game, dmg);
    sounds = FindObjectFiles(soundPattern);
}

zrTree::~zrTree() {
    // The clock holds a plain pointer to the tree and must be cut off before the tree goes.
    EndFallClock();
}

void zrTree::EndFallClock() {
    if (zrTreeFall* clock = fallClock) {
        // Cleared before End is called, so End finds the link already undone and the tree is free
        // to take a new clock.
        fallClock = nullptr;
        clock->End();
    }
}

// The tree itself does not listen to updates. This entity lives in the scene during a fall and
// passes the time on, so standing trees cost nothing per step.
zrTreeFall::zrTreeFall(zrTree* t) : tree(t) {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, End);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
}

zrTreeFall::~zrTreeFall() {
    // Covers a clock that is deleted without End, which would leave the tree with a dangling
    // pointer. The comparison spares a newer clock the tree may have by then.
    if (tree && tree->fallClock == this) tree->fallClock = nullptr;
}

void zrTreeFall::End() {
    if (tree && tree->fallClock == this) tree->fallClock = nullptr;
    // Cleared before the entity is destroyed, so an update that still arrives finds no tree and
    // returns.
    tree = nullptr;
    DestroyEntity();
}

void zrTreeFall::OnUpdate(void* payload, int32_t size) {
    if (!tree || !payload || size < static_cast<int32_t>(sizeof(float))) return;
    tree->AdvanceFall(*static_cast<const float*>(payload));
    // The fall time stays at or above the limit afterwards, and that is what makes VisTest stop
    // showing the tree.
    if (tree && tree->fallTime >= kPieceLifetime) End();
}

void zrTree::VisTest(void* payload) {
    if (hitPoints != 0.0f) {
        zrWorldObject::VisTest(payload);
        return;
    }
    // A falling tree is marked visible without a box test. After the limit the flag is left as the
    // caller set it.
    if (fallTime < kPieceLifetime) static_cast<VisibilityQuery*>(payload)->visible = 1;
}

void zrTree::Reset() {
    // The clock handles the same reset message with End. Each side clears the link, so either may
    // be reached first.
    EndFallClock();
    hitPoints = maxHitPoints;
    fallenModel.reset();
    fallen = 0;
    listeners.ids.clear();
}

void zrTree::AdvanceFall(float dt) {
    // fallTime is not cleared by Reset; Fall sets it to 0 when the next fall starts.
    if (fallen) fallTime += dt;
}

void zrTree::OnRender(void* payload, int32_t size) {
    if (!fallenModel || !payload || size < static_cast<int32_t>(sizeof(zrRender))) return;
    const auto& r = *static_cast<const zrRender*>(payload);
    // Sets the value on this tree's clone, so trees that share a mesh can be at different stages
    // of falling.
    fallenModel->SetFloat(fallTimerParam, fallTime);
    fallenModel->RenderPass(PlacementMatrix(position, orientation), r.pass, r.technique);
}

void zrTree::OnTriangleContact(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(TriangleContactPayload))) return;
    // Contacts with the triangles of a fallen tree are refused, although its triangles are still
    // in the collision mesh.
    if (hitPoints == 0.0f) static_cast<TriangleContactPayload*>(payload)->accept = 0;
}

void zrTree::OnDamage(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrDamageMessage))) return;
    const auto* d = static_cast<const zrDamageMessage*>(payload);
    // A fallen tree ignores damage; negative hit points stand for good.
    if (hitPoints <= 0.0f) return;
    hitPoints -= ScaleDamage(d->amount, d->kind, kWorldObjectDamageRow);
    if (hitPoints <= 0.0f) Fall(d->source);
}

void zrTree::OnExtDamage(void* payload, int32_t size) {
    // The payload is read as a plain damage message; the size check there accepts longer payloads.
    OnDamage(payload, size);
}

void zrTree::AddEntityListener(void* payload, int32_t size) {
    listeners.Add(payload, size);
}

void zrTree::RemoveEntityListener(void* payload, int32_t size) {
    listeners.Remove(payload, size);
}

void zrTree::OnOrientation(void* payload, int32_t size) {
    AnswerOrientation(*this, payload, size);
}

void zrTree::OnGetGeometry(void* payload, int32_t size) {
    AnswerWorldGeometry(gameProcess, payload, size);
}

void zrTree::Fall(int32_t attackerId) {
    // Set to exactly 0 because the other methods test for that. 10 hit points less 25 leave -15,
    // which would count as a tree that stands for good.
    hitPoints = 0.0f;
    fallen = 1;
    fallTime = 0.0f;
    PlayRandomSound3D(sounds, GetPosition(), 1000.0f, 10000.0f);
    if (!damageModels.empty()) {
        // The state is kept in modelState, so successive falls go on through the sequence instead
        // of repeating the first choice.
        LcgRandom choice(modelState);
        const int32_t index = choice.NextIndex(static_cast<int32_t>(damageModels.size()));
        modelState = choice.State();
        fallenModel.reset(damageModels[static_cast<size_t>(index)]->Clone());
        if (ShaderParams* shared = gameProcess ? gameProcess->GetWorldShaderParams() : nullptr)
            fallenModel->SetOwner(shared);
        // The effects' generator: drawing from the simulation's would make a game with video run
        // apart from one without.
        WorldEffects* effects = FindWorldEffects(gameProcess);
        // Used when the world has no effects object. Simulation state is not drawn from in this
        // case either.
        Random15Generator own;
        PrepareFallingMesh(fallenModel.get(), effects ? effects->Random() : own);
        fallTimerParam = fallenModel->AddParam(u"FallTimer", kParamScalar);
    }
    // A clock left from an earlier fall would advance fallTime a second time in each update.
    EndFallClock();
    if (EntityRegistry* registry = GetOwner()) {
        auto* clock = new zrTreeFall(this);
        fallClock = clock;
        // If the registry refuses the clock, it still belongs to this method. Both links are cut
        // before the delete, so its destructor does not touch the tree.
        if (!registry->AddToSceneNewId(clock)) {
            fallClock = nullptr;
            clock->tree = nullptr;
            delete clock;
        }
    }
    // Told last, when the tree is already in its fallen state and a listener may query it.
    listeners.Tell(GetOwner(), attackerId, GetId());
}

// Gives each triangle of the mesh a random pair in a second vertex stream. Parts without indices,
// buffers or vertices are left as they are, and so is a part for which a format or buffer cannot
// be made.
void PrepareFallingMesh(MeshInstance* model, Random15Generator& random) {
    Mesh* mesh = model ? model->GetMesh() : nullptr;
    VideoDevice* device = mesh ? mesh->GetDevice() : nullptr;
    if (!device || mesh->IsSoft()) return;
    // The parts belong to the shared mesh, which this instance holds: every tree that falls with it
    // draws the stream written by the first.
    auto* parts = const_cast<std::vector<MeshPart>*>(&mesh->GetParts());
    // Stream 0 is taken to hold position, normal and texture coordinate at offsets 0, 12 and 24;
    // stream 1 adds the random pair as a second texture coordinate. A mesh with another layout
    // would be read wrongly.
    const std::vector<VertexElement> elements = {
        {0, 0, kDeclFloat3, 0, kUsagePosition, 0},
        {0, 12, kDeclFloat3, 0, kUsageNormal, 0},
        {0, 24, kDeclFloat2, 0, kUsageTexCoord, 0},
        {1, 0, kDeclFloat2, 0, kUsageTexCoord, 1},
    };
    for (MeshPart& part : *parts) {
        if (!part.indices || part.buffers.empty() || part.vertexCount <= 0) continue;
        // Written already: the second stream is the falling stream.
        if (part.buffers.size() >= 2 && part.buffers[1] && part.buffers[1]->GetName() == kFallingStreamName)
            continue;
        std::unique_ptr<VertexFormat> format(device->CreateVertexFormat(elements));
        // Eight bytes per vertex: the two floats of a pair.
        std::unique_ptr<VertexBuffer> stream(device->CreateVertexBuffer(8, part.vertexCount, false, true));
        if (!format || !stream) continue;
        stream->SetName(kFallingStreamName);
        const int32_t count = part.indexCount;
        void* indices = part.indices->Lock(ElementRange{0, count}, kLockReadIndices);
        auto* pairs = static_cast<float*>(stream->Lock(ElementRange{0, part.vertexCount}, 0));
        if (indices && pairs) {
            const bool narrow = part.indices->Is16Bit();
            float a = 0.0f, b = 0.0f;
            for (int32_t i = 0; i < count; ++i) {
                // A new pair is drawn at each third index, so indices 0 to 2 share one and 3 to 5
                // the next. A vertex used by several triangles keeps the pair of the last one.
                if (i % 3 == 0) {
                    a = RandomRange(random, 0.0f, 1.0f);
                    b = RandomRange(random, 0.0f, 1.0f);
                }
                const uint32_t v = narrow ? static_cast<const uint16_t*>(indices)[i] : static_cast<const uint32_t*>(indices)[i];
                // An index past the new buffer is skipped.
                if (v >= static_cast<uint32_t>(part.vertexCount)) continue;
                pairs[2 * v] = a;
                pairs[2 * v + 1] = b;
            }
        }
        // Each buffer is unlocked if its own lock succeeded, as one can fail without the other.
        if (indices) part.indices->Unlock();
        if (pairs) stream->Unlock();
        // Cuts the part down to its first buffer, so that the new one lands at index 1, where the
        // vertex format expects it.
        part.buffers.resize(1);
        part.buffers.push_back(std::move(stream));
        part.format = std::move(format);
    }
}

// ---- the speed camera --------------------------------------------------------------------------------

zrFlitsPaal::zrFlitsPaal(WorldGame* game, WStringView soundPattern) : zrDamageObject(game, soundPattern) {
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
}

void zrFlitsPaal::OnUpdate(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(float))) return;
    const float dt = *static_cast<const float*>(payload);
    if (hitPoints == 0.0f) {
        flash = 0.0f;
        return;
    }
    // Reset sets this to -5, so for the first five units of time after a reset no car is looked
    // at.
    armTime += dt;
    if (flash != 0.0f || armTime < 0.0f) {
        // The flash fades by 0.25 per unit of time, from 1 to 0 in 4. Until it reaches 0 the
        // camera does not catch another car.
        flash = std::max(0.0f, flash - dt * 0.25f);
        return;
    }
    EntityRegistry* registry = GetOwner();
    if (!registry) return;
    for (int32_t id : ParticipantCarIds(gameProcess)) {
        if (id == 0) continue;
        WorldCar* car = AsWorldCar(registry->FindById(static_cast<uint32_t>(id)));
        if (!car || car->trafficFlag) continue;
        const Vector3 d = car->GetPosition() - position;
        // Compares squares: 10000 is a distance of 100. The negated form also passes over a car
        // whose position is NaN, and the speed test below does the same for its speed.
        if (!(d.LengthSquared() < 10000.0f)) continue;
        if (!(car->GetLinearVelocity().Length() > 249.99998f)) continue;
        // Only for a fast car in reach: the way the camera faces.
        Matrix4 rotation;
        rotation.SetRotation(orientation);
        const Vector3 facing(-rotation.m[2][0], -rotation.m[2][1], -rotation.m[2][2]);
        // 0.707 is about the cosine of 45 degrees, so the car must be within that angle of the
        // facing. For a facing of (0, 0, -1), a car at an offset of (10, 0, -50) gives 0.98 and is
        // caught.
        if (!(Vector3::Dot(DirectionOf(d), facing) > 0.707f)) continue;
        car->scorePopup.points = -50;
        car->scorePopup.colour[0] = 1.0f;
        car->scorePopup.colour[1] = 0.0f;
        car->scorePopup.colour[2] = 0.0f;
        car->scorePopup.colour[3] = 1.0f;
        car->scorePopup.age = 0.01f;
        car->flashCount += 1;
        car->flashNoticeTime = 5.0f;
        // Does not end the loop, so each car that meets the conditions in this update is caught by
        // the same flash.
        flash = 1.0f;
        PlayRandomSound3D({u"Flash.WAV"}, position, 100.0f, 1000.0f);
    }
}

void zrFlitsPaal::VisTest(void* payload) {
    auto* q = static_cast<VisibilityQuery*>(payload);
    q->stampFlag = 0;
    if (hitPoints != 0.0f) {
        zrWorldObject::VisTest(payload);
        q->putInLists = 1;
    }
    // A burning flash makes the camera visible from within 1000 units even when its box is out of
    // view. OnRender covers the whole screen and so has to be reached in that case.
    if (flash != 0.0f && q->camera && (q->camera->GetPosition() - position).LengthSquared() < 1000.0f * 1000.0f) {
        q->visible = 1;
        q->putInLists = 1;
    }
}

void zrFlitsPaal::OnRender(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrRender))) return;
    const auto& r = *static_cast<const zrRender*>(payload);
    if (r.pass != kFlashRenderPass || flash == 0.0f) return;
    VideoDevice* device = gameProcess ? gameProcess->GetVideoDevice() : nullptr;
    SpriteRenderer* sprites = GetSpriteRenderer();
    if (!device || !sprites) return;
    // The high power makes the white drop quickly: at 1 it is full, at 0.9 about 0.07 is left,
    // which is 0.4 time units after the flash.
    const float a = std::pow(flash, 25.0f);
    sprites->ApplyViewport();
    sprites->ResetVirtualResolution();
    // The viewport is widened to the full back buffer first, so the white rectangle covers the
    // screen and not just the view last drawn.
    const RectF rect{0.0f, 0.0f, static_cast<float>(device->GetBackBufferWidth()),
                     static_cast<float>(device->GetBackBufferHeight())};
    sprites->SetViewport(nullptr, rect, 0.0f, 1.0f);
    device->SetViewport(nullptr, rect, 0.0f, 1.0f);
    sprites->FillRect(rect, ColorF{1.0f, 1.0f, 1.0f, a * 0.5f}, sprites->GetAdditiveShader());
}

void zrFlitsPaal::Reset() {
    zrDamageObject::Reset();
    flash = 0.0f;
    armTime = -5.0f;
}

uint8_t zrFlitsPaal::Kill(int32_t attackerId) {
    EntityRegistry* registry = GetOwner();
    // The destruction is credited in a ghost race and to a known attacker that is a car. The base
    // Kill below runs in any case.
    if (IsGhostRace() && attackerId != 0 && registry) {
        if (WorldCar* car = AsWorldCar(registry->FindById(static_cast<uint32_t>(attackerId)))) {
            car->destroyedCameras += 1;
            car->cameraDestroyedNoticeTime = 5.0f;
            // The sound is played just for the car this game follows, while the counter and the
            // notice are set on any attacker's car.
            if (FollowedEntityId(gameProcess) == attackerId) {
                EngineAccess* engine = CurrentEngine();
                if (AudioDevice* audio = engine ? engine->GetAudioDevice() : nullptr)
                    audio->PlaySound(u"Bonus3.WAV", GameEffectsSoundGroup().GetVolume());
            }
        }
    }
    return zrDamageObject::Kill(attackerId);
}

// ---- the kinds ---------------------------------------------------------------------------------------

void RegisterDestructibleObjectKinds() {
    RegisterWorldObjectKind(u"zrDamageObject", [](WorldGame* game, const PropertySet& set) -> zrWorldObject* {
        auto* object = new zrDamageObject(game, set.GetString(u"SND", u""));
        object->LoadProperties(set);
        object->pieceProperties = set.Values();
        return object;
    });
    RegisterWorldObjectKind(u"zrTree", [](WorldGame* game, const PropertySet& set) -> zrWorldObject* {
        auto* tree = new zrTree(game, set.GetString(u"DMG", u""), set.GetString(u"SND", u""));
        // Without HP the tree gets -1, which OnDamage ignores, so it cannot be felled. MAXHP falls
        // back to the same value, and Reset therefore restores it.
        tree->hitPoints = set.GetFloat(u"HP", -1.0f);
        tree->maxHitPoints = set.GetFloat(u"MAXHP", tree->hitPoints);
        return tree;
    });
    RegisterWorldObjectKind(u"zrFlitsPaal", [](WorldGame* game, const PropertySet& set) -> zrWorldObject* {
        auto* camera = new zrFlitsPaal(game, set.GetString(u"SND", u""));
        camera->LoadProperties(set);
        // Set after LoadProperties, so these values win over what it read. Both come from HP, and
        // a missing HP gives -1.
        camera->hitPoints = camera->maxHitPoints = set.GetFloat(u"HP", -1.0f);
        camera->pieceProperties = set.Values();
        return camera;
    });
    RegisterWorldObjectKind(kBuildingKind, [](WorldGame* game, const PropertySet& set) -> zrWorldObject* {
        auto* building = new zrBuilding(game, set.GetString(u"DMG", u""), set.GetString(u"SND", u""));
        building->LoadProperties(set);
        return building;
    });
}

}  // namespace zr
