/*
 * Checks the helper functions that hand a record to one entity, found by its id in a registry. The
 * caller's own record travels to the entity's handler, which writes its answer into that same
 * record, so the test reads the answer there once the call has returned 1. A return of 0 means
 * that no entity was reached. The crate also keeps the size and flag it was given, which shows
 * what kind of record came last and whether a handler ran.
 */
#include "core/objects/target_messages.h"

#include <gtest/gtest.h>

#include "core/objects/entity.h"
#include "core/objects/registry.h"

namespace zr {
namespace {

// A target that describes itself and counts the damage it takes.
class Crate : public Entity {
    ZR_ENTITY_ROOT_CLASS(Crate)
public:
    Crate() {
        ZR_HANDLE_MESSAGE(msg::zrTargetMessage, OnTarget);
        ZR_HANDLE_MESSAGE(msg::zrDamageMessage, OnDamage);
        ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
    }
    void OnOrientation(void* payload, int32_t size, int32_t) {
        seenSize = size;
        static_cast<zrOrientation*>(payload)->position = Vector3(4, 5, 6);
    }
    void OnTarget(void* payload, int32_t size, int32_t) {
        auto* t = static_cast<zrTargetMessage*>(payload);
        seenSize = size;
        t->position = Vector3(1, 2, 3);
        t->health = 40.0f;
        t->maxHealth = 100.0f;
    }
    void OnDamage(void* payload, int32_t size, int32_t flag) {
        auto* d = static_cast<zrDamageMessage*>(payload);
        seenSize = size;
        seenFlag = flag;
        // The damage adds up over messages, so the mark reports the running total: one hit of 120
        // reaches the limit of 100 at once, while two hits of 60 would set it on the second.
        taken += d->amount;
        if (taken >= 100.0f) d->destroyed = 1;
    }
    int32_t seenSize = 0;
    int32_t seenFlag = 0;
    float taken = 0.0f;
};

TEST(TargetMessagesTest, EmptyRecordsAreZeroButTheRotation) {
    zrTargetMessage t;
    EXPECT_EQ(t.geometry, nullptr);
    EXPECT_EQ(t.position, Vector3(0, 0, 0));
    EXPECT_EQ(t.rotation, Quaternion(0, 0, 0, 1));
    EXPECT_EQ(t.velocity, Vector3(0, 0, 0));
    EXPECT_EQ(t.health + t.maxHealth + t.radius, 0.0f);
    EXPECT_EQ(t.priority, 0.0f);
    zrDamageMessage d;
    EXPECT_EQ(d.source, 0);
    EXPECT_EQ(d.geometry, nullptr);
    EXPECT_EQ(d.forced, 0);
    EXPECT_EQ(d.destroyed, 0);
    EXPECT_GT(msg::zrTargetMessage.Hash(), 0);
    EXPECT_GT(msg::zrDamageMessage.Hash(), 0);
}

TEST(TargetMessagesTest, SendersReachTheRegisteredEntityOnly) {
    CountingEntityRegistry registry;
    auto* crate = new Crate;
    ASSERT_TRUE(registry.AddToScene(crate, 7));

    zrTargetMessage t;
    EXPECT_EQ(QueryEntityTarget(&registry, 7, &t, 0), 1);
    EXPECT_EQ(crate->seenSize, static_cast<int32_t>(sizeof(zrTargetMessage)));
    EXPECT_EQ(t.position, Vector3(1, 2, 3));
    EXPECT_EQ(t.health, 40.0f);
    EXPECT_EQ(t.rotation, Quaternion(0, 0, 0, 1));  // left as the sender built it

    zrDamageMessage d;
    d.source = 3;
    d.amount = 120.0f;
    EXPECT_EQ(SendDamageMessage(&registry, 7, &d, 5), 1);
    EXPECT_EQ(crate->seenSize, static_cast<int32_t>(sizeof(zrDamageMessage)));
    EXPECT_EQ(crate->seenFlag, 5);
    EXPECT_EQ(d.destroyed, 1);

    zrOrientation o;
    EXPECT_EQ(QueryEntityOrientation(&registry, 7, &o, 0), 1);
    EXPECT_EQ(crate->seenSize, static_cast<int32_t>(sizeof(zrOrientation)));
    EXPECT_EQ(o.position, Vector3(4, 5, 6));
    EXPECT_EQ(QueryEntityOrientation(&registry, 8, &o, 0), 0);
    EXPECT_EQ(QueryEntityOrientation(nullptr, 7, &o, 0), 0);

    // Id 0, an unknown id and no registry send nothing.
    crate->seenSize = 0;
    EXPECT_EQ(QueryEntityTarget(&registry, 0, &t, 0), 0);
    EXPECT_EQ(QueryEntityTarget(&registry, 8, &t, 0), 0);
    EXPECT_EQ(QueryEntityTarget(nullptr, 7, &t, 0), 0);
    EXPECT_EQ(SendDamageMessage(&registry, 0, &d, 0), 0);
    EXPECT_EQ(SendDamageMessage(nullptr, 7, &d, 0), 0);
    // The size was set to 0 before these calls and a handler would have stored a size above 0, so
    // 0 here shows that none ran.
    EXPECT_EQ(crate->seenSize, 0);
    // With no walk or send going on, the registry deletes the crate within this call, so the
    // pointer is dead afterwards.
    crate->DestroyEntity();
}

}  // namespace
}  // namespace zr
