// The game's random numbers: 0 to 32767, from a generator of each thread's own.
#pragma once

#include <cstdint>

namespace zr {

constexpr int32_t kRandom15Max = 32767;

// Next value of the calling thread's generator, 0 to 32767.
int32_t Random15();
// Restarts the calling thread's generator from a seed (replays and tests).
void SeedRandom15(uint32_t seed);
// A float in [0, 1] from Random15 (value / 32767).
float RandomUnit();

// A generator object, for code that keeps its own sequence.
class Random15Generator {
public:
    explicit Random15Generator(uint32_t seed = 1) : state_(seed) {}
    int32_t Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int32_t>((state_ >> 16) & 0x7FFFu);
    }
    void Seed(uint32_t seed) { state_ = seed; }

private:
    uint32_t state_;
};

}  // namespace zr
