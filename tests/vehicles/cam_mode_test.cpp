// Camera-mode files: versions, the saving rule, missing and damaged files, and the data tool.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base/byte_order.h"
#include "core/base/file_system.h"
#include "core/base/stream.h"
#include "vehicles/cam_mode.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// Only the temporary folder is mounted during a test, so a file is found only if the test or the
// tool wrote it there.
class CamModeTest : public testing::Test {
protected:
    void SetUp() override {
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir_.Path()));
    }
    void TearDown() override { Files().UnmountAll(); }

    // The string is built from a range and not from a C string, because the records contain zero
    // bytes that would otherwise end it early.
    void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        dir_.Write(name, std::string(bytes.begin(), bytes.end()));
    }

    // The values are chosen to make changes visible: both x offsets are nonzero so that clearing
    // them shows, and the two fields of view differ so that a fallback from one to the other
    // shows.
    static zrCamMode Sample(int32_t mode) {
        zrCamMode r;
        r.mode = mode;
        r.offset = {1.5f, 2.0f, -6.0f};
        r.rotation = {0.0f, 0.5f, 0.0f, 0.75f};
        r.lookOffset = {-0.25f, 1.0f, 3.0f};
        r.fov = 1.2f;
        r.fov2 = 1.4f;
        r.speed1 = 20.0f;
        r.speed2 = 80.0f;
        r.viewCar = 1;
        r.attached = 0;
        return r;
    }

    TempDir dir_;
};

// The mode is left out because loading does not set it. Floats are compared exactly, since a
// record must come back from its file without any rounding.
void ExpectSameRecord(const zrCamMode& a, const zrCamMode& b) {
    EXPECT_EQ(a.offset.x, b.offset.x);
    EXPECT_EQ(a.offset.y, b.offset.y);
    EXPECT_EQ(a.offset.z, b.offset.z);
    EXPECT_EQ(a.rotation, b.rotation);
    EXPECT_EQ(a.lookOffset.x, b.lookOffset.x);
    EXPECT_EQ(a.lookOffset.z, b.lookOffset.z);
    EXPECT_EQ(a.fov, b.fov);
    EXPECT_EQ(a.fov2, b.fov2);
    EXPECT_EQ(a.speed1, b.speed1);
    EXPECT_EQ(a.speed2, b.speed2);
    EXPECT_EQ(a.viewCar, b.viewCar);
    EXPECT_EQ(a.attached, b.attached);
}

TEST_F(CamModeTest, SavedFilesReadBackWithXClearedBelowMode4) {
    // The modes lie on both sides of the limit: 0 and 3 lose their x offsets, 4 and 9 keep them.
    for (int32_t mode : {0, 3, 4, 9}) {
        SCOPED_TRACE(mode);
        zrCamMode saved = Sample(mode);
        // Saving takes a pointer because it clears x in the caller's record too. The checks below
        // read the saved record itself, and the later comparison with the loaded one relies on
        // that.
        ASSERT_TRUE(SaveCamModeFile(u"Vehicles\\Fast\\1.CAM", &saved, dir_.Path()));
        // Version 3 takes 65 bytes, 12 more than the 53 of versions 1 and 2: the room of the three
        // floats those lack, the second field of view and the two speeds.
        EXPECT_EQ(dir_.Read("Vehicles/Fast/1.CAM").size(), 65u);
        EXPECT_EQ(saved.offset.x, mode < 4 ? 0.0f : 1.5f);
        EXPECT_EQ(saved.lookOffset.x, mode < 4 ? 0.0f : -0.25f);
        zrCamMode loaded;
        loaded.mode = 77;
        LogCapture log;
        // The path differs in letter case from the one saved, so the lookup has to ignore case.
        ASSERT_TRUE(LoadCamModeFile(&loaded, u"vehicles\\FAST\\1.cam", true));
        EXPECT_TRUE(log.Lines().empty());
        ExpectSameRecord(loaded, saved);
        EXPECT_EQ(loaded.mode, 77);  // the asker's fields stay
    }
}

TEST_F(CamModeTest, OlderVersionsUseTheFirstFieldOfViewAtSpeed) {
    for (int32_t version : {1, 2}) {
        const zrCamMode r = Sample(5);
        const std::vector<uint8_t> bytes = EncodeCamModeFile(r, version);
        ASSERT_EQ(bytes.size(), 53u);
        WriteBytes("Old.CAM", bytes);
        zrCamMode loaded;
        ASSERT_TRUE(LoadCamModeFile(&loaded, u"Old.CAM", true));
        EXPECT_EQ(loaded.fov, 1.2f);
        // The sample had 1.4 here, but the older layouts have no place for it, so the first field
        // of view is used twice and the speeds become 0.
        EXPECT_EQ(loaded.fov2, 1.2f);
        EXPECT_EQ(loaded.speed1, 0.0f);
        EXPECT_EQ(loaded.speed2, 0.0f);
        EXPECT_EQ(loaded.offset.z, -6.0f);
    }
    // A later version reads as version 3.
    std::vector<uint8_t> later = EncodeCamModeFile(Sample(5), 3);
    // The version is a 32-bit number right after the three header bytes. Only that number changes;
    // the rest keeps the version 3 layout, which is why the second field of view is still read as
    // 1.4.
    PutI32(&later[3], 7);
    WriteBytes("Later.CAM", later);
    zrCamMode loaded;
    ASSERT_TRUE(LoadCamModeFile(&loaded, u"Later.CAM", false));
    EXPECT_EQ(loaded.fov2, 1.4f);
}

TEST_F(CamModeTest, MissingShortAndDamagedFilesGiveTheMissingRecord) {
    {
        LogCapture log;
        // Starts from a filled record, so that the checks show a failed load overwriting old
        // values (the field of view goes from 1.2 to 75, offset z from -6 to 0) while the mode
        // stays.
        zrCamMode r = Sample(2);
        EXPECT_FALSE(LoadCamModeFile(&r, u"Nowhere\\1.CAM", false));
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_EQ(r.viewCar, 1);
        EXPECT_EQ(r.attached, 0);
        EXPECT_EQ(r.fov, 75.0f);
        EXPECT_EQ(r.fov2, 75.0f);
        EXPECT_EQ(r.offset.z, 0.0f);
        EXPECT_EQ(r.rotation, Quaternion());
        EXPECT_EQ(r.mode, 2);
        // The last argument asks for a missing file to be reported. The same call with false
        // logged nothing.
        EXPECT_FALSE(LoadCamModeFile(&r, u"Nowhere\\1.CAM", true));
        EXPECT_TRUE(log.Contains("Nowhere\\1.CAM is missing!"));
    }
    const std::vector<uint8_t> v3 = EncodeCamModeFile(Sample(5), 3);
    const std::vector<uint8_t> v2 = EncodeCamModeFile(Sample(5), 2);
    std::vector<uint8_t> nan = v3;
    PutF32(&nan[47], std::numeric_limits<float>::quiet_NaN());
    std::vector<uint8_t> infiniteSpeed = v3;
    PutF32(&nan[61], std::numeric_limits<float>::infinity());
    // Byte 61 starts the last float of the 65-byte record, one of the speeds.
    PutF32(&infiniteSpeed[61], std::numeric_limits<float>::infinity());
    std::vector<uint8_t> versionZero = v3;
    PutI32(&versionZero[3], 0);
    std::vector<uint8_t> foreign = v3;
    // Changes the last of the three header bytes, so the file no longer counts as a camera file.
    foreign[2] = '3';
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool damaged;  // logged even without report
    };
    // The rows mark where "missing" turns into "damaged". Nine bytes or a different header are
    // treated like an absent file and stay silent, while ten bytes with the right header are
    // logged. Cut to 53 bytes, a version 3 file has the full length of version 2, but its version
    // number still makes it damaged.
    const Case cases[] = {
        {"version 3 cut to 64 bytes", std::vector<uint8_t>(v3.begin(), v3.end() - 1), true},
        {"version 3 cut to 53 bytes", std::vector<uint8_t>(v3.begin(), v3.begin() + 53), true},
        {"version 2 cut to 52 bytes", std::vector<uint8_t>(v2.begin(), v2.end() - 1), true},
        {"ten bytes", std::vector<uint8_t>(v3.begin(), v3.begin() + 10), true},
        {"nine bytes", std::vector<uint8_t>(v3.begin(), v3.begin() + 9), false},
        {"field of view not a number", nan, true},
        {"infinite speed", infiniteSpeed, true},
        {"version 0", versionZero, true},
        {"another header", foreign, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes("Bad.CAM", c.bytes);
        // A new capture for each case, because all cases use the same file name and an older line
        // would otherwise satisfy the check.
        LogCapture log;
        zrCamMode r = Sample(5);
        EXPECT_FALSE(LoadCamModeFile(&r, u"Bad.CAM", false));
        EXPECT_EQ(r.fov, 75.0f);
        EXPECT_EQ(r.viewCar, 1);
        // Reporting is off in the call above, so a line that names the file can only come from the
        // damage itself.
        EXPECT_EQ(log.Contains("Bad.CAM"), c.damaged);
    }
}

TEST_F(CamModeTest, SavingOverAnUnwritableFolderReportsFailure) {
    // A plain file takes the name of the folder that saving would need, so the folder cannot be
    // made and the write has to fail.
    dir_.Write("Blocked", "a file where a folder should be");
    zrCamMode r = Sample(5);
    LogCapture log;
    EXPECT_FALSE(SaveCamModeFile(u"Blocked\\1.CAM", &r, dir_.Path()));
    EXPECT_TRUE(log.Contains("could not be written"));
}

class ZrdataCamTest : public CamModeTest {
protected:
    // The tool runs in the temporary folder, so relative paths in the arguments resolve there and
    // its results can be read through the mount. Its input is closed so that it cannot wait for
    // any, and the output is collected after the exit and kept for the checks.
    int Run(const std::vector<std::string>& args) {
        ChildProcess tool(ZRDATA_PATH, args, dir_.Path());
        EXPECT_TRUE(tool.Started());
        tool.CloseInput();
        const int code = tool.Wait(30);
        output = tool.Output();
        return code;
    }
    std::string output;
};

TEST_F(ZrdataCamTest, WritesCameraFilesFromText) {
    // The source mixes comments on their own line and after a value, a carriage return before a
    // line end, and a tab between values; none of them may change the result.
    dir_.Write("src/1.txt",
               "# chase camera\n"
               "offset 1.5 2 -6\n"
               "rotation 0 0.5 0 0.75\r\n"
               "look -0.25\t1 3\n"
               "fov 1.2   # radians\n"
               "fov2 1.4\nspeed1 20\nspeed2 80\nviewcar 1\nattached 0\n");
    ASSERT_EQ(Run({"cam", "src/1.txt", "Vehicles/Fast/1.CAM"}), 0) << output;
    zrCamMode loaded;
    ASSERT_TRUE(LoadCamModeFile(&loaded, u"Vehicles\\Fast\\1.CAM", true));
    // The text names no mode and x 1.5 survives, so the tool's default mode is not one of those
    // whose x is cleared.
    ExpectSameRecord(loaded, Sample(5));
    EXPECT_EQ(dir_.Read("Vehicles/Fast/1.CAM").size(), 65u);

    // Version 2, with the saving rule of mode 1; fov2 follows fov.
    dir_.Write("src/hood.txt", "mode 1\noffset 0.5 1 2\nlook 0.5 1 9\nfov 1.0\nattached 1\n");
    ASSERT_EQ(Run({"cam", "src/hood.txt", "Hood.CAM", "--version", "2"}), 0) << output;
    EXPECT_EQ(dir_.Read("Hood.CAM").size(), 53u);
    // Reuses the record of the first load, which held attached 0 and a second field of view of
    // 1.4, so the values checked below must have been overwritten.
    ASSERT_TRUE(LoadCamModeFile(&loaded, u"Hood.CAM", true));
    EXPECT_EQ(loaded.offset.x, 0.0f);
    EXPECT_EQ(loaded.lookOffset.x, 0.0f);
    EXPECT_EQ(loaded.offset.z, 2.0f);
    EXPECT_EQ(loaded.attached, 1);
    EXPECT_EQ(loaded.fov2, 1.0f);
}

TEST_F(ZrdataCamTest, BadSourcesNameTheirLineAndWriteNothing) {
    const std::pair<const char*, const char*> cases[] = {
        {"fov 1\nfov 2\n", ":2: fov is given twice"},
        {"offset 1 2\n", ":1: wrong number of values for offset"},
        {"\nzoom 3\n", ":2: unknown statement zoom"},
        {"fov wide\n", "\"wide\" is not a number"},
        {"viewcar 2\n", "viewcar is 0 or 1"},
        {"fov nan\n", "\"nan\" is not a number"},
    };
    for (auto [source, message] : cases) {
        dir_.Write("bad.txt", source);
        EXPECT_EQ(Run({"cam", "bad.txt", "Bad.CAM"}), 1) << source;
        EXPECT_NE(output.find(message), std::string::npos) << output;
        EXPECT_FALSE(Files().FileExists(u"Bad.CAM"));
    }
    // Exit code 2 stands for a wrong command line, here no target file and then a version that
    // cannot be written, while a bad source gives 1. Reading is more lenient and accepts later
    // versions.
    EXPECT_EQ(Run({"cam", "bad.txt"}), 2);
    EXPECT_EQ(Run({"cam", "bad.txt", "Bad.CAM", "--version", "4"}), 2);
}

}  // namespace
}  // namespace zr::test
