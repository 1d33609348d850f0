// Entity registries (the scene of one game), their observers and message channels.
//
// A registry is used by one thread at a time and takes no lock. Deletion is deferred while the
// registry is being walked (busy above 0), so a handler may destroy any entity, itself included.
//
// Whatever keeps pointers to entities it does not own (the racing scene's lists and kept views, the
// traffic spawner's cars, message channels) is an observer of the registry and forgets an entity
// in RegistryObserver::Erase, the registry's going-away notice. The registry sends it for every
// entity it destroys, before the entity's destructor starts (when Destroy is called, even while the
// deletion itself waits for a walk to end), and for a registered entity deleted by hand, from its
// destructor. No entity is freed while the registry has observers without it: a registry that goes
// lets its observers go first (they belong to the world that goes with it).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "core/objects/entity.h"

namespace zr {

class RegistryObserver;

struct EntityTypeStat {
    int32_t typeId = 0;
    WString typeName;
    int32_t count = 0;
};

class EntityRegistry {
public:
    EntityRegistry() = default;
    virtual ~EntityRegistry();
    EntityRegistry(const EntityRegistry&) = delete;
    EntityRegistry& operator=(const EntityRegistry&) = delete;

    virtual bool HandlesMessage(int32_t id, int32_t messageId);
    // The id generator of the concrete registry.
    virtual uint32_t NewId() = 0;

    // Registers the entity and sends it zrSceneAdd (or queues it while the queue flag is set).
    // False when the id is already taken by another entity, or the entity is registered (or
    // queued) already, here or in another registry; both are refused with a log line.
    bool AddToScene(Entity* entity, uint32_t id);
    bool AddToSceneNewId(Entity* entity);
    // Registers without sending anything. An id already in use is refused with a log line and
    // the entity registered under it stays; so is an entity that is registered already.
    bool Register(Entity* entity, uint32_t id);
    bool RegisterNewId(Entity* entity);
    void SendSceneAdd(Entity* entity);
    // Sends zrSceneDel, withdraws it from the observers and erases its id.
    bool RemoveFromScene(Entity* entity);
    // Removes the entity from the scene, tells the observers it goes (while it is still whole),
    // then deletes it, or queues the deletion while the registry is walked.
    void Destroy(Entity* entity);
    void DestroyById(uint32_t id);
    // Called by the destructor of an entity deleted by hand while registered: observers erase it
    // (its destructor has begun: only its address may be used), its id leaves the map.
    void Unregister(Entity* entity);
    bool ChangeId(Entity* entity, uint32_t id);
    // Id 0 names nobody.
    Entity* FindById(uint32_t id) const { return byId_.Find(id); }
    // A value that changes whenever an entity enters or leaves the map of ids (or changes id), and
    // that no other registry ever has: while it stays, FindById of any id gives what it gave.
    uint64_t IdMapStamp() const { return idMapStamp_; }
    int32_t SendById(uint32_t id, int32_t messageId, void* payload, int32_t size, int32_t flag);
    // Id 1 addresses the default receiver.
    int32_t DeliverToId(uint32_t id, int32_t messageId, void* payload, int32_t size);
    int32_t Broadcast(int32_t messageId, void* payload, int32_t size, int32_t flag);
    // Appends, in id order, every entity that handles the message (message 0: every entity).
    void CollectHandlers(std::vector<Entity*>& list, int32_t messageId);
    void AddListener(RegistryObserver* observer);
    void ReplayToListener(RegistryObserver* observer);
    void RemoveObserver(RegistryObserver* observer);
    void FlushPendingAdds();
    void FlushDeletions();
    void EntityDump();

    // A walk in progress: deletions wait until the last one ends.
    void BeginWalk() { ++busy_; }
    void EndWalk() {
        if (--busy_ == 0) FlushDeletions();
    }

    int32_t Busy() const { return busy_; }
    void SetQueueAdds(bool queue) { queueAdds_ = queue; }
    bool QueueAdds() const { return queueAdds_; }
    uint32_t GetNextId() const { return nextId_; }
    void SetNextId(uint32_t id) { nextId_ = id; }
    // Ids from this one up are registered without moving the next id on (a range of their own,
    // given out by someone else); none at first.
    void SetUncountedIdsFrom(uint32_t first) { uncountedFrom_ = first; }
    Entity* GetDefaultReceiver() const { return defaultReceiver_; }
    void SetDefaultReceiver(Entity* e) { defaultReceiver_ = e; }
    size_t Count() const { return entities_.size(); }
    const std::map<uint32_t, Entity*>& Entities() const { return entities_; }
    size_t PendingDeletions() const { return pendingDeletions_.size(); }

protected:
    uint32_t nextId_ = 0;
    uint32_t uncountedFrom_ = 0xFFFFFFFFu;

private:
    // Whether the entity is registered, queued or waiting for deletion (here or elsewhere).
    bool IsKnown(const Entity* entity) const;
    // Logs and returns true when the entity may not be registered again.
    bool RefuseKnown(const Entity* entity, uint32_t id) const;
    // The going-away notice: every observer erases the entity.
    void TellGoing(Entity* entity);

    // The entities of the map by id in a hash table: open addressing with linear probing, at most
    // half full, id 0 marking an empty slot (whose entity is null, so that a lookup of id 0 or of
    // an id nobody has ends at an empty slot and gives null).
    class IdIndex {
    public:
        IdIndex() : slots_(16) {}
        Entity* Find(uint32_t id) const {
            for (uint32_t i = Home(id);; i = (i + 1) & mask_) {
                const Slot& slot = slots_[i];
                if (slot.id == id || slot.id == 0) return slot.entity;
            }
        }
        void Put(uint32_t id, Entity* entity);
        void Erase(uint32_t id);

    private:
        struct Slot {
            uint32_t id = 0;
            Entity* entity = nullptr;
        };
        uint32_t Home(uint32_t id) const { return (id * 0x9E3779B1u) >> shift_; }
        void Grow();

        std::vector<Slot> slots_;
        uint32_t mask_ = 15;
        uint32_t shift_ = 28;
        size_t count_ = 0;
    };

    // Every change of the map goes through these two, which keep byId_ in step.
    void Put(uint32_t id, Entity* entity);
    void Erase(std::map<uint32_t, Entity*>::iterator it);
    // A stamp no registry has had (process-wide).
    static uint64_t NewIdMapStamp();

    // Every registered entity by id (in id order, for the walks), and the same by id for lookups.
    std::map<uint32_t, Entity*> entities_;
    IdIndex byId_;
    uint64_t idMapStamp_ = NewIdMapStamp();
    std::vector<RegistryObserver*> observers_;
    std::vector<Entity*> pendingAdds_;
    std::vector<Entity*> pendingDeletions_;
    int32_t busy_ = 0;
    bool queueAdds_ = false;
    Entity* defaultReceiver_ = nullptr;
};

// A registry whose ids start at 3 and count up (the ids of the game's endpoints).
class CountingEntityRegistry : public EntityRegistry {
public:
    CountingEntityRegistry() { nextId_ = 3; }
    uint32_t NewId() override { return nextId_++; }
};

class RegistryObserver {
public:
    RegistryObserver() = default;
    virtual ~RegistryObserver();
    RegistryObserver(const RegistryObserver&) = delete;
    RegistryObserver& operator=(const RegistryObserver&) = delete;

    // The entity joined the registry.
    virtual void Offer(Entity* entity) = 0;
    // The entity left the scene (it is still whole; the registry tells nothing more about it).
    virtual void Withdraw(Entity* entity) = 0;
    // The going-away notice: the entity is about to be freed; forget every pointer to it. Only
    // its address may be used: an entity deleted by hand sends it from its destructor.
    virtual void Erase(Entity* entity) = 0;
    virtual void Reset() {}
    virtual int32_t Send(int32_t messageId, void* payload, int32_t size, int32_t flag) { return 0; }

    EntityRegistry* GetRegistry() const { return registry_; }
    void AddTypeId(int32_t typeId) { typeIds_.push_back(typeId); }

protected:
    friend class EntityRegistry;
    // True when the entity handles one of the message ids or has one of the type ids.
    bool Qualifies(Entity* entity) const;

    EntityRegistry* registry_ = nullptr;
    std::vector<int32_t> messageIds_;
    std::vector<int32_t> typeIds_;
};

// Keeps the entities that handle given messages and sends a message to all of them.
class MessageChannel : public RegistryObserver {
public:
    explicit MessageChannel(bool holdRegistry = false) : holdRegistry_(holdRegistry) {}

    void AddMessage(int32_t messageId);
    void Offer(Entity* entity) override;
    void Withdraw(Entity* entity) override;
    void Erase(Entity* entity) override;
    void Reset() override { members_.clear(); }
    int32_t Send(int32_t messageId, void* payload, int32_t size, int32_t flag) override;

    const std::vector<Entity*>& Members() const { return members_; }
    bool HoldsRegistry() const { return holdRegistry_; }
    // A Send is under way: it goes on to the members that join meanwhile.
    bool IsSending() const { return cursor_ >= 0; }

private:
    void RemoveAt(size_t index);

    int32_t cursor_ = -1;
    std::vector<Entity*> members_;
    bool holdRegistry_;
};

// The going-away notice alone, for a keeper that is no observer itself: it calls back with every
// entity of the watched registry that goes, so that the keeper forgets it.
class GoingAwayNotice : public RegistryObserver {
public:
    explicit GoingAwayNotice(std::function<void(Entity*)> forget) : forget_(std::move(forget)) {}

    // Listens to the registry from now on (nothing when it listens already; null stops).
    void Watch(EntityRegistry* registry);
    void Offer(Entity*) override {}
    void Withdraw(Entity*) override {}
    void Erase(Entity* entity) override { forget_(entity); }

private:
    std::function<void(Entity*)> forget_;
};

}  // namespace zr
