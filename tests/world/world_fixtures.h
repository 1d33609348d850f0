// Shared helpers of the world's tests: world files built in memory, a session and a game process
// that record what the world asks of them, and test cars and boxes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actors/roads/car_net.h"
#include "core/base/file_system.h"
#include "core/base/text_tree.h"
#include "core/engine/process/mlp.h"
#include "core/math/matrix.h"
#include "core/math/orientation.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "tests/support/test_support.h"
#include "world/map_cache.h"
#include "world/physics/physics_body.h"
#include "world/physics/physics_messages.h"
#include "world/physics/physics_world.h"
#include "world/road_network.h"
#include "world/world_car.h"
#include "world/world_game.h"
#include "world/world_loader.h"
#include "world/world_object.h"

namespace zr::test {

// The camera rotation that looks along a direction (y up).
inline Quaternion LookAlong(const Vector3& direction) {
    Matrix4 frame;
    MakeOrientationWithUp(direction.Normalized(), Vector3::UnitY, &frame);
    // A half turn about y negates the frame's x and z axes and leaves y up, so the frame faces the
    // opposite way along the ground before it becomes a rotation.
    MultiplyMatrixByAxisRotation(&frame, Vector3::UnitY, -kPi);
    return Quaternion::FromMatrix(frame);
}

// ---- world files -----------------------------------------------------------------------------------

struct TestRoadNode {
    Vector3 position;
    uint8_t inBounds = 1;
    // Written as a count and then the numbers as they stand. Bytes() numbers the nodes of each
    // network from 0, and nothing here checks that a neighbour exists.
    std::vector<int32_t> neighbours;
    int32_t value = 0;
};

// Bytes() writes the fields in the order they are declared, with a zero vector between orientation
// and model. A record left at its defaults names model 0 and an empty run of triangles.
struct TestObjectRecord {
    std::string name, properties;
    Vector3 position;
    Quaternion orientation;
    int32_t model = 0, firstTriangle = 0, triangleCount = 0;
};

// The sections of a world file, written in file order by Bytes().
struct WorldFileBytes {
    int32_t kind = 5;
    std::vector<Vector3> vertices;
    std::vector<std::array<int32_t, 3>> triangles;
    // Low corner, then high corner. Floor() does not widen them: after Floor(500) the floor
    // reaches 500 units out while the bounds still say 100, unless the test sets them.
    float bounds[6] = {-100, -10, -100, 100, 10, 100};
    std::vector<TestRoadNode> race, traffic;
    std::vector<std::pair<Vector3, std::vector<int32_t>>> graph;
    std::vector<std::pair<Vector3, std::vector<int32_t>>> decoNodes;
    std::vector<std::pair<int32_t, std::vector<int32_t>>> decoRoutes;
    int32_t meshCount = 0;       // empty meshes (no elements, one empty stream)
    int32_t materialCount = 0;   // materials with one texture and one data parameter
    std::vector<std::pair<BoundingBox, int32_t>> models;  // box and number of parts
    std::vector<TestObjectRecord> objects;
    std::vector<std::pair<std::string, Vector3>> markers;
    // Only the number can be chosen: Bytes() writes the same light that many times.
    int32_t lights = 0;

    // A floor of two triangles at y = 0 from -half to half, facing up.
    void Floor(float half) {
        // The index of the first new corner, so a floor can follow other vertices. With 4 vertices
        // already there b is 4, and the triangles become (4, 6, 5) and (4, 7, 6).
        const int32_t b = static_cast<int32_t>(vertices.size());
        vertices.insert(vertices.end(), {{-half, 0, -half}, {half, 0, -half}, {half, 0, half}, {-half, 0, half}});
        // The order of the corners makes the floor face up: (corner 2 - corner 0) x (corner 1 -
        // corner 0) has a positive y. Swapping two indices would turn the triangle over.
        triangles.push_back({b, b + 2, b + 1});
        triangles.push_back({b, b + 3, b + 2});
    }

    // Builds the file in one pass with no padding or offsets, so a reader finds a section only by
    // having read all before it. An empty section still writes its count of 0; leaving one out
    // would shift everything after it.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out;
        // Least significant byte first, whatever the machine: 258 becomes 02 01 00 00. The cast to
        // unsigned keeps the shifts plain for negative numbers, so -1 becomes four FF bytes.
        auto i32 = [&](int32_t v) {
            for (int k = 0; k < 4; ++k)
                out.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF));
        };
        // Copies the bits, not the value: 1.0f is 0x3F800000 and goes out as 00 00 80 3F. A cast
        // to an integer would lose the fraction.
        auto f32 = [&](float f) {
            uint32_t u;
            std::memcpy(&u, &f, 4);
            i32(static_cast<int32_t>(u));
        };
        auto vec = [&](const Vector3& v) {
            f32(v.x);
            f32(v.y);
            f32(v.z);
        };
        // The length in bytes comes first and no terminator follows: "Tex0" takes 4 + 4 bytes.
        auto str = [&](const std::string& s) {
            i32(static_cast<int32_t>(s.size()));
            out.insert(out.end(), s.begin(), s.end());
        };
        // An empty list is just its count, four zero bytes.
        auto list = [&](const std::vector<int32_t>& l) {
            i32(static_cast<int32_t>(l.size()));
            for (int32_t v : l)
                i32(v);
        };
        // Three single characters without a terminating zero; a string literal would add a fourth
        // byte.
        out.insert(out.end(), {'Z', 'R', '2'});
        i32(0);
        i32(kind);
        i32(1);
        i32(static_cast<int32_t>(vertices.size()));
        for (const Vector3& v : vertices)
            vec(v);
        // Counts triangles, not indices: two triangles write 2 and then six numbers.
        i32(static_cast<int32_t>(triangles.size()));
        for (const auto& t : triangles)
            for (int32_t i : t)
                i32(i);
        // The one section here without a count, as there are exactly six numbers.
        for (float f : bounds)
            f32(f);
        // Both networks share one layout and race comes first. The ids start again at 0 in the
        // second.
        for (const auto* net : {&race, &traffic}) {
            i32(static_cast<int32_t>(net->size()));
            for (size_t n = 0; n < net->size(); ++n) {
                const TestRoadNode& node = (*net)[n];
                i32(static_cast<int32_t>(n));
                vec(node.position);
                f32(0.0f);
                out.push_back(node.inBounds);
                list(node.neighbours);
                i32(node.value);
            }
        }
        i32(static_cast<int32_t>(graph.size()));
        for (const auto& g : graph) {
            vec(g.first);
            list(g.second);
        }
        i32(static_cast<int32_t>(decoNodes.size()));
        for (const auto& d : decoNodes) {
            vec(d.first);
            // The same number for each node, so tests cannot vary it through decoNodes.
            f32(10.0f);
            list(d.second);
        }
        i32(static_cast<int32_t>(decoRoutes.size()));
        for (const auto& r : decoRoutes) {
            i32(r.first);
            list(r.second);
        }
        i32(meshCount);
        for (int32_t m = 0; m < meshCount; ++m) {
            i32(1);
            out.insert(out.end(), {0, 0, 0, 0, 2, 0, 0, 0});
            i32(12);
            i32(1);
            out.push_back(0);
            i32(2);
            for (int k = 0; k < 24; ++k)
                out.push_back(0);
            // list() puts the count 3 in front, so this adds sixteen bytes.
            list({0, 1, 0});
        }
        i32(materialCount);
        for (int32_t m = 0; m < materialCount; ++m) {
            str("Shaders\\Test.ZRS");
            str("Default");
            // Counts the two parameters below. Each is a name and a number telling the kinds apart
            // (1 for the texture, 0 for the data), then contents that differ by kind.
            i32(2);
            str("Tex0");
            i32(1);
            // The blanks are part of the string and of its length, 10, so a reader meets a name
            // that still has to be trimmed.
            str(" Test.ZRT ");
            str("Colour");
            i32(0);
            // The size in bytes of the data that follows, a single float; more values need a
            // larger number here.
            i32(4);
            f32(1.0f);
        }
        i32(static_cast<int32_t>(models.size()));
        for (const auto& m : models) {
            // A centre and half extents, unlike the file's bounds, which are two corners.
            vec(m.first.centre);
            vec(m.first.halfExtents);
            i32(0);
            // The number of parts, then six integers for each. A model with 0 parts writes the
            // count alone.
            i32(m.second);
            for (int32_t p = 0; p < m.second; ++p)
                for (int32_t v : {0, 0, 0, 3, 0, 3})
                    i32(v);
        }
        i32(static_cast<int32_t>(objects.size()));
        for (const TestObjectRecord& o : objects) {
            str(o.name);
            str(o.properties);
            vec(o.position);
            f32(o.orientation.x);
            f32(o.orientation.y);
            f32(o.orientation.z);
            f32(o.orientation.w);
            // No field of TestObjectRecord reaches this vector, so it is zero for each object.
            vec(Vector3());
            i32(o.model);
            i32(o.firstTriangle);
            i32(o.triangleCount);
        }
        i32(static_cast<int32_t>(markers.size()));
        for (const auto& m : markers) {
            str(m.first);
            vec(m.second);
            // Each marker gets the same second point, so a test varies only the first.
            vec(Vector3(1, 0, 0));
        }
        i32(lights);
        for (int32_t l = 0; l < lights; ++l) {
            str("Light");
            vec(Vector3());
            for (float f : {0.0f, 0.0f, 0.0f, 1.0f})
                f32(f);
        }
        return out;
    }
};

// ---- the session and the game ----------------------------------------------------------------------

// A session that writes what the step asks of it into a journal.
class TestSession : public WorldSession {
public:
    EntityRegistry* GetSceneRegistry() override { return registry.get(); }
    bool HasServerEndpoint() const override { return server; }
    bool HasClientEndpoint() const override { return client; }
    // The endpoint calls do nothing but leave a line, so a test can compare the journal with the
    // order it expects of a step.
    void PollServerEndpoint() override { Note("poll server"); }
    void PollClientEndpoint() override { Note("poll client"); }
    void FlushServerEndpoint() override { Note("flush server"); }
    bool HasReplayPlayer() const override { return replay; }
    void PlayReplayUntilNow(float) override { Note("replay"); }
    bool HasReplayRecorder() const override { return recorder; }
    void AdvanceReplayRecorder(float) override { Note("recorder"); }
    // Looks only in this session's own cache, which starts empty; a test that wants a hit fills it
    // first.
    std::shared_ptr<const MapCacheEntry> FindMapCacheEntry(WStringView worldFile) override {
        return cache.Find(worldFile);
    }
    // Without a journal the line is dropped. TestGame::RunEngineInput() writes here too, so engine
    // input and endpoint calls stand in one list in the order they happened.
    void Note(const std::string& s) {
        if (journal) journal->push_back(s);
    }

    std::unique_ptr<EntityRegistry> registry = std::make_unique<CountingEntityRegistry>();
    bool server = false, client = false, replay = false, recorder = false;
    // Not owned: the test's vector has to outlive the calls that write to it.
    std::vector<std::string>* journal = nullptr;
    MapCache cache;
};

// A game that mostly hands back what was put into it. The world, registry, physics world and
// devices are plain pointers it does not own, null until set; the road networks, channels and
// command list are its own. Its registry is separate from the session's, and stays null until
// SetRegistry() is called.
class TestGame : public WorldGame {
public:
    explicit TestGame(TestSession* s) : session(s) {
        // The input channel carries two messages; the other channels filled here carry one each.
        channels[kInputChannel].AddMessage(msg::zrUserInput);
        channels[kInputChannel].AddMessage(msg::zrPreUpdate);
        channels[kUpdateChannel].AddMessage(msg::zrUpdate);
        channels[kFinalUpdateChannel].AddMessage(msg::zrFinalUpdate);
        channels[kResetChannel].AddMessage(msg::zrGameReset);
        channels[kDestroyChannel].AddMessage(msg::zrTriggerDestroy);
        channels[kPreCacheChannel].AddMessage(msg::zrTriggerPreCache);
    }
    WorldSession* GetSession() override { return session; }
    const WString& GetWorldFile() const override { return worldFile; }
    WorldFileLoader* GetWorld() override { return world; }
    EntityRegistry* GetRegistry() const override { return registry; }
    void SetRegistry(EntityRegistry* r) override { registry = r; }
    // The index is not checked: c has to be a channel number from 0 up to, but not including,
    // kChannelCount.
    MessageChannel& GetChannel(int32_t c) override { return channels[static_cast<size_t>(c)]; }
    PhysicsWorld* GetPhysicsWorld() const override { return physics; }
    void SetPhysicsWorld(PhysicsWorld* w) override { physics = w; }
    RoadNetworks* GetRoadNetworks() override { return networks.get(); }
    RoadNetworks* CreateRoadNetworks() override {
        // A second call destroys the networks made by the first, so pointers taken from them must
        // not be kept across it.
        networks = std::make_unique<RoadNetworks>();
        return networks.get();
    }
    WorldRoadNetwork* CreateRoadNetwork(const float bounds[6], const WorldRoadNetwork* share) override {
        return DefaultRoadNetworkMaker().CreateRoadNetwork(this, bounds, share);
    }
    void RunEngineInput(float) override {
        if (session) session->Note("input");
    }
    VideoDevice* GetVideoDevice() const override { return video; }
    ShaderParams* GetWorldShaderParams() override { return shaderParams; }
    DrawBucketArray& GetMainDrawBuckets() override { return buckets; }
    void AddCommand(ConsoleCommand* c) override { commands.AddCommand(c); }
    void RemoveCommand(ConsoleCommand* c) override { commands.RemoveCommand(c); }
    void SetWorldShaderParams(ShaderParams* params) override { shaderParams = params; }
    zrCamera* GetCamera() override { return camera; }
    bool IsDebug() const override { return debug; }
    bool IsKeyDown(int32_t scanCode) const override {
        return std::find(keysDown.begin(), keysDown.end(), scanCode) != keysDown.end();
    }
    int32_t GetFrameNumber() const override { return frame; }
    // With no finish set, *d is left as the caller had it, so the result has to be looked at
    // first.
    bool GetFinishTrackDirection(int32_t* d) const override {
        if (!hasFinish) return false;
        *d = finishDirection;
        return true;
    }
    // Records the sound sources the world asks for; makes none (the world draws their ids).
    Entity* CreateAmbientSound(const Vector3& position, float minDistance, float maxDistance,
                               WStringView soundName) override {
        // The name is stored as a string of its own, since the record is read after the call, when
        // the view's text may be gone.
        ambientSounds.push_back({position, minDistance, maxDistance, WString(soundName)});
        return nullptr;
    }
    // CreateAmbientSound() fills this by position, so the fields must stay in the order of its
    // braces.
    struct AmbientSoundAsked {
        Vector3 position;
        float minDistance, maxDistance;
        WString name;
    };
    std::vector<AmbientSoundAsked> ambientSounds;

    TestSession* session;
    // The same file as the default name in WriteWorld(). A test that writes its world under
    // another name has to change this too.
    WString worldFile = u"Maps\\World.ZRW";
    WorldFileLoader* world = nullptr;
    EntityRegistry* registry = nullptr;
    std::array<MessageChannel, kChannelCount> channels{MessageChannel(true), MessageChannel(true),
                                                       MessageChannel(true), MessageChannel(true),
                                                       MessageChannel(true), MessageChannel(true)};
    PhysicsWorld* physics = nullptr;
    std::unique_ptr<RoadNetworks> networks;
    VideoDevice* video = nullptr;
    ShaderParams* shaderParams = nullptr;
    DrawBucketArray buckets;
    MLP commands{u"Commands"};
    bool hasFinish = false;
    int32_t finishDirection = 1;
    zrCamera* camera = nullptr;
    bool debug = false;
    std::vector<int32_t> keysDown;
    int32_t frame = 0;
};

// A data folder of its own (mounted alone), a session and a game; the world is made by the test.
class WorldFixture : public ::testing::Test {
protected:
    // Mounts, settings and step rate are shared by the whole process, so they are put back both
    // here and in the destructor; a test then starts clean whatever ran before it. The members
    // exist before this body runs, so dir already has its path.
    WorldFixture() {
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
        for (const char16_t* key : kConfigKeys)
            ConfigStore().Remove(key);
        StepRate() = kDefaultStepRate;
    }
    ~WorldFixture() override {
        // The scene's objects go while their world exists.
        session.registry.reset();
        // Cleared before the world goes, so that nothing can reach a world being destroyed through
        // the game.
        game.world = nullptr;
        world.reset();
        for (const char16_t* key : kConfigKeys)
            ConfigStore().Remove(key);
        StepRate() = kDefaultStepRate;
        // Members are destroyed after this body, so the mount is dropped while dir still exists.
        Files().UnmountAll();
    }

    void WriteWorld(const WorldFileBytes& file, const std::string& name = "Maps/World.ZRW") {
        // The string is made from a pair of iterators, which keeps the zero bytes; made from a
        // character pointer it would end at the first one.
        const std::vector<uint8_t> b = file.Bytes();
        dir.Write(name, std::string(b.begin(), b.end()));
    }

    // Makes the world (of type W), initialises it and returns it.
    template <class W = WorldFileLoader>
    W* MakeWorld() {
        auto w = std::make_unique<W>(&game);
        // Taken before the move, which leaves w empty. The fixture owns the world; the caller gets
        // a plain pointer of the type it asked for.
        W* raw = w.get();
        world = std::move(w);
        // Set before Init(), so that the world can already be found through the game while it
        // initialises.
        game.world = raw;
        raw->Init();
        return raw;
    }

    // Runs the eight stages as the game does; returns every progress value in order.
    std::vector<float> LoadAll() {
        std::vector<float> values;
        for (int32_t stage = 0; stage < WorldFileLoader::kLoadStageCount; ++stage) {
            // Starts at 0 for each stage and is kept between its calls, so a stage can spread its
            // work over several of them.
            int32_t counter = 0;
            // The limit keeps a stage that does not report 1 from hanging the test; the next stage
            // then starts all the same.
            for (int32_t calls = 0; calls < 100; ++calls) {
                const float p = world->RunLoadStage(stage, &counter);
                // Each stage fills one eighth of the whole: stage 3 at 0.5 gives 0.375 + 0.0625 =
                // 0.4375. Eighths are exact in a float, so the last stage ends at exactly 1 and
                // tests may compare with ==.
                values.push_back(static_cast<float>(stage) / 8.0f + p / 8.0f);
                if (p == 1.0f) break;
            }
        }
        return values;
    }

    // The settings cleared around each test. A test that sets another key has to add it here, or
    // the value stays for the tests that follow.
    static constexpr const char16_t* kConfigKeys[] = {u"WorldGravity", u"INTPause", u"ALPHA_NEAR", u"ALPHA_RANGE"};

    LogCapture log{3};
    TempDir dir;
    TestSession session;
    // Takes the address of session, which is therefore declared first. The world is declared last
    // and would be destroyed before the game it was built on.
    TestGame game{&session};
    std::unique_ptr<WorldFileLoader> world;
};

// ---- bodies ----------------------------------------------------------------------------------------

// A car for the world's objects: a box body of category 0x200 and four wheel spheres (not in the
// world unless asked), which drives at a set velocity each step when given one.
class TestCar : public Entity, public WorldCar {
    ZR_ENTITY_ROOT_CLASS(TestCar)
public:
    TestCar(PhysicsWorld* world, const Vector3& position, const Vector3& half = {20.0f, 7.0f, 10.0f})
        : body(world), box(half) {
        // The car is driven through messages: the geometry and orientation handlers write their
        // answer into the sender's payload, while the update and contact handlers act only if the
        // test has set drive or slides.
        ZR_HANDLE_MESSAGE(msg::zrGetGeometry, OnGetGeometry);
        ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
        ZR_HANDLE_MESSAGE(msg::zrContact, OnContact);
        ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
        body.SetMass(1000.0f);
        body.SetBoxInertia(half);
        body.SetPosition(position);
        body.SetListener(&box);
        body.SetOwner(this);
        box.SetOwner(this);
        box.SetCategoryBits(kCarCategoryBit);
        // The box collides with two categories, the wheels below with 0x1 only. Neither mask holds
        // the car bit or the 0x4 of TestBox.
        box.SetCollideBits(0x1 | 0x10);
        box.AddToWorld(world);
        body.SetWatched(true);
        body.Enable();
        // The spheres are made without a position or a world. A test that wants them in the world
        // reaches them through GetWheelGeometry() and adds them itself.
        for (auto& w : wheels) {
            w = std::make_unique<PhysicsSphere>(3.0f);
            w->SetOwner(this);
            w->SetCategoryBits(kCarCategoryBit);
            w->SetCollideBits(0x1);
        }
    }

    Vector3 GetPosition() const override { return body.GetPosition(); }
    Vector3 GetLinearVelocity() const override { return body.GetLinearVelocity(); }
    // Only counts the requests; the car stays where it is.
    void RequestRespawn() override { ++respawnRequests; }
    // Wheels are numbered 0 to 3; another number, such as -1 or 4, gives null. The car keeps
    // ownership.
    PhysicsObject* GetWheelGeometry(int32_t wheel) const override {
        return wheel >= 0 && wheel < 4 ? wheels[static_cast<size_t>(wheel)].get() : nullptr;
    }

    // The payload is the sender's own pointer variable, which receives the address of the box; it
    // is valid as long as the car is.
    void OnGetGeometry(void* payload) { *static_cast<PhysicsObject**>(payload) = &box; }
    void OnUpdate(void*) {
        if (drive) {
            // A car keeps its wheels on the road: it does not climb what it drives into.
            const Vector3 v = body.GetLinearVelocity();
            // Sideways speed is replaced, a fall is kept and a rise is cut: with v.y = -5 the car
            // goes on falling at 5, with v.y = 3 it gets 0. The y of driveVelocity is not used.
            body.SetLinearVelocity(Vector3(driveVelocity.x, v.y > 0.0f ? 0.0f : v.y, driveVelocity.z));
            // Spin picked up from contacts is cleared at each update, so a knock does not build up
            // into a turn.
            body.SetAngularVelocity(Vector3());
            // A body that had come to rest must be active again for the new velocity to move it.
            body.Enable();
        }
    }
    // The car slides on the road: a drive model of its own keeps it moving.
    void OnContact(void* payload) {
        // Without friction the ground does not brake the box between two updates. With slides off,
        // the contact is left as it came.
        if (slides) static_cast<ContactPayload*>(payload)->friction = 0.0f;
    }
    void OnOrientation(void* payload) {
        auto* o = static_cast<zrOrientation*>(payload);
        o->position = body.GetPosition();
        o->rotation = body.GetOrientation();
    }

    PhysicsBody body;
    PhysicsBox box;
    std::array<std::unique_ptr<PhysicsSphere>, 4> wheels;
    int32_t respawnRequests = 0;
    bool drive = false;
    bool slides = false;
    Vector3 driveVelocity;
};

// A plain box dropped into the world (category 0x4).
class TestBox : public Entity {
    ZR_ENTITY_ROOT_CLASS(TestBox)
public:
    TestBox(PhysicsWorld* world, const Vector3& position, const Vector3& half = {5.0f, 5.0f, 5.0f})
        : body(world), box(half) {
        // The box answers for its geometry alone; unlike TestCar it has no reply to zrOrientation,
        // so tests read its place from body.
        ZR_HANDLE_MESSAGE(msg::zrGetGeometry, OnGetGeometry);
        // A twentieth of the mass of TestCar.
        body.SetMass(50.0f);
        body.SetBoxInertia(half);
        body.SetPosition(position);
        body.SetListener(&box);
        box.SetOwner(this);
        box.SetCategoryBits(0x4);
        box.SetCollideBits(0x1 | 0x10);
        box.AddToWorld(world);
        body.SetWatched(true);
        body.Enable();
    }
    void OnGetGeometry(void* payload) { *static_cast<PhysicsObject**>(payload) = &box; }

    PhysicsBody body;
    PhysicsBox box;
};

// An entity that records the per-step messages it gets.
class StepRecorder : public Entity {
    ZR_ENTITY_ROOT_CLASS(StepRecorder)
public:
    // Given the vector that TestSession::journal points to, the entity's messages and the
    // session's calls fall into one list, which shows their order. With null only lastDt is kept.
    explicit StepRecorder(std::vector<std::string>* journal) : journal_(journal) {
        ZR_HANDLE_MESSAGE(msg::zrPreUpdate, OnPreUpdate);
        ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
        ZR_HANDLE_MESSAGE(msg::zrFinalUpdate, OnFinalUpdate);
    }
    void OnPreUpdate(void* p, int32_t size) { Note("pre-update", p, size); }
    void OnUpdate(void* p, int32_t size) { Note("update", p, size); }
    void OnFinalUpdate(void* p, int32_t size) { Note("final-update", p, size); }
    void Note(const char* what, void* p, int32_t size) {
        // The payload must be a single float, the step's time. A wrong size marks the test as
        // failed but does not stop it.
        EXPECT_EQ(size, 4);
        lastDt = *static_cast<float*>(p);
        if (journal_) journal_->push_back(what);
    }
    // Overwritten by each of the three messages, so it holds the time of whichever came last.
    float lastDt = 0.0f;

private:
    std::vector<std::string>* journal_;
};

}  // namespace zr::test
