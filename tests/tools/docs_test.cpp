// The pages of docs/ against the source tree: the hooks table of docs/architecture.md matches the
// code, and every repository path a page quotes exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = ZR_SOURCE_DIR;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool HasWord(const std::string& text, const std::string& word) {
    return std::regex_search(text, std::regex("\\b" + word + "\\b"));
}

// The text of a file, or of every source under a folder.
std::string SourcesOf(const fs::path& path) {
    if (fs::is_regular_file(path)) return ReadFile(path);
    std::string text;
    if (fs::is_directory(path))
        for (const auto& entry : fs::recursive_directory_iterator(path)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) text += ReadFile(entry.path());
        }
    return text;
}

std::vector<std::string> Quoted(const std::string& text) {
    std::vector<std::string> out;
    static const std::regex quoted("`([^`\\n]+)`");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), quoted); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

struct HookRow {
    std::string header;
    std::vector<std::string> names;
    std::vector<std::string> fillers;
    std::string line;
};

// The rows of the table after "The hooks in use:".
std::vector<HookRow> HookRows() {
    const std::string page = ReadFile(kRoot / "docs/architecture.md");
    std::vector<HookRow> rows;
    const size_t start = page.find("The hooks in use:");
    if (start == std::string::npos) return rows;
    std::istringstream lines(page.substr(start));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        if (line.empty() && !rows.empty()) break;
        if (line.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cells;
        std::istringstream split(line.substr(1));
        std::string cell;
        while (std::getline(split, cell, '|')) cells.push_back(cell);
        if (cells.size() < 3) continue;
        HookRow row;
        row.line = line;
        const std::vector<std::string> declared = Quoted(cells[0]);
        if (declared.empty()) continue;
        row.header = declared.front();
        row.names.assign(declared.begin() + 1, declared.end());
        row.fillers = Quoted(cells[1]);
        // Files named in the "what for" column hand the hooks on; only the second column fills.
        rows.push_back(row);
    }
    return rows;
}

TEST(ArchitecturePage, EachHookRowNamesItsHeaderAndItsFillers) {
    const std::vector<HookRow> rows = HookRows();
    ASSERT_GE(rows.size(), 10u) << "the hooks table of docs/architecture.md is not where it was";
    std::map<std::string, int> listed;
    for (const HookRow& row : rows) {
        SCOPED_TRACE(row.line);
        ASSERT_TRUE(fs::is_regular_file(kRoot / row.header)) << row.header;
        const std::string header = ReadFile(kRoot / row.header);
        ASSERT_FALSE(row.names.empty());
        ASSERT_FALSE(row.fillers.empty());
        for (const std::string& name : row.names) {
            ++listed[name];
            EXPECT_TRUE(HasWord(header, name)) << name << " is not in " << row.header;
        }
        for (const std::string& filler : row.fillers) {
            ASSERT_TRUE(fs::exists(kRoot / filler)) << filler;
            const std::string code = SourcesOf(kRoot / filler);
            bool uses = false;
            for (const std::string& name : row.names) uses = uses || HasWord(code, name);
            EXPECT_TRUE(uses) << filler << " fills none of the row's hooks";
        }
    }
    for (const auto& [name, count] : listed) EXPECT_EQ(count, 1) << name << " stands in more than one row";
}

TEST(ArchitecturePage, EveryHookTheProgramFillsIsListedWithTheProgramAsFiller) {
    std::map<std::string, std::set<std::string>> fillersOf;
    for (const HookRow& row : HookRows())
        for (const std::string& name : row.names) fillersOf[name].insert(row.fillers.begin(), row.fillers.end());
    // A hook is filled through a setter named after what it sets.
    static const std::regex setter("\\b(Set\\w*(Hook|Hooks|Renderer|Opener|Overlay|Factory|Deleter|Source|Maker))\\s*\\(");
    int found = 0;
    for (const auto& entry : fs::directory_iterator(kRoot / "app")) {
        if (!entry.is_regular_file()) continue;
        const std::string file = "app/" + entry.path().filename().string();
        const std::string code = ReadFile(entry.path());
        for (auto it = std::sregex_iterator(code.begin(), code.end(), setter); it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[1];
            ++found;
            SCOPED_TRACE(file + ": " + name);
            ASSERT_TRUE(fillersOf.count(name)) << name << " is missing from the hooks table";
            EXPECT_TRUE(fillersOf[name].count(file)) << "the hooks table does not name " << file << " as its filler";
        }
    }
    EXPECT_GT(found, 0);
}

// A quoted path of the repository: its first step is a top folder, or it is a file at the top. A
// path may stand without its extension (a source pair, a program built from one .cpp), name a
// program its folder builds (the build tree's path of a bench), and end with a line number.
TEST(DocsPages, EveryRepositoryPathTheyQuoteExists) {
    std::set<std::string> tops;
    for (const auto& entry : fs::directory_iterator(kRoot))
        if (entry.is_directory() && entry.path().filename().string()[0] != '.')
            tops.insert(entry.path().filename().string());
    static const std::regex unlike("[\\s*<>{}%$]");
    static const std::regex lineNumber(":[0-9][0-9,-]*$");
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(kRoot / "docs")) {
        if (entry.path().extension() != ".md") continue;
        for (std::string path : Quoted(ReadFile(entry.path()))) {
            if (std::regex_search(path, unlike)) continue;
            path = std::regex_replace(path, lineNumber, "");
            const std::string first = path.substr(0, path.find('/'));
            const bool topFile = path.find('/') == std::string::npos && fs::is_regular_file(kRoot / path);
            if (!topFile && (path.find('/') == std::string::npos || !tops.count(first))) continue;
            ++checked;
            const fs::path where = kRoot / path;
            const fs::path build = where.parent_path() / "CMakeLists.txt";
            const bool program =
                fs::is_regular_file(build) &&
                ReadFile(build).find("add_executable(" + where.filename().string() + " ") != std::string::npos;
            EXPECT_TRUE(fs::exists(where) || fs::exists(where.string() + ".h") || fs::exists(where.string() + ".cpp") ||
                        program)
                << entry.path().filename().string() << " quotes " << path << ", which does not exist";
        }
    }
    EXPECT_GT(checked, 50);
}

}  // namespace
