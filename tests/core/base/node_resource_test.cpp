#include "core/base/node_resource.h"

#include <gtest/gtest.h>

namespace zr {
namespace {

// Counts the live objects, so a double release or a leak shows.
struct Counted {
    static int live;
    Counted() { ++live; }
    ~Counted() { --live; }
};
int Counted::live = 0;

TEST(NodeResourceTest, ACopyStartsEmptyAndTheOriginalKeepsItsOwn) {
    {
        NodeResource<Counted> original;
        original = std::make_unique<Counted>();
        NodeResource<Counted> copy(original);
        EXPECT_TRUE(original);
        EXPECT_FALSE(copy);
        // Assigning a copy over a loaded resource releases it.
        copy.reset(new Counted);
        EXPECT_EQ(Counted::live, 2);
        copy = original;
        EXPECT_FALSE(copy);
        EXPECT_EQ(Counted::live, 1);
        // A move hands the resource over.
        NodeResource<Counted> moved(std::move(original));
        EXPECT_TRUE(moved);
        EXPECT_EQ(Counted::live, 1);
    }
    EXPECT_EQ(Counted::live, 0);
}

}  // namespace
}  // namespace zr
