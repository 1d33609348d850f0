// The entity spawners with the demo types of the run data, in a registry without a game: spawning
// and the spawned list (three triggers, three ids; one destroyed leaves the others; disabled still
// spawns; dead ids dropped at each spawn), destruction, the records (reserved kept, the character's
// four bytes shorter, the class each answers), the editor's preview, and the character spawner with
// and without the character library's function.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/base/file_system.h"
#include "mission/nodes/entities/entity_spawners.h"
#include "tests/mission/nodes/mission_fixtures.h"
#include "vehicles/aircraft/airplane.h"
#include "vehicles/aircraft/chopper.h"
#include "vehicles/aircraft/ship.h"
#include "vehicles/aircraft/vehicle_types.h"

namespace zr::test {
namespace {

// Records the editor view's models.
class ModelDrawing : public MissionDebugDrawing {
public:
    void DrawLine(const Vector3&, const Vector3&, const ColorF&) override {}
    // Each call adds one entry to each of the three lists, so the same index in models, places and
    // layers describes one drawn model. Only the translation of the world matrix is kept.
    void DrawModel(WStringView model, const Matrix4& world, uint32_t layerBit) override {
        models.emplace_back(model);
        places.push_back(world.GetTranslation());
        layers.push_back(layerBit);
    }
    std::vector<WString> models;
    std::vector<Vector3> places;
    std::vector<uint32_t> layers;
};

// A character the test's spawn function makes.
class TestCharacter : public Entity {
    ZR_ENTITY_ROOT_CLASS(TestCharacter)
public:
    // Keeps its own copy of what the spawner handed over, so a test can compare the parameters
    // after the spawn.
    explicit TestCharacter(const EntitySpawnParameters& p) : parameters(p) {}
    EntitySpawnParameters parameters;
};

// Has the shape SetCharacterSpawnFunction takes. The game pointer goes unused, because these tests
// run a registry without a game.
Entity* MakeTestCharacter(GameMLP*, const EntitySpawnParameters& p) {
    return new TestCharacter(p);
}

class EntitySpawnersTest : public NodeFixture {
protected:
    // A failing EXPECT_NE lets the constructor run on, so the mount below tests the pointer again
    // before building a file system from it. Unmounting first leaves the run data as the only
    // source of types and models.
    EntitySpawnersTest() {
        ProvideEntityNodes();
        const char* data = std::getenv("ZR_TEST_DATA");
        EXPECT_NE(data, nullptr) << "the run data is missing (ZR_TEST_DATA)";
        Files().UnmountAll();
        if (data) Files().Mount(std::make_unique<DirectoryFileSystem>(data));
    }
    // The spawn function is set outside the fixture and would outlive it. Clearing it lets the
    // next test start without one, which the character test at the end depends on.
    ~EntitySpawnersTest() override { SetCharacterSpawnFunction(nullptr); }

    template <class T>
    T* Spawner(const char16_t* type, const Vector3& at = Vector3()) {
        // A new node has hit points of 0, so 500 in a spawned entity can only have come from here.
        // The link to the recorder makes each firing show up in the journal.
        auto* node = Add(new T);
        node->parameters.typeName = type;
        node->parameters.position = at;
        node->parameters.hitPoints = 500.0f;
        node->parameters.maxHitPoints = 500.0f;
        node->targets = {out->GetId()};
        return node;
    }
    template <class T>
    T* Spawned(int32_t id) {
        // Gives null both when the id is gone and when the entity is of another class, so one null
        // check covers both. The cast bridges the signed ids of the nodes and the unsigned ones of
        // the registry.
        return dynamic_cast<T*>(registry.FindById(static_cast<uint32_t>(id)));
    }

    // This initializer runs after NodeFixture is built and before the body of the constructor
    // above, so the registry is ready for it and Spawner can rely on the recorder.
    Recorder* out = AddRecorder("out");
};

TEST_F(EntitySpawnersTest, ThreeTriggersSpawnThreeEntitiesUnderThreeNewIdsAndFireEachTime) {
    auto* node = Spawner<zrCreateChopper>(u"Hornet", Vector3(0.0f, 150.0f, 0.0f));
    for (int32_t i = 0; i < 3; ++i)
        Trigger(node);
    // Stops the test here on a wrong count, since the next lines index the list.
    ASSERT_EQ(node->spawned.size(), 3u);
    // Strictly rising ids prove two things at once: the three differ, and the list keeps the order
    // of spawning.
    EXPECT_LT(node->spawned[0], node->spawned[1]);
    EXPECT_LT(node->spawned[1], node->spawned[2]);
    for (int32_t id : node->spawned) {
        auto* c = Spawned<zrChopper>(id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetPosition(), Vector3(0.0f, 150.0f, 0.0f));
        EXPECT_EQ(c->GetType()->name, u"Hornet");
    }
    // The number in the entry is the spawner's own id, so a target that receives the trigger can
    // ask this node for the spawned entities.
    const std::string fired = "out trigger " + std::to_string(node->GetId());
    EXPECT_EQ(journal, (Journal{fired, fired, fired}));
    EXPECT_EQ(Ask(node), node->spawned);
}

TEST_F(EntitySpawnersTest, ADestroyedEntityLeavesTheAnswerInOrderAndTheList) {
    auto* node = Spawner<zrCreateShip>(u"Skiff");
    for (int32_t i = 0; i < 3; ++i)
        Trigger(node);
    // A copy, because the node's own list shrinks below while the old ids are still needed for
    // comparison.
    const std::vector<int32_t> ids = node->spawned;
    // Taking out the middle one shows that the order holds: of a, b, c the answer must be a, c.
    registry.DestroyById(static_cast<uint32_t>(ids[1]));
    EXPECT_EQ(Ask(node), (TriggerTargets{ids[0], ids[2]}));
    // Checked after the query: by then the dead id has left the stored list too, not just the
    // answer.
    EXPECT_EQ(node->spawned.size(), 2u);
    EXPECT_EQ(Spawned<zrShip>(ids[0])->health, 500.0f) << "a ship's health is the spawner's hit points";
}

TEST_F(EntitySpawnersTest, ADisabledSpawnerStillSpawnsAndEachSpawnDropsTheDead) {
    auto* node = Spawner<zrCreateAirplane>(u"Dart");
    node->enabled = 0;
    Trigger(node);
    Trigger(node);
    ASSERT_EQ(node->spawned.size(), 2u);
    // The loop walks the node's own list while destroying, so it relies on DestroyById leaving
    // that list alone. The dead ids stay in it until the spawn below.
    for (int32_t id : node->spawned)
        registry.DestroyById(static_cast<uint32_t>(id));
    Trigger(node);
    EXPECT_EQ(node->spawned.size(), 1u) << "the gone ones are dropped at the next spawn";
    EXPECT_NE(Spawned<zrAirplane>(node->spawned[0]), nullptr);
}

TEST_F(EntitySpawnersTest, DestroyingTheNodeDestroysWhatItSpawnedThatStillExists) {
    auto* node = Spawner<zrCreateChopper>(u"Hornet");
    Trigger(node);
    Trigger(node);
    // Copied now, as is the node's id below, because the node itself is gone after the flush and
    // its members can no longer be read.
    const std::vector<int32_t> ids = node->spawned;
    // One of the two is already dead when the node goes, so the node has to cope with an id that
    // finds nothing as well as destroy the living one.
    registry.DestroyById(static_cast<uint32_t>(ids[0]));
    const int32_t nodeId = node->GetId();
    uint8_t unused = 0;
    node->HandleMessage(msg::zrTriggerDestroy.Hash(), &unused, 1, 0);
    // The lookups come after the flush, when the queued deletions have been carried out.
    registry.FlushDeletions();
    EXPECT_EQ(registry.FindById(static_cast<uint32_t>(ids[1])), nullptr);
    EXPECT_EQ(registry.FindById(static_cast<uint32_t>(nodeId)), nullptr);
    // A spawner whose entities are all gone destroys only itself.
    auto* lone = Spawner<zrCreateShip>(u"Skiff");
    Trigger(lone);
    registry.DestroyById(static_cast<uint32_t>(lone->spawned[0]));
    // Counted after the ship was destroyed, so the spawner is the one entity left to lose: the
    // expected total is before - 1.
    const size_t before = registry.Entities().size();
    lone->HandleMessage(msg::zrTriggerDestroy.Hash(), &unused, 1, 0);
    registry.FlushDeletions();
    EXPECT_EQ(registry.Entities().size(), before - 1);
}

TEST_F(EntitySpawnersTest, EachSpawnerAnswersTheNameItIsRegisteredUnder) {
    struct Case {
        zrCreateEntityBase* node;
        const char16_t* name;
    } cases[] = {
        {Add(new zrCreateChopper), u"zrCreateChopper"},
        {Add(new zrCreateShip), u"zrCreateShip"},
        {Add(new zrCreateAirplane), u"zrCreateAirplane"},
        {Add(new zrCreateCharacter), u"zrCreateCharacter"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.node->GetTypeName(), c.name);
        // The class id is the hash of the name in UTF-8, so changing a registered name changes the
        // id as well.
        EXPECT_EQ(c.node->GetTypeId(), IdentifierHash(ToUtf8(c.name)));
        // IsA follows the base classes: a spawner is a zrCreateEntityBase and a zrTrigger, but
        // never the kind of entity it makes.
        EXPECT_TRUE(c.node->IsA(zrCreateEntityBase::ClassTypeId().Hash()));
        EXPECT_TRUE(c.node->IsA(zrTrigger::ClassTypeId().Hash()));
        EXPECT_FALSE(c.node->IsA(zrChopper::ClassTypeId().Hash()));
        // A new node: hit points 0, at the origin, turned by nothing.
        EXPECT_EQ(c.node->parameters.hitPoints, 0.0f);
        EXPECT_EQ(c.node->parameters.maxHitPoints, 0.0f);
        EXPECT_EQ(c.node->parameters.position, Vector3());
        EXPECT_EQ(c.node->parameters.rotation, Quaternion());
        EXPECT_EQ(c.node->parameters.reserved, 0);
    }
}

TEST_F(EntitySpawnersTest, RecordsReadBackUnderTheirOwnClassesKeepingTheReservedWord) {
    // The values set here differ from a new node's and from one another, so a field that is
    // dropped or swapped in the record shows up. Hit points of 10 and 20, for example, cannot be
    // mistaken for each other.
    auto* chopper = Add(new zrCreateChopper);
    chopper->parameters.typeName = u"Hornet";
    chopper->parameters.reserved = 0x1234;
    chopper->parameters.hitPoints = 10.0f;
    chopper->parameters.maxHitPoints = 20.0f;
    // The rotation is of unit length, as 0.6 * 0.6 + 0.8 * 0.8 = 1, so it is a proper rotation to
    // store and compare.
    PlaceEntitySpawner(*chopper, Vector3(1.0f, 2.0f, 3.0f), Quaternion(0.0f, 0.6f, 0.0f, 0.8f));
    chopper->editorBox = EditorBox{1, 2, 3, 4};
    const std::vector<uint8_t> bytes = DumpOf(registry, {chopper->GetId()});
    ExpectSameAfterReadAndSave(bytes);
    // A second registry, so that what is found there can only come from the bytes and not from the
    // node that wrote them.
    CountingEntityRegistry other;
    auto* read = ReadOne<zrCreateChopper>(other, bytes);
    ASSERT_NE(read, nullptr) << "read back as a helicopter spawner";
    EXPECT_EQ(read->parameters.typeName, u"Hornet");
    EXPECT_EQ(read->parameters.reserved, 0x1234);
    EXPECT_EQ(read->parameters.hitPoints, 10.0f);
    EXPECT_EQ(read->parameters.maxHitPoints, 20.0f);
    EXPECT_EQ(read->parameters.position, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(read->parameters.rotation, Quaternion(0.0f, 0.6f, 0.0f, 0.8f));
    EXPECT_EQ(read->editorBox.right, 3);
    // A class the reader does not know is reported in the log, so the missing line shows that the
    // class id in the record was recognised.
    EXPECT_FALSE(log.Contains("Unknown ClassID"));
    // The others share the common record; a character's is four bytes shorter than a helicopter's.
    for (zrCreateEntityBase* node :
         std::initializer_list<zrCreateEntityBase*>{Add(new zrCreateShip), Add(new zrCreateAirplane), Add(new zrCreateCharacter)}) {
        // The same type name as the chopper's keeps the text equally long in both records. Without
        // that the size comparison below would measure the names too.
        node->parameters.typeName = u"Hornet";
        node->parameters.hitPoints = 7.0f;
        const std::vector<uint8_t> own = DumpOf(registry, {node->GetId()});
        ExpectSameAfterReadAndSave(own);
        // Holds for the ship, the airplane and the character alike: each record is four bytes
        // shorter than the chopper's.
        EXPECT_EQ(own.size() + 4, bytes.size()) << ToUtf8(node->GetTypeName());
        CountingEntityRegistry again;
        std::vector<int32_t> roots = ReadDump(again, own);
        ASSERT_EQ(roots.size(), 1u);
        // Looked up as a plain Entity and compared by class name, so the one loop serves the three
        // classes without a cast.
        Entity* e = again.FindById(static_cast<uint32_t>(roots[0]));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetTypeName(), node->GetTypeName());
    }
}

TEST_F(EntitySpawnersTest, TheEditorSeesTheShipsModelAtItsPlaceAndNoCharacter) {
    auto* ship = Spawner<zrCreateShip>(u"Skiff", Vector3(-500.0f, 2.0f, 200.0f));
    auto* character = Spawner<zrCreateCharacter>(u"Walker", Vector3(5.0f, 0.0f, 5.0f));
    ModelDrawing drawing;
    TriggerRender render;
    render.drawing = &drawing;
    // The bit and the number have to name the same layer: 1 << 3 is 8, the bit of layer 3.
    render.layerBit = 1u << 3;
    render.layer = 3;
    ship->HandleMessage(msg::zrTriggerRender.Hash(), &render, static_cast<int32_t>(sizeof render), 0);
    character->HandleMessage(msg::zrTriggerRender.Hash(), &render, static_cast<int32_t>(sizeof render), 0);
    // Both nodes were sent the message, so a single model means the character spawner drew nothing
    // and the entry belongs to the ship.
    ASSERT_EQ(drawing.models.size(), 1u);
    EXPECT_EQ(drawing.models[0], u"Ships\\Skiff\\Body.ZRM");
    EXPECT_EQ(drawing.places[0], Vector3(-500.0f, 2.0f, 200.0f));
    EXPECT_EQ(drawing.layers[0], 1u << 3);
    // An unknown type name previews the kind's first type.
    ship->parameters.typeName = u"NoSuchBoat";
    ship->HandleMessage(msg::zrTriggerRender.Hash(), &render, static_cast<int32_t>(sizeof render), 0);
    EXPECT_EQ(drawing.models.back(), u"Ships\\Skiff\\Body.ZRM");
}

TEST_F(EntitySpawnersTest, ACharacterSpawnerWithoutTheLibrarysFunctionLogsOnceAndStillFires) {
    auto* node = Spawner<zrCreateCharacter>(u"Walker");
    // Two triggers without a function, to tell the two effects apart: the log line comes once, the
    // firing of the targets twice.
    Trigger(node);
    Trigger(node);
    EXPECT_TRUE(node->spawned.empty());
    const std::vector<std::string> lines = log.Lines();
    // Counts only the lines that name the class, so other log output does not disturb the result.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("zrCreateCharacter") != std::string::npos; }),
              1);
    EXPECT_EQ(journal.size(), 2u);
    // With the function, characters come.
    SetCharacterSpawnFunction(&MakeTestCharacter);
    // The node that failed before now spawns, so it looks for the function at the time of the
    // spawn and does not settle on its earlier failure.
    Trigger(node);
    ASSERT_EQ(node->spawned.size(), 1u);
    auto* made = Spawned<TestCharacter>(node->spawned[0]);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parameters.typeName, u"Walker");
    EXPECT_EQ(made->parameters.hitPoints, 500.0f);
}

}  // namespace
}  // namespace zr::test
