/*
 * Keeps one generator per thread, starting from seed 1, so seeding one thread leaves the others
 * alone.
 */
#include "core/base/random.h"

namespace zr {

namespace {
thread_local Random15Generator t_generator{1};
}

int32_t Random15() {
    return t_generator.Next();
}

void SeedRandom15(uint32_t seed) {
    t_generator.Seed(seed);
}

float RandomUnit() {
    return static_cast<float>(Random15()) / static_cast<float>(kRandom15Max);
}

}  // namespace zr
