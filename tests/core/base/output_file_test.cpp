/*
 * Checks the writing of binary files, directly through OutputFile and by way of a temporary file
 * through AtomicOutputFile. Each test works in its own temporary folder and compares the bytes on
 * disk after the writer has been closed or destroyed, so the inner scopes matter. Failures are
 * provoked with a path that runs through a plain file, a target that is a folder, and a lowered
 * file size limit. After a failed or abandoned atomic save the old contents must still be there.
 */
#include "core/base/output_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <functional>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

// Gives two upper-case digits per byte with single spaces between, so 0xEF 0xBE becomes "EF BE"
// and no bytes give an empty string. Iterating as unsigned char keeps bytes from 0x80 up from
// turning into negative indexes.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : bytes) {
        if (!s.empty()) s += ' ';
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

TEST(FileLayerOutput, CreatesMissingFolders) {
    test::TempDir dir;
    {
        OutputFile out(u"Output\\A\\B\\c.bin", dir.Path());
        ASSERT_TRUE(out.IsOpen());
        out.WriteByte(7);
        EXPECT_TRUE(out.Close());
    }
    EXPECT_TRUE(IsFolder(dir.Path() + "/Output/A/B"));
    EXPECT_EQ(dir.Read("Output/A/B/c.bin"), std::string(1, '\x07'));
}

// Strings are written as a 32-bit count followed by the characters, with no terminator. The count
// is in characters, not bytes, and is cut to the string's length: asking for 50 of "ab" stores 2.
// The 8-bit form replaces a character above U+00FF with '?' (3F), while the wide form stores two
// bytes each, low byte first, so U+0141 becomes 41 01.
TEST(FileLayerOutput, WritesLittleEndianBytes) {
    struct Case {
        const char* what;
        std::function<void(OutputFile&)> write;
        std::string hex;
    } cases[] = {
        {"byte", [](OutputFile& f) { f.WriteByte(0xAB); }, "AB"},
        {"short", [](OutputFile& f) { f.WriteShort(0xBEEF); }, "EF BE"},
        {"int", [](OutputFile& f) { f.WriteInt(0x01020304); }, "04 03 02 01"},
        {"negative int", [](OutputFile& f) { f.WriteInt(-2); }, "FE FF FF FF"},
        {"dword", [](OutputFile& f) { f.WriteDword(0xDEADBEEFu); }, "EF BE AD DE"},
        {"float", [](OutputFile& f) { f.WriteFloat(1.0f); }, "00 00 80 3F"},
        {"string8", [](OutputFile& f) { f.WriteString8(u"abc"); }, "03 00 00 00 61 62 63"},
        {"string8 count", [](OutputFile& f) { f.WriteString8(u"abc", 2); }, "02 00 00 00 61 62"},
        {"string8 count too big", [](OutputFile& f) { f.WriteString8(u"ab", 50); }, "02 00 00 00 61 62"},
        {"string8 empty", [](OutputFile& f) { f.WriteString8(u""); }, "00 00 00 00"},
        {"string8 latin-1", [](OutputFile& f) { f.WriteString8(u"\u00E9"); }, "01 00 00 00 E9"},
        {"string8 beyond latin-1", [](OutputFile& f) { f.WriteString8(u"\u0141"); }, "01 00 00 00 3F"},
        {"wide", [](OutputFile& f) { f.WriteStringWide(u"ab"); }, "02 00 00 00 61 00 62 00"},
        {"wide count", [](OutputFile& f) { f.WriteStringWide(u"\u0141bc", 1); }, "01 00 00 00 41 01"},
        {"wide count too big", [](OutputFile& f) { f.WriteStringWide(u"a", 9); }, "01 00 00 00 61 00"},
        {"seek and skip",
         [](OutputFile& f) {
             // Four zero bytes are written first, then 11 goes to offset 1, the skip passes over
             // offset 2, and 22 goes to offset 3. The position ends at 4 and the bytes passed over
             // keep their zeros.
             f.WriteInt(0);
             f.Seek(1);
             f.WriteByte(0x11);
             f.Skip(1);
             f.WriteByte(0x22);
             EXPECT_EQ(f.Tell(), 4);
         },
         "00 11 00 22"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        {
            // Every case reuses one file name, so opening must discard the earlier contents.
            // Otherwise the 6 bytes of "string8 count" would be followed by the 63 left from the 7
            // bytes of "string8".
            OutputFile out(u"case.bin", dir.Path());
            ASSERT_TRUE(out.IsOpen()) << c.what;
            c.write(out);
            EXPECT_TRUE(out.Close()) << c.what;
        }
        EXPECT_EQ(Hex(dir.Read("case.bin")), c.hex) << c.what;
    }
}

TEST(FileLayerOutput, StringsReadBackThroughStreams) {
    test::TempDir dir;
    {
        OutputFile out(u"s.bin", dir.Path());
        out.WriteString8(u"abc");
        out.WriteString8(u"\u00E9");
        out.WriteStringWide(u"w\u0141");
    }
    // The writer was never closed explicitly, so its destructor has to finish the file before this
    // opens it. The name differs in case on purpose, to show that reading ignores case too.
    DiskFileStream in(u"S.BIN", dir.Path());
    ASSERT_TRUE(in.IsOpen());
    EXPECT_EQ(in.ReadString(), u"abc");
    EXPECT_EQ(in.ReadString(), u"\u00E9");
    WString wide;
    in.ReadWideString(wide);
    EXPECT_EQ(wide, u"w\u0141");
    EXPECT_FALSE(in.Failed());
}

TEST(FileLayerOutput, ExistingFoldersAndFilesAreMatchedIgnoringCase) {
    test::TempDir dir;
    dir.Write("Save/config.cfg", "old contents");
    {
        OutputFile out(u"SAVE\\Config.CFG", dir.Path());
        ASSERT_TRUE(out.IsOpen());
        out.Write("new", 3);
    }
    // The old text was longer than the 3 new bytes, so this also shows that none of it is left
    // behind.
    EXPECT_EQ(dir.Read("Save/config.cfg"), "new");
    // These two checks need a case-sensitive file system, where a second file or folder differing
    // only in case could exist.
    EXPECT_FALSE(IsRegularFile(dir.Path() + "/Save/Config.CFG"));
    EXPECT_FALSE(IsFolder(dir.Path() + "/SAVE"));
    // A new file keeps the case it was given.
    { OutputFile out(u"save\\NewName.Txt", dir.Path()); }
    EXPECT_TRUE(IsRegularFile(dir.Path() + "/Save/NewName.Txt"));
}

TEST(FileLayerOutput, AFileThatCannotBeCreatedIsReportedAndIgnoresWrites) {
    test::TempDir dir;
    dir.Write("plain.txt", "x");
    test::LogCapture log;
    // A plain file stands where a folder is needed, so the folder cannot be created. The object
    // stays usable: writes and seeks do nothing, the position stays 0, and Flush and Close return
    // false.
    OutputFile out(u"plain.txt\\inside.bin", dir.Path());
    EXPECT_FALSE(out.IsOpen());
    EXPECT_TRUE(out.Failed());
    out.WriteInt(5);
    out.Seek(10);
    EXPECT_EQ(out.Tell(), 0);
    EXPECT_FALSE(out.Flush());
    EXPECT_FALSE(out.Close());
    EXPECT_TRUE(log.Contains("plain.txt\\inside.bin"));
    EXPECT_EQ(dir.Read("plain.txt"), "x");
}

// Lowers the file size limit for a scope, so that writes beyond it fail (as on a full disk).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Exceeding the limit raises SIGXFSZ, which ends the process by default; with it ignored,
        // the write returns an error instead.
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit r = old_;
        // Only the soft limit is lowered, so the destructor can raise it again without privileges.
        // The limit holds for the whole process, so keep the scope short.
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
    rlimit old_;
};

TEST(FileLayerOutput, AFailedWriteIsReportedByClose) {
    test::TempDir dir;
    std::string data(64 * 1024, 'z');
    bool closed;
    {
        OutputFile out(u"big.bin", dir.Path());
        ASSERT_TRUE(out.IsOpen());
        FileSizeLimit limit(4096);
        out.Write(data.data(), static_cast<int32_t>(data.size()));
        // Has to run while the limit is still in force, since data held in a buffer may reach the
        // disk only on closing. The result is checked after the limit is lifted.
        closed = out.Close();
    }
    EXPECT_FALSE(closed);
}

TEST(FileLayerOutput, AtomicSaveReplacesTheFileOnCommit) {
    test::TempDir dir;
    dir.Write("Profiles/p.dat", "old");
    {
        AtomicOutputFile out(u"profiles\\P.dat", dir.Path());
        ASSERT_TRUE(out.IsOpen());
        out.Write("new data", 8);
        EXPECT_EQ(dir.Read("Profiles/p.dat"), "old");  // untouched until the commit
        // The temporary file takes its folder and name from the existing file, not from the
        // spelling passed in.
        EXPECT_TRUE(IsRegularFile(dir.Path() + "/Profiles/p.dat.tmp"));
        EXPECT_TRUE(out.Commit());
        EXPECT_TRUE(out.Committed());
    }
    EXPECT_EQ(dir.Read("Profiles/p.dat"), "new data");
    EXPECT_FALSE(IsRegularFile(dir.Path() + "/Profiles/p.dat.tmp"));
    // The folder listing knows the file that replaced the old one.
    EXPECT_TRUE(DiskFileExists(u"PROFILES\\P.DAT", dir.Path()));
}

TEST(FileLayerOutput, AtomicSaveKeepsTheOldFileOnFailure) {
    test::TempDir dir;
    // Each finish function ends the save in its own way and returns false if it did not succeed.
    // The first never commits and simply returns false, so what it really tests is the
    // destructor's clean-up.
    struct Case {
        const char* what;
        std::function<bool(AtomicOutputFile&)> finish;  // the result of the save
    } cases[] = {
        {"abandoned without commit", [](AtomicOutputFile& f) { return false; }},
        {"write beyond the size limit",
         [](AtomicOutputFile& f) {
             std::string data(64 * 1024, 'z');
             // Lives until the lambda returns, so it covers both the write and the commit.
             FileSizeLimit limit(4096);
             f.Write(data.data(), static_cast<int32_t>(data.size()));
             return f.Commit();
         }},
        {"close after a failed write",
         [](AtomicOutputFile& f) {
             std::string data(64 * 1024, 'z');
             FileSizeLimit limit(4096);
             f.Write(data.data(), static_cast<int32_t>(data.size()));
             return f.Close();
         }},
    };
    for (const auto& c : cases) {
        // Restores the old contents for each case; the checks follow the inner scope because the
        // temporary file need only be gone once the writer is destroyed.
        dir.Write("Options.cfg", "VAR old 1\n");
        bool saved;
        {
            test::LogCapture log;
            AtomicOutputFile out(u"options.cfg", dir.Path());
            ASSERT_TRUE(out.IsOpen()) << c.what;
            out.Write("VAR new 2\n", 10);
            saved = c.finish(out);
        }
        EXPECT_FALSE(saved) << c.what;
        EXPECT_EQ(dir.Read("Options.cfg"), "VAR old 1\n") << c.what;
        EXPECT_FALSE(IsRegularFile(dir.Path() + "/Options.cfg.tmp")) << c.what;
    }

    // Rename refused: the target is a folder.
    dir.Write("Taken/inside.txt", "i");
    test::LogCapture log;
    AtomicOutputFile out(u"Taken", dir.Path());
    // Opening succeeds because the data goes to a temporary file; the folder in the way is met
    // only at the commit.
    ASSERT_TRUE(out.IsOpen());
    out.WriteInt(1);
    EXPECT_FALSE(out.Commit());
    EXPECT_TRUE(log.Contains("Taken"));
    EXPECT_EQ(dir.Read("Taken/inside.txt"), "i");
}

TEST(FileLayerOutput, AtomicSaveIntoAPathThatCannotBeCreatedFails) {
    test::TempDir dir;
    dir.Write("plain.txt", "x");
    test::LogCapture log;
    AtomicOutputFile out(u"plain.txt\\p.dat", dir.Path());
    EXPECT_FALSE(out.IsOpen());
    out.WriteInt(3);
    // A save that never opened must not report success, even though the write before it was
    // silently ignored.
    EXPECT_FALSE(out.Commit());
}

}  // namespace
}  // namespace zr
