// Shared helpers of the mission node tests: a registry to put nodes in, a recorder of the trigger
// family, doubles of the game's services, entities that stand in for game objects, and dumps made
// and read in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/stream.h"
#include "core/math/orientation.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "core/objects/target_messages.h"
#include "devices/video/texture.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "mission/nodes/mission_services.h"
#include "mission/nodes/node_registry.h"
#include "mission/nodes/trigger.h"
#include "tests/support/test_support.h"
#include "world/physics/physics_object.h"

namespace zr::test {

// What the recorders saw, in order: "<name> <message> <sender>".
using Journal = std::vector<std::string>;

// Records the trigger-family messages it receives; answers zrGetTriggerTarget with its entities.
class Recorder : public Entity {
    ZR_ENTITY_ROOT_CLASS(Recorder)
public:
    Recorder(std::string name, Journal* journal) : name_(std::move(name)), journal_(journal) {
        ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTrigger);
        ZR_HANDLE_MESSAGE(msg::zrTriggerAlternateMessage, OnAlternate);
        ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnReset);
        ZR_HANDLE_MESSAGE(msg::zrTriggerEnable, OnEnable);
        ZR_HANDLE_MESSAGE(msg::zrTriggerDisable, OnDisable);
        ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTarget);
    }
    void OnTrigger(void* p, int32_t size) {
        EXPECT_EQ(size, 4);
        Note("trigger " + std::to_string(SenderOf(p, size)));
        if (onTrigger) onTrigger();
    }
    void OnAlternate(void* p, int32_t size) { Note("alternate " + std::to_string(SenderOf(p, size))); }
    void OnReset() { Note("reset"); }
    void OnEnable() { Note("enable"); }
    void OnDisable() { Note("disable"); }
    void OnGetTarget(void* p, int32_t size) {
        ASSERT_EQ(size, static_cast<int32_t>(sizeof(TriggerTargets)));
        auto* list = static_cast<TriggerTargets*>(p);
        list->insert(list->end(), entities.begin(), entities.end());
    }
    void Note(const std::string& what) {
        if (journal_) journal_->push_back(name_ + " " + what);
    }

    std::vector<int32_t> entities;
    std::function<void()> onTrigger;

private:
    std::string name_;
    Journal* journal_;
};

// An entity of the world for the nodes: a placement, a target answer, a sphere of geometry, and
// the listener messages.
class TestThing : public Entity {
    ZR_ENTITY_ROOT_CLASS(TestThing)
public:
    explicit TestThing(const Vector3& at = Vector3(), float radius = 1.0f) : sphere(radius) {
        ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
        ZR_HANDLE_MESSAGE(msg::zrTargetMessage, OnTarget);
        ZR_HANDLE_MESSAGE(msg::zrGetGeometry, OnGetGeometry);
        ZR_HANDLE_MESSAGE(msg::zrTriggerOrientation, OnTriggerOrientation);
        sphere.SetOwner(this);
        MoveTo(at);
    }
    void MoveTo(const Vector3& at) {
        position = at;
        sphere.SetPosition(at);
    }
    void OnOrientation(void* p) {
        auto* o = static_cast<zrOrientation*>(p);
        o->position = position;
        o->rotation = rotation;
    }
    void OnTriggerOrientation(void* p) {
        auto* o = static_cast<TriggerOrientation*>(p);
        o->position = position;
        o->rotation = rotation;
    }
    void OnTarget(void* p) {
        auto* t = static_cast<zrTargetMessage*>(p);
        t->position = position;
        t->rotation = rotation;
        t->velocity = Vector3(1, 2, 3);
        t->health = health;
        t->maxHealth = 100.0f;
    }
    void OnGetGeometry(void* p) { *static_cast<PhysicsObject**>(p) = &sphere; }

    Vector3 position;
    Quaternion rotation;
    float health = 50.0f;
    PhysicsSphere sphere;
};

// A registry holding the nodes of a test, with helpers to add them and send them messages.
class NodeFixture : public ::testing::Test {
protected:
    NodeFixture() {
        RegisterTriggerMessages();
        NodeClassRegistry::Fill();
    }
    ~NodeFixture() override { SetMissionServices(nullptr); }

    template <class T>
    T* Add(T* entity) {
        EXPECT_TRUE(registry.AddToSceneNewId(entity));
        return entity;
    }
    Recorder* AddRecorder(const std::string& name) { return Add(new Recorder(name, &journal)); }

    int32_t Send(Entity* to, const TypeId& message, int32_t sender = 0) {
        return to->HandleMessage(message.Hash(), &sender, sizeof(sender), 0);
    }
    int32_t Trigger(Entity* to, int32_t sender = 0) { return Send(to, msg::zrTriggerMessage, sender); }
    int32_t SendByte(Entity* to, const TypeId& message, uint8_t* value = nullptr) {
        uint8_t b = value ? *value : 0;
        const int32_t r = to->HandleMessage(message.Hash(), &b, 1, 0);
        if (value) *value = b;
        return r;
    }
    void Update(Entity* to, float dt) { to->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0); }
    TriggerTargets Ask(Entity* node) { return AskNode(&registry, node->GetId()); }

    LogCapture log{3};
    CountingEntityRegistry registry;
    Journal journal;
};

// ---- dumps -----------------------------------------------------------------------------------

// A stand-in written into a dump: any class id and fields written by a function.
class RawNode : public Entity {
public:
    RawNode(const char* className, std::function<void(DumpWriter&)> write)
        : classId_(IdentifierHash(className)), write_(std::move(write)) {}
    WString GetTypeName() const override { return u"RawNode"; }
    int32_t GetTypeId() const override { return classId_; }
    bool IsA(int32_t typeId) const override { return typeId == classId_; }
    bool HandlesMessage(int32_t messageId) override { return messageId == msg::zrSerializeSave.Hash(); }
    int32_t HandleMessage(int32_t messageId, void* payload, int32_t, int32_t) override {
        if (messageId != msg::zrSerializeSave.Hash()) return 0;
        write_(*static_cast<DumpWriter*>(payload));
        return 1;
    }

private:
    int32_t classId_;
    std::function<void(DumpWriter&)> write_;
};

// The base block of a node without a box or targets: the 16 bytes of the box and a count of 0.
inline void WriteEmptyBaseBlock(DumpWriter& w) {
    for (int i = 0; i < 5; ++i)
        w.WriteInt(0);
}

// Destroys every entity of the registry (nodes whose game must still be there when they go). Each
// is looked up by id before it goes: destroying one can take others with it (a car its driver).
inline void DestroyAll(EntityRegistry& registry) {
    std::vector<Entity*> all;
    registry.CollectHandlers(all, 0);
    std::vector<int32_t> ids;
    for (Entity* e : all)
        ids.push_back(e->GetId());
    for (int32_t id : ids)
        if (Entity* e = registry.FindById(static_cast<uint32_t>(id))) registry.Destroy(e);
}

// The dump of the roots of a registry at a version.
inline std::vector<uint8_t> DumpOf(EntityRegistry& registry, const std::vector<int32_t>& roots,
                                   int32_t version = 50) {
    DumpWriter w;
    w.SetRegistry(&registry);
    w.SetVersion(version);
    EXPECT_TRUE(w.Build(roots));
    return w.Bytes();
}

// A dump of one raw node (fields written by the function) at a version.
inline std::vector<uint8_t> RawDump(const char* className, int32_t version,
                                    std::function<void(DumpWriter&)> write) {
    CountingEntityRegistry scratch;
    auto* node = new RawNode(className, std::move(write));
    scratch.AddToSceneNewId(node);
    return DumpOf(scratch, {node->GetId()}, version);
}

// Reads a dump into the registry with the node class registry's factories; the roots read.
inline std::vector<int32_t> ReadDump(EntityRegistry& registry, const std::vector<uint8_t>& bytes,
                                     bool full = true, GameMLP* game = nullptr, bool* complete = nullptr) {
    DumpReader reader;
    reader.SetRegistry(&registry);
    reader.SetContext(game);
    NodeClassRegistry::RegisterWith(reader);
    MemoryStream stream(u"test.zrScript", bytes);
    std::vector<int32_t> roots;
    const bool ok = reader.ReadFrom(stream, roots, full);
    if (complete) *complete = ok;
    return roots;
}

// The one node a dump holds, read into the registry and cast to its class (null when it is not).
template <class T>
T* ReadOne(EntityRegistry& registry, const std::vector<uint8_t>& bytes, bool full = true) {
    std::vector<int32_t> roots = ReadDump(registry, bytes, full);
    if (roots.empty() || roots[0] == 0) return nullptr;
    return dynamic_cast<T*>(registry.FindById(static_cast<uint32_t>(roots[0])));
}

// Reads a dump and writes the roots again at the same version: the bytes must come out the same.
inline void ExpectSameAfterReadAndSave(const std::vector<uint8_t>& bytes, int32_t version = 50) {
    CountingEntityRegistry registry;
    bool complete = false;
    std::vector<int32_t> roots = ReadDump(registry, bytes, true, nullptr, &complete);
    ASSERT_TRUE(complete);
    EXPECT_EQ(DumpOf(registry, roots, version), bytes);
}

// ---- game doubles ----------------------------------------------------------------------------

// A session whose network role and replay state the test sets.
class TestContext : public zrGameContext {
public:
    bool HasServerEndpoint() const override { return server; }
    bool HasClientEndpoint() const override { return client; }
    bool HasReplayPlayer() const override { return replayPlaying; }
    bool HasReplayRecorder() const override { return recording; }

    bool server = false;
    bool client = false;
    bool replayPlaying = false;
    bool recording = false;
};

// A game process on a session of the test's (its world file need not exist).
struct TestGame {
    TestContext context;
    std::unique_ptr<GameMLP> game =
        std::make_unique<GameMLP>(&context, u"Maps\\World.ZRW", u"Scripts\\Test.zrScript");
    ~TestGame() {
        // The session's objects go before their game.
        context.StartNetwork();
        game.reset();
    }
};

// A game process whose video device is the test's (made without one: its world draws nothing).
class DeviceGame : public GameMLP {
public:
    DeviceGame(zrGameContext* context, VideoDevice* device)
        : GameMLP(context, u"Maps\\World.ZRW", u"Scripts\\Test.zrScript"), device_(device) {}
    VideoDevice* GetVideoDevice() const override { return device_; }

private:
    VideoDevice* device_;
};

// Records what nodes ask of the game's services.
class TestServices : public MissionServices,
                     public MissionGameObject,
                     public MissionMenus,
                     public MissionCanvas {
public:
    struct Sent {
        int32_t destination;
        int32_t message;
        int32_t sender;
    };

    // MissionServices
    void SendToClients(GameMLP*, int32_t destination, int32_t messageId, const void* payload,
                       int32_t size) override {
        sent.push_back({destination, messageId, SenderOf(payload, size)});
    }
    void CloseServerSocket(GameMLP*) override { ++socketsClosed; }
    void RecordReplayEvent(GameMLP*, int32_t entityId, int32_t messageId, const void*,
                           int32_t size) override {
        recorded.push_back({entityId, messageId, size});
    }
    bool IsGhostRace(GameMLP*) override { return ghostRace; }
    void BeginStartPause(GameMLP*, const std::vector<int32_t>& nodes) override {
        ++pauses;
        pauseNodes = nodes;
    }
    float GetStartPauseFade(GameMLP*) override { return fade; }
    MissionGameObject* GetGameObject(GameMLP*) override { return withGameObject ? this : nullptr; }
    MissionMenus* GetMenus(GameMLP*) override { return withMenus ? this : nullptr; }
    MissionCanvas* GetCanvas(GameMLP*) override { return withCanvas ? this : nullptr; }

    // MissionGameObject
    void ShowMessage(int32_t textNumber, int32_t slot) override { shown.push_back({textNumber, slot}); }
    bool GetNewestMessage(WString* text) override {
        if (messages.empty()) return false;
        *text = messages.front();
        return true;
    }
    Vector2 WorldToMiniMap(const Vector3& p) override { return Vector2(p.x / 10.0f, p.z / 10.0f); }

    // MissionMenus
    bool HasCurrentMenu() override { return hasMenu; }
    void CreateCurrentMenu(const WString& file, bool showCursor) override {
        calls.push_back("create " + ToUtf8(file) + (showCursor ? " cursor" : ""));
        hasMenu = true;
    }
    void SwitchToMenu(const WString& file) override { calls.push_back("switch " + ToUtf8(file)); }
    void SetMenuPauseFlag(uint8_t v) override { calls.push_back("pause " + std::to_string(v)); }
    void SetGameEndFlag(uint8_t v) override { calls.push_back("end " + std::to_string(v)); }
    bool ReturnToMenus(const WString& file) override {
        if (returnsToMenus) calls.push_back("return " + ToUtf8(file));
        return returnsToMenus;
    }

    // MissionCanvas
    void SetVirtualResolution(float w, float h) override {
        calls.push_back("virtual " + std::to_string(static_cast<int>(w)) + "x" +
                        std::to_string(static_cast<int>(h)));
    }
    void ResetVirtualResolution() override { calls.push_back("reset"); }
    void FillRect(const RectF& r, const ColorF& c) override {
        calls.push_back("fill " + Numbers({r.left, r.top, r.right, r.bottom, c.r, c.g, c.b, c.a}));
    }
    // Ten pixels a character.
    float TextWidth(WStringView, WStringView text) override {
        return 10.0f * static_cast<float>(text.size());
    }
    float TextRangeWidth(WStringView, WStringView, int32_t, int32_t count) override {
        return 10.0f * static_cast<float>(count);
    }
    void DrawText(WStringView text, WStringView font, int32_t align, Vector2 p, int32_t screenAlign,
                  const ColorF&) override {
        calls.push_back("text " + ToUtf8(text) + " " + ToUtf8(font) + " " + std::to_string(align) + " " +
                        Numbers({p.x, p.y}) + " " + std::to_string(screenAlign));
    }
    std::unique_ptr<Texture> LoadTexture(WStringView name) override;
    void DrawImage(Texture*, int32_t align, Vector2 p, int32_t screenAlign, const ColorF& c) override {
        calls.push_back("image " + std::to_string(align) + " " + Numbers({p.x, p.y}) + " " +
                        std::to_string(screenAlign) + " " + Numbers({c.r, c.g, c.b, c.a}));
    }

    static std::string Numbers(std::initializer_list<float> values) {
        std::string s;
        for (float v : values) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
            if (!s.empty()) s += ",";
            s += buf;
        }
        return s;
    }

    struct Recorded {
        int32_t entity;
        int32_t message;
        int32_t size;
    };
    std::vector<Sent> sent;
    std::vector<Recorded> recorded;
    std::vector<std::pair<int32_t, int32_t>> shown;
    std::vector<WString> messages;
    std::vector<std::string> calls;
    std::vector<int32_t> pauseNodes;
    std::vector<WString> texturesLoaded;
    int32_t socketsClosed = 0;
    int32_t pauses = 0;
    float fade = 0.0f;
    bool ghostRace = false;
    bool hasMenu = false;
    bool withGameObject = true;
    bool withMenus = true;
    // The menus take the screen back from a game that is over (the program's own menus).
    bool returnsToMenus = false;
    bool withCanvas = true;
};

// A texture that is nothing but a name.
class NamedTexture : public Texture {
public:
    explicit NamedTexture(WStringView name) : Texture(1), name_(name) {}
    int32_t GetFormat() const override { return 0; }
    WString GetName() const override { return name_; }

private:
    WString name_;
};

inline std::unique_ptr<Texture> TestServices::LoadTexture(WStringView name) {
    texturesLoaded.emplace_back(name);
    return std::make_unique<NamedTexture>(name);
}

}  // namespace zr::test
