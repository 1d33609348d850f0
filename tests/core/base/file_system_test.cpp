/*
 * Loose files written into a temporary folder are opened, searched and resolved through the file
 * layer, and the answers are compared with tables of cases. Some tests mount a DirectoryFileSystem
 * on a FileSystemList and ask the list; others ask the directory or a DiskFileStream directly, so
 * that one layer is seen alone. The resource tests put a ResourceFactory on top, which turns a
 * bare name into one the list can open.
 */
#include "core/base/file_system.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "core/base/file_paths.h"
#include "core/base/package_file_system.h"
#include "core/base/resource_factory.h"
#include "tests/core/base/file_layer_fixtures.h"

namespace zr {
namespace {

using test::TakeText;

std::vector<std::string> Utf8List(const FixedArray<WString>& names) {
    std::vector<std::string> out;
    for (const auto& n : names)
        out.push_back(ToUtf8(n));
    return out;
}

std::vector<std::string> Utf8List(const std::vector<WString>& names) {
    std::vector<std::string> out;
    for (const auto& n : names)
        out.push_back(ToUtf8(n));
    return out;
}

// The list hands back a stream rather than a null pointer for a missing name. Its size is -1, it
// keeps the name it was asked for, and reads deliver zeros and set the failed flag.
TEST(FileLayerDirectory, AMissingNameOpensAsANullStream) {
    test::TempDir dir;
    FileSystemList files;
    files.Mount(new DirectoryFileSystem(dir.Path()));
    std::unique_ptr<Stream> s(files.Open(u"Missing\\Nothing.txt"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetSize(), -1);
    EXPECT_EQ(s->GetName(), u"Missing\\Nothing.txt");
    // Non-zero to start with, so that the OR below is 0 only if Read cleared all four bytes,
    // although it reports 0 bytes read.
    uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(s->Read(bytes, 4), 0);
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);
    EXPECT_EQ(s->ReadInt(), 0);
    EXPECT_TRUE(s->Failed());
    EXPECT_FALSE(files.FileExists(u"Missing\\Nothing.txt"));

    // An empty list has nothing either.
    FileSystemList none;
    EXPECT_EQ(TakeText(none.Open(u"x")), "<null>");
}

TEST(FileLayerDirectory, PathsUseBackslashesAndIgnoreCase) {
    test::TempDir dir;
    dir.Write("data/Models/car.zrm", "car bytes");
    dir.Write("data/Models/Sub/wheel.ZRM", "wheel");
    DirectoryFileSystem fs(dir.Path());
    // A name matches with either slash, in any case and with blanks around it. One that treats a
    // file as a folder, names a folder or is empty finds nothing.
    struct Case {
        WString name;
        std::string contents;  // "<null>" when the name does not open
    } cases[] = {
        {u"data\\Models\\car.zrm", "car bytes"}, {u"DATA\\models\\CAR.ZRM", "car bytes"},
        {u"Data/MODELS/Car.Zrm", "car bytes"},   {u"  Data\\Models\\SUB\\Wheel.zrm  ", "wheel"},
        {u"Data\\Models\\car.zrm\\x", "<null>"}, {u"Data\\Models", "<null>"},  // a folder is not a file
        {u"Data\\Models\\Sub", "<null>"},        {u"", "<null>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TakeText(fs.Open(c.name)), c.contents) << ToUtf8(c.name);
        EXPECT_EQ(fs.FileExists(c.name), c.contents != "<null>") << ToUtf8(c.name);
    }
    EXPECT_TRUE(DiskFileExists(u"DATA\\MODELS\\CAR.ZRM", dir.Path()));
    EXPECT_FALSE(DiskFileExists(u"DATA\\MODELS", dir.Path()));
}

TEST(FileLayerDirectory, DiskStreamsSeekTellAndReadTypedValues) {
    test::TempDir dir;
    // A little-endian count of 3, three letters, then 0x12345678 with its low byte first at offset
    // 7. The length is passed because the text contains zero bytes, and the literals are split
    // because a, b and c are hex digits that would otherwise join the escape before them.
    dir.Write("v.bin", std::string("\x03\x00\x00\x00"
                                   "abc"
                                   "\x78\x56\x34\x12",
                                   11));
    DiskFileStream s(u"V.BIN", dir.Path());
    ASSERT_EQ(s.GetSize(), 11);
    EXPECT_EQ(s.ReadString(), u"abc");
    EXPECT_EQ(s.Tell(), 7);
    EXPECT_EQ(s.ReadInt(), 0x12345678);
    EXPECT_EQ(s.Remaining(), 0);
    EXPECT_EQ(s.Seek(-4, Stream::kFromEnd), 0);
    EXPECT_EQ(s.ReadDword(), 0x12345678u);
    EXPECT_EQ(s.Seek(4, Stream::kFromStart), 0);
    EXPECT_EQ(s.ReadByte(), 'a');
    EXPECT_FALSE(s.Failed());
    // Offset 9 leaves only the bytes 0x34 and 0x12, which become the low half of the number. The
    // failed flag is what tells this result from a real 0x1234.
    EXPECT_EQ(s.Seek(-2, Stream::kFromEnd), 0);
    EXPECT_EQ(s.ReadInt(), 0x1234);  // two bytes, then past the end: zeros
    EXPECT_TRUE(s.Failed());
}

// Small reads come from the stream's buffer and large ones straight from the file; any mix of
// them and of seeks reads the file as it is.
TEST(FileLayerDirectory, DiskStreamsReadTheFileExactlyWhateverTheReadSizes) {
    test::TempDir dir;
    const std::string bytes = test::NoiseBytes(200000, 99);
    dir.Write("Big/noise.bin", bytes);
    DiskFileStream s(u"big\\NOISE.BIN", dir.Path());
    ASSERT_EQ(s.GetSize(), static_cast<int32_t>(bytes.size()));
    // The steps run in order on one stream, so each starts with whatever the earlier ones left
    // buffered. Short reads beside long ones and small steps backwards, such as from 16390 to
    // 16370, are where a stale buffer would show.
    struct Step {
        int32_t seek;  // -1: read on from where the last read ended
        int32_t count;
    } steps[] = {{-1, 1},     {-1, 3},     {-1, 16384}, {-1, 5},      {100, 40000}, {-1, 17},
                 {16380, 10}, {16370, 30}, {5, 1},      {199990, 20}, {0, 200000},  {-1, 8}};
    int32_t position = 0;
    for (const Step& step : steps) {
        if (step.seek >= 0) {
            ASSERT_EQ(s.Seek(step.seek, Stream::kFromStart), 0);
            position = step.seek;
        }
        std::string got(static_cast<size_t>(step.count), '?');
        const int32_t n = s.Read(&got[0], step.count);
        // What is left in the file caps the count: 20 bytes asked at 199990 give 10, and 8 asked
        // at 200000, after the whole file was read, give 0.
        const int32_t expected = std::max(0, std::min(step.count, s.GetSize() - position));
        ASSERT_EQ(n, expected) << "at " << position << " for " << step.count;
        EXPECT_TRUE(got.compare(0, static_cast<size_t>(n), bytes, static_cast<size_t>(position),
                                static_cast<size_t>(n)) == 0)
            << "at " << position << " for " << step.count;
        position += n;
        EXPECT_EQ(s.Tell(), position);
    }
    // A place past the end may be sought, as with the C library; reading there gives nothing.
    EXPECT_EQ(s.Seek(10, Stream::kFromEnd), 0);
    char c = 'x';
    EXPECT_EQ(s.Read(&c, 1), 0);
    // A refused seek leaves the place alone, so Tell still answers 200010 at the end.
    EXPECT_NE(s.Seek(-1, Stream::kFromStart), 0);
    EXPECT_NE(s.Seek(0, 3), 0);  // no such origin
    EXPECT_EQ(s.Tell(), s.GetSize() + 10);
}

// A name that is not a plain file never opens and never makes the reader wait.
TEST(FileLayerDirectory, PipesAndFoldersAreNotFiles) {
    test::TempDir dir;
    dir.Write("Sub/x.txt", "x");
    // Opening a pipe for reading normally blocks until somebody opens it for writing, and nobody
    // does here. A lookup that opened first and checked the kind of file later would hang this
    // test.
    ASSERT_EQ(mkfifo((dir.Path() + "/Pipe").c_str(), 0600), 0);
    DirectoryFileSystem fs(dir.Path());
    for (const WString& name : {WString(u"Pipe"), WString(u"pipe"), WString(u"Sub"), WString(u"SUB\\")}) {
        EXPECT_EQ(TakeText(fs.Open(name)), "<null>") << ToUtf8(name);
        EXPECT_FALSE(fs.FileExists(name)) << ToUtf8(name);
    }
    EXPECT_EQ(TakeText(fs.Open(u"sub\\X.TXT")), "x");
}

TEST(FileLayerDirectory, CountsReadFromAFileAreBoundedByItsSize) {
    test::TempDir dir;
    // The count is 0x7FFFFFFF with only two bytes behind it. ReadString answers with an empty text
    // and the failed flag, not with the two letters that are there.
    dir.Write("lie.bin", std::string("\xFF\xFF\xFF\x7F"
                                     "ab",
                                     6));  // claims two billion characters
    DiskFileStream s(u"lie.bin", dir.Path());
    EXPECT_EQ(s.ReadString(), u"");
    EXPECT_TRUE(s.Failed());
}

// A star and a bare dot find names without an extension, star dot star finds names with or without
// one, and folders are listed beside files. Case does not matter, the search stays in the one
// folder, and a pattern that ends in a backslash finds nothing.
TEST(FileLayerDirectory, FindFollowsTheDirectorySearchRules) {
    test::TempDir dir;
    for (const char* f :
         {"a.zrm", "b.ZRM", "a.zrmx", "Choppers/Apache", "Choppers/Huey.zrm", "Choppers/Sub/x"})
        dir.Write(f, "x");
    FileSystemList files;
    files.Mount(new DirectoryFileSystem(dir.Path()));
    struct Case {
        WString pattern;
        std::vector<std::string> names;
    } cases[] = {
        {u"*.ZRM", {"a.zrm", "b.ZRM"}},
        {u"*.zrm*", {"a.zrm", "a.zrmx", "b.ZRM"}},
        {u"Choppers\\*.", {"Apache", "Sub"}},
        {u"CHOPPERS\\*.*", {"Apache", "Huey.zrm", "Sub"}},
        {u"choppers\\h*", {"Huey.zrm"}},
        {u"choppers/?ub", {"Sub"}},
        {u"Nowhere\\*.*", {}},
        {u"Choppers\\", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8List(files.ListFiles(c.pattern)), c.names) << ToUtf8(c.pattern);

    std::vector<WString> kept;
    // The first flag puts the folder in front of each name; the second sorts what was found.
    files.Find(kept, u"Choppers\\*.", true, true);
    EXPECT_EQ(Utf8List(kept), (std::vector<std::string>{"Choppers\\Apache", "Choppers\\Sub"}));
}

TEST(FileLayerDirectory, FolderExistsForFoldersOnly) {
    test::TempDir dir;
    dir.Write("Choppers/Hornet/Body.ZRM", "x");
    dir.Write("Choppers/NoFolder", "x");
    FileSystemList files;
    files.Mount(new DirectoryFileSystem(dir.Path()));
    EXPECT_TRUE(files.FolderExists(u"choppers\\HORNET"));
    EXPECT_TRUE(files.FolderExists(u"Choppers"));
    EXPECT_FALSE(files.FolderExists(u"Choppers\\NoFolder")) << "a file without extension";
    EXPECT_FALSE(files.FolderExists(u"Choppers\\Hornet\\Body.ZRM"));
    EXPECT_FALSE(files.FolderExists(u"Planes"));
    EXPECT_FALSE(files.FolderExists(u"  "));
}

TEST(FileLayerDirectory, FindWithSortLeavesTheCallersNamesAlone) {
    test::TempDir dir;
    dir.Write("b.txt", "x");
    dir.Write("a.txt", "x");
    FileSystemList files;
    files.Mount(new DirectoryFileSystem(dir.Path()));
    // Names already in the list keep their order, though z stands before m: only the part that
    // Find appends is sorted.
    std::vector<WString> names = {u"z-first", u"m-second"};
    files.Find(names, u"*.txt", false, true);
    EXPECT_EQ(Utf8List(names), (std::vector<std::string>{"z-first", "m-second", "a.txt", "b.txt"}));
}

TEST(FileLayerDirectory, CanCreate) {
    test::TempDir dir;
    dir.Write("Save/existing.dat", "x");
    DirectoryFileSystem fs(dir.Path());
    // A file can be created over an existing one, in an existing folder, or in folders that are
    // still missing. It cannot where a folder has the name, where a file stands in the path, or
    // without a name.
    struct Case {
        WString name;
        bool can;
    } cases[] = {
        {u"SAVE\\Existing.dat", true},     {u"Save\\new.dat", true}, {u"New\\Deeper\\x.dat", true},
        {u"Save\\existing.dat\\x", false}, {u"Save", false},         {u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fs.CanCreate(c.name), c.can) << ToUtf8(c.name);
    // Asking must leave no trace: the existing file keeps its contents and the missing folder is
    // not made.
    EXPECT_EQ(dir.Read("Save/existing.dat"), "x");
    EXPECT_FALSE(IsFolder(dir.Path() + "/New"));
}

TEST(FileLayerDirectory, TheCopySwitchCopiesOpenedFilesToOutput) {
    test::TempDir dir;
    const std::string contents = test::NoiseBytes(150 * 1024);
    dir.Write("Misc/X.cfg", contents);
    FileSystemList files;
    files.Mount(new DirectoryFileSystem(dir.Path()));
    files.SetCopyOpenedFiles(true);
    EXPECT_TRUE(files.CopyOpenedFiles());

    std::unique_ptr<Stream> s(files.Open(u"misc\\x.cfg"));
    ASSERT_EQ(s->GetSize(), static_cast<int32_t>(contents.size()));
    // Making the copy must not use up the stream: the caller still starts at 0 and reads all
    // 153600 bytes.
    EXPECT_EQ(s->Tell(), 0);
    EXPECT_EQ(test::ReadRest(*s), contents);
    EXPECT_EQ(dir.Read("Output/misc/x.cfg"), contents);  // under the name as opened

    // Names that would lead out of the Output folder are not copied.
    test::LogCapture log;
    // One name is absolute and the other climbs with two dots. Both still open and deliver the
    // contents; only the copy is left out, with a line in the log.
    const WString outside[] = {FromUtf8(dir.Path()) + u"\\Misc\\X.cfg", u"Misc\\..\\Misc\\X.cfg"};
    for (const WString& name : outside) {
        log.Clear();
        EXPECT_EQ(TakeText(files.Open(name)), contents) << ToUtf8(name);
        EXPECT_TRUE(log.Contains("not copied")) << ToUtf8(name);
    }
    std::vector<std::string> top;
    ASSERT_TRUE(ListFolder(dir.Path() + "/Output", &top));
    EXPECT_EQ(top, (std::vector<std::string>{"misc"}));

    // Switched off, nothing more is copied; file systems mounted later follow the switch.
    files.SetCopyOpenedFiles(false);
    dir.Write("Other.txt", "o");
    EXPECT_EQ(TakeText(files.Open(u"Other.txt")), "o");
    EXPECT_FALSE(IsRegularFile(dir.Path() + "/Output/Other.txt"));
}

// Answers FileExists from a set of names and notes every question.
class RecordingFileSystem : public FileSystem {
public:
    explicit RecordingFileSystem(std::set<std::string> present) : present_(std::move(present)) {}
    bool FileExists(WStringView name) override {
        asked->push_back(ToUtf8(name));
        return present_.count(ToUtf8(name)) > 0;
    }
    bool CanCreate(WStringView) override { return false; }
    Stream* Open(WStringView) override { return nullptr; }
    void Find(std::vector<WString>&, WStringView, bool, bool) override {}

    // Shared, because the object itself goes to Mount and the test reads the questions through its
    // own pointer afterwards.
    std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();

private:
    std::set<std::string> present_;
};

// Models is added before Cars, so Cars is asked first, and the name as given comes before both.
// The search ends at the first hit: one question if the name itself is present, three if only the
// one in Models is. Without a hit the result is empty.
TEST(FileLayerResource, ResolveTriesTheNameThenTheFoldersLastAddedFirst) {
    struct Case {
        std::set<std::string> present;
        std::string result;
        std::vector<std::string> asked;
    } cases[] = {
        {{"Car.ZRM", "Cars\\Car.ZRM"}, "Car.ZRM", {"Car.ZRM"}},
        {{"Cars\\Car.ZRM", "Models\\Car.ZRM"}, "Cars\\Car.ZRM", {"Car.ZRM", "Cars\\Car.ZRM"}},
        {{"Models\\Car.ZRM"}, "Models\\Car.ZRM", {"Car.ZRM", "Cars\\Car.ZRM", "Models\\Car.ZRM"}},
        {{}, "", {"Car.ZRM", "Cars\\Car.ZRM", "Models\\Car.ZRM"}},
    };
    for (const auto& c : cases) {
        FileSystemList files;
        auto* fs = new RecordingFileSystem(c.present);
        auto asked = fs->asked;
        files.Mount(fs);
        ResourceFactory factory;
        factory.SetFileSystems(&files);
        factory.AddFolder(u"Models");
        factory.AddFolder(u"Cars");
        EXPECT_EQ(ToUtf8(factory.Resolve(u"Car.ZRM", false)), c.result);
        EXPECT_EQ(*asked, c.asked);
    }
}

// Passing false as the second argument of Resolve keeps the log quiet, and leaving it out logs the
// failure; the result is empty either way.
TEST(FileLayerResource, AnUnresolvedNameIsLoggedOnlyWhenAsked) {
    FileSystemList files;
    ResourceFactory textures(u"TextureFactory", u"Texture");
    textures.SetFileSystems(&files);
    textures.AddFolder(u"Textures");
    test::LogCapture log;
    EXPECT_EQ(textures.Resolve(u"Sky.ZRT", false), u"");
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(textures.Resolve(u"Sky.ZRT"), u"");
    EXPECT_TRUE(log.Contains("TextureFactory: Texture ^1Sky.ZRT^7 not found!"));

    ResourceFactory plain;
    EXPECT_EQ(plain.GetName(), u"ResourceFactory");
    EXPECT_EQ(plain.GetLabel(), u"Resource");
}

TEST(FileLayerResource, ResolveFindsLooseFilesOnDisk) {
    test::TempDir dir;
    dir.Write("shaders/utils/Blur.zrs", "s");
    FileSystemList files;
    files.Mount(new DirectoryFileSystem(dir.Path()));
    ResourceFactory shaders(u"ShaderFactory", u"Shader");
    shaders.SetFileSystems(&files);
    shaders.AddFolder(u"Shaders");
    shaders.AddFolder(u"Shaders\\Utils");
    WString found = shaders.Resolve(u"BLUR.ZRS");
    // The result is the folder as it was added plus the name as it was asked for, not the spelling
    // on the disk, and it can go straight back into Open.
    EXPECT_EQ(found, u"Shaders\\Utils\\BLUR.ZRS");
    EXPECT_EQ(TakeText(files.Open(found)), "s");
}

}  // namespace
}  // namespace zr
