// The signed update in the running program: the stand-in service's update list names a newer build,
// its installer and the signed manifest, and serves their files; the main page's update item (shown
// because the service says the version is no longer valid) downloads them. A good set starts the
// first file once with the arguments (its name, "zrgame", the installer's name) in its own folder
// and the program ends with 0. Every bad set runs nothing, leaves no file and the game goes on with
// a status line that says why.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/program_hooks.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "frontend/core/front_end.h"
#include "frontend/menus/simple_functions.h"
#include "frontend/online/qls_menus.h"
#include "frontend/online/qls_update.h"
#include "net/online/qls_client.h"
#include "net/online/qls_state.h"
#include "net/online/qls_update_list.h"
#include "tests/frontend/menus/page_driver.h"
#include "tests/frontend/menus/recording_launcher.h"
#include "tests/gui/program/program_harness.h"
#include "tests/gui/text_fit.h"
#include "tests/net/online/online_service_process.h"

namespace zr::test {
namespace {

// The recording installer: its arguments and the files beside it.
const char kRecorder[] = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$ZR_UPDATE_RECORD\"\nls >> \"$ZR_UPDATE_RECORD\"\n";
const char kInstaller[] = "#!/bin/sh\nexit 0\n";
const char kNewBuild[] = "zrEngine_[Build_99.0.0]";

std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(dir);
    }
    return names;
}

int RunTool(const std::vector<std::string>& args, const std::string& dir, std::string* output) {
    ChildProcess tool(ZRDATA_PATH, args, dir);
    tool.CloseInput();
    const int code = tool.Wait(kEventTimeout);
    *output = tool.Output();
    return code;
}

struct UpdateCase {
    const char* name;
    const char* reason;  // in the status line; empty for the good set
};

class QlsUpdateProgramTest : public ::testing::TestWithParam<UpdateCase> {
protected:
    // The files of the good set in the service's Updates folder, signed with the build's test key.
    void MakeGoodSet(const std::string& version = kNewBuild, const std::string& key = ZR_UPDATE_TEST_KEY ".key",
                     size_t installerPadding = 0) {
        const TempDir& d = service.Dir();
        d.Write("Updates/Patch.sh", kRecorder);
        d.Write("Updates/Install.sh", kInstaller + std::string(installerPadding, '#'));
        std::string out;
        ASSERT_EQ(RunTool({"updatesign", d.File("Updates/MANIFEST"), "--version", version, "--key", key,
                           d.File("Updates/Patch.sh"), d.File("Updates/Install.sh")},
                          d.Path(), &out),
                  0)
            << out;
    }
    void WriteList(const std::string& extra = std::string(), bool manifest = true, bool fileUrl = false) {
        const std::string base = ToUtf8(FormatString("https://localhost:%d/Updates/", service.HttpPort()));
        std::string list = std::string("Valid_Version ") + kNewBuild + "\n";
        list += "UPDATER " + (fileUrl ? std::string("file:///bin/sh") : base + "Install.sh") + "\n";
        list += std::string(kNewBuild) + " " + base + "Patch.sh\n";
        if (manifest) list += "MANIFEST " + base + "MANIFEST\n";
        list += extra;
        service.Dir().Write("Updates.txt", list);
    }

    OnlineServiceProcess service;
    TempDir cache;
};

TEST_P(QlsUpdateProgramTest, TheUpdateItemInstallsOnlyASignedSet) {
    const UpdateCase& c = GetParam();
    const std::string which = c.name;
    ASSERT_TRUE(service.Start(ZRONLINE_PATH)) << service.Error();
    std::string publicKey;
    {
        std::ifstream in(ZR_UPDATE_TEST_KEY ".pub");
        std::getline(in, publicKey);
    }
    ASSERT_EQ(publicKey.size(), 64u) << "the build's test key " ZR_UPDATE_TEST_KEY ".pub is missing";
    const std::string base = ToUtf8(FormatString("https://localhost:%d/Updates/", service.HttpPort()));

    if (which == "old version") {
        MakeGoodSet(ToUtf8(QlsProgramVersion()));
    } else if (which == "cancel") {
        // A long installer: the download still runs when the progress page's Cancel is clicked.
        MakeGoodSet(kNewBuild, ZR_UPDATE_TEST_KEY ".key", 32u << 20);
    } else {
        MakeGoodSet();
    }
    WriteList(which == "unlisted file" ? std::string("zrEngine_[Build_98.0.0] ") + base + "Extra.zip\n" : std::string(),
              which != "no manifest", which == "file URL");
    if (which == "unlisted file") service.Dir().Write("Updates/Extra.zip", "extra");
    if (which == "unsigned") std::remove(service.Dir().File("Updates/MANIFEST.sig").c_str());
    if (which == "bad signature") {
        // Signed by another key than the game's.
        std::string out;
        ASSERT_EQ(RunTool({"updatekey", cache.File("other")}, cache.Path(), &out), 0) << out;
        MakeGoodSet(kNewBuild, cache.File("other.key"));
        std::remove(cache.File("other.key").c_str());
        std::remove(cache.File("other.pub").c_str());
    }
    if (which == "wrong digest") service.Dir().Write("Updates/Install.sh", "#!/bin/sh\nexit 1\n");  // same size
    if (which == "oversize") service.Dir().Write("Updates/Install.sh", std::string(kInstaller) + "# more\n");

    const std::string record = cache.File("record.txt");
    setenv("ZR_UPDATE_RECORD", record.c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);

    ProgramHarness program;
    RecordingLauncher launcher;
    program.registerFunctions = [&program, &launcher] {
        SetFrontEndEngine(&program.engine);
        StartProgramFrontEnd();
        SetFrontEndLauncher([&launcher] { return static_cast<SessionLauncher*>(&launcher); });
    };
    program.tickOnlineClient = MakeFrontEndHooks(program.engine, [] { return nullptr; }).tickOnlineClient;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kEventTimeout);
    int stage = 0;
    std::string failure;
    // What the progress page says at the end, and whether its box cuts it off.
    std::string shownState;
    bool stateCut = false;
    // The shipped options name the service's certificate as a data path relative to the program's
    // folder; the stand-in service's own authority takes the shipped file's place there.
    const std::string shippedOptions = program.dir.Read("Config.cfg");
    ASSERT_NE(shippedOptions.find("VAR QLS_CAFile Online\\ca.pem"), std::string::npos) << shippedOptions;
    program.dir.Write("Online/ca.pem", service.Dir().Read("ca.pem"));
    const int code = program.Run(std::string("FILE Config.cfg\r\n") + kMainPageScript, [&](int) {
        if (std::chrono::steady_clock::now() > end) {
            failure = "timed out at stage " + std::to_string(stage) + ": " + LastQlsUpdateMessage();
            return false;
        }
        switch (stage) {
            case 0:
                // The service's address and the game's key; the update list is asked for anew. The
                // certificate stays the shipped setting.
                service.Configure();
                ConfigStore().Set(u"QLS_CAFile", u"Online\\ca.pem");
                ConfigStore().Set(u"QLS_UpdateHost", FormatString("localhost:%d", service.HttpPort()));
                ConfigStore().Set(u"QLS_UpdateURL", u"/qls/Updates.php");
                ConfigStore().Set(u"UpdatePublicKey", FromUtf8(which == "no key" ? std::string() : publicKey));
                StartQlsUpdateList();
                ++stage;
                break;
            case 1:
                // The list has come: the version is no longer valid, the item shows.
                if (QlsVersionIsValid()) break;
                if (!ClickItem(u"Update")) {
                    failure = "no update item";
                    return false;
                }
                // A second click while it runs is ignored.
                ClickItem(u"Update");
                ++stage;
                break;
            case 2:
                // The progress page comes up; in the cancel case its Cancel ends the download.
                if (which == "cancel") {
                    if (!GetQlsUpdateProgress().running.load()) {
                        failure = "the download ended before the cancel";
                        return false;
                    }
                    if (!ClickItem(u"Cancel")) break;
                }
                ++stage;
                break;
            case 3:
                if (GetQlsUpdateProgress().running.load()) break;
                // Ended without the installer: the game goes on, the progress page says why (one
                // frame later: the page reads the message as it draws).
                ++stage;
                break;
            case 4:
                if (auto* state = dynamic_cast<zrTextButton*>(FindItem(u"UpdateState"))) {
                    shownState = ToUtf8(state->QueryText());
                    stateCut = TextIsCut(*state);
                }
                return false;
        }
        return true;
    });
    StopQlsUpdateList();
    EXPECT_TRUE(failure.empty()) << failure << "\n" << program.LogText() << service.Output();
    EXPECT_EQ(code, 0) << program.LogText();
    const std::vector<std::string> folders = FolderEntries(cache.File("zrgame"));
    if (c.reason[0] == 0) {
        // The installer ran once, with the arguments, in the folder of the checked files.
        const pid_t installer = LastQlsUpdateInstaller();
        ASSERT_GT(installer, 0) << program.LogText();
        int status = -1;
        ASSERT_EQ(waitpid(installer, &status, 0), installer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::ifstream in(record);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "zrgame\nInstall.sh\nInstall.sh\nPatch.sh\n") << program.LogText();
        EXPECT_EQ(folders.size(), 1u);
        EXPECT_EQ(GetQlsUpdateProgress().progress.load(), 1.0f) << "the item's bar ends full";
        EXPECT_NE(program.LogText().find("the game ends"), std::string::npos) << program.LogText();
        EXPECT_EQ(service.Output().find("update file Install.sh sent"), service.Output().rfind("update file Install.sh sent"))
            << "one download of each file";
    } else {
        EXPECT_EQ(LastQlsUpdateInstaller(), -1);
        EXPECT_TRUE(folders.empty()) << folders[0];
        EXPECT_FALSE(std::ifstream(record).good()) << "the installer ran";
        bool said = false;
        for (const WString& line : GetQlsState().statusLines)
            said = said || (ToUtf8(line).find("not installed") != std::string::npos &&
                            ToUtf8(line).find(c.reason) != std::string::npos);
        EXPECT_TRUE(said) << c.reason << "\n" << program.LogText();
        // A set refused at the click opens no progress page; a download that ends without the
        // installer leaves it open on why, whole.
        const bool refusedAtTheClick = which == "no key" || which == "no manifest" || which == "file URL";
        if (!refusedAtTheClick && which != "cancel") {
            EXPECT_NE(shownState.find(c.reason), std::string::npos) << shownState;
            EXPECT_FALSE(stateCut) << "the progress page cuts off: " << shownState;
        }
        EXPECT_NE(program.LogText().find(c.reason), std::string::npos) << program.LogText();
    }
    unsetenv("ZR_UPDATE_RECORD");
    unsetenv("XDG_CACHE_HOME");
    ConfigStore().Remove(u"UpdatePublicKey");
    ConfigStore().Remove(u"QLS_UpdateHost");
    ConfigStore().Remove(u"QLS_UpdateURL");
    SetFrontEndEngine(nullptr);
    SetFrontEndLauncher(nullptr);
    ShutdownQlsClients();
    ResetQlsState(false);
    OnlineServiceProcess::Unconfigure();
    EXPECT_EQ(service.Stop(), 0) << service.Output();
}

std::string CaseName(const ::testing::TestParamInfo<UpdateCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Sets, QlsUpdateProgramTest,
                         ::testing::Values(UpdateCase{"good", ""}, UpdateCase{"no key", "no update key"},
                                           UpdateCase{"no manifest", "no MANIFEST"},
                                           UpdateCase{"unsigned", "signature could not be fetched"},
                                           UpdateCase{"bad signature", "signature does not check out"},
                                           UpdateCase{"wrong digest", "does not match its digest"},
                                           UpdateCase{"unlisted file", "not in the signed manifest"},
                                           UpdateCase{"oversize", "larger than"},
                                           UpdateCase{"old version", "is not newer"},
                                           UpdateCase{"file URL", "not http or https"},
                                           UpdateCase{"cancel", "cancelled"}),
                         CaseName);

}  // namespace
}  // namespace zr::test
