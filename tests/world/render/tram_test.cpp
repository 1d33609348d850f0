// Trams: the bogies' run along a route of segments (forks, dead ends and long steps), when a car
// counts as visible, and the trains the render-side world makes from the TRAM markers.
#include <gtest/gtest.h>

#include "core/math/camera/camera.h"
#include "core/math/matrix.h"
#include "core/math/scalar.h"
#include "tests/world/world_fixtures.h"
#include "world/render/render_world_loader.h"
#include "world/render/tram.h"

namespace zr::test {
namespace {

TramSegment Segment(const Vector3& start, const Vector3& end) {
    TramSegment t;
    t.start = start;
    t.end = end;
    t.direction = (end - start).Normalized();
    return t;
}

Quaternion LookAlong(const Vector3& direction) {
    Matrix4 frame;
    MakeOrientationWithUp(direction.Normalized(), Vector3::UnitY, &frame);
    MultiplyMatrixByAxisRotation(&frame, Vector3::UnitY, -kPi);
    return Quaternion::FromMatrix(frame);
}

void ExpectNear(const Vector3& got, const Vector3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-3f);
    EXPECT_NEAR(got.y, want.y, 1e-3f);
    EXPECT_NEAR(got.z, want.z, 1e-3f);
}

TEST(TramTest, ABogieRestartsAtADeadEndAndCarriesTheRestOfAStepOntoTheNextSegment) {
    std::vector<TramSegment> route = {Segment({0, 0, 0}, {100, 0, 0}), Segment({100, 0, 0}, {100, 0, 100})};
    route[0].next = {&route[1]};
    route[1].continued = 1;
    zrTram tram(nullptr, TramCarModel(0), &route[0], 30.0f, false);
    // Placed by the reset: both bogies 30 units along (no model: the car has no length).
    EXPECT_EQ(tram.GetLength(), 0.0f);
    ExpectNear(tram.bogies[0], {30, 0, 0});
    ExpectNear(tram.bogies[1], {30, 0, 0});

    struct Step {
        float distance;
        Vector3 rear;
        int32_t laps;
        int32_t track;
    };
    // 70 reach the end of the first segment exactly, 50 go round the corner, 60 run past the dead
    // end of the second and start again at the first (10 along it).
    const Step steps[] = {{69.0f, {99, 0, 0}, 0, 0}, {51.0f, {100, 0, 50}, 0, 1}, {60.0f, {10, 0, 0}, 1, 0}};
    for (const Step& s : steps) {
        tram.Advance(tram.bogies[0], s.distance, tram.seeds[0], tram.laps[0], tram.segments[0]);
        ExpectNear(tram.bogies[0], s.rear);
        EXPECT_EQ(tram.laps[0], s.laps);
        EXPECT_EQ(tram.segments[0], &route[static_cast<size_t>(s.track)]);
    }
    // A step by the update message: 222.22 units a second.
    float dt = 0.1f;
    tram.HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
    ExpectNear(tram.bogies[0], {10.0f + kTramSpeed * 0.1f, 0, 0});
    ExpectNear(tram.bogies[1], {30.0f + kTramSpeed * 0.1f, 0, 0});

    // The reset puts both bogies back.
    uint8_t zero = 0;
    tram.HandleMessage(msg::zrGameReset.Hash(), &zero, 1, 0);
    ExpectNear(tram.bogies[0], {30, 0, 0});
    EXPECT_EQ(tram.laps[0], 0);
}

TEST(TramTest, AForkTakesAFollowerByTheSeed) {
    std::vector<TramSegment> route = {Segment({0, 0, 0}, {10, 0, 0}), Segment({10, 0, 0}, {10, 0, 10}),
                                    Segment({10, 0, 0}, {10, 0, -10})};
    route[0].next = {&route[1], &route[2]};
    zrTram tram(nullptr, TramCarModel(2), &route[0], 0.0f, false);
    tram.Advance(tram.bogies[0], 15.0f, tram.seeds[0], tram.laps[0], tram.segments[0]);
    // seed 0 -> 1013904223, odd: the second follower.
    EXPECT_EQ(tram.seeds[0], 1013904223u);
    EXPECT_EQ(tram.segments[0], &route[2]);
    ExpectNear(tram.bogies[0], {10, 0, -5});
}

TEST(TramTest, ACarStraddlingTheRestartIsNotDrawn) {
    std::vector<TramSegment> route = {Segment({0, 0, 0}, {0, 0, 100})};
    zrTram tram(nullptr, TramCarModel(4), &route[0], 10.0f, false);
    zrCamera camera;
    camera.SetPosition(Vector3(0, 0, -50));
    camera.SetRotation(LookAlong(Vector3(0, 0, 1)));
    camera.UpdateMatrices();
    VisibilityQuery q;
    q.camera = &camera;
    tram.HandleMessage(msg::zrVisTest.Hash(), &q, sizeof(q), 0);
    EXPECT_EQ(q.visible, 1);  // no vis scene: seen whenever it is in the frustum
    tram.laps[1] = 1;
    q.visible = 0;
    tram.HandleMessage(msg::zrVisTest.Hash(), &q, sizeof(q), 0);
    EXPECT_EQ(q.visible, 0);
    // Behind the camera: not seen.
    tram.laps[1] = 0;
    camera.SetPosition(Vector3(0, 0, 500));
    camera.UpdateMatrices();
    tram.HandleMessage(msg::zrVisTest.Hash(), &q, sizeof(q), 0);
    EXPECT_EQ(q.visible, 0);
}

class TramWorldTest : public WorldFixture {};

TEST_F(TramWorldTest, OneTrainOfFiveCarsStartsAtEachSegmentNothingLeadsInto) {
    WorldFileBytes file;
    file.Floor(500.0f);
    // Each marker's second point is (1, 0, 0): TRAM_A runs to it and TRAMLINE starts one unit from
    // there (so it continues TRAM_A); "Start" is a plain marker.
    file.markers = {{"TRAM_A", {-100, 0, 0}}, {"Start", {5, 0, 5}}, {"tramline", {1, 0, 1}}};
    WriteWorld(file);
    RenderWorldLoader* w = MakeWorld<RenderWorldLoader>();
    const std::vector<float> progress = LoadAll();
    ASSERT_EQ(progress.back(), 1.0f);
    const std::vector<TramSegment>& tracks = w->GetTramSegments();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].continued, 0);
    EXPECT_EQ(tracks[1].continued, 1);
    ASSERT_EQ(tracks[0].next.size(), 1u);
    EXPECT_EQ(tracks[0].next[0], &tracks[1]);
    ASSERT_EQ(w->GetMarkers().size(), 1u);
    EXPECT_EQ(w->GetMarkers()[0].name, u"Start");

    std::vector<Entity*> all;
    session.registry->CollectHandlers(all, msg::zrVisTest.Hash());
    std::vector<zrTram*> cars;
    for (Entity* e : all)
        if (auto* t = dynamic_cast<zrTram*>(e)) cars.push_back(t);
    ASSERT_EQ(cars.size(), 5u);
    for (zrTram* car : cars)
        EXPECT_EQ(car->firstSegment, &tracks[0]);
    // In the scene with ids one after another (rear first).
    for (size_t i = 1; i < cars.size(); ++i)
        EXPECT_EQ(cars[i]->GetId(), cars[0]->GetId() + static_cast<int32_t>(i));
    EXPECT_EQ(TramCarModel(0), u"Models\\Tram_Rear.ZRM");
    EXPECT_EQ(TramCarModel(2), u"Models\\Tram_Center.ZRM");
    EXPECT_EQ(TramCarModel(4), u"Models\\Tram_Front.ZRM");
}

}  // namespace
}  // namespace zr::test
