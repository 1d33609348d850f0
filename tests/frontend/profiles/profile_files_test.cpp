// The profile files in Misc: names, collisions, creating, loading and deleting.
#include <gtest/gtest.h>

#include <memory>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "frontend/career/career_data.h"
#include "frontend/profiles/profile_files.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// Runs the profile functions against a real temporary folder, mounted as the only file system.
// Each test writes files below that folder, calls the functions with the folder's path, then
// checks the returned paths, the current career, the log and the bytes left on disk. Folder
// listings are kept between calls, so a file written by a test counts only after the listings are
// cleared. The name tests need no files and do without the fixture.
class ProfileFilesTest : public testing::Test {
protected:
    void SetUp() override {
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir_.Path()));
        // The 15000 here is the starting money that a newly created career is expected to have
        // when it is read back.
        dir_.Write("Scripts/Available.XML", R"(<A><AvailableMoney Value="15000"/></A>)");
        ClearFolderListings();
    }
    void TearDown() override {
        // The career and the mounts are global, so both must go before the next test starts.
        DestroyCurrentCareer();
        Files().UnmountAll();
        ClearFolderListings();
    }
    // Clears the listings after the write; otherwise a lookup could still answer from a listing
    // made before the file existed.
    void Touch(const std::string& name, const std::string& content = "x") {
        dir_.Write(name, content);
        ClearFolderListings();
    }
    std::vector<WString> Paths() {
        std::vector<WString> paths;
        for (const ProfileEntry& e : ListProfiles(dir_.Path()))
            paths.push_back(e.path);
        return paths;
    }

    TempDir dir_;
};

TEST(ProfileNameTest, ATypedNameMustBeOneFileNameComponent) {
    struct Case {
        const char16_t* typed;
        const char16_t* clean;  // null: refused
    } cases[] = {
        {u"Ann", u"Ann"},
        {u"  Ann Lee  ", u"Ann Lee"},
        {u"J\u00fcrgen_2", u"J\u00fcrgen_2"},
        {u"", nullptr},
        {u"   ", nullptr},
        {u"..", nullptr},
        {u".hidden", nullptr},
        {u".", nullptr},
        {u"a\\b", nullptr},
        {u"a/b", nullptr},
        {u"..\\Autoexec", nullptr},
        {u"C:x", nullptr},
        {u"tab\there", nullptr},
        {u"bell\a", nullptr},
    };
    for (const Case& c : cases) {
        // The preset value shows whether a refused name leaves the output alone.
        WString name = u"unchanged";
        LogCapture log;
        const bool ok = CleanProfileName(c.typed, &name);
        EXPECT_EQ(ok, c.clean != nullptr) << ToUtf8(c.typed);
        if (c.clean) {
            EXPECT_EQ(name, c.clean);
        } else {
            EXPECT_EQ(name, u"unchanged");
            EXPECT_FALSE(log.Lines().empty()) << ToUtf8(c.typed);
        }
    }
}

TEST(ProfileNameTest, TheDefaultNameIsTheLoginName) {
    // The login name depends on the machine, so only its presence can be checked.
    const WString name = DefaultProfileName();
    EXPECT_FALSE(name.empty());
}

TEST_F(ProfileFilesTest, ListsProfileFilesOfMiscOnly) {
    Touch("Misc/Ann.QNS");
    Touch("Misc/bob.qns");
    Touch("Misc/Other.cfg");
    // Writing a file inside makes Folder.QNS a directory: it has the right extension but must not
    // be listed.
    Touch("Misc/Folder.QNS/inside.txt");
    Touch("Ann2.QNS");
    const std::vector<ProfileEntry> list = ListProfiles(dir_.Path());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, u"Misc\\Ann.QNS");
    EXPECT_EQ(list[0].name, u"Ann");
    EXPECT_EQ(list[1].path, u"Misc\\bob.qns");
    EXPECT_EQ(list[1].name, u"bob");
    // Lookup ignores case, although the listing keeps the case found on disk.
    EXPECT_TRUE(IsListedProfile(u"misc\\ANN.qns", dir_.Path()));
    EXPECT_FALSE(IsListedProfile(u"Misc\\Folder.QNS", dir_.Path()));
    EXPECT_FALSE(IsListedProfile(u"Ann2.QNS", dir_.Path()));
    // This path leads to a file that does exist, but by way of the parent folder, so it must not
    // pass as one of Misc.
    EXPECT_FALSE(IsListedProfile(u"Misc\\..\\Ann2.QNS", dir_.Path()));
}

TEST_F(ProfileFilesTest, NameCollisionsTakeTheFirstFreeNumber) {
    WString path;
    ASSERT_TRUE(NewProfilePath(u"Ann", &path, dir_.Path()));
    EXPECT_EQ(path, u"Misc\\Ann.QNS");
    Touch("Misc/Ann.QNS");
    // The plain name and number 2 are now taken, so the next free path is Ann_3.
    Touch("Misc/Ann_2.QNS");
    ASSERT_TRUE(NewProfilePath(u"Ann", &path, dir_.Path()));
    EXPECT_EQ(path, u"Misc\\Ann_3.QNS");
    // Names are matched ignoring case.
    ASSERT_TRUE(NewProfilePath(u"ANN", &path, dir_.Path()));
    // The typed case is kept in the new path, even though files in another case block the plain
    // name and number 2.
    EXPECT_EQ(path, u"Misc\\ANN_3.QNS");

    // With these, the plain name and 2 to 98 are taken, which leaves 99 as the last number tried.
    for (int n = 3; n <= 98; ++n)
        Touch("Misc/Ann_" + std::to_string(n) + ".QNS");
    ASSERT_TRUE(NewProfilePath(u"Ann", &path, dir_.Path()));
    EXPECT_EQ(path, u"Misc\\Ann_99.QNS");
    Touch("Misc/Ann_99.QNS", "precious");
    LogCapture log;
    EXPECT_FALSE(NewProfilePath(u"Ann", &path, dir_.Path()));
    EXPECT_TRUE(log.Contains("is taken"));
    // With no number free, creating must fail rather than write over an existing profile; the
    // content check below proves it.
    EXPECT_EQ(CreateProfile(u"Ann", 2, dir_.Path()), nullptr);
    EXPECT_EQ(dir_.Read("Misc/Ann_99.QNS"), "precious");
}

TEST_F(ProfileFilesTest, CreatingAProfileWritesItAtOnce) {
    Touch("Misc/Ann.QNS", "someone else's");
    CareerData* career = CreateProfile(u"  Ann ", 3, dir_.Path());
    ASSERT_NE(career, nullptr);
    EXPECT_EQ(career, CurrentCareer());
    // The spaces are trimmed first, then the name collides with Ann.QNS. The number goes only into
    // the path: the player's name read back below is still Ann.
    EXPECT_EQ(career->ProfilePath(), u"Misc\\Ann_2.QNS");
    EXPECT_EQ(dir_.Read("Misc/Ann.QNS"), "someone else's");

    // Read back: name, difficulty and the starting money of a new career.
    CareerData* loaded = LoadProfile(u"Misc\\Ann_2.QNS", dir_.Path());
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->ProfileRefused());
    EXPECT_EQ(loaded->playerName, u"Ann");
    EXPECT_EQ(loaded->difficulty, 3);
    EXPECT_EQ(loaded->money, 15000);

    // A refused name changes nothing.
    EXPECT_EQ(CreateProfile(u"../x", 1, dir_.Path()), nullptr);
    // The failed creation must leave the career loaded before it as the current one.
    EXPECT_EQ(CurrentCareer(), loaded);
}

TEST_F(ProfileFilesTest, LoadAndDeleteActOnlyOnListedProfiles) {
    Touch("Misc/Ann.QNS");
    Touch("Outside.QNS", "keep");
    // In turn: a file outside Misc, the same file reached through Misc, a name with no file, and
    // an empty path.
    for (const char16_t* path : {u"Outside.QNS", u"Misc\\..\\Outside.QNS", u"Misc\\Nobody.QNS", u""}) {
        LogCapture log;
        EXPECT_EQ(LoadProfile(path, dir_.Path()), nullptr) << ToUtf8(path);
        EXPECT_FALSE(DeleteProfile(path, dir_.Path())) << ToUtf8(path);
        EXPECT_TRUE(log.Contains("is not a profile of the Misc folder")) << ToUtf8(path);
    }
    EXPECT_EQ(dir_.Read("Outside.QNS"), "keep");

    EXPECT_TRUE(DeleteProfile(u"misc\\ann.qns", dir_.Path()));
    EXPECT_TRUE(Paths().empty());
    // No listing is cleared by the test after the deletion, so DeleteProfile itself must make the
    // file disappear from the next lookup.
    EXPECT_FALSE(DeleteProfile(u"Misc\\Ann.QNS", dir_.Path()));
}

TEST_F(ProfileFilesTest, ADamagedProfileLoadsAsARefusedCareerAndStaysAsItIs) {
    Touch("Misc/Broken.QNS", "ZR2\x41");
    LogCapture log;
    CareerData* career = LoadProfile(u"Misc\\Broken.QNS", dir_.Path());
    // A damaged file still gives a career object, marked as refused, so callers must check
    // ProfileRefused as well as null.
    ASSERT_NE(career, nullptr);
    EXPECT_TRUE(career->ProfileRefused());
    EXPECT_TRUE(log.Contains("Misc\\Broken.QNS"));
    // Saving has to fail for a refused career, or the damaged file would be overwritten.
    EXPECT_FALSE(SaveCareerProfile());
    EXPECT_EQ(dir_.Read("Misc/Broken.QNS"), "ZR2\x41");
}

}  // namespace
}  // namespace zr::test
