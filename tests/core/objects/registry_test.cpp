#include "core/objects/registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <new>
#include <set>

#include "tests/support/test_support.h"

namespace zr {
namespace {

TypeId zrTestStep{"zrTestStep"};
TypeId zrTestOther{"zrTestOther"};

// An entity that records what reaches it and can run an action when it steps.
class Node : public Entity {
    ZR_ENTITY_ROOT_CLASS(Node)
public:
    explicit Node(std::vector<std::string>* journal = nullptr, std::string name = "")
        : journal_(journal), name_(std::move(name)) {
        ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnAdd);
        ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnDel);
        ZR_HANDLE_MESSAGE(zrTestStep, OnStep);
    }
    ~Node() override { Note("deleted"); }
    void OnAdd() { Note("add"); }
    void OnDel() { Note("del"); }
    void OnStep() {
        Note("step");
        if (onStep) onStep(this);
    }
    void Note(const std::string& what) {
        if (journal_) journal_->push_back(name_ + ":" + what);
    }
    std::function<void(Node*)> onStep;

private:
    std::vector<std::string>* journal_;
    std::string name_;
};

// Does not handle the step message.
class Rock : public Entity {
    ZR_ENTITY_ROOT_CLASS(Rock)
};

TEST(RegistryTest, AddRemoveAndFind) {
    std::vector<std::string> j;
    CountingEntityRegistry reg;
    auto* a = new Node(&j, "a");
    ASSERT_TRUE(reg.AddToSceneNewId(a));
    EXPECT_EQ(a->GetId(), 3);
    EXPECT_EQ(a->GetOwner(), &reg);
    EXPECT_EQ(reg.FindById(3), a);
    EXPECT_EQ(reg.FindById(0), nullptr);
    EXPECT_TRUE(reg.HandlesMessage(3, zrTestStep));
    EXPECT_EQ(reg.SendById(3, zrTestStep, nullptr, 0, 0), 1);
    EXPECT_EQ(reg.SendById(4, zrTestStep, nullptr, 0, 0), 0);
    EXPECT_TRUE(reg.RemoveFromScene(a));
    EXPECT_EQ(a->GetOwner(), nullptr);
    EXPECT_EQ(reg.FindById(3), nullptr);
    EXPECT_EQ(j, (std::vector<std::string>{"a:add", "a:step", "a:del"}));
    delete a;
}

// Lookups by id agree with the walk over the registry through many additions, removals and id
// changes, with ids from several ranges (the counted ones and others given out elsewhere, whose
// places in the lookup table collide and wrap around), ids nobody has, and id 0.
TEST(RegistryTest, FindByIdAgreesWithTheEntitiesThroughChurn) {
    CountingEntityRegistry reg;
    reg.SetUncountedIdsFrom(0x10000);
    std::vector<uint32_t> ids;
    for (uint32_t n = 0; n < 300; ++n)
        ids.push_back(3 + n);
    for (uint32_t range : {0x10000u, 0x20000u, 0x80000000u})
        for (uint32_t n = 0; n < 200; ++n)
            ids.push_back(range + n * (range == 0x80000000u ? 4096u : 1u));
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    auto expectAgreement = [&reg, &ids](const char* when) {
        std::map<uint32_t, Entity*> seen(reg.Entities().begin(), reg.Entities().end());
        for (uint32_t id : ids) {
            auto it = seen.find(id);
            ASSERT_EQ(reg.FindById(id), it == seen.end() ? nullptr : it->second) << when << ", id " << id;
            ASSERT_EQ(reg.FindById(id + 0x40000000u), nullptr) << when << ", id " << id + 0x40000000u;
        }
        ASSERT_EQ(reg.FindById(0), nullptr) << when;
    };
    for (uint32_t id : ids)
        ASSERT_TRUE(reg.Register(new Rock, id));
    expectAgreement("after adding");
    for (int round = 0; round < 6; ++round) {
        for (int k = 0; k < 250; ++k) {
            const uint32_t id = ids[next() % ids.size()];
            Entity* e = reg.FindById(id);
            switch (next() % 3) {
            case 0:
                if (e) reg.Destroy(e);
                break;
            case 1:
                if (!e) ASSERT_TRUE(reg.Register(new Rock, id));
                break;
            default: {
                const uint32_t to = ids[next() % ids.size()];
                if (e && !reg.FindById(to)) ASSERT_TRUE(reg.ChangeId(e, to));
                break;
            }
            }
        }
        expectAgreement("after a round of changes");
    }
    while (!reg.Entities().empty())
        reg.Destroy(reg.Entities().begin()->second);
    expectAgreement("after removing every entity");
}

TEST(RegistryTest, IdBookkeeping) {
    CountingEntityRegistry reg;
    auto* a = new Node;
    reg.Register(a, 0x10000);
    EXPECT_EQ(reg.GetNextId(), 0x10001u);
    auto* b = new Node;
    reg.Register(b, 5);  // below next id: next id stays
    EXPECT_EQ(reg.GetNextId(), 0x10001u);
    // An entity with a negative id has id 0 after leaving.
    auto* c = new Node;
    reg.Register(c, 0xFFFFFFF0u);
    reg.RemoveFromScene(c);
    EXPECT_EQ(c->GetId(), 0);
    delete c;
    // Nothing registered under 0 is ever found.
    auto* z = new Node;
    reg.Register(z, 0);
    EXPECT_EQ(reg.FindById(0), nullptr);
    ASSERT_TRUE(reg.ChangeId(b, 9));
    EXPECT_EQ(reg.FindById(9), b);
    EXPECT_EQ(reg.FindById(5), nullptr);
}

TEST(RegistryTest, AnIdInUseIsRefusedAndTheFirstEntityStays) {
    test::LogCapture log;
    CountingEntityRegistry reg;
    auto* first = new Node;
    auto* second = new Node;
    ASSERT_TRUE(reg.AddToScene(first, 7));
    EXPECT_FALSE(reg.AddToScene(second, 7));
    EXPECT_EQ(reg.FindById(7), first);
    EXPECT_EQ(second->GetOwner(), nullptr);
    EXPECT_TRUE(log.Contains("already used"));
    delete second;  // not registered: must not touch the first one's entry
    EXPECT_EQ(reg.FindById(7), first);
}

TEST(RegistryTest, AnEntityRegisteredAlreadyIsRefusedUnderEveryOtherPath) {
    // Before the refusal, the second id kept pointing at the entity after Destroy (freed memory)
    // and the registry's destructor looped for ever on it.
    struct Case {
        const char* name;
        std::function<bool(EntityRegistry&, Node*)> again;
    };
    const Case cases[] = {
        {"Register under another id", [](EntityRegistry& r, Node* a) { return r.Register(a, 20); }},
        {"Register under the same id", [](EntityRegistry& r, Node* a) { return r.Register(a, 10); }},
        {"AddToScene under another id", [](EntityRegistry& r, Node* a) { return r.AddToScene(a, 20); }},
        {"AddToSceneNewId", [](EntityRegistry& r, Node* a) { return r.AddToSceneNewId(a); }},
        {"RegisterNewId", [](EntityRegistry& r, Node* a) { return r.RegisterNewId(a); }},
        {"queued AddToScene", [](EntityRegistry& r, Node* a) {
             r.SetQueueAdds(true);
             const bool ok = r.AddToScene(a, 20);
             r.SetQueueAdds(false);
             r.FlushPendingAdds();
             return ok;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        std::vector<std::string> j;
        {
            CountingEntityRegistry reg;
            MessageChannel channel;
            channel.AddMessage(zrTestStep);
            reg.AddListener(&channel);
            auto* a = new Node(&j, "a");
            ASSERT_TRUE(reg.AddToScene(a, 10));
            EXPECT_FALSE(c.again(reg, a));
            EXPECT_TRUE(log.Contains("already registered"));
            EXPECT_EQ(reg.FindById(10), a);
            EXPECT_EQ(reg.FindById(20), nullptr);
            EXPECT_EQ(a->GetId(), 10);
            EXPECT_EQ(channel.Members().size(), 1u);
            reg.Destroy(a);
            EXPECT_EQ(reg.FindById(10), nullptr);
            EXPECT_EQ(reg.FindById(20), nullptr);
            EXPECT_TRUE(channel.Members().empty());
        }  // the destructor returns
        EXPECT_EQ(j, (std::vector<std::string>{"a:add", "a:del", "a:deleted"}));
    }

    // An entity of another registry is not taken either.
    CountingEntityRegistry one, two;
    auto* b = new Node;
    ASSERT_TRUE(one.AddToScene(b, 5));
    EXPECT_FALSE(two.AddToScene(b, 6));
    EXPECT_EQ(two.FindById(6), nullptr);
    EXPECT_EQ(b->GetOwner(), &one);
}

TEST(RegistryTest, DeliverToIdUsesTheDefaultReceiverForIdOne) {
    CountingEntityRegistry reg;
    EXPECT_EQ(reg.DeliverToId(1, zrTestStep, nullptr, 0), 0);
    Node receiver;
    reg.SetDefaultReceiver(&receiver);
    EXPECT_EQ(reg.DeliverToId(1, zrTestStep, nullptr, 0), 1);
    EXPECT_EQ(reg.DeliverToId(0, zrTestStep, nullptr, 0), 0);
}

// The id map's stamp: every change of what an id names gives a new one (never one another
// registry had); lookups, messages and queued adds leave it.
TEST(RegistryTest, TheIdMapStampChangesExactlyWithWhatTheIdsName) {
    CountingEntityRegistry reg;
    auto* a = new Node();
    auto* b = new Node();
    auto* c = new Node();
    struct Step {
        const char* what;
        std::function<void()> action;
        bool changes;
    };
    const Step steps[] = {
        {"an entity is added", [&] { reg.AddToSceneNewId(a); }, true},
        {"another is registered", [&] { reg.Register(b, 50); }, true},
        {"lookups and messages", [&] {
             reg.FindById(50);
             reg.SendById(3, zrTestStep, nullptr, 0, 0);
             reg.Broadcast(zrTestStep, nullptr, 0, 0);
         }, false},
        {"an id in use is refused", [&] { reg.Register(c, 50); }, false},
        {"an id changes", [&] { reg.ChangeId(b, 60); }, true},
        {"an add is queued", [&] {
             reg.SetQueueAdds(true);
             reg.AddToSceneNewId(c);
         }, false},
        {"the queue is flushed", [&] {
             reg.SetQueueAdds(false);
             reg.FlushPendingAdds();
         }, true},
        {"an entity is destroyed during a walk", [&] {
             a->onStep = [&](Node*) { reg.Destroy(b); };
             reg.SendById(3, zrTestStep, nullptr, 0, 0);
         }, true},
        {"an entity is deleted", [&] { delete c; }, true},
    };
    std::set<uint64_t> seen{reg.IdMapStamp()};
    for (const Step& step : steps) {
        const uint64_t before = reg.IdMapStamp();
        step.action();
        if (step.changes) {
            EXPECT_TRUE(seen.insert(reg.IdMapStamp()).second) << step.what;
        } else {
            EXPECT_EQ(reg.IdMapStamp(), before) << step.what;
        }
    }
    CountingEntityRegistry other;
    EXPECT_EQ(seen.count(other.IdMapStamp()), 0u);
}

TEST(RegistryTest, DestroyTwiceDuringABroadcastDeletesOnceAfterIt) {
    std::vector<std::string> j;
    CountingEntityRegistry reg;
    auto* a = new Node(&j, "a");
    auto* b = new Node(&j, "b");
    reg.AddToSceneNewId(a);
    reg.AddToSceneNewId(b);
    a->onStep = [&](Node*) {
        reg.Destroy(b);
        reg.Destroy(b);
        b->DestroyEntity();  // comes back to the registry and is ignored
    };
    j.clear();
    EXPECT_EQ(reg.Broadcast(zrTestStep, nullptr, 0, 0), 2);
    // b was collected before it was destroyed, so it still gets the message, and dies after.
    EXPECT_EQ(j, (std::vector<std::string>{"a:step", "b:del", "b:step", "b:deleted"}));
    EXPECT_EQ(reg.Count(), 1u);
}

TEST(RegistryTest, QueuedAddsWaitForTheFlush) {
    test::LogCapture log;
    std::vector<std::string> j;
    CountingEntityRegistry reg;
    reg.SetQueueAdds(true);
    auto* a = new Node(&j, "a");
    reg.AddToScene(a, 40);
    EXPECT_EQ(reg.FindById(40), nullptr);
    EXPECT_TRUE(j.empty());
    reg.SetQueueAdds(false);
    reg.FlushPendingAdds();
    EXPECT_EQ(reg.FindById(40), a);
    EXPECT_EQ(j, (std::vector<std::string>{"a:add"}));
    EXPECT_TRUE(log.Contains("Adding Node"));
}

TEST(RegistryTest, ChannelCollectsHandlersAndSurvivesRemovalDuringSend) {
    std::vector<std::string> j;
    CountingEntityRegistry reg;
    MessageChannel channel(/*holdRegistry=*/true);
    reg.AddListener(&channel);
    channel.AddMessage(zrTestStep);
    auto* a = new Node(&j, "a");
    auto* b = new Node(&j, "b");
    auto* c = new Node(&j, "c");
    reg.AddToSceneNewId(a);
    reg.AddToSceneNewId(new Rock);
    reg.AddToSceneNewId(b);
    reg.AddToSceneNewId(c);
    ASSERT_EQ(channel.Members().size(), 3u);  // the rock does not qualify

    // b destroys itself while being sent to: it leaves the members at once, nobody is skipped,
    // and it is deleted when the send ends.
    b->onStep = [&](Node* self) { self->DestroyEntity(); };
    j.clear();
    EXPECT_EQ(channel.Send(zrTestStep, nullptr, 0, 0), 3);
    EXPECT_EQ(j, (std::vector<std::string>{"a:step", "b:step", "b:del", "c:step", "b:deleted"}));
    EXPECT_EQ(channel.Members().size(), 2u);
}

TEST(RegistryTest, ChannelWithoutHoldDeletesAtOnce) {
    std::vector<std::string> j;
    CountingEntityRegistry reg;
    MessageChannel channel(false);
    channel.AddMessage(zrTestStep);
    reg.AddListener(&channel);
    auto* a = new Node(&j, "a");
    auto* b = new Node(&j, "b");
    reg.AddToSceneNewId(a);
    reg.AddToSceneNewId(b);
    a->onStep = [&](Node* self) { self->DestroyEntity(); };
    j.clear();
    EXPECT_EQ(channel.Send(zrTestStep, nullptr, 0, 0), 2);
    EXPECT_EQ(j, (std::vector<std::string>{"a:step", "a:del", "a:deleted", "b:step"}));
}

// An observer that notes every entity offered to it.
class NotingObserver : public RegistryObserver {
public:
    explicit NotingObserver(std::vector<std::string>* journal, std::string name)
        : journal_(journal), name_(std::move(name)) {}
    void Offer(Entity* e) override { journal_->push_back(name_ + " offered " + ToUtf8(e->GetTypeName())); }
    void Withdraw(Entity* e) override { journal_->push_back(name_ + " withdrawn " + ToUtf8(e->GetTypeName())); }
    void Erase(Entity* e) override { journal_->push_back(name_ + " erased " + ToUtf8(e->GetTypeName())); }

private:
    std::vector<std::string>* journal_;
    std::string name_;
};

TEST(RegistryTest, ReplayAndObserverDetach) {
    CountingEntityRegistry reg;
    reg.AddToSceneNewId(new Node);
    reg.AddToSceneNewId(new Rock);
    std::vector<Entity*> all;
    reg.CollectHandlers(all, 0);
    EXPECT_EQ(all.size(), 2u);
    {
        MessageChannel byType;
        byType.AddTypeId(Rock::ClassTypeId());
        reg.AddListener(&byType);
        EXPECT_EQ(byType.Members().size(), 1u) << "the existing entities are replayed to it";
        EXPECT_EQ(byType.GetRegistry(), &reg);
    }
    // An observer that goes detaches itself. Another observer built in the same place afterwards
    // (never added to the registry) must hear nothing: the registry no longer holds that address.
    std::vector<std::string> journal;
    alignas(NotingObserver) unsigned char place[sizeof(NotingObserver)];
    auto* gone = new (place) NotingObserver(&journal, "gone");
    reg.AddListener(gone);
    EXPECT_EQ(journal, (std::vector<std::string>{"gone offered Node", "gone offered Rock"}));
    gone->~NotingObserver();
    journal.clear();
    auto* stranger = new (place) NotingObserver(&journal, "stranger");
    EXPECT_EQ(stranger->GetRegistry(), nullptr);
    auto* rock = new Rock;
    reg.AddToSceneNewId(rock);
    reg.Destroy(rock);
    EXPECT_TRUE(journal.empty()) << journal.front();
    // Removing by hand detaches it the same way.
    NotingObserver kept(&journal, "kept");
    reg.AddListener(&kept);
    reg.RemoveObserver(&kept);
    EXPECT_EQ(kept.GetRegistry(), nullptr);
    journal.clear();
    reg.AddToSceneNewId(new Rock);
    EXPECT_TRUE(journal.empty());
    stranger->~NotingObserver();
}

// The going-away notice reaches an observer for every entity of the registry that is freed, on
// every way it goes, before its destructor starts (a walk delays the deletion, not the notice); a
// registered entity deleted by hand sends it from its destructor. One that only leaves the scene
// is withdrawn and told nothing more.
TEST(RegistryTest, EveryEntityThatGoesIsAnnouncedBeforeItIsFreed) {
    struct Case {
        const char* how;
        std::function<void(CountingEntityRegistry&, Node*)> go;
        std::vector<std::string> journal;
    };
    const std::vector<Case> cases = {
        {"Destroy", [](CountingEntityRegistry& r, Node* a) { r.Destroy(a); },
         {"a:del", "a goes", "a:deleted"}},
        {"DestroyById", [](CountingEntityRegistry& r, Node* a) { r.DestroyById(static_cast<uint32_t>(a->GetId())); },
         {"a:del", "a goes", "a:deleted"}},
        {"its own DestroyEntity", [](CountingEntityRegistry&, Node* a) { a->DestroyEntity(); },
         {"a:del", "a goes", "a:deleted"}},
        {"Destroy during a walk",
         [](CountingEntityRegistry& r, Node* a) {
             r.BeginWalk();
             r.Destroy(a);
             a->Note("walk ends");
             r.EndWalk();
         },
         {"a:del", "a goes", "a:walk ends", "a:deleted"}},
        {"itself in a channel's send",
         [](CountingEntityRegistry& r, Node* a) {
             MessageChannel channel(true);
             channel.AddMessage(zrTestStep);
             r.AddListener(&channel);
             a->onStep = [](Node* self) { self->DestroyEntity(); };
             channel.Send(zrTestStep, nullptr, 0, 0);
         },
         {"a:step", "a:del", "a goes", "a:deleted"}},
        {"deleted by hand", [](CountingEntityRegistry&, Node* a) { delete a; }, {"a:deleted", "a goes"}},
        {"withdrawn, then deleted by its holder",
         [](CountingEntityRegistry& r, Node* a) {
             r.RemoveFromScene(a);
             delete a;
         },
         {"a:del", "a:deleted"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::vector<std::string> j;
        CountingEntityRegistry reg;
        auto* a = new Node(&j, "a");
        // Only the address is used: an entity deleted by hand is being destroyed already.
        GoingAwayNotice notice([&](Entity* e) { j.push_back(e == a ? "a goes" : "another goes"); });
        notice.Watch(&reg);
        ASSERT_TRUE(reg.AddToSceneNewId(a));
        j.clear();
        c.go(reg, a);
        EXPECT_EQ(j, c.journal);
    }
    // An entity queued for adding whose id was taken meanwhile is deleted, announced first.
    std::vector<std::string> j;
    CountingEntityRegistry reg;
    auto* a = new Node(&j, "a");
    GoingAwayNotice notice([&](Entity* e) { j.push_back(e == a ? "a goes" : "another goes"); });
    notice.Watch(&reg);
    reg.SetQueueAdds(true);
    ASSERT_TRUE(reg.AddToScene(a, 50));
    reg.SetQueueAdds(false);
    test::LogCapture log(0);
    ASSERT_TRUE(reg.Register(new Rock, 50));
    j.clear();
    reg.FlushPendingAdds();
    EXPECT_EQ(j, (std::vector<std::string>{"a goes", "a:deleted"}));
    // Watching another registry leaves the first; a registry that goes lets its observers go.
    {
        CountingEntityRegistry other;
        notice.Watch(&other);
        EXPECT_EQ(notice.GetRegistry(), &other);
        j.clear();
        reg.Destroy(reg.FindById(50));
        EXPECT_TRUE(j.empty());
    }
    EXPECT_EQ(notice.GetRegistry(), nullptr);
}

TEST(RegistryTest, EntityDumpOfAnEmptyRegistry) {
    test::LogCapture log(0);
    CountingEntityRegistry reg;
    reg.EntityDump();
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "^1EntityDump list (0 entities active)", "^1EntityDump stats (0 types active)",
                               "^1EntityDump complete (0 entities active) (0 types active)"}));
}

TEST(RegistryTest, EntityDumpCountsTypesInOrderOfFirstAppearance) {
    test::LogCapture log(0);
    CountingEntityRegistry reg;
    reg.AddToSceneNewId(new Rock);
    reg.AddToSceneNewId(new Node);
    reg.AddToSceneNewId(new Rock);
    log.Clear();
    reg.EntityDump();
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[2], "EntityType: Name = Rock");
    EXPECT_EQ(lines[3], "EntityType: Count = 2");
    EXPECT_EQ(lines[5], "EntityType: Name = Node");
}

TEST(RegistryTest, DestructionDeletesEverything) {
    std::vector<std::string> j;
    {
        CountingEntityRegistry reg;
        reg.AddToSceneNewId(new Node(&j, "a"));
        reg.AddToSceneNewId(new Node(&j, "b"));
        j.clear();
    }
    EXPECT_EQ(j, (std::vector<std::string>{"a:del", "b:del", "b:deleted", "a:deleted"}));
}

}  // namespace
}  // namespace zr
