// Helpers shared by the tests: temporary folders and log capture.
#pragma once

#include <string>
#include <vector>

#include "core/base/log.h"

namespace zr::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    // Path of a file inside the folder (a relative name with '/').
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file (creating its folders).
    void Write(const std::string& name, const std::string& content) const;
    std::string Read(const std::string& name) const;

private:
    std::string path_;
};

// Captures what reaches the global log while it lives, at the given level.
class LogCapture {
public:
    explicit LogCapture(int level = 3);
    ~LogCapture();
    std::vector<std::string> Lines() const;
    // True when some line contains the text.
    bool Contains(const std::string& text) const;
    void Clear() { sink_->Clear(); }

private:
    MemorySink* sink_;
    int oldVerbosity_;
};

}  // namespace zr::test
