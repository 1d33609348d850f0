// Namespaces of a process's own for the test launcher and the tests of it: header only, as the
// launcher links no library.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zr::test {

inline bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// The namespaces (CLONE_NEW... flags) for this process: as root directly; otherwise in a user
// namespace of its own in which the user and the group map onto themselves. False with the reason.
inline bool UnshareOwnNamespaces(int spaces, std::string* why) {
    if (unshare(spaces) == 0) return true;
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | spaces) != 0) {
        *why = std::string("unshare: ") + std::strerror(errno);
        return false;
    }
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n")) {
        *why = std::string("the user namespace's map: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace zr::test
