// The program's own source files, for the tests that check what the code names (the messages its
// classes handle, the configuration keys, the options it reads): every .cpp and .h below the
// repository's folders but the tests, fuzz targets, tools, data, docs and build trees.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

namespace zr::test {

// Calls f with each source file's path from the root ("game/game_mlp.cpp") and its text.
inline void ForEachProgramSource(const std::filesystem::path& root,
                                 const std::function<void(const std::string& file, const std::string& text)>& f) {
    namespace fs = std::filesystem;
    const std::set<std::string> skipped = {"tests", "fuzz", "tools", "data", "docs", "cmake", "Maps"};
    for (const fs::directory_entry& top : fs::directory_iterator(root)) {
        const std::string folder = top.path().filename().string();
        if (!top.is_directory() || folder.empty() || folder[0] == '.' || skipped.count(folder) ||
            folder.rfind("build", 0) == 0)
            continue;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(top.path())) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::ifstream in(e.path());
            std::stringstream text;
            text << in.rdbuf();
            f(fs::relative(e.path(), root).string(), text.str());
        }
    }
}

}  // namespace zr::test
