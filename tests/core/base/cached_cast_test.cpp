#include "core/base/cached_cast.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zr {
namespace {

struct Root {
    virtual ~Root() = default;
    int root = 0;
};
struct Wanted {
    virtual ~Wanted() = default;
    int wanted = 0;
};
// The wanted base first, second (at an offset from the root), or not at all.
struct WantedFirst : Wanted, Root {};
struct WantedSecond : Root, Wanted {
    double padding = 0.0;
};
struct Plain : Root {};
struct DerivedSecond : WantedSecond {
    int more = 0;
};

// Whatever order the classes come in, the cast answers what the plain cast answers: the same
// address of the wanted base, or none.
TEST(CachedDynamicCastTest, AnswersAsThePlainCastForEveryClassInAnyOrder) {
    std::vector<std::unique_ptr<Root>> objects;
    for (int round = 0; round < 3; ++round) {
        objects.push_back(std::make_unique<WantedSecond>());
        objects.push_back(std::make_unique<WantedSecond>());
        objects.push_back(std::make_unique<Plain>());
        objects.push_back(std::make_unique<WantedFirst>());
        objects.push_back(std::make_unique<DerivedSecond>());
        objects.push_back(std::make_unique<DerivedSecond>());
        objects.push_back(std::make_unique<Plain>());
    }
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& object : objects)
            EXPECT_EQ(CachedDynamicCast<Wanted>(object.get()), dynamic_cast<Wanted*>(object.get()));
    // The offset of the wanted base is not zero for the second kind: a cast that kept the
    // address would show here.
    WantedSecond second;
    Root* asRoot = &second;
    EXPECT_NE(static_cast<void*>(CachedDynamicCast<Wanted>(asRoot)), static_cast<void*>(asRoot));
    EXPECT_EQ(CachedDynamicCast<Wanted>(static_cast<Root*>(nullptr)), nullptr);
}

}  // namespace
}  // namespace zr
