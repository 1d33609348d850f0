// The pages of docs/ against the source tree: the hooks table of docs/architecture.md matches the
// code (and every hook between the floors is installed by the program, app/), and every repository
// path a page quotes exists.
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
    // The quoted paths of the "implemented by" and "installed by" columns, and the names quoted
    // beside the installers (the functions through which they install).
    std::vector<std::string> implementers;
    std::vector<std::string> installers;
    std::vector<std::string> installedThrough;
    std::string installedCell;
    std::string line;
};

bool IsPath(const std::string& quoted) {
    return quoted.find('/') != std::string::npos;
}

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
        if (cells.size() < 4) continue;
        HookRow row;
        row.line = line;
        const std::vector<std::string> declared = Quoted(cells[0]);
        if (declared.empty()) continue;
        row.header = declared.front();
        row.names.assign(declared.begin() + 1, declared.end());
        for (const std::string& quoted : Quoted(cells[1]))
            if (IsPath(quoted)) row.implementers.push_back(quoted);
        for (const std::string& quoted : Quoted(cells[2]))
            (IsPath(quoted) ? row.installers : row.installedThrough).push_back(quoted);
        row.installedCell = cells[2];
        // Files named in the "what for" column hand the hooks on; they install nothing.
        rows.push_back(row);
    }
    return rows;
}

// A hook is filled through a setter named after what it sets.
const std::regex& Setter() {
    static const std::regex setter(
        "\\b(Set\\w*(Hook|Hooks|Renderer|Opener|Overlay|Factory|Deleter|Source|Maker|Spawner|Reader|Queries|"
        "Presentation|Bindings|Menu))\\s*\\(");
    return setter;
}

bool IsSetter(const std::string& name) {
    return std::regex_match(name + "(", Setter());
}

// An interface a class implements: the header declares a class of that name, and the name fills
// nothing by itself (no setter, no struct of hooks).
bool IsInterface(const std::string& header, const std::string& name) {
    return !IsSetter(name) && std::regex_search(header, std::regex("\\bclass\\s+" + name + "\\b[^;]*\\{"));
}

std::map<std::string, std::set<std::string>> InstallersByName() {
    std::map<std::string, std::set<std::string>> installersOf;
    for (const HookRow& row : HookRows())
        for (const std::string& name : row.names) installersOf[name].insert(row.installers.begin(), row.installers.end());
    return installersOf;
}

TEST(ArchitecturePage, EachHookRowNamesItsHeaderItsImplementationAndItsInstaller) {
    const std::vector<HookRow> rows = HookRows();
    ASSERT_GE(rows.size(), 10u) << "the hooks table of docs/architecture.md is not where it was";
    std::map<std::string, int> listed;
    for (const HookRow& row : rows) {
        SCOPED_TRACE(row.line);
        ASSERT_TRUE(fs::is_regular_file(kRoot / row.header)) << row.header;
        const std::string header = ReadFile(kRoot / row.header);
        ASSERT_FALSE(row.names.empty());
        ASSERT_FALSE(row.implementers.empty());
        ASSERT_FALSE(row.installers.empty());
        // A row of an interface: its implementer derives from it. A row of interfaces alone: their
        // objects reach the lower floor at run time, whoever hands them on.
        bool interface = false, interfacesOnly = true;
        for (const std::string& name : row.names) {
            ++listed[name];
            EXPECT_TRUE(HasWord(header, name)) << name << " is not in " << row.header;
            interface = interface || IsInterface(header, name);
            interfacesOnly = interfacesOnly && IsInterface(header, name);
        }
        for (const std::string& implementer : row.implementers) {
            ASSERT_TRUE(fs::exists(kRoot / implementer)) << implementer;
            if (!interface) continue;
            const std::string code = SourcesOf(kRoot / implementer);
            bool derives = false;
            for (const std::string& name : row.names)
                derives = derives || std::regex_search(code, std::regex("public\\s+" + name + "\\b"));
            EXPECT_TRUE(derives) << implementer << " derives from none of the row's interfaces";
        }
        for (const std::string& installer : row.installers) {
            ASSERT_TRUE(fs::exists(kRoot / installer)) << installer;
            const std::string code = SourcesOf(kRoot / installer);
            bool uses = false;
            for (const std::string& name : row.names) uses = uses || HasWord(code, name);
            for (const std::string& through : row.installedThrough) {
                const std::string function = through.substr(through.rfind(':') == std::string::npos ? 0 : through.rfind(':') + 1);
                uses = uses || HasWord(code, function);
            }
            EXPECT_TRUE(uses) << installer << " installs none of the row's hooks";
            // The program installs every hook that is not an object's own at run time, unless the
            // row says why not.
            const bool inApp = installer.rfind("app/", 0) == 0;
            EXPECT_TRUE(inApp || interfacesOnly || row.installedCell.find(" because ") != std::string::npos)
                << installer << " installs a hook outside app/ and the row does not say why";
        }
    }
    for (const auto& [name, count] : listed) EXPECT_EQ(count, 1) << name << " stands in more than one row";
}

TEST(ArchitecturePage, EveryHookTheProgramFillsIsListedWithTheProgramAsInstaller) {
    std::map<std::string, std::set<std::string>> installersOf = InstallersByName();
    int found = 0;
    for (const auto& entry : fs::directory_iterator(kRoot / "app")) {
        if (!entry.is_regular_file()) continue;
        const std::string file = "app/" + entry.path().filename().string();
        const std::string code = ReadFile(entry.path());
        for (auto it = std::sregex_iterator(code.begin(), code.end(), Setter()); it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[1];
            ++found;
            SCOPED_TRACE(file + ": " + name);
            ASSERT_TRUE(installersOf.count(name)) << name << " is missing from the hooks table";
            EXPECT_TRUE(installersOf[name].count(file)) << "the hooks table does not name " << file << " as its installer";
        }
    }
    EXPECT_GT(found, 0);
}

// The floors of tools/layers.txt, bottom (0) to top.
std::map<std::string, int> Floors() {
    std::map<std::string, int> floors;
    std::istringstream lines(ReadFile(kRoot / "tools/layers.txt"));
    std::string line;
    int level = 0;
    while (std::getline(lines, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string kind, folder;
        if (!(words >> kind) || kind != "floor") continue;
        while (words >> folder) floors[folder] = level;
        ++level;
    }
    return floors;
}

// The floor of a root-relative path: that of its longest listed prefix; -1 outside the floors.
int FloorOf(const std::map<std::string, int>& floors, std::string path) {
    for (;;) {
        const auto it = floors.find(path);
        if (it != floors.end()) return it->second;
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) return -1;
        path.resize(slash);
    }
}

// A hook that a lower floor declares and a higher floor fills is filled by the program: a call of
// its setter in any other source of the floors fails, unless the hooks table names that source as
// the hook's installer (and says there why).
TEST(ArchitecturePage, NoHookBetweenTheFloorsIsFilledOutsideTheProgram) {
    const std::map<std::string, int> floors = Floors();
    ASSERT_GT(floors.size(), 10u) << "tools/layers.txt lists no floors";
    std::vector<std::pair<std::string, std::string>> sources;  // root-relative path, text
    for (const auto& [folder, level] : floors) {
        if (folder == "app" || folder.find('/') != std::string::npos) continue;
        for (const auto& entry : fs::recursive_directory_iterator(kRoot / folder)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
                sources.emplace_back(fs::relative(entry.path(), kRoot).generic_string(), ReadFile(entry.path()));
        }
    }
    // Where each setter is declared: the lowest floor of a header that declares it.
    std::map<std::string, int> declaredOn;
    static const std::regex declaration("\\b(?:static\\s+)?void\\s+(Set\\w+)\\s*\\(");
    for (const auto& [path, text] : sources) {
        if (path.size() < 2 || path.compare(path.size() - 2, 2, ".h") != 0) continue;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), declaration); it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[1];
            if (!IsSetter(name)) continue;
            const int floor = FloorOf(floors, path);
            if (!declaredOn.count(name) || floor < declaredOn[name]) declaredOn[name] = floor;
        }
    }
    ASSERT_TRUE(declaredOn.count("SetRaceEndHook")) << "no setter declaration was found";
    std::map<std::string, std::set<std::string>> installersOf = InstallersByName();
    static const std::regex definition("\\bvoid\\s+(\\w+::)?Set\\w+\\s*\\(");
    for (const auto& [path, text] : sources) {
        const int floor = FloorOf(floors, path);
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (std::regex_search(line, definition)) continue;
            for (auto it = std::sregex_iterator(line.begin(), line.end(), Setter()); it != std::sregex_iterator(); ++it) {
                const std::string name = (*it)[1];
                const auto declared = declaredOn.find(name);
                if (declared == declaredOn.end() || declared->second >= floor) continue;
                EXPECT_TRUE(installersOf[name].count(path))
                    << path << " fills " << name << ", a hook of a lower floor: the program (app/) fills it";
            }
        }
    }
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
