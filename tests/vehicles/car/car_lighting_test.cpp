// Whose head lights shine, as the player's car-lighting option says.
#include <gtest/gtest.h>

#include "core/base/text_tree.h"
#include "tests/vehicles/car/car_fixtures.h"
#include "vehicles/car/car_lighting.h"

namespace zr::test {
namespace {

// Three cars stay the same while the stored option changes, so each case checks that
// CarHeadLightWanted follows the current setting.
TEST_F(CarFixture, TheCarLightingOptionDecidesWhoseHeadLightsShine) {
    zrCar* own = MakeCar(u"Swift", Vector3(0, 20, 0));
    zrCar* rival = MakeCar(u"Swift", Vector3(20, 20, 0));
    zrCar* traffic = MakeCar(u"Swift", Vector3(40, 20, 0), false);
    ASSERT_TRUE(own && rival && traffic);
    traffic->trafficCar = 1;
    // Own and rival are made alike; this id is what sets them apart, so the "2" row, where only
    // own shines, depends on it.
    game.session.localCar = own->GetId();
    struct Case {
        const char16_t* stored;  // null: never set
        bool own, rival, traffic;
    };
    const Case cases[] = {
        {nullptr, true, true, true},
        {u"0", true, true, true},
        {u"1", true, true, false},
        {u"2", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? ToUtf8(c.stored) : "never set");
        // Null removes the key instead of storing a value, so the unset default is checked
        // separately from "0".
        if (c.stored)
            ConfigStore().Set(u"CarLighting", c.stored);
        else
            ConfigStore().Remove(u"CarLighting");
        EXPECT_EQ(CarHeadLightWanted(*own), c.own);
        EXPECT_EQ(CarHeadLightWanted(*rival), c.rival);
        EXPECT_EQ(CarHeadLightWanted(*traffic), c.traffic);
    }
    // The last case leaves "2" stored; removing it returns the option to unset.
    ConfigStore().Remove(u"CarLighting");
}

}  // namespace
}  // namespace zr::test
