// The device inside the engine: the program itself on the headless driver, and an engine in this
// process drawing, switching video modes and taking screenshots.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/text_tree.h"
#include "core/engine/engine.h"
#include "devices/frame/frame_devices.h"
#include "devices/frame/video_mode.h"
#include "tests/devices/video/gl_fixture.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// A small reader for screenshots. It turns the file's bottom-up rows into top-down ones, so tests
// can use screen coordinates with (0, 0) at the upper left.
struct Tga {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rows;  // 0xRRGGBB, top row first

    // Reads an uncompressed 24-bit file with its origin at the lower left.
    static bool Parse(const std::string& bytes, Tga* out) {
        if (bytes.size() < 18) return false;
        const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
        // Accepts image type 2 (uncompressed true colour), 24 bits per pixel and a descriptor of
        // 0, which means the origin is at the lower left. A compressed or top-down file fails here
        // rather than being read wrongly.
        if (b[2] != 2 || b[16] != 24 || b[17] != 0) return false;
        // Sizes are stored low byte first: 320 is the bytes 64 and 1, and 64 | 1 << 8 gives 320.
        out->width = b[12] | b[13] << 8;
        out->height = b[14] | b[15] << 8;
        const size_t need = 18 + static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * 3;
        // Extra bytes after the pixels are allowed; too few are an error.
        if (bytes.size() < need) return false;
        out->rows.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height), 0);
        for (int y = 0; y < out->height; ++y)
            for (int x = 0; x < out->width; ++x) {
                // Flips the rows: in a picture 240 high, y 0 reads file row 239. The bytes of a
                // pixel are blue, green, red, hence p[2] goes to the top.
                const uint8_t* p = b + 18 + (static_cast<size_t>(out->height - 1 - y) * out->width + x) * 3;
                out->rows[static_cast<size_t>(y) * out->width + x] =
                    static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
            }
        return true;
    }
    // No range check: x and y must lie inside the picture.
    uint32_t At(int x, int y) const { return rows[static_cast<size_t>(y) * width + x]; }
};

TEST(VideoProgramTest, AnEmptyFrameIsScreenshotAtTheModesSizeInTheClearedColour) {
    TempDir dir;
    CopyRunData(dir.Path());
    // The screenshot waits for frames to be drawn.
    dir.Write("Shot.cfg",
              "VAR VideoMode 320x240@32\r\n"
              "BLOCK\r\n"
              "WAIT 0.2\r\n"
              "SCREENSHOT\r\n"
              "EXIT\r\n");
    ChildProcess game(ZRGAME_PATH, {"Shot.cfg"}, dir.Path(), {"ZR_HEADLESS=1"});
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    // The wait comes before the file is read, so the screenshot is complete by then.
    ASSERT_EQ(game.Wait(kEventTimeout), 0) << game.Output();
    Tga shot;
    ASSERT_TRUE(Tga::Parse(dir.Read("Shot0001.TGA"), &shot)) << game.Output();
    EXPECT_EQ(shot.width, 320);
    EXPECT_EQ(shot.height, 240);
    // An assertion rather than an expectation, so a wrong frame reports one pixel and not up to
    // 76800.
    for (uint32_t p : shot.rows)
        ASSERT_EQ(p, 0xFFFFFFu) << "the engine clears white when no process is loaded";
    EXPECT_NE(game.Output().find("Shutting down..."), std::string::npos);
}

TEST(VideoProgramTest, WithoutTheEngineNoWindowAndNoDeviceAreMade) {
    TempDir dir;
    CopyRunData(dir.Path());
    // The same commands as a normal run with the engine switched off; the program must still exit
    // with 0.
    dir.Write("Bare.cfg", "INITENGINE 0\r\nBLOCK\r\nSCREENSHOT\r\nEXIT\r\n");
    ChildProcess game(ZRGAME_PATH, {"Bare.cfg"}, dir.Path(), {"ZR_HEADLESS=1"});
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    ASSERT_EQ(game.Wait(kEventTimeout), 0) << game.Output();
    EXPECT_EQ(dir.Read("Shot0001.TGA"), "") << "no device, no picture";
    // The output must not name the video device either, which shows that it was not created at
    // all.
    EXPECT_EQ(game.Output().find("D3D9Video"), std::string::npos) << game.Output();
}

// Draws an L of two red bars in the upper left of the frame from caller memory.
class ShapeProcess : public MLP {
public:
    explicit ShapeProcess(VideoDevice& device) : MLP(u"Shape"), device_(device) {}
    void Render() override {
        device_.Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
        // Both bars lie at depth 0.5 and overlap in the corner. Without the depth test neither
        // depends on what the depth buffer holds.
        device_.GetState()->SetRenderStateCached(kRsZEnable, 0);
        const ColorF red{1, 0, 0, 1};
        // Two triangles, 0 1 2 and 0 2 3, share a diagonal and fill a bar. The corners run from -1
        // to 1 across the frame, so -1 to -0.75 is an eighth of the width and -1 to 0 is the left
        // half.
        const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
        // A tall bar down the left edge of the upper half, and a short one along its top.
        const Vector3 tall[4] = {
            {-1.0f, 1.0f, 0.5f}, {-0.75f, 1.0f, 0.5f}, {-0.75f, 0.0f, 0.5f}, {-1.0f, 0.0f, 0.5f}};
        const Vector3 top[4] = {
            {-1.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.5f}, {0.0f, 0.75f, 0.5f}, {-1.0f, 0.75f, 0.5f}};
        device_.DrawIndexedUser(quad, ElementRange{0, 6}, tall, ElementRange{0, 4}, red, kTriangleList);
        device_.DrawIndexedUser(quad, ElementRange{0, 6}, top, ElementRange{0, 4}, red, kTriangleList);
    }

private:
    VideoDevice& device_;
};

// Counts the notices and reads the width inside the reset call, which shows that the new size is
// already in place when listeners are told.
class CountingListener : public DeviceListener {
public:
    void OnDeviceLost(VideoDevice&) override { ++lost; }
    void OnDeviceReset(VideoDevice& d) override {
        ++reset;
        width = d.GetBackBufferWidth();
    }
    int lost = 0, reset = 0, width = 0;
};

// Runs an engine in this process on the fixture's device. The working directory is moved to a
// temporary one, where the screenshots are then read.
class VideoEngineTest : public VideoGlFixture {
protected:
    void SetUp() override {
        VideoGlFixture::SetUp();
        // A fatal failure in the base leaves just the base's own SetUp, so it has to be checked
        // before the device is used.
        if (HasFatalFailure()) return;
        char buf[PATH_MAX];
        // The working directory belongs to the whole process, so it is remembered and put back in
        // TearDown.
        oldDir_ = getcwd(buf, sizeof buf) ? buf : ".";
        ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
        engine_ = std::make_unique<zrEngine>(clock_);
        engine_->Startup(0);
        AttachDevices(*engine_, device_.get(), nullptr, nullptr);
        engine_->StartRunning();
    }
    void TearDown() override {
        // The engine lets go of the device before it is destroyed, and the base fixture tears down
        // after that.
        AttachDevices(*engine_, nullptr, nullptr, nullptr);
        engine_.reset();
        EXPECT_EQ(chdir(oldDir_.c_str()), 0);
        VideoGlFixture::TearDown();
    }

    TempDir dir_;
    std::string oldDir_;
    // Declared before the engine, which is built on it, so that the clock is destroyed later.
    ManualClock clock_;
    std::unique_ptr<zrEngine> engine_;
};

TEST_F(VideoEngineTest, ScreenshotsKeepTheFrameTheRightWayUp) {
    ShapeProcess shape(*device_);
    engine_->SetTopMLP(&shape, true);
    engine_->RunFrame();
    ASSERT_TRUE(engine_->ExecuteCommand(u"SCREENSHOT", u""));
    Tga shot;
    ASSERT_TRUE(Tga::Parse(dir_.Read("Shot0001.TGA"), &shot));
    ASSERT_EQ(shot.width, kWidth);
    ASSERT_EQ(shot.height, kHeight);
    // The six points tell the orientations apart: a picture flipped top to bottom or left to right
    // would fail at the corner and in the half that should be empty.
    EXPECT_EQ(shot.At(1, 1), 0xFF0000u) << "the corner of the L: top left";
    EXPECT_EQ(shot.At(1, kHeight / 2 - 2), 0xFF0000u) << "the tall bar runs down";
    EXPECT_EQ(shot.At(kWidth / 2 - 2, 1), 0xFF0000u) << "the short bar runs right";
    EXPECT_EQ(shot.At(kWidth / 2 - 2, kHeight / 2 - 2), 0u) << "inside the L";
    EXPECT_EQ(shot.At(1, kHeight - 2), 0u) << "the lower half is empty";
    EXPECT_EQ(shot.At(kWidth - 2, 1), 0u) << "the right half is empty";
    // The process is a local variable, so the engine must drop it before the test returns.
    engine_->SetTopMLP(nullptr, false);
}

TEST_F(VideoEngineTest, AModeChangeResetsTheDeviceForItsListeners) {
    CountingListener listener;
    device_->AddListener(&listener);
    std::unique_ptr<VertexBuffer> dynamic(device_->CreateVertexBuffer(4, 4, true, true));
    // Fills all 16 bytes, 4 elements of 4, with a value other than 0, so the later check can tell
    // that the reset emptied the buffer.
    std::memset(dynamic->Lock(ElementRange{0, 4}, 0), 0xAB, 16);
    dynamic->Unlock();
    // This just stores the mode; the device changes in ApplyVideoMode.
    ConfigStore().Set(u"VideoMode", u"200x100@32");
    ApplyVideoMode(*engine_);
    EXPECT_EQ(listener.lost, 1);
    EXPECT_EQ(listener.reset, 1);
    EXPECT_EQ(listener.width, 200);
    EXPECT_EQ(*static_cast<uint8_t*>(dynamic->Lock(ElementRange{0, 4}, 0)), 0) << "back empty";
    dynamic->Unlock();
    // The screenshot needs a frame drawn at the new size.
    engine_->RunFrame();
    ASSERT_TRUE(engine_->ExecuteCommand(u"SCREENSHOT", u""));
    Tga shot;
    ASSERT_TRUE(Tga::Parse(dir_.Read("Shot0001.TGA"), &shot));
    EXPECT_EQ(shot.width, 200);
    EXPECT_EQ(shot.height, 100);
    EXPECT_EQ(shot.At(150, 80), 0xFFFFFFu) << "no process: the engine clears white";
    // The store is shared by the whole process, so the small mode must not remain for later tests.
    ConfigStore().Set(u"VideoMode", u"800x600@32");
    // The listener is local and the device outlives it, so it must be removed here.
    device_->RemoveListener(&listener);
}

}  // namespace
}  // namespace zr::test
