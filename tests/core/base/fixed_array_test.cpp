/*
 * Resizing, copying and clearing a FixedArray are checked by its values, and the ownership kept by
 * OwnedPtrArray by counting destructor calls in an int outside the objects.
 */
#include "core/base/fixed_array.h"

#include <gtest/gtest.h>

namespace zr {
namespace {

TEST(FixedArrayTest, ResizeKeepsThePrefix) {
    FixedArray<int32_t> a(3, 1);
    a[2] = 9;
    a.Resize(5, 7);
    ASSERT_EQ(a.Count(), 5);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[2], 9);
    EXPECT_EQ(a[3], 7);
    EXPECT_EQ(a[4], 7);
    a.Resize(2);
    ASSERT_EQ(a.Count(), 2);
    EXPECT_EQ(a[1], 1);
    a.Reset(3, 4);
    EXPECT_EQ(a[0], 4);
    FixedArray<int32_t> b(a);
    b[0] = 0;
    EXPECT_EQ(a[0], 4);  // copies own their storage
    a.Clear();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Data(), nullptr);
}

struct Tracked {
    explicit Tracked(int* deaths) : deaths(deaths) {}
    virtual ~Tracked() { ++*deaths; }
    int* deaths;
};

TEST(OwnedPtrArrayTest, ShrinkingAndResettingDeleteTheObjects) {
    int deaths = 0;
    OwnedPtrArray<Tracked> a(4);
    for (int i = 0; i < 4; ++i)
        a.Set(i, new Tracked(&deaths));
    Tracked* keep = a[1];
    // Slots 2 and 3 are dropped, which makes two deaths. The two objects left move to the other
    // array and die there once each, which gives the 4 below.
    a.Resize(2);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(a[1], keep);
    a.Resize(3);
    EXPECT_EQ(a[2], nullptr);
    OwnedPtrArray<Tracked> moved(std::move(a));
    EXPECT_EQ(a.Count(), 0);
    moved.Reset(0);
    EXPECT_EQ(deaths, 4);
    EXPECT_EQ(moved.Count(), 0);
}

}  // namespace
}  // namespace zr
