/*
 * Checks the file layer's path functions in two groups. The first works on text alone: which names
 * are accepted as safe, how names are normalized and compared, how two kinds of wildcard match,
 * and how a package name is split; these run tables of cases through one call each. The second
 * builds real folders in a temporary directory and resolves game-style paths against them,
 * ignoring case, for reading and for writing. The later tests depend on call order, since a lookup
 * leaves a folder listing cached that later lookups may use. They also need a file system that
 * tells upper from lower case.
 */
#include "core/base/file_paths.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/test_support.h"

namespace zr {
namespace {

struct PathCase {
    // A WString rather than a literal pointer, so that a case can carry an embedded null:
    // WString(u"a\0b", 3) keeps all three characters, where a plain literal would end after "a".
    WString path;
    bool safe;
};

// The rule works on whole components. Dots inside a name are harmless ("a..b", "..a") and a single
// "." is allowed, but "..", "..." and ". ." are refused wherever they stand, even where "a\..\b"
// would end up inside the root again. A colon is refused at any place, as are control characters,
// a leading separator of either kind and the empty path.
TEST(FileLayerPaths, SafeRelativePaths) {
    const PathCase cases[] = {
        {u"Models\\Car.ZRM", true},
        {u"Output/Misc/X.cfg", true},
        {u"a\\.\\b", true},
        {u"a..b\\c", true},
        {u"..a", true},
        {u"", false},
        {u"\\Windows\\x", false},
        {u"/etc/passwd", false},
        {u"C:\\x", false},
        {u"C:x", false},
        {u"a\\b:stream", false},
        {u"..\\x", false},
        {u"a\\..\\b", false},
        {u"a/../b", false},
        {u"a\\..", false},
        {u"..", false},
        {u"...\\x", false},
        {u". .\\x", false},
        {WString(u"a\0b", 3), false},
        {u"a\tb", false},
        {u"line\nbreak", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeRelativePath(c.path), c.safe) << ToUtf8(c.path);
}

// Stricter than the relative path: a file name is one component, so either separator is refused,
// and so is ".", which is acceptable as a step within a path.
TEST(FileLayerPaths, SafeFileNames) {
    const PathCase cases[] = {
        {u"Car.ZRM", true}, {u"Shot 01.TGA", true}, {u"a\\b", false}, {u"a/b", false}, {u".", false},
        {u"..", false},     {u"", false},           {u"x:y", false},  {u"\\x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeFileName(c.path), c.safe) << ToUtf8(c.path);
}

struct MatchCase {
    WString pattern;
    WString name;
    bool match;
};

// Normalizing trims outer blanks, turns "/" into "\" and drops empty and "." components. A leading
// separator survives: " /etc/hostname" becomes "\etc\hostname", so a rooted name is not turned
// into a relative one. Letter case is kept here; only SameFileName ignores it.
TEST(FileLayerPaths, NamesAreComparedAsTheFileLayerOpensThem) {
    struct Case {
        const char16_t* name;
        const char16_t* normal;
    };
    const Case cases[] = {
        {u"Config.cfg", u"Config.cfg"},
        {u"  Config.cfg   ", u"Config.cfg"},
        {u"Sub/Dir\\File.cfg", u"Sub\\Dir\\File.cfg"},
        {u"Sub\\\\.\\File.cfg", u"Sub\\File.cfg"},
        {u"./File.cfg", u"File.cfg"},
        {u" /etc/hostname", u"\\etc\\hostname"},
        {u"Sub\\..\\File.cfg", u"Sub\\..\\File.cfg"},  // steps upwards are kept (and refused elsewhere)
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizeFileName(c.name), c.normal) << ToUtf8(c.name);
    EXPECT_TRUE(SameFileName(u"Self.cfg  ", u"self.CFG"));
    EXPECT_TRUE(SameFileName(u"Sub//Self.cfg", u"sub\\.\\self.cfg"));
    EXPECT_FALSE(SameFileName(u"Self.cfg", u"Sub\\Self.cfg"));
}

// The pattern has to account for the whole name, so "*.ZRM" refuses "a.ZRM.bak" but takes
// "b.old.zrm", the star running over the first dot. The dot has special cases: "*.*" also takes
// names without one, a final "." as in "Name*." takes only names without an extension, and "Car.*"
// takes plain "Car" but not "Cars".
TEST(FileLayerPaths, DirectoryWildcards) {
    const MatchCase cases[] = {
        {u"*.ZRM", u"a.zrm", true},
        {u"*.ZRM", u"a.zrmx", false},
        {u"*.ZRM", u"a.ZRM.bak", false},
        {u"*.ZRM", u"b.old.zrm", true},
        {u"*", u"a.b", true},
        {u"*.*", u"noext", true},
        {u"*.*", u"a.b", true},
        {u"Name*.", u"Name2", true},
        {u"Name*.", u"name", true},
        {u"Name*.", u"Name2.txt", false},
        {u"*.", u"Apache", true},
        {u"*.", u"Apache.ZRM", false},
        {u"Car.*", u"Car", true},
        {u"Car.*", u"car.zrm", true},
        {u"Car.*", u"Cars", false},
        {u"?.txt", u"a.txt", true},
        {u"?.txt", u"ab.txt", false},
        {u"?.txt", u".txt", false},
        {u"Data*.ZRP", u"data1.zrp", true},
        {u"Data*.ZRP", u"Data.ZRP", true},
        {u"Data*.ZRP", u"MyData.ZRP", false},
        {u"a*b*c", u"aXbYc", true},
        {u"a*b*c", u"aXbY", false},
        {u"Readme.txt", u"README.TXT", true},
        {u"", u"x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchDirectoryPattern(c.pattern, c.name), c.match)
            << ToUtf8(c.pattern) << " vs " << ToUtf8(c.name);
}

// Unlike the directory wildcards, the folder is part of the comparison and a star does not cross
// into a subfolder: "Models\*.ZRM" takes "models\Car.zrm" but neither "Car.ZRM" nor
// "Models\Sub\Car.ZRM".
TEST(FileLayerPaths, PackageWildcards) {
    const MatchCase cases[] = {
        {u"*.ZRM", u"a.zrm", true},
        {u"*.ZRM", u"a.zrmx", false},
        {u"*.ZRM", u"noext", false},
        {u"Models\\*.ZRM", u"models\\Car.zrm", true},
        {u"Models\\*.ZRM", u"Car.ZRM", false},
        {u"Models\\*.ZRM", u"Models\\Sub\\Car.ZRM", false},
        {u"Choppers\\*.", u"Choppers\\Apache", true},
        {u"Choppers\\*.", u"Choppers\\Apache.ZRM", false},
        {u"*.*", u"x", true},
        {u"*.*", u"x.y", true},
        {u"Car?.ZRM", u"Car1.ZRM", true},
        {u"Car?.ZRM", u"Car.ZRM", false},
        {u"Car?.ZRM", u"Car12.ZRM", false},
        {u"Data*.ZRP", u"Data2.zrp", true},
        // A star ends the comparison of its part: what follows it in the pattern is not looked at.
        {u"A*Z.txt", u"Abc.txt", true},
        {u"", u"", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchPackagePattern(c.pattern, c.name), c.match)
            << ToUtf8(c.pattern) << " vs " << ToUtf8(c.name);
}

// The dot stays with the base name, so folder, base and extension joined give the input again, and
// a base without a final dot means there was no extension.
TEST(FileLayerPaths, PackageNameSplitsAtTheLastDotAfterTheFolder) {
    WString f, b, e;
    SplitPackageName(u"Dir.v2\\Sub\\name.tar.gz", &f, &b, &e);
    EXPECT_EQ(f, u"Dir.v2\\Sub\\");
    EXPECT_EQ(b, u"name.tar.");
    EXPECT_EQ(e, u"gz");
    // The outputs still hold the first result, so the empty extension also shows that "gz" is
    // overwritten. The dot in "Dir.v2" belongs to the folder and must not split the name.
    SplitPackageName(u"Dir.v2\\noext", &f, &b, &e);
    EXPECT_EQ(f, u"Dir.v2\\");
    EXPECT_EQ(b, u"noext");
    EXPECT_EQ(e, u"");
}

TEST(FileLayerPaths, ComponentsMatchIgnoringCase) {
    test::TempDir dir;
    dir.Write("mOdels/CARS/car.ZRM", "x");
    dir.Write("mOdels/readme", "y");
    const std::string expected = dir.Path() + "/mOdels/CARS/car.ZRM";
    struct Case {
        WString path;
        bool found;
    } cases[] = {
        {u"mOdels\\CARS\\car.ZRM", true},   {u"Models\\Cars\\Car.ZRM", true},
        {u"MODELS/cars/CAR.zrm", true},     {u"Models\\\\Cars\\.\\Car.ZRM", true},
        {u"Models\\Cars\\Car.ZRMX", false}, {u"Models\\Readme\\Car.ZRM", false},
        {u"Other\\Cars\\Car.ZRM", false},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that a path found by an earlier case cannot satisfy a later
        // one.
        std::string path;
        ASSERT_EQ(ResolveExistingPath(dir.Path(), c.path, &path), c.found) << ToUtf8(c.path);
        if (c.found) {
            EXPECT_EQ(path, expected) << ToUtf8(c.path);
        }
    }
}

TEST(FileLayerPaths, AnExactNameWinsOverOthersOfAnotherCase) {
    test::TempDir dir;
    dir.Write("a.txt", "lower");
    dir.Write("A.txt", "upper");
    std::string path;
    ASSERT_TRUE(ResolveExistingPath(dir.Path(), u"A.txt", &path));
    EXPECT_EQ(path, dir.Path() + "/A.txt");
    ASSERT_TRUE(ResolveExistingPath(dir.Path(), u"a.txt", &path));
    EXPECT_EQ(path, dir.Path() + "/a.txt");
    // Neither spelled this way: the first in byte order.
    ASSERT_TRUE(ResolveExistingPath(dir.Path(), u"A.TXT", &path));
    // "A" (65) sorts before "a" (97), which makes the choice independent of the order in which the
    // folder lists its entries.
    EXPECT_EQ(path, dir.Path() + "/A.txt");
}

TEST(FileLayerPaths, ListingsSeeFilesCreatedLater) {
    test::TempDir dir;
    dir.Write("Sub/one.txt", "1");
    std::string path;
    ASSERT_FALSE(ResolveExistingPath(dir.Path(), u"SUB\\TWO.TXT", &path));  // the listing is cached now
    // Created by this program's file layer (the listing is dropped)...
    std::string file, folder;
    ASSERT_TRUE(ResolvePathForWriting(dir.Path(), u"Sub\\Two.txt", true, &file, &folder));
    // The temporary stream is closed at the end of this statement, so the file exists before the
    // listing is dropped.
    std::ofstream(file) << "2";
    InvalidateFolderListing(folder);
    EXPECT_TRUE(ResolveExistingPath(dir.Path(), u"SUB\\TWO.TXT", &path));
    // ...and by someone else (the folder's change is noticed).
    ASSERT_FALSE(ResolveExistingPath(dir.Path(), u"SUB\\THREE.TXT", &path));
    // Taken after the lookup that listed the folder and before the write, so it holds the time to
    // compare the change against.
    struct stat before;
    ASSERT_EQ(stat((dir.Path() + "/Sub").c_str(), &before), 0);
    dir.Write("Sub/Three.txt", "3");
    // The folder's change shows in its time; a clock too coarse to tell may leave it as it was, so
    // the change is made visible as a later clock would have.
    struct stat after;
    ASSERT_EQ(stat((dir.Path() + "/Sub").c_str(), &after), 0);
    if (after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec) {
        struct timespec times[2] = {after.st_atim, after.st_mtim};
        // Index 0 is the access time and index 1 the modification time; a whole second shows even
        // where times are stored in seconds.
        times[1].tv_sec += 1;
        ASSERT_EQ(utimensat(AT_FDCWD, (dir.Path() + "/Sub").c_str(), times, 0), 0);
    }
    EXPECT_TRUE(ResolveExistingPath(dir.Path(), u"SUB\\THREE.TXT", &path));
    EXPECT_EQ(path, dir.Path() + "/Sub/Three.txt");
}

TEST(FileLayerPaths, WritingMatchesExistingFoldersAndCreatesNewOnesAsWritten) {
    test::TempDir dir;
    dir.Write("Save/keep.txt", "k");
    std::string file, folder;
    ASSERT_TRUE(ResolvePathForWriting(dir.Path(), u"SAVE\\Profiles\\NEW\\P1.dat", true, &file, &folder));
    EXPECT_EQ(file, dir.Path() + "/Save/Profiles/NEW/P1.dat");
    EXPECT_EQ(folder, dir.Path() + "/Save/Profiles/NEW");
    EXPECT_TRUE(IsFolder(folder));
    // A second folder in the requested spelling would split the saves between "Save" and "SAVE".
    EXPECT_FALSE(IsFolder(dir.Path() + "/SAVE"));

    // Without creating, a missing folder fails; a file on the way is never a folder.
    EXPECT_FALSE(ResolvePathForWriting(dir.Path(), u"Missing\\x.dat", false, &file, &folder));
    // Creating is allowed here, so the refusal comes from keep.txt being a file.
    EXPECT_FALSE(ResolvePathForWriting(dir.Path(), u"Save\\keep.txt\\x.dat", true, &file, &folder));
    EXPECT_FALSE(ResolvePathForWriting(dir.Path(), u"", true, &file, &folder));
}

}  // namespace
}  // namespace zr
