// A car driven at speed into a running tram, on a flat plane: the car gets contacts with the tram's
// box and is stopped or thrown back, and the tram runs on along its route as if nothing had hit it.
#include <gtest/gtest.h>

#include <vector>

#include "tests/vehicles/car/car_fixtures.h"
#include "world/render/render_world_loader.h"
#include "world/render/tram.h"

namespace zr::test {
namespace {

// A car that counts its contacts with one object.
class ContactCountingCar : public zrCar {
    ZR_ENTITY_CLASS(ContactCountingCar, zrCar)
public:
    using zrCar::zrCar;
    void OnContact(void* payload, int32_t size) override {
        const auto* c = static_cast<const ContactPayload*>(payload);
        if (watched && c->other == watched && c->accept) ++contacts;
        zrCar::OnContact(payload, size);
    }
    const PhysicsObject* watched = nullptr;
    int32_t contacts = 0;
};

class CarTramTest : public CarFixture {};

TEST_F(CarTramTest, ACarDrivenIntoARunningTramIsStoppedAndTheTramKeepsItsPlace) {
    const CarDescription* swift = DemoCar(u"Swift");
    ASSERT_NE(swift, nullptr) << "the demo car is missing from the run data";
    // A straight line along z on the ground; the tram runs towards +z at the trams' speed.
    std::vector<TramSegment> line(1);
    line[0].start = Vector3(0.0f, 0.0f, -3000.0f);
    line[0].end = Vector3(0.0f, 0.0f, 3000.0f);
    line[0].direction = Vector3(0.0f, 0.0f, 1.0f);
    auto* tram = new zrTram(&game, TramCarModel(2), &line[0], 0.0f, false);
    // Without a video device the car has no model: its box comes from the model file's bounds.
    EXPECT_GT(tram->GetLength(), 50.0f);
    ASSERT_TRUE(game.registry.AddToSceneNewId(tram));
    const Vector3 tramStart = tram->bogies[0];

    // The car, facing -z (towards the tram), at 400 units a second (144 km/h).
    auto* car = new ContactCountingCar(&game, swift, 0);
    car->watched = &tram->box;
    zrCar::Spawn(car, Vector3(0.0f, 0.0f, -2200.0f), Quaternion::Identity, Vector3(0.0f, 0.0f, -400.0f), 0);
    AttachDriver(car);
    const float dt = 1.0f / 75.0f;
    int32_t steps = 0;
    for (; steps < 75 * 4 && car->contacts == 0; ++steps)
        game.Step(dt);
    ASSERT_GT(car->contacts, 0) << "the car never met the tram";
    const float speedBefore = 400.0f;
    for (int32_t i = 0; i < 30; ++i, ++steps)
        game.Step(dt);
    // Stopped or thrown back: no longer running on towards -z at anything like its speed.
    EXPECT_GT(car->GetLinearVelocity().z, -0.25f * speedBefore)
        << "velocity " << car->GetLinearVelocity().x << " " << car->GetLinearVelocity().y << " "
        << car->GetLinearVelocity().z;
    // The tram has run on exactly as its route says.
    const float run = static_cast<float>(steps) * dt * kTramSpeed;
    EXPECT_NEAR(tram->bogies[0].z, tramStart.z + run, 0.05f);
    EXPECT_NEAR(tram->bogies[0].x, 0.0f, 1e-4f);
    EXPECT_NEAR(tram->bogies[0].y, 0.0f, 1e-4f);
    EXPECT_EQ(tram->laps[0], 0);
    // And its box is where the bogies put it.
    EXPECT_NEAR(tram->box.GetPosition().z, (tram->bogies[0].z + tram->bogies[1].z) * 0.5f, 0.05f);
}

}  // namespace
}  // namespace zr::test
