// The update's request as the click makes it from the update list: which files, in which order,
// and every list that must start nothing (no key, no manifest, an address that is not http(s), a
// name that is no plain file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/strings.h"
#include "frontend/online/qls_menus.h"
#include "frontend/online/update_download.h"

namespace zr::test {
namespace {

const std::string kKey(64, 'a');

TextNode List(const char* text) {
    TextNode list;
    list.ParseWithoutIncludes(FromUtf8(text), u"test");
    return list;
}

TEST(UpdateDownloadTest, TheNewerBuildsComeInListOrderAndTheInstallerLast) {
    const std::string program = ToUtf8(QlsProgramVersion());
    struct Case {
        const char* list;
        std::vector<std::string> names;
    } cases[] = {
        // Only the installer when no build is newer; the program's own build is not fetched.
        {"UPDATER https://h/Install.sh\nMANIFEST https://h/M\n", {"Install.sh"}},
        {"UPDATER https://h/Install.sh\nMANIFEST https://h/M\nzrEngine_[Build_3.5.250] https://h/Same.zip\n",
         {"Install.sh"}},
        // Numbers compare as numbers: 3.10.0 is newer than 3.5.250, 3.5.9 is not.
        {"UPDATER https://h/Install.sh\nMANIFEST https://h/M\nzrEngine_[Build_3.10.0] https://h/A.zip\n"
         "ZRENGINE_[Build_3.5.9] https://h/Old.zip\nzrengine_[Build_4.0.0] http://h/x/B.zip\n",
         {"A.zip", "B.zip", "Install.sh"}},
    };
    for (const Case& c : cases) {
        UpdateRequest request;
        std::string error;
        ASSERT_TRUE(MakeUpdateRequest(List(c.list), program, kKey, &request, &error)) << c.list << error;
        EXPECT_EQ(request.names, c.names) << c.list;
        EXPECT_EQ(request.urls.size(), c.names.size());
        EXPECT_EQ(request.manifestUrl, "https://h/M");
    }
}

TEST(UpdateDownloadTest, AListThatCannotBeInstalledSafelyStartsNothing) {
    const std::string program = ToUtf8(QlsProgramVersion());
    struct Case {
        const char* list;
        std::string key;
        const char* reason;
    } cases[] = {
        {"UPDATER https://h/I.sh\nMANIFEST https://h/M\n", "", "no update key"},
        {"UPDATER https://h/I.sh\nMANIFEST https://h/M\n", "12ab", "64 hex"},
        {"UPDATER https://h/I.sh\n", kKey, "no MANIFEST"},
        {"UPDATER https://h/I.sh\nMANIFEST file:///etc/M\n", kKey, "not http or https"},
        {"UPDATER file:///bin/sh\nMANIFEST https://h/M\n", kKey, "not http or https"},
        {"UPDATER ftp://h/I.sh\nMANIFEST https://h/M\n", kKey, "not http or https"},
        {"MANIFEST https://h/M\n", kKey, "not http or https"},
        {"UPDATER https://h/..\nMANIFEST https://h/M\n", kKey, "no plain file"},
        {"UPDATER https://h/I.sh?x=1\nMANIFEST https://h/M\n", kKey, "no plain file"},
        {"UPDATER https://h/\nMANIFEST https://h/M\n", kKey, "no plain file"},
        {"UPDATER https://h/I.sh\nMANIFEST https://h/M\nzrEngine_[Build_9.0.0] https://g/I.sh\n", kKey, "twice"},
    };
    for (const Case& c : cases) {
        UpdateRequest request;
        std::string error;
        EXPECT_FALSE(MakeUpdateRequest(List(c.list), program, c.key, &request, &error)) << c.list;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.list << " -> " << error;
    }
}

TEST(UpdateDownloadTest, FileNamesAreTheTextAfterTheLastSlash) {
    EXPECT_EQ(UpdateFileName("https://h/a/b/Setup.sh"), "Setup.sh");
    EXPECT_EQ(UpdateFileName("Setup.sh"), "Setup.sh");
    EXPECT_EQ(UpdateFileName("https://h/a\\..\\b"), "");
    EXPECT_TRUE(IsUpdateUrl("HTTPS://h/x"));
    EXPECT_TRUE(IsUpdateUrl("http://h"));
    EXPECT_FALSE(IsUpdateUrl("https://"));
    EXPECT_FALSE(IsUpdateUrl("httpx://h"));
}

}  // namespace
}  // namespace zr::test
