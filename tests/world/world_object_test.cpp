// World objects: the factory's kinds and property sets, fade settings, and the visibility test.
#include <gtest/gtest.h>

#include "core/math/camera/camera.h"
#include "tests/world/world_fixtures.h"
#include "world/objects/track_objects.h"
#include "world/world_object_factory.h"

namespace zr::test {
namespace {

// Each test writes small property sets and has the factory make objects from them. The kinds are
// registered in the constructor, which runs once per test, so registering them again must do no
// harm.
class WorldObjectFactoryTest : public WorldFixture {
protected:
    WorldObjectFactoryTest() { RegisterTrackObjectKinds(); }

    // Replaces the whole file, which lets the loops below use one name for all their cases.
    void Set(const std::string& name, const std::string& text) { dir.Write("Maps/Properties/" + name, text); }
};

TEST_F(WorldObjectFactoryTest, KindsComeFromTheEntityKey) {
    struct Case {
        const char* text;
        const char16_t* type;
        const char* logged;  // the unavailable kind reported, or null
    };
    // ENTITY is matched without regard to case, and the log uses the kind's own spelling, so
    // zrtree is reported as zrTree. ENTITY goes before HP: the tree with HP 100 is not a building.
    // HP 500 alone makes a zrBuilding, while an unknown kind with HP -1 is a plain object and is
    // not reported.
    const Case cases[] = {
        {"ENTITY zrCollisionWall\n", u"zrCollisionWall", nullptr},
        {"ENTITY ZRCOLLISIONWALL\n", u"zrCollisionWall", nullptr},
        {"ENTITY zrTrackArrow\n", u"zrTrackArrow", nullptr},
        {"ENTITY zrContactSurface\n", u"zrContactSurface", nullptr},
        {"ENTITY zrTree\nHP 100\n", u"zrWorldObject", "zrTree"},
        {"ENTITY zrtree\n", u"zrWorldObject", "zrTree"},
        {"ENTITY zrOcean\n", u"zrWorldObject", "zrOcean"},
        {"ENTITY zrDamageObject\n", u"zrWorldObject", "zrDamageObject"},
        {"ENTITY zrFlitsPaal\n", u"zrWorldObject", "zrFlitsPaal"},
        {"HP 500\n", u"zrWorldObject", "zrBuilding"},
        {"ENTITY Something\nHP -1\n", u"zrWorldObject", nullptr},
        {"", u"zrWorldObject", nullptr},
    };
    for (const Case& c : cases) {
        Set("Kind.txt", c.text);
        log.Clear();
        // The factory hands over a new object that the caller has to delete, hence the unique_ptr.
        std::unique_ptr<zrWorldObject> object(LoadWorldObject(&game, u"Thing", u"Kind.txt"));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetTypeName(), c.type) << c.text;
        if (c.logged)
            EXPECT_TRUE(log.Contains(std::string("Maps\\Properties\\Kind.txt: objects of kind ") + c.logged +
                                     " are made as plain objects"))
                << c.text << ::testing::PrintToString(log.Lines());
        else
            EXPECT_FALSE(log.Contains("plain objects")) << c.text;
        // The server's plain fallback is the base class.
        std::unique_ptr<zrWorldObjectBase> server(LoadServerWorldObject(&game, u"Thing", u"Kind.txt"));
        // Wrapped in a string because comparing two char16_t pointers would compare addresses, not
        // text. Kinds that can be made have the same type on the server; only the plain fallback
        // differs.
        if (std::u16string(c.type) == u"zrWorldObject")
            EXPECT_EQ(server->GetTypeName(), u"zrWorldObjectBase") << c.text;
        else
            EXPECT_EQ(server->GetTypeName(), c.type) << c.text;
    }
}

TEST_F(WorldObjectFactoryTest, AnUnavailableKindIsReportedOncePerReport) {
    Set("Tree.txt", "ENTITY zrTree\n");
    // Remembers which kinds have been logged, so it has to live outside the loop. All three
    // objects share it, and only the first adds a line.
    KindReport reported;
    for (int i = 0; i < 3; ++i)
        delete CreateServerWorldObject(&game, PropertySet::Read(u"Tree.txt"), &reported);
    int32_t lines = 0;
    for (const std::string& l : log.Lines())
        lines += l.find("objects of kind zrTree") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1);
}

TEST_F(WorldObjectFactoryTest, ContactSurfaceTakesItsGripValues) {
    Set("Grip.txt", "ENTITY zrContactSurface\nSurfSticky 0.6\nSurfSlip 0.3\nSurfSlippery 0.8\nSurfSteerScale 1.2\n");
    std::unique_ptr<zrWorldObject> object(LoadWorldObject(&game, u"Grip", u"Grip.txt"));
    auto* surface = dynamic_cast<zrContactSurface*>(object.get());
    ASSERT_NE(surface, nullptr);
    // Values such as 0.6 have no exact float, so those read from text are compared with a
    // tolerance. The defaults further down, 0.25, 0.5 and 1.5, are exact and can be compared
    // directly.
    EXPECT_FLOAT_EQ(surface->sticky, 0.6f);
    EXPECT_FLOAT_EQ(surface->slip, 0.3f);
    EXPECT_FLOAT_EQ(surface->slippery, 0.8f);
    EXPECT_FLOAT_EQ(surface->steerScale, 1.2f);

    Set("Plain.txt", "ENTITY zrContactSurface\n");
    std::unique_ptr<zrWorldObject> plain(LoadWorldObject(&game, u"Grip", u"Plain.txt"));
    auto* defaults = dynamic_cast<zrContactSurface*>(plain.get());
    ASSERT_NE(defaults, nullptr);
    // A set without any of the four keys still makes a contact surface, and each value then has
    // its own default.
    EXPECT_EQ(defaults->sticky, 0.25f);
    EXPECT_EQ(defaults->slip, 0.5f);
    EXPECT_EQ(defaults->slippery, 1.5f);
    EXPECT_EQ(defaults->steerScale, 1.5f);
}

TEST_F(WorldObjectFactoryTest, FadeSettings) {
    struct Case {
        const char* set;
        const char16_t* alphaNear;   // configuration, or null
        const char16_t* alphaRange;  // configuration, or null
        float nearDistance, range;
        uint8_t ownVis;
    };
    // VIS goes before ALPHA_NEAR, and VISRANGE before ALPHA_RANGE. Without either range the
    // configured ALPHA_NEAR is used, and 100000 if that is not set: in the first case VIS 300
    // gives near 300, but the range is 1000 and not 300. Only VIS sets ownVis; VISRANGE alone
    // leaves it 0.
    const Case cases[] = {
        {"VIS 300\n", u"1000", nullptr, 300.0f, 1000.0f, 1},
        {"", nullptr, nullptr, 100000.0f, 100000.0f, 0},
        {"", u"500", u"50", 500.0f, 50.0f, 0},
        {"VISRANGE 20\n", u"500", nullptr, 500.0f, 20.0f, 0},
        {"VIS 10\nVISRANGE 5\n", u"500", u"50", 10.0f, 5.0f, 1},
    };
    for (const Case& c : cases) {
        Set("Fade.txt", c.set);
        // The store keeps its values from one case to the next, and an absent key must differ from
        // a set one, so both are removed first.
        ConfigStore().Remove(u"ALPHA_NEAR");
        ConfigStore().Remove(u"ALPHA_RANGE");
        if (c.alphaNear) ConfigStore().Set(u"ALPHA_NEAR", c.alphaNear);
        if (c.alphaRange) ConfigStore().Set(u"ALPHA_RANGE", c.alphaRange);
        std::unique_ptr<zrWorldObject> o(LoadWorldObject(&game, u"Thing", u"Fade.txt"));
        EXPECT_EQ(o->alphaNear, c.nearDistance) << c.set;
        EXPECT_EQ(o->alphaRange, c.range) << c.set;
        EXPECT_EQ(o->hasOwnVis, c.ownVis) << c.set;
    }
}

TEST_F(WorldObjectFactoryTest, PropertySetNamesStayInsideTheFolder) {
    dir.Write("Secret.txt", "ENTITY zrCollisionWall\n");
    // The names climb out of the folder or start at a root, with either kind of slash. The last
    // one enters a subfolder before climbing, so looking only at the start of a name would not
    // catch it.
    for (const char16_t* name : {u"..\\Secret.txt", u"\\Secret.txt", u"/Secret.txt", u"Sub\\..\\..\\Secret.txt"}) {
        log.Clear();
        const PropertySet set = PropertySet::Read(name);
        EXPECT_EQ(set.Values().Count(), 0u) << ToUtf8(name);
        EXPECT_TRUE(log.Contains("is not a property set inside Maps\\Properties\\")) << ToUtf8(name);
    }
    // A missing set is empty and says nothing.
    log.Clear();
    std::unique_ptr<zrWorldObject> o(LoadWorldObject(&game, u"Thing", u"Missing.txt"));
    // Unlike a refused name, a set that does not exist is an ordinary case: a plain object and no
    // line in the log.
    EXPECT_EQ(o->GetTypeName(), u"zrWorldObject");
    EXPECT_TRUE(log.Lines().empty()) << ::testing::PrintToString(log.Lines());
}

TEST_F(WorldObjectFactoryTest, AValueThatIsNotANumberIsReportedAndDefaulted) {
    Set("Bad.txt", "ENTITY zrContactSurface\nSurfSlip fast\nHP lots\n");
    std::unique_ptr<zrWorldObject> o(LoadWorldObject(&game, u"Thing", u"Bad.txt"));
    // A bad value costs only that value: the object is still a contact surface, with the default
    // slip.
    EXPECT_EQ(dynamic_cast<zrContactSurface*>(o.get())->slip, 0.5f);
    EXPECT_TRUE(log.Contains("Maps\\Properties\\Bad.txt: SurfSlip is fast, not a number; 0.5 is used"))
        << ::testing::PrintToString(log.Lines());
}

// ---- visibility --------------------------------------------------------------------------------

class VisTestTest : public ::testing::Test {
protected:
    VisTestTest() {
        camera.SetFov(90.0f * 3.14159265f / 180.0f);
        camera.SetFarPlane(5000.0f);
        camera.UpdateMatrices();
        model.box = BoundingBox{{0, 0, 0}, {0, 0, 10}};
        model.parts.resize(3);
        // The material is the index of the bucket a part is queued in, with two buckets here. The
        // -1 of the middle part means that it is not queued.
        model.parts[0].material = 1;
        model.parts[1].material = -1;
        model.parts[2].material = 0;
        object.model = &model;
        // Fading starts at 100 and ends at 100 + 100 = 200.
        object.alphaNear = 100.0f;
        object.alphaRange = 100.0f;
        buckets.Reset(2);
        // The current buckets are a global pointer, here to a member of the fixture. The
        // destructor clears it so that it does not outlive the buckets.
        CurrentDrawBuckets() = &buckets;
    }
    ~VisTestTest() override { CurrentDrawBuckets() = nullptr; }

    // The camera looks along world -Z; the box's radius along the view direction is 10.
    zrVisTest Ask(const Vector3& centre) {
        // Only the box is set, as the visibility test needs no other pose. The buckets are not
        // emptied between calls, so entries of earlier calls stay.
        object.worldBox = BoundingBox{centre, {0, 0, 10}};
        zrVisTest p;
        p.camera = &camera;
        object.HandleMessage(msg::zrVisTest, &p, sizeof(p), 0);
        return p;
    }

    zrCamera camera;
    WorldModel model;
    zrWorldObject object;
    DrawBucketArray buckets;
};

TEST_F(VisTestTest, FadeBandAtEightyFiveOneFiftyAndTwoFifteen) {
    EXPECT_EQ(object.FadeTest(camera), zrWorldObject::kSolid);  // at the camera
    struct Case {
        float distance;
        zrWorldObject::VisResult result;
    };
    // The distances clear the band of 100 to 200 even with the radius of 10: 85 + 10 = 95 is still
    // solid, and 215 - 10 = 205 is already hidden.
    for (const Case& c : {Case{85.0f, zrWorldObject::kSolid}, Case{150.0f, zrWorldObject::kFading},
                          Case{215.0f, zrWorldObject::kHidden}}) {
        object.worldBox = BoundingBox{{0, 0, -c.distance}, {0, 0, 10}};
        EXPECT_EQ(object.FadeTest(camera), c.result) << c.distance;
    }
    // The camera's level-of-detail factor scales both distances: near 200, far 400.
    camera.SetLodFactor(2.0f);
    // At 215 the object was hidden before. With the factor 2 its near side, at 205, lies just
    // inside the band that now starts at 200; at 185 its far side, at 195, does not reach it.
    object.worldBox = BoundingBox{{0, 0, -215.0f}, {0, 0, 10}};
    EXPECT_EQ(object.FadeTest(camera), zrWorldObject::kFading);
    object.worldBox = BoundingBox{{0, 0, -185.0f}, {0, 0, 10}};
    EXPECT_EQ(object.FadeTest(camera), zrWorldObject::kSolid);
}

TEST_F(VisTestTest, AVisibleObjectQueuesItsPartsAndClearsTheListByte) {
    // 150 is in the middle of the fade band, so an object that is partly faded still counts as
    // visible and is queued.
    zrVisTest p = Ask({0, 0, -150});
    EXPECT_EQ(p.visible, 1);
    EXPECT_EQ(p.putInLists, 0);
    ASSERT_EQ(buckets[0].entries.size(), 1u);
    ASSERT_EQ(buckets[1].entries.size(), 1u);
    EXPECT_EQ(buckets[1].entries[0].object, &object);
    // Part 0 has material 1 and part 2 has material 0, so they land in buckets 1 and 0. Part 1,
    // with material -1, is in neither.
    EXPECT_EQ(buckets[1].entries[0].part, 0);
    EXPECT_EQ(buckets[0].entries[0].part, 2);

    // Beyond the fade band: not visible, nothing queued.
    p = Ask({0, 0, -215});
    EXPECT_EQ(p.visible, 0);
    EXPECT_EQ(p.putInLists, 1);
    // The one entry is from the first call; the hidden object added none.
    EXPECT_EQ(buckets[0].entries.size(), 1u);
}

TEST_F(VisTestTest, OutsideTheFrustumWithinNearIsNotQueued) {
    // At 50 units the object is nearer than the fade distance of 100, so the distance alone would
    // make it solid. It is the view frustum that rules it out.
    const zrVisTest p = Ask({0, 0, 50});  // behind the camera
    EXPECT_EQ(p.visible, 0);
    EXPECT_EQ(p.putInLists, 1);
    EXPECT_TRUE(buckets[0].entries.empty());
    EXPECT_EQ(Ask({500, 0, -60}).visible, 0);  // far to the side
}

TEST_F(VisTestTest, SettingThePositionDoesNotMoveWhatIsDrawn) {
    // The matrix and the box get values that SetPosition would have to overwrite, so a change to
    // either would show.
    object.worldMatrix.SetTranslation({1, 2, 3});
    const BoundingBox box{{0, 0, -150}, {0, 0, 10}};
    object.worldBox = box;
    object.SetPosition({500, 500, 500});
    object.SetOrientation(Quaternion(0, 1, 0, 0));
    EXPECT_EQ(object.GetPosition(), Vector3(500, 500, 500));
    // Position and orientation are kept apart from the matrix and box used for drawing. Code that
    // wants the object to be seen elsewhere has to update those too.
    EXPECT_EQ(object.worldMatrix.GetTranslation(), Vector3(1, 2, 3));
    EXPECT_EQ(object.worldBox.centre, box.centre);
}

TEST_F(VisTestTest, OcclusionDataIsTheModelBoxThePoseAndWeightOne) {
    // Only the position is set and worldMatrix is left alone, so the translation in the answer
    // must come from the position, not from the drawn matrix.
    object.position = {1, 2, 3};
    zrOcclusionData d;
    object.HandleMessage(msg::zrOcclusionData, &d, sizeof(d), 0);
    // The box is the model's own, not worldBox, so the receiver needs the matrix with it to place
    // the box in the world.
    EXPECT_EQ(d.box.halfExtents, Vector3(0, 0, 10));
    EXPECT_EQ(d.matrix.GetTranslation(), Vector3(1, 2, 3));
    EXPECT_EQ(d.weight, 1.0f);
    // The class table holds the four visibility messages only.
    EXPECT_EQ(zrWorldObject::ClassMessageMap().Count(), 4);
    // The base class, which the server uses for plain objects, handles none of these messages;
    // they begin with zrWorldObject.
    EXPECT_EQ(zrWorldObjectBase::ClassMessageMap().Count(), 0);
}

}  // namespace
}  // namespace zr::test
