/*
 * Checks that a default-constructed payload holds zero vectors and the identity rotation, and that
 * the hash of its name leads back to that name in the global identifier table.
 */
#include "core/math/orientation.h"

#include <gtest/gtest.h>

namespace zr {
namespace {

TEST(MathOrientationTest, PayloadStartsAtRestAndRegistersItsMessage) {
    const int32_t id = IdentifierHash("zrOrientation");
    const zrOrientation payload;
    EXPECT_EQ(payload.position, Vector3::Zero);
    EXPECT_EQ(payload.rotation, Quaternion::Identity);
    EXPECT_EQ(payload.extra, Vector3::Zero);

    WString name;
    ASSERT_TRUE(GlobalIdentifiers().Find(id, &name));
    EXPECT_EQ(name, u"zrOrientation");
    EXPECT_EQ(msg::zrOrientation.Hash(), id);
}

}  // namespace
}  // namespace zr
