#include "core/base/package_file_system.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "core/base/file_paths.h"
#include "core/base/zip_crypto.h"
#include "tests/core/base/file_layer_fixtures.h"

namespace zr {
namespace {

using test::TakeText;

const char kPassword[] = "Pa55word";

// Sets or clears an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// Sets the size up to which deflated entries read in pieces may be inflated whole, for a scope.
class ScopedWholeInflateLimit {
public:
    explicit ScopedWholeInflateLimit(size_t bytes) { PackageFileSystem::SetWholeInflateLimit(bytes); }
    ~ScopedWholeInflateLimit() {
        PackageFileSystem::SetWholeInflateLimit(PackageFileSystem::kDefaultWholeInflateLimit);
    }
};

// The ways a deflated entry read in pieces is inflated: by default a small one whole on the first
// read and a larger one as it is read until the stream seeks backwards, then whole (the default
// limit is far above the test entries); with a limit of 0 every one as it is read.
struct InflateWay {
    const char* what;
    size_t limit;
};
const InflateWay kInflateWays[] = {
    {"default limit", PackageFileSystem::kDefaultWholeInflateLimit},
    {"always inflated as read", 0},
};

class FileLayerPackage : public ::testing::Test {
protected:
    // Stages a file of a package's contents under src/<set>/.
    void Stage(const std::string& set, const std::string& name, const std::string& contents) {
        src_.Write(set + "/" + name, contents);
    }
    // Zips names of a staged set into the data folder.
    std::string Zip(const std::string& set, const std::string& zipName, const std::string& options,
                    const std::vector<std::string>& names) {
        std::string path = data_.File(zipName);
        EXPECT_TRUE(test::MakeZip(src_.File(set), path, options, names)) << zipName;
        return path;
    }
    // Overwrites bytes of a file in the data folder.
    // Flips bits at the offset (XOR with the given bytes), so the file really changes whatever the
    // random bytes of an encrypted entry happened to be.
    void Damage(const std::string& name, size_t offset, const std::string& bytes) {
        std::string data = data_.Read(name);
        for (size_t i = 0; i < bytes.size() && offset + i < data.size(); ++i) data[offset + i] ^= bytes[i];
        data_.Write(name, data);
    }
    size_t FileSize(const std::string& name) { return data_.Read(name).size(); }

    test::TempDir src_;
    test::TempDir data_;
};

uint32_t Little(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

struct Variant {
    const char* what;
    std::string zipOptions;
    std::string password;  // given to the package
};

const Variant kReadable[] = {
    {"protected, deflated", std::string("-P ") + kPassword, kPassword},
    {"protected, stored", std::string("-0 -P ") + kPassword, kPassword},
    {"plain, deflated", "", ""},
    {"plain, stored", "-0", ""},
    {"plain, with a password set", "", kPassword},
};

TEST_F(FileLayerPackage, EntriesReadBackExactly) {
    const std::string big = test::NumberedLines(20000);
    const std::string noise = test::NoiseBytes(100000);
    Stage("s", "small.txt", "hello protected");
    Stage("s", "Models/big.txt", big);
    Stage("s", "noise.bin", noise);
    Stage("s", "empty.txt", "");
    int n = 0;
    for (const auto& v : kReadable) {
        std::string zip = "Data" + std::to_string(n++) + ".ZRP";
        PackageFileSystem package(
            Zip("s", zip, v.zipOptions, {"small.txt", "Models/big.txt", "noise.bin", "empty.txt"}),
            v.password, FromUtf8(zip));
        ASSERT_TRUE(package.IsOpen()) << v.what;
        EXPECT_EQ(TakeText(package.Open(u"SMALL.TXT")), "hello protected") << v.what;
        EXPECT_EQ(TakeText(package.Open(u"empty.txt")), "") << v.what;
        for (const auto& item :
             {std::make_pair(u"models\\Big.txt", &big), std::make_pair(u"noise.bin", &noise)}) {
            std::unique_ptr<Stream> s(package.Open(item.first));
            ASSERT_NE(s, nullptr) << v.what;
            EXPECT_EQ(s->GetSize(), static_cast<int32_t>(item.second->size())) << v.what;
            EXPECT_TRUE(test::ReadRest(*s) == *item.second) << v.what << " " << ToUtf8(item.first);
            EXPECT_FALSE(s->Failed()) << v.what;
            EXPECT_EQ(s->ReadByte(), 0) << v.what;  // past the end
        }
        EXPECT_EQ(package.Open(u"Missing.txt"), nullptr);
        EXPECT_TRUE(package.FileExists(u"Models/BIG.TXT"));
        EXPECT_FALSE(package.CanCreate(u"small.txt"));
    }
}

// What the resource loaders do (the whole entry in one call) and the smallest pieces give the same
// bytes, and a stream may be read again after a seek to the start.
TEST_F(FileLayerPackage, AnEntryReadWholeOrInSmallPiecesGivesTheSameBytes) {
    const std::string big = test::NumberedLines(30000);
    const std::string noise = test::NoiseBytes(300000, 777);
    Stage("s", "big.txt", big);
    Stage("s", "noise.bin", noise);
    int n = 0;
    for (const auto& v : kReadable) {
        std::string zip = "Whole" + std::to_string(n++) + ".ZRP";
        PackageFileSystem package(Zip("s", zip, v.zipOptions, {"big.txt", "noise.bin"}), v.password);
        for (const auto& item : {std::make_pair(u"big.txt", &big), std::make_pair(u"noise.bin", &noise)}) {
            const std::string& expected = *item.second;
            std::unique_ptr<Stream> s(package.Open(item.first));
            ASSERT_NE(s, nullptr) << v.what;
            std::string whole(expected.size(), '\0');
            EXPECT_EQ(s->Read(&whole[0], static_cast<int32_t>(whole.size()) + 100),
                      static_cast<int32_t>(expected.size()))
                << v.what;
            EXPECT_TRUE(whole == expected) << v.what;
            EXPECT_EQ(s->Remaining(), 0) << v.what;
            ASSERT_EQ(s->Seek(0, Stream::kFromStart), 0) << v.what;
            std::string pieces;
            char piece[7];
            for (int32_t got; (got = s->Read(piece, sizeof piece)) > 0;)
                pieces.append(piece, static_cast<size_t>(got));
            EXPECT_TRUE(pieces == expected) << v.what;
            EXPECT_FALSE(s->Failed()) << v.what;
        }
    }
}

// Entries whose data is cut short or changed are reported (naming entry and package) whether they
// are read whole or in pieces, and nothing reads past the package.
TEST_F(FileLayerPackage, TruncatedOrDamagedEntriesAreReportedHoweverTheyAreRead) {
    const std::string big = test::NumberedLines(20000);
    Stage("s", "big.txt", big);
    Stage("s", "tail.txt", "the entry after it");
    struct Case {
        const char* what;
        std::string options;
        std::string password;
        // Changes the package's bytes; returns false when the package is not as expected.
        std::function<bool(std::string&)> damage;
        bool opens;  // whether the entry still opens (the damage shows when it is read)
    } cases[] = {
        {"stored, sizes grown past the end of the package", "-0", "",
         [](std::string& z) {
             // The first directory record: compressed size at 20, size at 24.
             size_t d = z.find("PK\x01\x02");
             if (d == std::string::npos) return false;
             for (size_t at : {d + 20, d + 24}) {
                 uint32_t v = Little(z, at, 4) + 5000000;
                 for (int i = 0; i < 4; ++i)
                     z[at + i] = static_cast<char>(v >> (8 * i));
             }
             return true;
         },
         false},
        {"deflated, compressed size grown past the end of the package", "", "",
         [](std::string& z) {
             size_t d = z.find("PK\x01\x02");
             if (d == std::string::npos) return false;
             uint32_t v = Little(z, d + 20, 4) + 5000000;
             for (int i = 0; i < 4; ++i)
                 z[d + 20 + i] = static_cast<char>(v >> (8 * i));
             return true;
         },
         false},
        {"deflated, data cut short (directory says less)", "", "",
         [](std::string& z) {
             size_t d = z.find("PK\x01\x02");
             if (d == std::string::npos) return false;
             uint32_t v = Little(z, d + 20, 4) / 2;
             for (int i = 0; i < 4; ++i)
                 z[d + 20 + i] = static_cast<char>(v >> (8 * i));
             return true;
         },
         true},
        {"local header overwritten", "", "",
         [](std::string& z) {
             z[0] = 'X';
             return true;
         },
         false},
        {"stored, one byte changed", "-0", "",
         [](std::string& z) {
             z[z.find("line 10000 ")] ^= 0x20;
             return true;
         },
         true},
        {"protected stored, one byte changed", std::string("-0 -P ") + kPassword, kPassword,
         [](std::string& z) {
             z[z.size() / 3] ^= 0x01;
             return true;
         },
         true},
    };
    int n = 0;
    for (const auto& way : kInflateWays) {
        ScopedWholeInflateLimit limit(way.limit);
        for (const auto& c : cases) {
            for (bool whole : {true, false}) {
                const std::string zip = "Cut" + std::to_string(n++) + ".ZRP";
                Zip("s", zip, c.options, {"big.txt", "tail.txt"});
                std::string bytes = data_.Read(zip);
                ASSERT_TRUE(c.damage(bytes)) << c.what;
                data_.Write(zip, bytes);
                test::LogCapture log;
                PackageFileSystem package(data_.File(zip), c.password, FromUtf8(zip));
                ASSERT_TRUE(package.FileExists(u"big.txt")) << c.what;
                std::unique_ptr<Stream> s(package.Open(u"big.txt"));
                EXPECT_EQ(s != nullptr, c.opens) << c.what;
                if (s) {
                    std::string got;
                    if (whole) {
                        got.assign(static_cast<size_t>(s->GetSize()), '\0');
                        s->Read(&got[0], s->GetSize());
                    } else {
                        got = test::ReadRest(*s);
                    }
                    EXPECT_TRUE(s->Failed())
                        << c.what << (whole ? ", read whole" : ", read in pieces") << ", " << way.what;
                }
                EXPECT_TRUE(log.Contains("big.txt^7 in package " + zip)) << c.what << ", " << way.what;
                // The other entry is untouched by the damage.
                if (c.opens) {
                    EXPECT_EQ(TakeText(package.Open(u"tail.txt")), "the entry after it") << c.what;
                }
            }
        }
    }
}

TEST_F(FileLayerPackage, SeeksForwardsAndBackwards) {
    const std::string big = test::NumberedLines(20000);
    const int32_t size = static_cast<int32_t>(big.size());
    Stage("s", "big.txt", big);
    int n = 0;
    for (const auto& v : kReadable) {
        std::string zip = "Seek" + std::to_string(n++) + ".ZRP";
        PackageFileSystem package(Zip("s", zip, v.zipOptions, {"big.txt"}), v.password);
        std::unique_ptr<Stream> s(package.Open(u"big.txt"));
        ASSERT_NE(s, nullptr) << v.what;
        struct Step {
            int32_t offset;
            int32_t origin;
            int32_t position;  // expected after the seek; -1: the seek fails and the position stays
        } steps[] = {
            // Each successful seek is followed by a read of 10 bytes.
            {300000, Stream::kFromStart, 300000},
            {100, Stream::kFromStart, 100},
            {50000, Stream::kFromCurrent, 50110},
            {-20, Stream::kFromCurrent, 50100},
            {-10, Stream::kFromEnd, size - 10},
            {0, Stream::kFromStart, 0},
            {-1, Stream::kFromStart, -1},
            {size + 1, Stream::kFromStart, -1},
            {1, Stream::kFromEnd, -1},
            {0, 3, -1},  // no such origin
            {size / 2, Stream::kFromStart, size / 2},
        };
        for (const auto& step : steps) {
            int32_t before = s->Tell();
            int32_t r = s->Seek(step.offset, step.origin);
            if (step.position < 0) {
                EXPECT_NE(r, 0) << v.what << " offset " << step.offset;
                EXPECT_EQ(s->Tell(), before) << v.what;
                continue;
            }
            EXPECT_EQ(r, 0) << v.what << " offset " << step.offset;
            ASSERT_EQ(s->Tell(), step.position) << v.what;
            char buf[10];
            int32_t got = s->Read(buf, 10);
            EXPECT_EQ(std::string(buf, static_cast<size_t>(got)),
                      big.substr(static_cast<size_t>(step.position), 10))
                << v.what << " at " << step.position;
        }
        EXPECT_EQ(s->Seek(size, Stream::kFromStart), 0);
        EXPECT_EQ(s->Remaining(), 0);
        EXPECT_EQ(s->Seek(0, Stream::kFromStart), 0);
        EXPECT_TRUE(test::ReadRest(*s) == big) << v.what;
        EXPECT_FALSE(s->Failed()) << v.what;
    }
}

TEST_F(FileLayerPackage, AWrongOrMissingPasswordIsRefusedAndNeverLogged) {
    Stage("s", "Secret.txt", "classified data");
    Stage("s", "Other.txt", "more classified data");
    const std::string right = "Right7pw";
    struct Case {
        const char* what;
        std::string options;
        std::string given;
        const char* message;
    } cases[] = {
        {"deflated, wrong", "-P " + right, "Wrong3pw", "wrong package password"},
        {"stored, wrong", "-0 -P " + right, "Wrong3pw", "wrong package password"},
        {"deflated, a prefix of the right one", "-P " + right, "Right7", "wrong package password"},
        {"deflated, none", "-P " + right, "", "no package password is set"},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string zip = "Data" + std::to_string(n++) + ".ZRP";
        std::string path = Zip("s", zip, c.options, {"Secret.txt", "Other.txt"});
        test::LogCapture log(0);  // the default warning level: a refused file is an error
        FileSystemList files;
        files.Mount(new PackageFileSystem(path, c.given, FromUtf8(zip)));
        EXPECT_TRUE(files.FileExists(u"secret.txt")) << c.what;
        std::unique_ptr<Stream> s(files.Open(u"secret.txt"));
        EXPECT_EQ(s->GetSize(), -1) << c.what;
        EXPECT_EQ(TakeText(files.Open(u"Other.txt")), "<null>") << c.what;

        bool named = false;
        for (const auto& line : log.Lines()) {
            if (line.find("secret.txt") != std::string::npos && line.find(zip) != std::string::npos &&
                line.find(c.message) != std::string::npos)
                named = true;
            EXPECT_EQ(line.find(right), std::string::npos) << line;
            if (!c.given.empty()) {
                EXPECT_EQ(line.find(c.given), std::string::npos) << line;
            }
        }
        EXPECT_TRUE(named) << c.what;
    }
}

// The check byte accepts one wrong password in 256; the package must still refuse such a one.
TEST_F(FileLayerPackage, AWrongPasswordThatPassesTheCheckByteIsStillRefused) {
    for (const char* options : {"-P Right7pw", "-0 -P Right7pw"}) {
        Stage("s", "Secret.txt", "classified data, long enough for a checksum");
        std::string path = Zip("s", "Data.ZRP", options, {"Secret.txt"});
        // The first local header: flags at 6, time at 10, CRC at 14, name and extra lengths at 26
        // and 28, then the 12 encrypted header bytes.
        const std::string zip = data_.Read("Data.ZRP");
        ASSERT_EQ(Little(zip, 0, 4), 0x04034B50u);
        uint32_t flags = Little(zip, 6, 2), time = Little(zip, 10, 2), crc = Little(zip, 14, 4);
        size_t data = 30 + Little(zip, 26, 2) + Little(zip, 28, 2);
        std::string lucky;
        for (int i = 0; i < 100000 && lucky.empty(); ++i) {
            std::string candidate = "w" + std::to_string(i);
            uint8_t header[ZipDecrypter::kHeaderSize];
            std::memcpy(header, zip.data() + data, sizeof header);
            ZipDecrypter d(candidate);
            if (d.CheckHeader(header, ZipDecrypter::CheckByte(flags, crc, time))) lucky = candidate;
        }
        ASSERT_FALSE(lucky.empty());

        test::LogCapture log(0);
        PackageFileSystem package(path, lucky, u"Data.ZRP");
        EXPECT_EQ(package.Open(u"Secret.txt"), nullptr) << options;
        EXPECT_TRUE(log.Contains("^1Secret.txt^7 in package Data.ZRP refused")) << options;
        EXPECT_EQ(TakeText(PackageFileSystem(path, "Right7pw").Open(u"Secret.txt")),
                  "classified data, long enough for a checksum");
        std::remove(path.c_str());
    }
}

TEST_F(FileLayerPackage, LaterSortingPackagesAndLooseFilesWin) {
    Stage("p0", "X.txt", "zero");
    Stage("p0", "Models/Car.ZRM", "packed car");
    Stage("p0", "OnlyInBase.txt", "base");
    Stage("p1", "X.txt", "one");
    Stage("p1", "Models/Old.ZRM", "old model");
    Stage("p1", "Models/Keep.ZRM", "keep");
    Stage("p2", "X.txt", "two");
    Stage("p2", "Models/Old.ZRM_DELETED_", "marker");
    Zip("p0", "Data.ZRP", "", {"X.txt", "Models/Car.ZRM", "OnlyInBase.txt"});
    Zip("p1", "Data1.ZRP", std::string("-0 -P ") + kPassword, {"X.txt", "Models/Old.ZRM", "Models/Keep.ZRM"});
    Zip("p2", "Data2.ZRP", std::string("-P ") + kPassword, {"X.txt", "Models/Old.ZRM_DELETED_"});
    data_.Write("Models/Car.ZRM", "loose car");
    data_.Write("Packages.key", std::string(kPassword) + "\n");

    ScopedEnv env("ZR_PACKAGE_PASSWORD", nullptr);
    FileSystemList files;
    EXPECT_EQ(MountDataFolder(files, data_.Path()), 3);
    EXPECT_EQ(files.Count(), 4u);
    struct Case {
        WString name;
        std::string contents;
    } cases[] = {
        {u"X.txt", "two"},
        {u"models\\car.zrm", "loose car"},
        {u"OnlyInBase.txt", "base"},
        {u"Models\\Keep.ZRM", "keep"},
        {u"Models\\Old.ZRM", "marker"},  // the marker's own contents
        {u"Models\\Missing.ZRM", "<null>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TakeText(files.Open(c.name)), c.contents) << ToUtf8(c.name);

    // The marker hides the name from listings, while the name still exists.
    std::vector<std::string> listed;
    for (const auto& n : files.ListFiles(u"Models\\*.ZRM"))
        listed.push_back(ToUtf8(n));
    EXPECT_EQ(listed, (std::vector<std::string>{"Car.ZRM", "Keep.ZRM"}));
    EXPECT_TRUE(files.FileExists(u"Models\\Old.ZRM"));
    std::vector<WString> withFolders;
    files.Find(withFolders, u"models\\*.*", true, true);
    // Loose names take the pattern's folder, packaged ones their own.
    EXPECT_EQ(withFolders, (std::vector<WString>{u"models\\Car.ZRM", u"Models\\Keep.ZRM"}));

    // A loose file of the name is listed again.
    data_.Write("Models/Old.ZRM", "loose old");
    ClearFolderListings();
    listed.clear();
    for (const auto& n : files.ListFiles(u"Models\\*.ZRM"))
        listed.push_back(ToUtf8(n));
    EXPECT_EQ(listed, (std::vector<std::string>{"Car.ZRM", "Keep.ZRM", "Old.ZRM"}));
}

TEST_F(FileLayerPackage, OfTwoNamesEqualButForCaseTheFirstIsIndexed) {
    Stage("s", "a.txt", "lower first");
    Stage("s", "A.txt", "upper first");
    struct Case {
        std::vector<std::string> order;
        std::string contents;
    } cases[] = {
        {{"a.txt", "A.txt"}, "lower first"},
        {{"A.txt", "a.txt"}, "upper first"},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string zip = "Case" + std::to_string(n++) + ".ZRP";
        PackageFileSystem package(Zip("s", zip, "", c.order));
        EXPECT_EQ(package.EntryCount(), 1);
        EXPECT_EQ(TakeText(package.Open(u"A.TXT")), c.contents);
        std::vector<WString> list;
        package.Find(list, u"*.txt", false, false);
        EXPECT_EQ(list.size(), 1u);
    }
}

TEST_F(FileLayerPackage, FindUsesThePackageWildcards) {
    for (const char* f : {"Choppers/Apache", "Choppers/Huey.ZRM", "Choppers/Sub/x.txt", "a.zrm", "a.zrmx"})
        Stage("s", f, "x");
    FileSystemList files;
    files.Mount(new PackageFileSystem(
        Zip("s", "Data.ZRP", "",
            {"Choppers/", "Choppers/Apache", "Choppers/Huey.ZRM", "Choppers/Sub/", "a.zrm", "a.zrmx"})));
    struct Case {
        WString pattern;
        bool keepFolders;
        std::vector<WString> names;
    } cases[] = {
        {u"*.ZRM", false, {u"a.zrm"}},
        {u"Choppers\\*.", false, {u"Apache", u"Sub"}},
        {u"choppers\\*.", true, {u"Choppers\\Apache", u"Choppers\\Sub"}},
        {u"Choppers\\*.ZRM", false, {u"Huey.ZRM"}},
        {u"*.", false, {u"Choppers"}},
        {u"Nowhere\\*.*", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<WString> list;
        files.Find(list, c.pattern, c.keepFolders, true);
        EXPECT_EQ(list, c.names) << ToUtf8(c.pattern);
    }
}

TEST_F(FileLayerPackage, TheFoldersEntriesLieInAreListedAndExist) {
    // A package without folder entries of its own: its folders show only through their files.
    for (const char* f : {"Choppers/Hornet/Body.ZRM", "Choppers/Hornet/1.CAM", "Choppers/Boss/Body.ZRM",
                          "Choppers/Gone/Body.ZRM_DELETED_", "Choppers/Loose.txt", "Ships/Skiff/Body.ZRM"})
        Stage("s", f, "x");
    PackageFileSystem* package = new PackageFileSystem(
        Zip("s", "Data.ZRP", "-D",
            {"Choppers/Hornet/Body.ZRM", "Choppers/Hornet/1.CAM", "Choppers/Boss/Body.ZRM",
             "Choppers/Gone/Body.ZRM_DELETED_", "Choppers/Loose.txt", "Ships/Skiff/Body.ZRM"}));
    FileSystemList files;
    files.Mount(package);
    struct Case {
        WString pattern;
        bool keepFolders;
        std::vector<WString> names;
    } cases[] = {
        {u"Choppers\\*.", true, {u"Choppers\\Boss", u"Choppers\\Hornet"}},
        {u"choppers\\*.", false, {u"Boss", u"Hornet"}},
        {u"*.", false, {u"Choppers", u"Ships"}},
        {u"Choppers\\H*.", false, {u"Hornet"}},
        {u"Choppers\\Hornet\\*.CAM", false, {u"1.CAM"}},
        {u"Planes\\*.", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<WString> list;
        files.Find(list, c.pattern, c.keepFolders, true);
        EXPECT_EQ(list, c.names) << ToUtf8(c.pattern);
    }
    EXPECT_TRUE(files.FolderExists(u"choppers\\HORNET"));
    EXPECT_TRUE(files.FolderExists(u"Choppers/Hornet/"));
    EXPECT_TRUE(files.FolderExists(u"Choppers"));
    EXPECT_FALSE(files.FolderExists(u"Choppers\\Hornet\\Body.ZRM")) << "a file";
    EXPECT_FALSE(files.FolderExists(u"Choppers\\Hor")) << "a prefix of a folder";
    EXPECT_FALSE(files.FolderExists(u"Choppers\\Gone")) << "only a deletion marker lies under it";
    EXPECT_FALSE(files.FolderExists(u""));
}

TEST_F(FileLayerPackage, DamagedPackagesAreLoggedWithoutCrashing) {
    const std::string big = test::NumberedLines(20000);
    Stage("s", "big.txt", big);
    Stage("s", "a.txt", "first entry");
    Stage("s", "b.txt", "second entry");
    Stage("s", "c.txt", "third entry");

    struct Case {
        const char* what;
        std::function<std::string()> make;  // builds the package, returns its name in the data folder
        std::string password;
        std::vector<WString> entries;  // what the package was made of
    } cases[] = {
        {"not a zip",
         [&] {
             data_.Write("Garbage.ZRP", "this is not a package at all");
             return std::string("Garbage.ZRP");
         },
         "",
         {u"x"}},
        {"empty file",
         [&] {
             data_.Write("Empty.ZRP", "");
             return std::string("Empty.ZRP");
         },
         "",
         {u"x"}},
        {"cut in half",
         [&] {
             Zip("s", "Whole.ZRP", "", {"big.txt", "a.txt"});
             std::string bytes = data_.Read("Whole.ZRP");
             data_.Write("Half.ZRP", bytes.substr(0, bytes.size() / 2));
             return std::string("Half.ZRP");
         },
         "",
         {u"big.txt", u"a.txt"}},
        {"deflated data damaged",
         [&] {
             Zip("s", "Bad1.ZRP", "", {"big.txt"});
             Damage("Bad1.ZRP", FileSize("Bad1.ZRP") / 3, "\xFF\x00\xFF\x00\xFF\x00");
             return std::string("Bad1.ZRP");
         },
         "",
         {u"big.txt"}},
        {"protected deflated data damaged",
         [&] {
             Zip("s", "Bad2.ZRP", std::string("-P ") + kPassword, {"big.txt"});
             Damage("Bad2.ZRP", FileSize("Bad2.ZRP") / 3, "\xFF\x00\xFF\x00\xFF\x00");
             return std::string("Bad2.ZRP");
         },
         kPassword,
         {u"big.txt"}},
        {"protected stored data damaged",
         [&] {
             Zip("s", "Bad3.ZRP", std::string("-0 -P ") + kPassword, {"big.txt"});
             Damage("Bad3.ZRP", FileSize("Bad3.ZRP") / 3, "\x01");
             return std::string("Bad3.ZRP");
         },
         kPassword,
         {u"big.txt"}},
        {"directory damaged",
         [&] {
             Zip("s", "Bad4.ZRP", "-0", {"a.txt", "b.txt", "c.txt"});
             std::string bytes = data_.Read("Bad4.ZRP");
             size_t first = bytes.find("PK\x01\x02");
             size_t second = bytes.find("PK\x01\x02", first + 1);
             Damage("Bad4.ZRP", second, "XXXX");
             return std::string("Bad4.ZRP");
         },
         "",
         {u"a.txt", u"b.txt", u"c.txt"}},
    };
    for (const auto& c : cases) {
        std::string name = c.make();
        test::LogCapture log(0);  // seen at the default warning level
        PackageFileSystem package(data_.File(name), c.password, FromUtf8(name));
        // Some of the damage must show: a package that does not open, entries missing from its
        // index, entries that do not open or that read with the failure flag set.
        bool anyFailed = !package.IsOpen();
        for (const WString& entry : c.entries) {
            if (!package.FileExists(entry)) {
                anyFailed = true;
                continue;
            }
            std::unique_ptr<Stream> s(package.Open(entry));
            if (!s) {
                anyFailed = true;
                continue;
            }
            std::string got = test::ReadRest(*s);
            s->Seek(0, Stream::kFromStart);
            test::ReadRest(*s);
            if (s->Failed()) anyFailed = true;
        }
        EXPECT_TRUE(anyFailed) << c.what;
        EXPECT_TRUE(log.Contains(name)) << c.what;
    }
}

// A deflated entry cannot hold more than about 1032 times its compressed bytes: a directory that
// claims more is damaged, and nothing may be allocated or zeroed for the claim (the password check
// reads its entry through).
TEST_F(FileLayerPackage, AnEntryClaimingMoreThanItsDataCanHoldIsRefused) {
    Stage("s", "Small.txt", "a small entry, deflated into a few dozen bytes");
    const uint32_t claim = 0x40000000;  // 1 GiB
    for (const char* options : {"", "-P Right7pw"}) {
        Zip("s", "Claim.ZRP", options, {"Small.txt"});
        std::string bytes = data_.Read("Claim.ZRP");
        const std::string size(reinterpret_cast<const char*>(&claim), 4);  // little-endian here
        size_t local = bytes.find("PK\x03\x04"), central = bytes.find("PK\x01\x02");
        ASSERT_NE(local, std::string::npos);
        ASSERT_NE(central, std::string::npos);
        bytes.replace(local + 22, 4, size);
        bytes.replace(central + 24, 4, size);
        data_.Write("Claim.ZRP", bytes);

        struct rusage before {};
        getrusage(RUSAGE_SELF, &before);
        test::LogCapture log(0);
        PackageFileSystem package(data_.File("Claim.ZRP"), "Right7pw", u"Claim.ZRP");
        ASSERT_TRUE(package.FileExists(u"Small.txt")) << options;
        EXPECT_EQ(package.Open(u"Small.txt"), nullptr) << options;
        EXPECT_TRUE(log.Contains("^1Small.txt^7 in package Claim.ZRP")) << options;
        struct rusage after {};
        getrusage(RUSAGE_SELF, &after);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << options << ": peak grew (KiB)";
    }
}

TEST_F(FileLayerPackage, ThePasswordIsASettingOfTheDataSet) {
    struct Case {
        const char* what;
        const char* env;      // nullptr: not set
        const char* keyName;  // nullptr: no key file
        std::string keyText;
        std::string password;
    } cases[] = {
        {"environment first", "fromEnv", "Packages.key", "fromFile\n", "fromEnv"},
        {"key file, first line", nullptr, "Packages.key", "fromFile\r\nsecond line\n", "fromFile"},
        {"key file with a byte-order mark", nullptr, "Packages.key", "\xEF\xBB\xBFmarked", "marked"},
        {"key file of another case", nullptr, "PACKAGES.KEY", "upper", "upper"},
        {"nothing", nullptr, nullptr, "", ""},
        {"set but empty", "", "Packages.key", "fromFile", ""},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        if (c.keyName) dir.Write(c.keyName, c.keyText);
        ScopedEnv env("ZR_PACKAGE_PASSWORD", c.env);
        test::LogCapture log;
        EXPECT_EQ(ReadPackagePassword(dir.Path()), c.password) << c.what;
        for (const auto& line : log.Lines()) {
            if (!c.password.empty()) {
                EXPECT_EQ(line.find(c.password), std::string::npos) << line;
            }
        }
    }
}

// A package file cut shorter while it is mounted (and mapped): what it lost reads as damaged, whole
// or in pieces, stored or deflated, with the usual log line, and the program goes on; what it kept
// still reads.
TEST_F(FileLayerPackage, APackageCutShorterWhileMountedReadsAsDamaged) {
    const std::string kept = "the entry before the cut";
    const std::string big = test::NoiseBytes(600000, 99) + test::NumberedLines(20000);
    Stage("s", "kept.txt", kept);
    Stage("s", "big.bin", big);
    int n = 0;
    for (const auto& way : kInflateWays) {
        ScopedWholeInflateLimit limit(way.limit);
        for (const char* options : {"-0", ""}) {
            for (int mode = 0; mode < 3; ++mode) {  // whole, in pieces, in pieces after a seek back
                const bool whole = mode == 0;
                const std::string zip = "Shrunk" + std::to_string(n++) + ".ZRP";
                const std::string path = Zip("s", zip, options, {"kept.txt", "big.bin"});
                test::LogCapture log;
                PackageFileSystem package(path, "", FromUtf8(zip));
                ASSERT_TRUE(package.IsOpen()) << zip;
                std::unique_ptr<Stream> first(package.Open(u"kept.txt"));
                std::unique_ptr<Stream> s(package.Open(u"big.bin"));
                ASSERT_NE(s, nullptr) << zip;
                if (mode == 2) {
                    char head[100];
                    ASSERT_EQ(s->Read(head, sizeof head), 100) << zip;
                    ASSERT_EQ(s->Seek(0, Stream::kFromStart), 0) << zip;  // read again after the cut
                }
                // Cut in the middle of the large entry, several pages before its end.
                ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(FileSize(zip) / 2)), 0);
                std::string got;
                if (whole) {
                    got.assign(static_cast<size_t>(s->GetSize()), '\0');
                    EXPECT_EQ(s->Read(&got[0], s->GetSize()), 0) << zip;
                } else {
                    got = test::ReadRest(*s);
                    EXPECT_LT(got.size(), big.size()) << zip;
                }
                EXPECT_TRUE(s->Failed()) << zip << ", mode " << mode << ", " << way.what;
                EXPECT_TRUE(log.Contains("big.bin^7 in package " + zip + " is damaged")) << zip;
                ASSERT_NE(first, nullptr);
                EXPECT_EQ(test::ReadRest(*first), kept) << zip;
            }
        }
    }
}

// Deflated entries read in pieces, inflated as they are read or whole: a small entry (whole from
// the first read within the limit) and larger ones (whole after a seek backwards within the limit),
// with limits just under, at and just over their sizes, pieces of several sizes that cross the
// inflated copy's end and the raw data's chunks, seeks backwards (the inflated copy is made or kept;
// or the streaming inflater starts again) and forwards, the CRC checked every way.
TEST_F(FileLayerPackage, DeflatedEntriesReadInPiecesEitherWay) {
    const std::string text = test::NumberedLines(12000);  // about 340 KB, deflated to far less
    const std::string mixed = test::NoiseBytes(150000, 5) + test::NumberedLines(6000);
    const std::string small = test::NumberedLines(4000);  // about 110 KB
    Stage("s", "text.txt", text);
    Stage("s", "mixed.bin", mixed);
    Stage("s", "small.txt", small);
    const size_t limits[] = {
        PackageFileSystem::kDefaultWholeInflateLimit,
        0,
        text.size() - 1,
        text.size(),
        text.size() + 1,
        mixed.size(),
        small.size() - 1,
        small.size(),
    };
    int n = 0;
    for (const auto& v : kReadable) {
        if (v.zipOptions.find("-0") != std::string::npos) continue;  // stored
        const std::string zip = "Ways" + std::to_string(n++) + ".ZRP";
        const std::string path = Zip("s", zip, v.zipOptions, {"text.txt", "mixed.bin", "small.txt"});
        for (size_t limit : limits) {
            ScopedWholeInflateLimit scoped(limit);
            PackageFileSystem package(path, v.password, FromUtf8(zip));
            const std::string at = std::string(v.what) + ", limit " + std::to_string(limit);
            for (const auto& item : {std::make_pair(u"text.txt", &text), std::make_pair(u"mixed.bin", &mixed),
                                     std::make_pair(u"small.txt", &small)}) {
                const std::string& expected = *item.second;
                const int32_t size = static_cast<int32_t>(expected.size());
                for (int32_t piece : {1000, 65536, 100003, size - 1}) {
                    std::unique_ptr<Stream> s(package.Open(item.first));
                    ASSERT_NE(s, nullptr) << at;
                    std::string got;
                    std::string buffer(static_cast<size_t>(piece), '\0');
                    for (int32_t r; (r = s->Read(&buffer[0], piece)) > 0;)
                        got.append(buffer, 0, static_cast<size_t>(r));
                    EXPECT_TRUE(got == expected) << at << ", pieces of " << piece;
                    EXPECT_FALSE(s->Failed()) << at << ", pieces of " << piece;
                }
                // Seeks: backwards after a piece read, to the end, and back to the start.
                std::unique_ptr<Stream> s(package.Open(item.first));
                ASSERT_NE(s, nullptr) << at;
                const int32_t targets[] = {size / 2, 10,    size - 70000, 0,
                                           size - 3, 65536, size / 3,     size - 1};
                for (int32_t target : targets) {
                    ASSERT_EQ(s->Seek(target, Stream::kFromStart), 0) << at << ", seek to " << target;
                    char buf[70000];
                    const int32_t want = std::min<int32_t>(sizeof buf, size - target);
                    ASSERT_EQ(s->Read(buf, want), want) << at << ", at " << target;
                    EXPECT_TRUE(std::string(buf, static_cast<size_t>(want)) ==
                                expected.substr(static_cast<size_t>(target), static_cast<size_t>(want)))
                        << at << ", at " << target;
                }
                ASSERT_EQ(s->Seek(0, Stream::kFromStart), 0);
                EXPECT_TRUE(test::ReadRest(*s) == expected) << at;
                EXPECT_FALSE(s->Failed()) << at;
            }
        }
    }
}

// Damage in a deflated entry's data is found by the inflater or by the CRC, whichever way the
// entry is inflated (read whole; in pieces; in pieces after a seek backwards, from a copy inflated
// whole within the limit) and wherever the damage lies, and reading it never crashes.
TEST_F(FileLayerPackage, DamagedDeflatedDataIsFoundEitherWay) {
    int n = 0;
    // A large entry (read whole in steps) and a small one (read whole in one call).
    for (int lines : {30000, 4000}) {
        Stage("s", "big.txt", test::NumberedLines(lines));
        const std::string cleanName = "Clean" + std::to_string(lines) + ".ZRP";
        Zip("s", cleanName, "", {"big.txt"});
        const std::string clean = data_.Read(cleanName);
        const size_t data = 30 + Little(clean, 26, 2) + Little(clean, 28, 2);  // after the local header
        const size_t compressed = Little(clean, 18, 4);
        ASSERT_GT(compressed, 1000u);
        for (const auto& way : kInflateWays) {
            ScopedWholeInflateLimit limit(way.limit);
            // Near the start, in the middle and in the last bytes of the deflated data.
            for (size_t offset : {data + 40, data + compressed / 2, data + compressed - 4}) {
                for (const char* flip : {"\x01", "\xFF\xFF\xFF\xFF"}) {
                    for (const char* mode : {"whole", "in pieces", "in pieces after a seek back"}) {
                        const std::string zip = "Flip" + std::to_string(n++) + ".ZRP";
                        data_.Write(zip, clean);
                        Damage(zip, offset, flip);
                        test::LogCapture log;
                        PackageFileSystem package(data_.File(zip), "", FromUtf8(zip));
                        std::unique_ptr<Stream> s(package.Open(u"big.txt"));
                        ASSERT_NE(s, nullptr) << zip;
                        std::string got;
                        if (mode[0] == 'w') {
                            got.assign(static_cast<size_t>(s->GetSize()), '\0');
                            s->Read(&got[0], s->GetSize());
                        } else {
                            if (std::strlen(mode) > 9) {
                                char head[100];
                                s->Read(head, sizeof head);
                                s->Seek(50, Stream::kFromStart);
                            }
                            got = test::ReadRest(*s);
                            // A read after the damage was found, and a seek back, fail too.
                            s->Seek(0, Stream::kFromStart);
                            test::ReadRest(*s);
                        }
                        const std::string at = std::to_string(lines) + " lines, " + way.what + ", " + mode +
                                               ", offset " + std::to_string(offset - data);
                        EXPECT_TRUE(s->Failed()) << at;
                        EXPECT_TRUE(log.Contains("big.txt^7 in package " + zip + " is damaged")) << at;
                    }
                }
            }
        }
    }
}

TEST_F(FileLayerPackage, StreamsWorkOnSeveralThreadsAtOnce) {
    const std::string big = test::NumberedLines(8000);
    const std::string large = test::NumberedLines(16000);  // over the size inflated whole at once
    Stage("s", "big.txt", big);
    Stage("s", "large.txt", large);
    Stage("s", "Sub/small.txt", "small");
    Zip("s", "Data.ZRP", std::string("-P ") + kPassword, {"big.txt", "Sub/small.txt"});
    Zip("s", "Data1.ZRP", "", {"large.txt"});
    data_.Write("Loose/File.txt", "loose");
    ScopedEnv env("ZR_PACKAGE_PASSWORD", kPassword);
    FileSystemList files;
    ASSERT_EQ(MountDataFolder(files, data_.Path()), 2);

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                std::unique_ptr<Stream> s(files.Open(u"BIG.txt"));
                s->Seek((t * 977 + i * 131) % 1000, Stream::kFromStart);
                s->Seek(0, Stream::kFromStart);
                if (test::ReadRest(*s) != big) ++wrong;
                std::unique_ptr<Stream> l(files.Open(u"large.txt"));
                l->Seek((t * 7919 + i * 4099) % 300000, Stream::kFromStart);
                if (i % 2) l->Seek(0, Stream::kFromStart);  // every other time from a whole copy
                const size_t from = static_cast<size_t>(l->Tell());
                if (test::ReadRest(*l) != large.substr(from) || l->Failed()) ++wrong;
                if (TakeText(files.Open(u"sub\\small.txt")) != "small") ++wrong;
                if (TakeText(files.Open(u"loose\\file.txt")) != "loose") ++wrong;
                if (!files.FileExists(u"Loose\\FILE.TXT")) ++wrong;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zr
