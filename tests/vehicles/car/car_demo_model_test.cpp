// The demo cars' bodies as the run data holds them: wheel nodes where the descriptions put the
// wheels, the light and trail markers, and a wrecked body beside the whole one.
#include <cmath>

#include "core/base/resource_factory.h"
#include "devices/meshes/mesh.h"
#include "devices/meshes/mesh_instance.h"
#include "tests/vehicles/car/car_fixtures.h"

namespace zr::test {
namespace {

class DemoCarModelTest : public CarFixture, public ::testing::WithParamInterface<const char16_t*> {};

TEST_P(DemoCarModelTest, WheelNodesAndLightPointsMatchTheDescription) {
    const CarDescription* d = DemoCar(GetParam());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->chassisFiles.size(), 2u) << "the whole and the wrecked body";
    SetMeshDevice(nullptr);
    MeshInstance body(d->chassisFiles[0], d->skins[0].name);
    ASSERT_FALSE(body.GetEntries().empty()) << ToUtf8(d->chassisFiles[0]);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const MeshInstanceEntry* wheel = body.FindEntry(FormatString("WHEEL_%d", i + 1));
        ASSERT_NE(wheel, nullptr);
        EXPECT_NEAR((wheel->position - d->wheelPositions[i]).Length(), 0.0f, 1e-3f);
        EXPECT_NEAR(wheel->groupBounds.halfExtents.y, d->wheelRadii[i], 0.05f);
        EXPECT_NEAR(wheel->groupBounds.centre.Length(), 0.0f, 1e-3f);
    }
    CarDescription lights;
    lights.CollectLights(body.GetMarkers());
    EXPECT_EQ(lights.headLights.size(), 2u);
    EXPECT_EQ(lights.brakeLights.size(), 2u);
    EXPECT_EQ(lights.rearLights.size(), 2u);
    EXPECT_EQ(lights.trailPoints.size(), 2u);
    // Head lights at the front (-z), brake lights at the back, inside the body box's width.
    for (const CarLight& l : lights.headLights) {
        EXPECT_LT(l.position.z, d->boundsCentre.z - d->boundsHalfExtents.z + 0.5f);
        EXPECT_LT(std::fabs(l.position.x), d->boundsHalfExtents.x);
    }
    for (const CarLight& l : lights.brakeLights)
        EXPECT_GT(l.position.z, d->boundsCentre.z + d->boundsHalfExtents.z - 0.5f);
    MeshInstance wreck(d->chassisFiles[1], d->skins[0].name);
    EXPECT_NE(wreck.FindEntry(u"WHEEL_1"), nullptr);
}

// A dedicated server draws nothing: the figure the mission nodes name is not loaded there, and a
// later empty name takes a figure away.
TEST_F(CarFixture, WithoutAVideoDeviceACarCarriesNoDriverFigure) {
    zrCar* car = MakeCar(u"Swift");
    ASSERT_NE(car, nullptr);
    car->SetDriverMesh(u"Models\\Driver.ZRM");
    EXPECT_EQ(car->GetDriverMesh(), nullptr);
    car->SetDriverMesh(u"");
    EXPECT_EQ(car->GetDriverMesh(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(DemoCars, DemoCarModelTest, ::testing::Values(u"Swift", u"Hauler"),
                         [](const auto& info) { return ToUtf8(info.param); });

}  // namespace
}  // namespace zr::test
