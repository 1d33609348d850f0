// The configuration keys, listed once: a script's VAR line of a key the program does not read is
// named with its file and line (and stored all the same); the shipped scripts set only listed keys;
// every key the code names is listed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/base/config_keys.h"
#include "core/base/text_tree.h"
#include "core/engine/command_queue.h"
#include "tests/core/engine/engine_fixture.h"
#include "tests/support/program_sources.h"

namespace zr::test {
namespace {

namespace fs = std::filesystem;

using ConfigKeysTest = EngineFixture;

TEST_F(ConfigKeysTest, AVarLineOfAKeyTheProgramDoesNotReadIsNamedWithItsFileAndLine) {
    CommandQueue script(engine);
    script.LoadText(u"VAR ReplayKep 5\r\nVAR ReplayKeep 5\r\nVAR keyboard_forward0 ZRK_UP\r\n"
                   u"VAR Pad_Two_FFLevel 0.5\r\nVAR VideoMode 800x600@32\r\nVAR Keyboard_Fly0 ZRK_F\r\n",
                   u"Config.cfg");
    log.Clear();
    script.Execute();
    EXPECT_TRUE(log.Contains("Config.cfg line 1: VAR ^1ReplayKep^7 is no setting this program reads")) << log.Text();
    EXPECT_TRUE(log.Contains("Config.cfg line 6: VAR ^1Keyboard_Fly0^7 is no setting")) << log.Text();
    size_t warned = 0;
    for (const std::string& line : log.Lines())
        warned += line.find("is no setting this program reads") != std::string::npos;
    EXPECT_EQ(warned, 2u) << log.Text();
    EXPECT_EQ(ConfigStore().Find(u"ReplayKep").GetText(), u"5") << "stored all the same";
    // A VAR that is no script's line (typed, or queued by code) is the typist's business.
    script.Append(u"VAR", u"Typed 1");
    log.Clear();
    script.Execute();
    EXPECT_FALSE(log.Contains("is no setting")) << log.Text();
    for (const char16_t* key : {u"ReplayKep", u"ReplayKeep", u"keyboard_forward0", u"Pad_Two_FFLevel", u"VideoMode",
                                u"Keyboard_Fly0", u"Typed"})
        ConfigStore().Remove(key);
}

// The VAR keys of a script.
std::vector<std::string> VarKeys(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> keys;
    std::string line;
    const std::regex var(R"(^\s*VAR\s+(\S+))", std::regex::icase);
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, var)) keys.push_back(m[1].str());
    }
    return keys;
}

TEST(ConfigKeyListTest, TheShippedScriptsSetOnlyKeysTheProgramReads) {
    const fs::path data = fs::path(ZR_SOURCE_DIR) / "data";
    size_t scripts = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(data)) {
        if (!e.is_regular_file() || e.path().extension() != ".cfg") continue;
        ++scripts;
        for (const std::string& key : VarKeys(e.path()))
            EXPECT_TRUE(IsKnownConfigKey(FromUtf8(key)))
                << fs::relative(e.path(), data).string() << " sets " << key << ", which no list of keys holds";
    }
    EXPECT_GE(scripts, 4u) << "Autoexec.cfg, Config.cfg, Server.cfg, Misc\\DefaultInput.cfg";
}

// The keys the program's code names: read or stored through the store, or handed to the helpers that
// read one key (the sources of every folder but the tests, fuzz targets and tools).
TEST(ConfigKeyListTest, EveryKeyTheCodeNamesIsListed) {
    const std::regex named(
        R"re(\b(?:(?:ConfigStore\(\)|config)\.(?:Find|Set|HasKey|Remove)|(?:Config|ConfigInt|ConfigText|ReadPort|ReadSeconds|ReadCount|CertificateFileSetting|FixedFlag)|kDefaultWebAddressKey\s*=)\s*\(?\s*u?"([A-Za-z0-9_]+)")re");
    size_t found = 0;
    ForEachProgramSource(ZR_SOURCE_DIR, [&](const std::string& file, const std::string& s) {
        for (std::sregex_iterator m(s.begin(), s.end(), named), end; m != end; ++m) {
            ++found;
            EXPECT_TRUE(IsKnownConfigKey(FromUtf8((*m)[1].str())))
                << file << " names the key " << (*m)[1].str() << ", which core/base/config_keys.cpp does not list";
        }
    });
    EXPECT_GT(found, 50u);
}

}  // namespace
}  // namespace zr::test
