// Reading what a forked program writes to its pipe, with a time limit (the race tests' children
// report through pipes).
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace zr::test {

// The networked demo race runs in real time (two laps, about 90 s of game time), and a loaded
// machine runs its clients slower than that. A race client gives up after kRaceClientSeconds; the
// parent waits a minute longer. The test timeout of the race tests' executable (CMakeLists.txt) is
// above both.
constexpr int kRaceClientSeconds = 540;
constexpr int kRaceParentSeconds = kRaceClientSeconds + 60;

// Reads exactly size bytes; false when the pipe closes or nothing comes for timeoutMs.
inline bool ReadAll(int fd, void* into, size_t size, int timeoutMs) {
    auto* p = static_cast<uint8_t*>(into);
    while (size > 0) {
        pollfd q{fd, POLLIN, 0};
        if (poll(&q, 1, timeoutMs) <= 0) return false;
        const ssize_t n = read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace zr::test
