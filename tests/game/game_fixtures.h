// Shared helpers of the game session's tests: a mission reader driven by the test, and an entity
// that records what the mission's objects receive.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "game/game_context.h"
#include "game/game_mlp.h"

namespace zr::test {

// What a mission object saw; it outlives the object.
struct ObjectRecord {
    int32_t triggers = 0;
    int32_t preCaches = 0;
    uint32_t nextIdAtReset = 0;
    bool reset = false;
    bool destroyed = false;
};

// A mission object: records triggers, pre-caching and resets (where it removes itself).
class MissionObject : public Entity {
    ZR_ENTITY_ROOT_CLASS(MissionObject)
public:
    explicit MissionObject(ObjectRecord* record) : record_(record) {
        ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTrigger);
        ZR_HANDLE_MESSAGE(msg::zrGameReset, OnReset);
        ZR_HANDLE_MESSAGE(msg::zrTriggerPreCache, OnPreCache);
    }
    ~MissionObject() override { record_->destroyed = true; }
    void OnTrigger(void* p, int32_t size) {
        EXPECT_EQ(size, 4);
        ++record_->triggers;
    }
    void OnReset(void*) {
        record_->reset = true;
        record_->nextIdAtReset = GetOwner() ? GetOwner()->GetNextId() : 0;
        DestroyEntity();
    }
    void OnPreCache(void*) { ++record_->preCaches; }

private:
    ObjectRecord* record_;
};

// Missions by file name: the world each names, and what its read makes.
class TestMissions {
public:
    struct Mission {
        WString world = u"Maps\\World.ZRW";
        // Called in the read phase; answers the root ids.
        std::function<std::vector<int32_t>(zrGameContext&, GameMLP&)> read;
        bool readFails = false;
    };

    TestMissions() {
        zrGameContext::SetMissionReader([this](MissionRead& r) { return Read(r); });
    }
    ~TestMissions() { zrGameContext::SetMissionReader(MissionReader()); }

    bool Read(MissionRead& r) {
        auto it = missions.find(r.missionFile);
        if (it == missions.end()) return false;
        if (r.phase == MissionRead::kPreRead) {
            EXPECT_EQ(r.game, nullptr);
            r.worldFile = it->second.world;
            ++preReads;
            return true;
        }
        EXPECT_NE(r.game, nullptr);
        ++reads;
        if (it->second.read) r.roots = it->second.read(*r.context, *r.game);
        return !it->second.readFails;
    }

    std::map<WString, Mission> missions;
    int32_t preReads = 0;
    int32_t reads = 0;
};

}  // namespace zr::test
