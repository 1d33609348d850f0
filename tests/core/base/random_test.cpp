// The per-object generator of drivers and traffic.
#include "core/base/random.h"

#include <gtest/gtest.h>

namespace zr {
namespace {

TEST(LcgRandomTest, IndexesUseTheUnsignedMagnitude) {
    LcgRandom r(0);
    EXPECT_EQ(r.Next(), 1013904223u);
    EXPECT_EQ(r.Next(), 1013904223u * 1664525u + 1013904223u);
    const struct {
        uint32_t value;
        int32_t count, index;
    } cases[] = {
        {7, 5, 2},
        {0xFFFFFFFFu, 10, 1},        // -1: magnitude 1
        {0xFFFFFFF6u, 7, 3},         // -10
        {0x80000000u, 3, 2},         // INT_MIN: 2^31 mod 3
        {0x80000000u, 1, 0},
        {0x7FFFFFFFu, 1000, 647},
        {12345, 0, -1},              // nothing to pick from
        {12345, -3, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LcgRandom::IndexOf(c.value, c.count), c.index) << c.value << " " << c.count;
    // An empty pick still advances, so later picks do not depend on it.
    LcgRandom a(5), b(5);
    EXPECT_EQ(a.NextIndex(0), -1);
    b.Next();
    EXPECT_EQ(a.State(), b.State());
}

}  // namespace
}  // namespace zr
