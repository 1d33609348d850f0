// The device interface's own parts: colour packing, primitive counts, strides, listeners, nested
// scenes, the target stacks, stream buffers and the texture cache's bookkeeping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/video/video_device.h"

namespace zr::test {
namespace {

// Records what reaches the device.
class RecordingDevice : public VideoDevice {
public:
    // Loss is announced before the size changes and the reset after it, so a listener hearing the
    // reset already reads the new back buffer size.
    bool Reset(WindowBase*, int32_t w, int32_t h, int32_t, std::vector<Texture*>*) override {
        NotifyDeviceLost();
        backBufferWidth_ = w;
        backBufferHeight_ = h;
        NotifyDeviceReset();
        return true;
    }
    void SetGamma(float, float) override {}
    void Clear(int32_t, const ColorF&, float, int32_t) override {}
    bool CaptureScreen(std::vector<uint32_t>&, int32_t*, int32_t*) override { return false; }
    void DumpStats() override {}
    void SetRenderTarget(Texture* t, int32_t index) override {
        // Setting a target replaces the top entry of the stack instead of adding one, which relies
        // on the stack never being empty.
        renderTargets_.back() = {t, 0};
        calls.push_back("rt " + Name(t) + " " + std::to_string(index));
    }
    Texture* GetRenderTarget() override { return renderTargets_.back().texture; }
    void SetDepthStencil(Texture* t, int32_t level) override {
        depthStencils_.back() = {t, 0};
        calls.push_back("ds " + Name(t) + " " + std::to_string(level));
    }
    void DrawUser(const Vector3* p, ElementRange range, const ColorF& c, int32_t kind) override {
        // The points themselves are not recorded. The colour is written as the decimal value of
        // its packed form, which the expected texts have to match.
        calls.push_back("user " + std::to_string(range.count) + " kind " + std::to_string(kind) + " colour " +
                        std::to_string(PackColor(c)));
    }
    void NotifyLost() { NotifyDeviceLost(); }

    std::vector<std::string> calls;
    int begins = 0, ends = 0;
    // A texture's place in this list gives its name in the calls: the first is T0. The test fills
    // it before the first call, or the calls say "?".
    std::vector<const Texture*> names;

protected:
    void DeviceBeginScene() override { ++begins; }
    void DeviceEndScene() override { ++ends; }

private:
    std::string Name(const Texture* t) const {
        if (!t) return "none";
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == t) return "T" + std::to_string(i);
        return "?";
    }
};

class PlainTexture : public Texture {
public:
    PlainTexture() : Texture(kTexture2D) {}
    int32_t GetFormat() const override { return kFormatA8R8G8B8; }
};

// A channel is multiplied by 255 and its fraction dropped, not rounded: 0.5 gives 127.5 and so
// 0x7F.
TEST(VideoInterfaceTest, ColoursPackToA8R8G8B8ByTruncation) {
    struct Case {
        ColorF colour;
        uint32_t packed;
    };
    const Case cases[] = {
        {{1.0f, 0.5f, 0.0f, 1.0f}, 0xFFFF7F00u},
        {{0.0f, 0.0f, 0.0f, 0.0f}, 0x00000000u},
        {{1.0f, 1.0f, 1.0f, 1.0f}, 0xFFFFFFFFu},
        {{0.999f, 0.25f, 0.75f, 0.5f},
         0x7FFE3FBFu},                             // 254.7 -> 254, 63.75 -> 63, 191.25 -> 191, 127.5 -> 127
        {{2.0f, -1.0f, 0.0f, 1.0f}, 0xFFFF0000u},  // outside 0..1: clamped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackColor(c.colour), c.packed);
        const ColorF back = UnpackColor(c.packed);
        // Unpacking cannot bring back the dropped fractions, so the packed values are compared.
        // Packing again must not lose another step, although n / 255 * 255 in floats can come out
        // slightly below n.
        EXPECT_EQ(PackColor(back), c.packed);
    }
}

// Points left over do not count: 5 points are 2 separate lines, 7 points 2 separate triangles.
// Strips and fans share points, so 5 give 4 lines or 3 triangles, and too few points give 0, not a
// negative count. Kinds outside the known ones have no primitives.
TEST(VideoInterfaceTest, PrimitiveCountsFollowTheKind) {
    struct Case {
        int32_t kind, count, primitives;
    };
    const Case cases[] = {
        {kPointList, 5, 5},
        {kLineList, 5, 2},
        {kLineStrip, 5, 4},
        {kTriangleList, 7, 2},
        {kTriangleStrip, 2, 0},
        {kTriangleStrip, 5, 3},
        {kTriangleFan, 5, 3},
        {kTriangleFan, 1, 0},
        {kLineStrip, 0, 0},
        {0, 9, 0},
        {7, 9, 0},
        {kTriangleList, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrimitiveCount(c.kind, c.count), c.primitives) << "kind " << c.kind << ", " << c.count;
}

// The stride is an element's offset plus its type's size, as in 12 + 4 = 16 for a colour after
// three floats. The end marker stops the search: with a Short2N at 16 the stride is 20, whatever
// follows the marker. A type without a size adds nothing, so offset 8 with type 99 gives 8.
TEST(VideoInterfaceTest, VertexStrideIsTheLastElementsEnd) {
    auto e = [](uint16_t offset, uint8_t type) {
        VertexElement v;
        v.offset = offset;
        v.type = type;
        return v;
    };
    struct Case {
        std::vector<VertexElement> list;
        int32_t stride;
    };
    const Case cases[] = {
        {{}, 0},
        {{kVertexElementEnd}, 0},
        {{e(0, kDeclFloat3), kVertexElementEnd}, 12},
        {{e(0, kDeclFloat3), e(12, kDeclColor), kVertexElementEnd}, 16},
        {{e(0, kDeclFloat3), e(12, kDeclFloat2), e(20, kDeclFloat16x4)}, 28},  // no end marker
        {{e(0, kDeclFloat4), e(16, kDeclShort2N), kVertexElementEnd, e(40, kDeclFloat4)}, 20},
        {{e(0, kDeclFloat1)}, 4},
        {{e(4, 17)}, 4},  // the unused type has no size
        {{e(8, 99)}, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VertexStride(c.list), c.stride);
    // A plain array can be passed as well as a vector; here too the stride is 12 + 4, the end of
    // the last element before the marker.
    const VertexElement marked[] = {e(0, kDeclFloat3), e(12, kDeclUByte4N), kVertexElementEnd};
    EXPECT_EQ(VertexStride(marked), 16);
    const int32_t sizes[17] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    for (int32_t t = 0; t <= 16; ++t)
        EXPECT_EQ(VertexDeclTypeSize(t), sizes[t]) << "type " << t;
}

// Several listeners write into one log, so it shows the order between them and not just that each
// was called.
class OrderListener : public DeviceListener {
public:
    OrderListener(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
    void OnDeviceLost(VideoDevice&) override { log_->push_back(name_ + " lost"); }
    void OnDeviceReset(VideoDevice&) override { log_->push_back(name_ + " reset"); }

private:
    std::string name_;
    std::vector<std::string>* log_;
};

TEST(VideoInterfaceTest, ListenersHearLossAndResetInTheOrderAdded) {
    RecordingDevice device;
    std::vector<std::string> log;
    OrderListener a("a", &log), b("b", &log);
    // Held by pointer so that it can be destroyed in the middle of the test while the device lives
    // on.
    auto c = std::make_unique<OrderListener>("c", &log);
    device.AddListener(&b);
    device.AddListener(&a);
    device.AddListener(c.get());
    device.AddListener(&a);  // already there: stays where it was
    EXPECT_EQ(a.GetDevice(), &device);
    // Every listener hears the loss before the first one hears the reset. The second adding of a
    // neither moves it nor makes it hear things twice.
    device.Resize(320, 200);
    EXPECT_EQ(log, (std::vector<std::string>{"b lost", "a lost", "c lost", "b reset", "a reset", "c reset"}));
    EXPECT_EQ(device.GetBackBufferWidth(), 320);

    // A destroyed listener leaves the list; a removed one no longer hears anything.
    c.reset();
    // Removing works in both directions: the device forgets the listener and the listener's device
    // pointer becomes null.
    device.RemoveListener(&b);
    EXPECT_EQ(b.GetDevice(), nullptr);
    log.clear();
    device.Reset(nullptr, 10, 10, 1, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a lost", "a reset"}));
}

TEST(VideoInterfaceTest, ListenersOutlivingTheirDeviceAreLetGo) {
    std::vector<std::string> log;
    OrderListener a("a", &log);
    {
        // The inner scope makes the device go first, so it has to clear the pointer of the
        // listener still on its list.
        RecordingDevice device;
        device.AddListener(&a);
    }
    EXPECT_EQ(a.GetDevice(), nullptr);  // its destructor must not reach the gone device
}

TEST(VideoInterfaceTest, NestedScenesBeginAndEndTheDeviceSceneOnce) {
    RecordingDevice device;
    device.EndScene();  // without a scene: nothing, and the depth does not go below 0
    EXPECT_EQ(device.ends, 0);
    // Set outside any scene, so that the first BeginScene has something to clear.
    device.AddToCounter(VideoDevice::kDrawCalls, 5);
    for (int i = 0; i < 3; ++i)
        device.BeginScene();
    EXPECT_EQ(device.begins, 1);
    // The depth is asked of the class and not of a device. A test that left a scene open would
    // therefore change what later tests see.
    EXPECT_EQ(VideoDevice::GetSceneDepth(), 3);
    EXPECT_EQ(device.GetCounter(VideoDevice::kDrawCalls), 0) << "the outermost begin clears the counters";
    device.AddToCounter(VideoDevice::kDrawCalls, 2);
    device.BeginScene();
    EXPECT_EQ(device.GetCounter(VideoDevice::kDrawCalls), 2) << "an inner begin keeps them";
    // This one closes the inner scene begun just above; the three that follow close the loop's
    // scenes, and only the last of them reaches the device.
    device.EndScene();
    for (int i = 0; i < 3; ++i)
        device.EndScene();
    EXPECT_EQ(device.begins, 1);
    EXPECT_EQ(device.ends, 1);
    EXPECT_EQ(VideoDevice::GetSceneDepth(), 0);
    device.BeginScene();
    device.EndScene();
    EXPECT_EQ(device.begins, 2);
    EXPECT_EQ(device.ends, 2);
}

TEST(VideoInterfaceTest, PoppedTargetsComeBackAtIndexZero) {
    RecordingDevice device;
    PlainTexture t0, t1, d0;
    // The order fixes the names in the calls: T0, T1, and T2 for the depth texture.
    device.names = {&t0, &t1, &d0};
    device.PushRenderTarget(&t0, 2);
    device.PushRenderTarget(&t1, 0);
    EXPECT_EQ(device.RenderTargetDepth(), 3u);
    // A pop returns the target that is current afterwards, not the one taken away. It is set again
    // with index 0, although t0 was pushed with index 2.
    EXPECT_EQ(device.PopRenderTarget(), &t0);
    EXPECT_EQ(device.PopRenderTarget(), nullptr);
    // With only the first entry left nothing is removed, but the entry is still set again, which
    // is why "rt none 0" appears twice in the calls.
    EXPECT_EQ(device.PopRenderTarget(), nullptr) << "the first entry stays";
    EXPECT_EQ(device.RenderTargetDepth(), 1u);
    // Depth targets have a stack of their own, so this push does not touch the render target depth
    // checked above.
    device.PushDepthStencil(&d0, 3);
    EXPECT_EQ(device.PopDepthStencil(), nullptr);
    EXPECT_EQ(device.calls, (std::vector<std::string>{"rt T0 2", "rt T1 0", "rt T0 0", "rt none 0",
                                                      "rt none 0", "ds T2 3", "ds none 0"}));
}

TEST(VideoInterfaceTest, PointsLinesAndTrianglesGoThroughDrawUser) {
    RecordingDevice device;
    const ColorF red{1, 0, 0, 1};
    device.DrawPoint(Vector3{1, 2, 3}, red);
    device.DrawLine(Vector3{}, Vector3{1, 1, 1}, red);
    // The three helpers differ in the number of points they hand over, 1, 2 and 3, and in the
    // primitive kind.
    device.DrawTriangle(Vector3{}, Vector3{1, 0, 0}, Vector3{0, 1, 0}, red);
    const std::string c = std::to_string(0xFFFF0000u);
    EXPECT_EQ(device.calls,
              (std::vector<std::string>{"user 1 kind 1 colour " + c, "user 2 kind 2 colour " + c,
                                        "user 3 kind 4 colour " + c}));
}

// A vertex buffer in memory that records its locks.
class MemoryVertexBuffer : public VertexBuffer {
public:
    explicit MemoryVertexBuffer(int32_t count) : count_(count) {}
    bool IsLocked() const override { return false; }
    void* Lock(ElementRange range, int32_t flags) override {
        locks.push_back({range.first, range.count, flags});
        // Any range gets the same address. It only has to be non-null, as the test never writes
        // through it.
        return &memory_;
    }
    void* GetElement(int32_t) override { return nullptr; }
    void Unlock() override {}
    void SetStartVertex(int32_t) override {}
    void SetFrequency(int32_t, int32_t) override {}
    int32_t GetVertexCount() const override { return count_; }
    int32_t GetStride() const override { return 4; }
    int32_t GetStartVertex() const override { return 0; }
    uint32_t GetFrequency() const override { return 1; }
    void SetName(WStringView) override {}
    const WString& GetName() const override { return name_; }
    bool IsDefaultPool() const override { return true; }

    struct LockCall {
        int32_t first, count, flags;
        // Needed to compare the recorded locks with an expected list in one go.
        bool operator==(const LockCall& o) const {
            return first == o.first && count == o.count && flags == o.flags;
        }
    };
    std::vector<LockCall> locks;

private:
    int32_t count_;
    int memory_ = 0;
    WString name_;
};

TEST(VideoInterfaceTest, StreamBuffersAppendUntilFullThenDiscard) {
    StreamVertexBuffer s;
    auto* b = new MemoryVertexBuffer(10);
    // The stream buffer owns the memory buffer from here on; b is kept only to read its locks.
    s.buffer.reset(b);
    ASSERT_NE(s.Lock(4), nullptr);
    // Lock does not move nextFree itself. The caller adds what it used, or the next lock would
    // hand out the same vertices.
    s.nextFree += 4;
    ASSERT_NE(s.Lock(4), nullptr);
    s.nextFree += 4;
    // Even an exact fit starts over, and the discard flag tells the driver that the old contents
    // are no longer needed. The two locks before it promise not to overwrite vertices already
    // handed out.
    ASSERT_NE(s.Lock(2), nullptr) << "8 + 2 is not below 10: back to the start";
    EXPECT_EQ(s.nextFree, 0);
    // Zero vertices, or more than the buffer's 10, are refused before the buffer is reached: only
    // three locks are recorded.
    EXPECT_EQ(s.Lock(0), nullptr);
    EXPECT_EQ(s.Lock(11), nullptr);
    EXPECT_EQ(b->locks, (std::vector<MemoryVertexBuffer::LockCall>{
                            {0, 4, kLockNoOverwrite}, {4, 4, kLockNoOverwrite}, {0, 2, kLockDiscard}}));
}

TEST(VideoInterfaceTest, CacheEntriesGoWithTheirLastInstance) {
    RecordingDevice device;
    PlainTexture a, b, stray;
    a.SetCacheKey(77);
    b.SetCacheKey(77);
    stray.SetCacheKey(5);
    // Two textures loaded from one file share an entry under their key, and the entry has to stay
    // until both are gone.
    device.TextureCache()[77] = {u"Textures\\A.ZRT", {&a, &b}};
    device.RemoveFromCache(&stray);  // no entry for its key: nothing changes
    device.RemoveFromCache(&a);
    // The count has to be asserted before the lookup with [] below, which would create a missing
    // entry.
    ASSERT_EQ(device.TextureCache().count(77), 1u);
    EXPECT_EQ(device.TextureCache()[77].instances, (std::vector<Texture*>{&b}));
    device.RemoveFromCache(&b);
    EXPECT_EQ(device.TextureCache().count(77), 0u);
}

TEST(VideoInterfaceTest, WithoutAShaderFactoryCreateShaderGivesNothing) {
    RecordingDevice device;
    // The factory is set by a free function and not on the device, so it stays null after this
    // test.
    SetShaderObjectFactory(nullptr);
    EXPECT_EQ(device.CreateShader(u"zrLine.ZRS"), nullptr);
    // A shader that could not be made leaves nothing in the device's list.
    EXPECT_TRUE(device.GetShaders().empty());
}

}  // namespace
}  // namespace zr::test
