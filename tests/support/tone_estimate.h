// The tone in a recording of the sound output: SDL's disk driver writes what it plays as 16-bit
// stereo at 44100 Hz; these read its left channel and find the strongest frequency near an
// expected one (Goertzel power over a stretch of samples).
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zr::test {

constexpr int kDiskAudioRate = 44100;

// Environment variables set for a test (SDL_AUDIODRIVER, SDL_DISKAUDIOFILE), removed after it.
class ScopedEnvironment {
public:
    void Set(const char* name, const std::string& value) {
        names_.push_back(name);
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        for (const char* n : names_)
            unsetenv(n);
    }

private:
    std::vector<const char*> names_;
};

// The left channel of a 16-bit stereo recording.
inline std::vector<float> LeftChannel(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> out;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        const auto lo = static_cast<uint8_t>(bytes[i]);
        const auto hi = static_cast<uint8_t>(bytes[i + 1]);
        out.push_back(static_cast<float>(static_cast<int16_t>(lo | (hi << 8))));
    }
    return out;
}

// The power of one frequency in a stretch of samples (Goertzel). With hann set the stretch is
// weighted by a Hann window, so that a strong tone elsewhere leaks far less into the answer.
inline double PowerAt(const std::vector<float>& s, size_t from, size_t count, double frequency, bool hann = false) {
    const double w = 2.0 * M_PI * frequency / kDiskAudioRate;
    const double k = 2.0 * std::cos(w);
    double a = 0.0, b = 0.0;
    for (size_t i = from; i < from + count && i < s.size(); ++i) {
        const double weight = hann ? 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i - from) / count) : 1.0;
        const double c = s[i] * weight + k * a - b;
        b = a;
        a = c;
    }
    return a * a + b * b - k * a * b;
}

// The strongest frequency within a fraction (default 30%) of the expected one (in quarter-hertz
// steps), optionally through a Hann window.
inline double StrongestNear(const std::vector<float>& s, size_t from, size_t count, double expected,
                            double spread = 0.3, bool hann = false) {
    double best = 0.0, bestPower = -1.0;
    for (double f = expected * (1.0 - spread); f <= expected * (1.0 + spread); f += 0.25) {
        const double p = PowerAt(s, from, count, f, hann);
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

}  // namespace zr::test
