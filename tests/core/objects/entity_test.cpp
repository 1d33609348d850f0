#include "core/objects/entity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/objects/registry.h"

namespace zr {
namespace {

TypeId zrTestPing{"zrTestPing"};
TypeId zrTestPong{"zrTestPong"};
TypeId zrTestNobody{"zrTestNobody"};

// A three-level chain: Animal <- Dog <- Puppy, and a sibling Cat.
class Animal : public Entity {
    ZR_ENTITY_ROOT_CLASS(Animal)
public:
    Animal() {
        ZR_HANDLE_MESSAGE(zrTestPing, OnPing);
        ZR_HANDLE_MESSAGE(zrTestPong, OnPong);
    }
    virtual int OnPing(void* payload) {
        ++pings;
        return 99;  // a handler's own result is not passed on
    }
    virtual void OnPong(void* payload, int32_t size, int32_t flag) {
        lastSize = size;
        lastFlag = flag;
    }
    int pings = 0;
    int lastSize = 0;
    int lastFlag = 0;
    std::string who;
};

class Dog : public Animal {
    ZR_ENTITY_CLASS(Dog, Animal)
public:
    Dog() { ZR_HANDLE_MESSAGE(zrTestPong, Bark); }
    void Bark() { who = "dog"; }
};

class Puppy : public Dog {
    ZR_ENTITY_CLASS(Puppy, Dog)
public:
    // Overrides the base's operation: the base's registration now reaches this one.
    int OnPing(void*) override {
        pings += 10;
        return 0;
    }
};

class Cat : public Animal {
    ZR_ENTITY_CLASS(Cat, Animal)
};

TEST(EntityTest, IsAFollowsTheClassChain) {
    Puppy p;
    EXPECT_TRUE(p.IsA(Puppy::ClassTypeId()));
    EXPECT_TRUE(p.IsA(Dog::ClassTypeId()));
    EXPECT_TRUE(p.IsA(Animal::ClassTypeId()));
    EXPECT_FALSE(p.IsA(Cat::ClassTypeId()));
    EXPECT_FALSE(p.IsA(0));
    EXPECT_EQ(p.GetTypeName(), u"Puppy");
    EXPECT_EQ(p.GetTypeId(), IdentifierHash("Puppy"));
    Dog d;
    EXPECT_FALSE(d.IsA(Puppy::ClassTypeId()));
}

TEST(EntityTest, HandlersAreInheritedAndOverridden) {
    Animal a;
    Dog d;
    Puppy p;
    Cat c;
    int32_t ping = zrTestPing, pong = zrTestPong;
    EXPECT_EQ(a.HandleMessage(ping, nullptr, 0, 0), 1);
    EXPECT_EQ(a.pings, 1);
    EXPECT_EQ(p.HandleMessage(ping, nullptr, 0, 0), 1);  // inherited entry, overridden operation
    EXPECT_EQ(p.pings, 10);

    EXPECT_EQ(c.HandleMessage(pong, nullptr, 12, 3), 1);  // base's handler
    EXPECT_EQ(c.lastSize, 12);
    EXPECT_EQ(c.lastFlag, 3);
    EXPECT_EQ(d.HandleMessage(pong, nullptr, 12, 3), 1);  // derived class's own handler wins
    EXPECT_EQ(d.who, "dog");
    EXPECT_EQ(d.lastSize, 0);
    EXPECT_EQ(p.HandleMessage(pong, nullptr, 0, 0), 1);
    EXPECT_EQ(p.who, "dog");
}

TEST(EntityTest, UnhandledMessagesHaveNoEffect) {
    Puppy p;
    EXPECT_FALSE(p.HandlesMessage(zrTestNobody));
    EXPECT_EQ(p.HandleMessage(zrTestNobody, nullptr, 0, 0), 0);
    EXPECT_FALSE(p.HandlesMessage(0));
    EXPECT_EQ(p.pings, 0);
}

TEST(EntityTest, ManyObjectsRegisterEachPairOnce) {
    std::vector<std::unique_ptr<Dog>> dogs;
    for (int i = 0; i < 100; ++i)
        dogs.push_back(std::make_unique<Dog>());
    EXPECT_EQ(Dog::ClassMessageMap().Count(), 1);
    EXPECT_EQ(Animal::ClassMessageMap().Count(), 2);
}

// A map with many messages (its table grows several times): every one is found with its own
// handler, a second handler for one message does not replace the first, ids it lacks go to the base.
TEST(EntityTest, LargeMapFindsEveryMessageAndKeepsTheFirstHandler) {
    static int lastHandler = -1;
    static std::deque<std::string> names;  // a type id keeps a pointer to its name
    static std::vector<std::unique_ptr<TypeId>> ids;
    static std::vector<RegistrationFlags> flags(101);
    MessageMap base(nullptr);
    MessageMap map(&base);
    const MessageHandler handlers[3] = {[](Entity*, void*, int32_t, int32_t) { lastHandler = 0; },
                                        [](Entity*, void*, int32_t, int32_t) { lastHandler = 1; },
                                        [](Entity*, void*, int32_t, int32_t) { lastHandler = 2; }};
    for (int i = 0; i < 100; ++i) {
        names.push_back("zrTestMany" + std::to_string(i));
        ids.push_back(std::make_unique<TypeId>(names.back().c_str()));
        map.Register(flags[i], *ids.back(), handlers[i % 2]);
    }
    map.Register(flags[100], *ids[3], handlers[2]);  // a second place registering message 3
    RegistrationFlags baseFlags;
    base.Register(baseFlags, zrTestNobody, handlers[2]);
    EXPECT_EQ(map.Count(), 101);
    for (int i = 0; i < 100; ++i) {
        lastHandler = -1;
        ASSERT_EQ(map.Dispatch(nullptr, *ids[i], nullptr, 0, 0), 1) << i;
        EXPECT_EQ(lastHandler, i % 2) << i;
    }
    EXPECT_EQ(map.Dispatch(nullptr, zrTestNobody, nullptr, 0, 0), 1);
    EXPECT_EQ(lastHandler, 2);
    EXPECT_FALSE(map.Handles(zrTestPing));
    EXPECT_FALSE(map.Handles(0));
}

// Pairs registered after a lookup: a base's new message reaches the derived map's objects, and a
// derived map's later pair for a message its base handles wins over the base's from then on.
TEST(EntityTest, PairsRegisteredAfterALookupAreSeenInChainOrder) {
    static int lastHandler = -1;
    static TypeId late{"zrTestLate"};
    const MessageHandler handlers[3] = {[](Entity*, void*, int32_t, int32_t) { lastHandler = 0; },
                                        [](Entity*, void*, int32_t, int32_t) { lastHandler = 1; },
                                        [](Entity*, void*, int32_t, int32_t) { lastHandler = 2; }};
    MessageMap root(nullptr);
    MessageMap base(&root);
    MessageMap map(&base);
    RegistrationFlags flags[5];
    base.Register(flags[0], zrTestPing, handlers[0]);
    EXPECT_EQ(map.Dispatch(nullptr, zrTestPing, nullptr, 0, 0), 1);
    EXPECT_EQ(lastHandler, 0);
    EXPECT_FALSE(map.Handles(late));

    root.Register(flags[1], late, handlers[1]);
    EXPECT_TRUE(map.Handles(late)) << "a pair of a base's base after the table was made";
    EXPECT_EQ(map.Dispatch(nullptr, late, nullptr, 0, 0), 1);
    EXPECT_EQ(lastHandler, 1);

    map.Register(flags[2], zrTestPing, handlers[2]);
    lastHandler = -1;
    EXPECT_EQ(map.Dispatch(nullptr, zrTestPing, nullptr, 0, 0), 1);
    EXPECT_EQ(lastHandler, 2) << "the class's own pair comes before its base's";
    EXPECT_EQ(base.Dispatch(nullptr, zrTestPing, nullptr, 0, 0), 1);
    EXPECT_EQ(lastHandler, 0) << "the base's objects keep the base's";

    base.Register(flags[3], late, handlers[0]);
    EXPECT_EQ(map.Dispatch(nullptr, late, nullptr, 0, 0), 1);
    EXPECT_EQ(lastHandler, 0) << "the nearer base wins";
    map.Register(flags[4], late, handlers[2]);
    map.Register(flags[4], late, handlers[1]);  // the same place again: nothing new
    EXPECT_EQ(map.Dispatch(nullptr, late, nullptr, 0, 0), 1);
    EXPECT_EQ(lastHandler, 2);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_FALSE(map.Handles(zrTestNobody));
}

// Lookups on several threads while another thread keeps registering new messages in the chain:
// a message in from the start is always found with its handler, and every new one once it is in.
TEST(EntityTest, LookupsStayRightWhileOtherPairsAreRegistered) {
    static std::atomic<int> calls{0};
    static std::deque<std::string> names;
    static std::vector<std::unique_ptr<TypeId>> ids;
    static std::vector<RegistrationFlags> flags(201);
    MessageMap base(nullptr);
    MessageMap map(&base);
    const MessageHandler count = [](Entity*, void*, int32_t, int32_t) { ++calls; };
    for (int i = 0; i < 200; ++i) {
        names.push_back("zrTestGrowing" + std::to_string(i));
        ids.push_back(std::make_unique<TypeId>(names.back().c_str()));
        ids.back()->Hash();
    }
    map.Register(flags[200], zrTestPing, count);
    std::atomic<bool> done{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!done.load()) {
                if (map.Dispatch(nullptr, zrTestPing, nullptr, 0, 0) != 1) ++misses;
                map.Handles(*ids[static_cast<size_t>(calls.load() % 200)]);
            }
        });
    for (int i = 0; i < 200; ++i)
        (i % 2 ? map : base).Register(flags[static_cast<size_t>(i)], *ids[static_cast<size_t>(i)], count);
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(misses.load(), 0);
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(map.Handles(*ids[static_cast<size_t>(i)])) << i;
    EXPECT_EQ(base.Handles(*ids[1]), false);
    EXPECT_EQ(base.Handles(*ids[0]), true);
}

class Racer : public Entity {
    ZR_ENTITY_ROOT_CLASS(Racer)
public:
    Racer() { ZR_HANDLE_MESSAGE(zrTestPing, Hit); }
    void Hit() { ++hits; }
    std::atomic<int> hits{0};
};

TEST(EntityTest, ConcurrentFirstConstructionAndDispatch) {
    std::vector<std::thread> threads;
    std::atomic<int> total{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                Racer r;
                total += r.HandleMessage(zrTestPing, nullptr, 0, 0);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(total.load(), 1600);
    EXPECT_EQ(Racer::ClassMessageMap().Count(), 1);
}

TEST(EntityTest, DestroyWithoutRegistryDeletesAtOnce) {
    struct Probe : Animal {
        explicit Probe(bool* dead) : dead(dead) {}
        ~Probe() override { *dead = true; }
        bool* dead;
    };
    bool dead = false;
    (new Probe(&dead))->DestroyEntity();
    EXPECT_TRUE(dead);
}

}  // namespace
}  // namespace zr
