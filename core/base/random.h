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

// The generator that drivers, traffic and trams keep per object: x := x x 1664525 + 1013904223
// (32 bits). Indexes are |x as signed| modulo a count, the magnitude taken unsigned so that
// 0x80000000 (whose signed negation overflows) gives 2^31 modulo the count.
class LcgRandom {
public:
    explicit LcgRandom(uint32_t seed = 0) : state_(seed) {}
    // Advances and returns the new value.
    uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_;
    }
    uint32_t State() const { return state_; }
    void Seed(uint32_t seed) { state_ = seed; }
    // The index a value picks from count items; -1 when count is not above 0 (nothing to pick).
    static int32_t IndexOf(uint32_t value, int32_t count) {
        if (count <= 0) return -1;
        const int32_t s = static_cast<int32_t>(value);
        const uint32_t magnitude = s < 0 ? 0u - value : value;
        return static_cast<int32_t>(magnitude % static_cast<uint32_t>(count));
    }
    // Advances (always, so that an empty list does not shift the sequence of later picks) and
    // returns the index of the new value; -1 for an empty list.
    int32_t NextIndex(int32_t count) { return IndexOf(Next(), count); }

private:
    uint32_t state_;
};

}  // namespace zr
