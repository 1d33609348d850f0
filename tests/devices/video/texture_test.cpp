// The texture interface's CPU side: format codes, descriptions, animated textures and sequences.
#include <gtest/gtest.h>

#include <cstring>

#include "devices/video/texture.h"
#include "devices/video/video_device.h"

namespace zr::test {
namespace {

// A texture of a given size that counts its deletions.
class SizedTexture : public Texture {
public:
    SizedTexture(float w, float h, int* deleted = nullptr)
        : Texture(kTexture2D), w_(w), h_(h), deleted_(deleted) {}
    ~SizedTexture() override {
        // The counter belongs to the test, so it can still be read once the texture is gone.
        if (deleted_) ++*deleted_;
    }
    float GetImageWidth() const override { return w_; }
    float GetImageHeight() const override { return h_; }
    int32_t GetFormat() const override { return kFormatR8G8B8; }

private:
    float w_, h_;
    int* deleted_;
};

TEST(VideoTextureTest, BitsPerPixelOfEveryFormatCode) {
    // Indexed by format code. A block format's value is four times its true density, because one
    // row of blocks covers four rows of pixels: DXT1 has 16 here, not 4.
    const int32_t expected[18] = {32, 32, 24, 8, 16, 32, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t code = 0; code < 18; ++code)
        EXPECT_EQ(FormatBitsPerPixel(code), expected[code]) << "code " << code;
    EXPECT_EQ(FormatBitsPerPixel(-1), 0);
    // The block formats: width x bits / 8 is one row of 4 x 4 blocks.
    EXPECT_EQ(64 * FormatBitsPerPixel(kFormatDXT1) / 8, 16 * 8);
    EXPECT_EQ(64 * FormatBitsPerPixel(kFormatDXT5) / 8, 16 * 16);
}

TEST(VideoTextureTest, DescriptionsRoundTripThroughTheirLittleEndianForm) {
    TextureDesc d;
    d.format = kFormatDXT5;
    d.type = kTextureTypeCube;
    d.imageWidth = 256;
    // Four different bytes show the byte order: the lowest, 0x04, has to come first at offset 12
    // and 0x01 last at offset 15. The -2 below does the same for the sign, as FE FF FF FF.
    d.imageHeight = 0x01020304;
    d.allocWidth = -2;
    d.allocHeight = 7;
    d.levels = 9;
    d.dynamic = 1;
    d.renderTarget = 0;
    d.autoGenMips = 1;
    d.unused = 0xAB;
    uint8_t bytes[kTextureDescBytes];
    EncodeTextureDesc(d, bytes);
    EXPECT_EQ(bytes[0], 6);
    EXPECT_EQ(bytes[12], 0x04);
    EXPECT_EQ(bytes[15], 0x01);
    EXPECT_EQ(bytes[16], 0xFE);
    EXPECT_EQ(bytes[19], 0xFF);
    // The unused field is the last of the 32 bytes and is carried along, not cleared.
    EXPECT_EQ(bytes[31], 0xAB);
    TextureDesc back;
    ASSERT_TRUE(DecodeTextureDesc(bytes, sizeof bytes, &back));
    // Comparing the raw structs covers every field at once, but only works while TextureDesc has
    // no padding bytes, whose contents would be unspecified.
    EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);
    EXPECT_FALSE(DecodeTextureDesc(bytes, 31, &back)) << "a short record is refused";
}

TEST(VideoTextureTest, BadDescriptionsAreRefusedWithAReason) {
    TextureDesc good;
    // A valid starting point from which each case spoils one thing, so a refusal can only come
    // from that change.
    good.imageWidth = good.imageHeight = good.allocWidth = good.allocHeight = 64;
    WString reason;
    EXPECT_TRUE(ValidateTextureDesc(good, &reason));
    struct Case {
        const char* what;
        void (*change)(TextureDesc&);
    };
    const Case cases[] = {
        {"format 16", [](TextureDesc& d) { d.format = 16; }},
        {"format -1", [](TextureDesc& d) { d.format = -1; }},
        {"type 3", [](TextureDesc& d) { d.type = 3; }},
        {"zero width", [](TextureDesc& d) { d.imageWidth = 0; }},
        {"huge height", [](TextureDesc& d) { d.imageHeight = 1 << 20; }},
        {"negative levels", [](TextureDesc& d) { d.levels = -1; }},
        {"too many levels", [](TextureDesc& d) { d.levels = 40; }},
        {"volume without depth",
         [](TextureDesc& d) {
             d.type = kTextureTypeVolume;
             // The same zero is accepted for a 2D texture at the end of this test; only the type
             // makes it a mistake here.
             d.allocWidth = 0;
         }},
    };
    for (const Case& c : cases) {
        TextureDesc d = good;
        c.change(d);
        // Without this a reason left by the case before would satisfy the check for a text.
        reason.clear();
        EXPECT_FALSE(ValidateTextureDesc(d, &reason)) << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
    }
    TextureDesc unallocated = good;
    unallocated.allocWidth = unallocated.allocHeight = 0;  // 2D: the image size is allocated
    EXPECT_TRUE(ValidateTextureDesc(unallocated, &reason));
}

class VideoAnimatedTextureTest : public ::testing::Test {
protected:
    VideoAnimatedTextureTest() : animated(nullptr) {
        for (int i = 0; i < 3; ++i) {
            // The widths are 16, 32 and 64, so a width alone tells which frame is current.
            frames[i] = new SizedTexture(static_cast<float>(16 << i), 8.0f, &deleted);
            animated.AddFrame(frames[i]);
        }
    }
    // Declared before the animated texture and therefore destroyed after it: frames freed by that
    // texture's destructor still find their counter.
    int deleted = 0;
    SizedTexture* frames[3];
    AnimatedTexture animated;
};

TEST_F(VideoAnimatedTextureTest, PositionsEndWhenTheirTimeIsExceededAndLoopFromTheLoopStart) {
    animated.AddStep(frames[0], 0.1f);
    animated.AddStep(frames[1], 0.1f);
    animated.AddStep(frames[2], 0.2f);
    animated.SetLoopStart(1);
    // 0.1 for position 0 and 0.1 for position 1 leave 0.15 of the 0.2 that position 2 lasts.
    animated.Advance(0.35f);
    EXPECT_EQ(animated.GetPosition(), 2);
    EXPECT_NEAR(animated.GetTimeOnPosition(), 0.15f, 1e-5f);
    // 0.15 + 0.3 = 0.45 runs 0.25 past the end of position 2. Position 1, the loop start, uses 0.1
    // of that, and 0.15 is left on position 2 again.
    animated.Advance(0.3f);
    EXPECT_EQ(animated.GetPosition(), 2) << "through position 1, never 0 again";
    EXPECT_NEAR(animated.GetTimeOnPosition(), 0.15f, 1e-5f);
    animated.Advance(0.05f);
    EXPECT_EQ(animated.GetPosition(), 2) << "0.2 is not exceeded yet";
    // Now 0.21 has passed on position 2, more than its 0.2, so the texture goes to the loop start.
    animated.Advance(0.01f);
    EXPECT_EQ(animated.GetPosition(), 1);
    EXPECT_EQ(animated.GetCurrent(), frames[1]);
    EXPECT_EQ(animated.GetImageWidth(), 32.0f);
    EXPECT_EQ(animated.GetSize().width, 32.0f) << "the size is the current frame's";
    animated.Rewind();
    EXPECT_EQ(animated.GetPosition(), 0);
    EXPECT_EQ(animated.GetFormat(), kFormatR8G8B8);
}

TEST_F(VideoAnimatedTextureTest, LoopsWithoutTimeOrLengthDoNotHang) {
    animated.AddStep(frames[0], 0.1f);
    animated.AddStep(frames[1], 0.0f);
    animated.AddStep(frames[2], 0.0f);
    // Positions 1 and 2 take no time, so going round this loop would never use up the 5 seconds;
    // Advance has to notice that and stop.
    animated.SetLoopStart(1);
    animated.Advance(5.0f);
    EXPECT_EQ(animated.GetPosition(), 1) << "a loop of steps without time stays at its start";
    // There are steps 0 to 2, so a loop start of 3 lies behind the last one and means that nothing
    // repeats.
    animated.SetLoopStart(3);
    animated.Rewind();
    animated.Advance(5.0f);
    EXPECT_EQ(animated.GetPosition(), 2) << "no loop: the last position stays";
    AnimatedTexture empty(nullptr);
    empty.Advance(1.0f);
    // Without frames the texture stands in for its own current frame, so callers get no null
    // pointer.
    EXPECT_EQ(empty.GetCurrent(), &empty);
}

TEST_F(VideoAnimatedTextureTest, AVeryLongPauseSkipsWholeTurns) {
    animated.AddStep(frames[0], 0.25f);
    animated.AddStep(frames[1], 0.25f);
    // A turn lasts 0.5, so this is two million whole turns. Floats near a million lie 0.0625
    // apart, so the sum is really 1000000.3125; the rest of 0.3125 is still past the 0.25 of
    // position 0.
    animated.Advance(1.0e6f + 0.3f);
    EXPECT_EQ(animated.GetPosition(), 1);
}

TEST_F(VideoAnimatedTextureTest, ClonesShareTheFramesAndTheLastOneFreesThem) {
    // Times that floats hold exactly.
    animated.AddStep(frames[0], 0.25f);
    animated.AddStep(frames[1], 0.25f);
    animated.Advance(0.375f);
    // Counted instead of assumed, since the count covers all animated textures and the fixture's
    // own is one of them.
    const size_t living = CountAnimatedTextures();
    auto* clone = static_cast<AnimatedTexture*>(animated.Clone());
    EXPECT_EQ(CountAnimatedTextures(), living + 1);
    EXPECT_EQ(clone->GetPosition(), 0) << "a clone starts from the beginning";
    EXPECT_EQ(clone->GetFrames(), animated.GetFrames());
    // The clone goes from 0 to 0.375, which is 0.125 into position 1. The original was already
    // there and reaches 0.5: it leaves position 1 with 0.25 over and stays on position 0, because
    // 0.25 is not exceeded.
    UpdateAnimatedTextures(0.375f);
    EXPECT_EQ(clone->GetPosition(), 1);
    EXPECT_EQ(animated.GetPosition(), 0);
    RewindAnimatedTextures();
    EXPECT_EQ(clone->GetPosition(), 0);
    delete clone;
    EXPECT_EQ(deleted, 0) << "the original still uses the frames";
    EXPECT_EQ(CountAnimatedTextures(), living);
}

class CountingSequence : public SequenceTexture {
public:
    void AdvanceSequence(float seconds) override {
        time += seconds;
        // The sequence needs at least one frame by now, as the remainder would otherwise divide by
        // zero.
        SetFrameIndex(static_cast<int32_t>(time * GetFrameRate()) % static_cast<int32_t>(Frames().size()));
    }
    float time = 0.0f;
};

TEST(VideoTextureTest, SequencesShowTheirCurrentFrame) {
    SizedTexture a(4, 4), b(8, 2);
    CountingSequence s;
    EXPECT_EQ(s.GetFrameRate(), 30.0f);
    EXPECT_EQ(s.GetCurrent(), &s) << "no frames yet";
    EXPECT_EQ(s.GetImageWidth(), 0.0f);
    s.Frames() = {&a, &b};
    // The extra millisecond keeps the product clearly above 1 (about 1.03), so cutting off the
    // fraction gives frame 1 and not 0.
    s.AdvanceSequence(1.0f / 30.0f + 0.001f);
    EXPECT_EQ(s.GetCurrent(), &b);
    EXPECT_EQ(s.GetImageSize().width, 8.0f);
    EXPECT_EQ(s.GetHeight(), 2.0f);
    EXPECT_EQ(s.GetFormat(), kFormatR8G8B8);
}

class RecordingStream : public VideoStream {
public:
    void ReportArea(int32_t pixels) override { areas.push_back(pixels); }
    bool GetFrame(const uint8_t** pixels, bool* isNew) override {
        ++frames;
        *pixels = data;
        *isNew = true;
        return true;
    }
    std::vector<int32_t> areas;
    int frames = 0;
    // Four bytes are one pixel of the 32-bit layout, enough for the 1 x 1 target.
    uint8_t data[4] = {};
};

TEST(VideoTextureTest, VideoSourcesAreAskedForFramesOnlyAfterADraw) {
    SizedTexture target(1, 1);
    auto stream = std::make_unique<RecordingStream>();
    // Kept because the stream itself moves into the source; valid only until the source is taken
    // away below.
    RecordingStream* s = stream.get();
    target.SetVideoSource(new VideoSource(&target, std::move(stream), VideoSource::kLayout32, u"movie"));
    ASSERT_EQ(ActiveVideoSources().size(), 1u);
    PollVideoSources(false);
    EXPECT_EQ(s->frames, 0) << "not drawn since the last poll";
    // The pending mark stands for a draw of the texture. A poll that skips leaves it set, so the
    // frame is fetched by the next real poll, which clears it.
    target.GetVideoSource()->SetPending(true);
    PollVideoSources(true);
    EXPECT_EQ(s->frames, 0) << "skipping changes nothing";
    EXPECT_TRUE(target.GetVideoSource()->IsPending());
    PollVideoSources(false);
    EXPECT_EQ(s->frames, 1);
    EXPECT_FALSE(target.GetVideoSource()->IsPending());
    target.GetVideoSource()->ReportArea(120);
    EXPECT_EQ(s->areas, (std::vector<int32_t>{120}));
    // Taking the source away also removes it from the list of active sources, so no later poll
    // reaches it; s is not used after this.
    target.SetVideoSource(nullptr);
    EXPECT_TRUE(ActiveVideoSources().empty());
}

}  // namespace
}  // namespace zr::test
