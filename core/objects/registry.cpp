/*
 * Keeps game objects under numeric ids and routes messages to them by id, by broadcast or through
 * observer channels. An add either registers the object, offers it to the observers and sends
 * zrSceneAdd, or waits in pendingAdds_ for FlushPendingAdds. Destruction first takes the object
 * away from the maps and observers; while busy_ is nonzero its memory is kept in pendingDeletions_
 * until FlushDeletions. The deletes here happen with the owner pointer cleared, so that the
 * entity's destructor does not call back into Unregister.
 */
#include "core/objects/registry.h"

#include <algorithm>

#include "core/base/log.h"

namespace zr {

namespace {

int32_t SendSceneMessage(Entity* entity, const TypeId& message) {
    zrSceneMessage payload;
    return entity->HandleMessage(message.Hash(), &payload, 1, 0);
}

}  // namespace

EntityRegistry::~EntityRegistry() {
    // Observers are detached first: they hear nothing of the teardown, and their own destructors
    // will not reach back into a registry that is gone.
    while (!observers_.empty()) {
        RegistryObserver* o = observers_.back();
        o->registry_ = nullptr;
        observers_.pop_back();
    }
    FlushDeletions();
    // A nonzero busy_ makes Destroy queue each entity instead of freeing it, so handlers of
    // zrSceneDel can still touch the others. Each call takes its entity out of entities_, which
    // ends the loop.
    ++busy_;
    while (!entities_.empty())
        Destroy(entities_.begin()->second);
    --busy_;
    // Entities still queued for adding were never registered; they belong to the registry too.
    for (Entity* e : pendingAdds_) {
        e->SetOwner(nullptr);
        pendingDeletions_.push_back(e);
    }
    pendingAdds_.clear();
    FlushDeletions();
}

bool EntityRegistry::HandlesMessage(int32_t id, int32_t messageId) {
    Entity* e = FindById(static_cast<uint32_t>(id));
    return e && e->HandlesMessage(messageId);
}

// An entity waiting for deletion also counts as known, so one that has been destroyed cannot be
// registered again before it is freed.
bool EntityRegistry::IsKnown(const Entity* entity) const {
    if (!entity->GetOwner()) return false;
    if (entity->GetOwner() != this) return true;  // another registry's
    auto it = entities_.find(static_cast<uint32_t>(entity->GetId()));
    if (it != entities_.end() && it->second == entity) return true;
    return std::find(pendingAdds_.begin(), pendingAdds_.end(), entity) != pendingAdds_.end() ||
           std::find(pendingDeletions_.begin(), pendingDeletions_.end(), entity) != pendingDeletions_.end();
}

bool EntityRegistry::RefuseKnown(const Entity* entity, uint32_t id) const {
    if (!IsKnown(entity)) return false;
    // A second entry would outlive the entity: after Destroy the other id would name freed memory.
    LogMessage("^1EntityRegistry^7: %s is already registered (id %u); it was not registered again as %u",
               entity->GetTypeName(), static_cast<uint32_t>(entity->GetId()), id);
    return true;
}

// True can mean only that the add was queued. A clash of ids is then found at the flush, which
// deletes the entity; when an immediate add fails, the entity is left to the caller.
bool EntityRegistry::AddToScene(Entity* entity, uint32_t id) {
    if (!entity) return false;
    if (RefuseKnown(entity, id)) return false;
    if (queueAdds_) {
        entity->SetOwner(this);
        entity->SetId(static_cast<int32_t>(id));
        pendingAdds_.push_back(entity);
        return true;
    }
    if (!Register(entity, id)) return false;
    SendSceneAdd(entity);
    return true;
}

bool EntityRegistry::AddToSceneNewId(Entity* entity) {
    return AddToScene(entity, NewId());
}

bool EntityRegistry::Register(Entity* entity, uint32_t id) {
    if (!entity) return false;
    if (RefuseKnown(entity, id)) return false;
    auto it = entities_.find(id);
    if (it != entities_.end() && it->second != entity) {
        LogMessage("^1EntityRegistry^7: id %u is already used by %s; %s was not registered", id,
                   it->second->GetTypeName(), entity->GetTypeName());
        return false;
    }
    // Keeps NewId clear of ids chosen by callers: with nextId_ at 5, registering id 9 moves it to
    // 10. Ids from uncountedFrom_ upward leave the counter where it is.
    if (id >= nextId_ && id < uncountedFrom_) nextId_ = id + 1;
    entity->SetId(static_cast<int32_t>(id));
    entity->SetOwner(this);
    Put(id, entity);
    // Id, owner and maps are set by now, so an observer sees a fully registered entity. The index
    // loop stays valid if the list grows during a call.
    for (size_t i = 0; i < observers_.size(); ++i)
        observers_[i]->Offer(entity);
    return true;
}

bool EntityRegistry::RegisterNewId(Entity* entity) {
    return Register(entity, NewId());
}

void EntityRegistry::SendSceneAdd(Entity* entity) {
    SendSceneMessage(entity, msg::zrSceneAdd);
}

bool EntityRegistry::RemoveFromScene(Entity* entity) {
    if (!entity) return false;
    // Sent while the entity is still in the maps and has its owner, so its handler can use both.
    SendSceneMessage(entity, msg::zrSceneDel);
    for (size_t i = 0; i < observers_.size(); ++i)
        observers_[i]->Withdraw(entity);
    bool erased = false;
    auto it = entities_.find(static_cast<uint32_t>(entity->GetId()));
    if (it != entities_.end() && it->second == entity) {
        Erase(it);
        erased = true;
    }
    // An entity still waiting to be added leaves the queue instead.
    auto p = std::find(pendingAdds_.begin(), pendingAdds_.end(), entity);
    if (p != pendingAdds_.end()) pendingAdds_.erase(p);
    // From here the registry has no claim on the entity. The result is true only if it was
    // registered, not if it was merely queued for adding.
    entity->SetOwner(nullptr);
    if (entity->GetId() < 0) entity->SetId(0);
    return erased;
}

void EntityRegistry::Destroy(Entity* entity) {
    if (!entity) return;
    if (busy_ == 0) {
        RemoveFromScene(entity);
        TellGoing(entity);
        delete entity;
        return;
    }
    // A second Destroy during the same walk stops here, which prevents both a repeated zrSceneDel
    // and a double delete.
    if (std::find(pendingDeletions_.begin(), pendingDeletions_.end(), entity) != pendingDeletions_.end())
        return;
    RemoveFromScene(entity);
    // Told now: from here on nothing may come to rely on it, though it is freed only after the walk.
    TellGoing(entity);
    // The owner is set again so that a direct delete before the flush reaches Unregister, which
    // takes the pointer out of pendingDeletions_.
    entity->SetOwner(this);
    pendingDeletions_.push_back(entity);
}

void EntityRegistry::TellGoing(Entity* entity) {
    for (size_t i = 0; i < observers_.size(); ++i)
        observers_[i]->Erase(entity);
}

void EntityRegistry::DestroyById(uint32_t id) {
    if (id == 0) return;
    if (Entity* e = FindById(id)) Destroy(e);
}

// Called from the Entity destructor, when the derived parts are already gone and the type and
// message functions are pure virtual. It therefore sends no message and uses the observers' Erase,
// not Withdraw, which would ask the entity what it handles.
void EntityRegistry::Unregister(Entity* entity) {
    TellGoing(entity);
    auto it = entities_.find(static_cast<uint32_t>(entity->GetId()));
    if (it != entities_.end() && it->second == entity) Erase(it);
    auto p = std::find(pendingAdds_.begin(), pendingAdds_.end(), entity);
    if (p != pendingAdds_.end()) pendingAdds_.erase(p);
    auto d = std::find(pendingDeletions_.begin(), pendingDeletions_.end(), entity);
    if (d != pendingDeletions_.end()) pendingDeletions_.erase(d);
}

bool EntityRegistry::ChangeId(Entity* entity, uint32_t id) {
    if (!entity) return false;
    // An entity may be moved to the id it already has: it is erased and put back. Observers are
    // not told, since they hold the pointer and not the id.
    auto taken = entities_.find(id);
    if (taken != entities_.end() && taken->second != entity) {
        LogMessage("^1EntityRegistry^7: cannot move %s to id %u, which %s uses", entity->GetTypeName(), id,
                   taken->second->GetTypeName());
        return false;
    }
    auto it = entities_.find(static_cast<uint32_t>(entity->GetId()));
    if (it != entities_.end() && it->second == entity) Erase(it);
    Put(id, entity);
    entity->SetId(static_cast<int32_t>(id));
    return true;
}

// Put and Erase are the places where the ordered map and the hash index change, and they keep the
// two in step. Each change takes a new stamp, so a result remembered under an older stamp can be
// recognised as stale.
void EntityRegistry::Put(uint32_t id, Entity* entity) {
    entities_[id] = entity;
    byId_.Put(id, entity);
    idMapStamp_ = NewIdMapStamp();
}

void EntityRegistry::Erase(std::map<uint32_t, Entity*>::iterator it) {
    // The index goes first, because the iterator's key cannot be read once the map entry is
    // erased.
    byId_.Erase(it->first);
    entities_.erase(it);
    idMapStamp_ = NewIdMapStamp();
}

uint64_t EntityRegistry::NewIdMapStamp() {
    // Shared by the registries of every thread's games: a stamp compared equal means the same
    // registry unchanged, never another one (even at the same address).
    static std::atomic<uint64_t> next{1};
    // Relaxed order is enough: the stamps only have to differ, and they order no other memory.
    // Counting starts at 1, so 0 is not handed out.
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Linear probing from the home slot. An id already present has its entity replaced and the count
// is unchanged.
void EntityRegistry::IdIndex::Put(uint32_t id, Entity* entity) {
    if (id == 0) return;  // nobody is found by id 0
    uint32_t i = Home(id);
    while (slots_[i].id != 0 && slots_[i].id != id)
        i = (i + 1) & mask_;
    if (slots_[i].id == 0) {
        // Keeps the index at most half full, so that a probe always meets an empty slot. With 8
        // slots the fourth id fits (8 > 8 is false) and the fifth grows the table (10 > 8).
        // Growing moves everything, so Put starts over.
        if (2 * (count_ + 1) > slots_.size()) {
            Grow();
            Put(id, entity);
            return;
        }
        ++count_;
    }
    slots_[i] = {id, entity};
}

void EntityRegistry::IdIndex::Erase(uint32_t id) {
    if (id == 0) return;
    uint32_t i = Home(id);
    while (slots_[i].id != id) {
        if (slots_[i].id == 0) return;
        i = (i + 1) & mask_;
    }
    // Later slots of the same run move back into the hole when their home allows it, so that no
    // probe meets an empty slot before its id.
    for (uint32_t j = (i + 1) & mask_; slots_[j].id != 0; j = (j + 1) & mask_) {
        const uint32_t home = Home(slots_[j].id);
        // The entry at j may fill the hole at i when its home is not cyclically within (i, j].
        const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (between) continue;
        slots_[i] = slots_[j];
        i = j;
    }
    slots_[i] = Slot{};
    --count_;
}

void EntityRegistry::IdIndex::Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.size() * 2, Slot{});
    mask_ = static_cast<uint32_t>(slots_.size() - 1);
    // Twice the slots need one more bit of the hash. Every home changes with it, so the entries
    // are put in again and count_ is rebuilt from 0.
    --shift_;
    count_ = 0;
    for (const Slot& slot : old)
        if (slot.id != 0) Put(slot.id, slot.entity);
}

int32_t EntityRegistry::SendById(uint32_t id, int32_t messageId, void* payload, int32_t size, int32_t flag) {
    Entity* e = FindById(id);
    return e ? e->HandleMessage(messageId, payload, size, flag) : 0;
}

int32_t EntityRegistry::DeliverToId(uint32_t id, int32_t messageId, void* payload, int32_t size) {
    // Id 1 goes to defaultReceiver_, whatever entity is registered under that id; SendById makes
    // no such exception.
    Entity* e = id == 1 ? defaultReceiver_ : FindById(id);
    return e ? e->HandleMessage(messageId, payload, size, 0) : 0;
}

int32_t EntityRegistry::Broadcast(int32_t messageId, void* payload, int32_t size, int32_t flag) {
    BeginWalk();
    std::vector<Entity*> list;
    // The receivers are listed before the first handler runs, so handlers may add or remove
    // entities without disturbing the loop. One added meanwhile does not get this message, and one
    // removed meanwhile still does.
    CollectHandlers(list, messageId);
    int32_t sum = 0;
    for (Entity* e : list)
        sum += e->HandleMessage(messageId, payload, size, flag);
    EndWalk();
    return sum;
}

void EntityRegistry::CollectHandlers(std::vector<Entity*>& list, int32_t messageId) {
    // Message id 0 selects every entity, whether it has a handler or not.
    for (auto& kv : entities_)
        if (messageId == 0 || kv.second->HandlesMessage(messageId)) list.push_back(kv.second);
}

void EntityRegistry::AddListener(RegistryObserver* observer) {
    if (!observer) return;
    // An observer listens to one registry at a time, so joining this one takes it out of the
    // other.
    if (observer->registry_ && observer->registry_ != this) observer->registry_->RemoveObserver(observer);
    observer->registry_ = this;
    observers_.push_back(observer);
    ReplayToListener(observer);
}

void EntityRegistry::ReplayToListener(RegistryObserver* observer) {
    // The reset comes first; otherwise entities the observer already holds would be offered a
    // second time and listed twice.
    observer->Reset();
    for (auto& kv : entities_)
        observer->Offer(kv.second);
}

void EntityRegistry::RemoveObserver(RegistryObserver* observer) {
    if (!observer) return;
    observer->registry_ = nullptr;
    EraseFirstPointer(observers_, observer);
}

void EntityRegistry::FlushPendingAdds() {
    if (queueAdds_) {
        LogMessage("^1EntityRegistry^7: pending adds flushed while adds are queued; ignored");
        return;
    }
    std::vector<Entity*> pending;
    // The queue is emptied before any handler runs, so handlers of zrSceneAdd that change
    // pendingAdds_ do not disturb this loop.
    pending.swap(pendingAdds_);
    for (Entity* e : pending) {
        LogMessage("Adding %s", e->GetTypeName());
        e->SetOwner(nullptr);
        if (!AddToScene(e, static_cast<uint32_t>(e->GetId()))) {
            // The id was taken meanwhile: the entity belongs to nobody and is deleted.
            TellGoing(e);
            delete e;
        }
    }
}

void EntityRegistry::FlushDeletions() {
    if (busy_ != 0) return;
    while (!pendingDeletions_.empty()) {
        Entity* e = pendingDeletions_.back();
        // Taken off the list before the delete, because a destructor may itself change the list.
        // The entity queued last is freed first.
        pendingDeletions_.pop_back();
        e->SetOwner(nullptr);
        delete e;
    }
}

void EntityRegistry::EntityDump() {
    LogMessage("^1EntityDump list (%d entities active)", static_cast<int32_t>(entities_.size()));
    // Types are tallied by a linear search on type id, in the order they first appear among the
    // ids.
    std::vector<EntityTypeStat> stats;
    for (auto& kv : entities_) {
        int32_t type = kv.second->GetTypeId();
        auto it = std::find_if(stats.begin(), stats.end(),
                               [&](const EntityTypeStat& s) { return s.typeId == type; });
        if (it == stats.end())
            stats.push_back(EntityTypeStat{type, kv.second->GetTypeName(), 1});
        else
            ++it->count;
    }
    LogMessage("^1EntityDump stats (%d types active)", static_cast<int32_t>(stats.size()));
    for (const EntityTypeStat& s : stats) {
        LogMessage("EntityType: Name = %s", s.typeName);
        LogMessage("EntityType: Count = %d", s.count);
        LogMessage("");
    }
    LogMessage("^1EntityDump complete (%d entities active) (%d types active)",
               static_cast<int32_t>(entities_.size()), static_cast<int32_t>(stats.size()));
}

// ---- observers ---------------------------------------------------------------------------------

RegistryObserver::~RegistryObserver() {
    // A registry that was destroyed earlier has already set registry_ to null, so this does not
    // touch freed memory.
    if (registry_) registry_->RemoveObserver(this);
}

void GoingAwayNotice::Watch(EntityRegistry* registry) {
    // Watching the same registry again must not add a second entry to its observer list. Null only
    // ends the current watch.
    if (registry == registry_) return;
    if (registry_) registry_->RemoveObserver(this);
    if (registry) registry->AddListener(this);
}

// One handled message or one matching type is enough. Types are compared exactly, so an entity of
// a derived class does not match its base's id; with both lists empty nothing qualifies.
bool RegistryObserver::Qualifies(Entity* entity) const {
    for (int32_t m : messageIds_)
        if (entity->HandlesMessage(m)) return true;
    if (!typeIds_.empty()) {
        int32_t t = entity->GetTypeId();
        for (int32_t id : typeIds_)
            if (id == t) return true;
    }
    return false;
}

void MessageChannel::AddMessage(int32_t messageId) {
    messageIds_.push_back(messageId);
    // Entities registered earlier may qualify through the new message, so the membership is
    // rebuilt from the whole registry.
    if (registry_) registry_->ReplayToListener(this);
}

void MessageChannel::Offer(Entity* entity) {
    if (Qualifies(entity)) members_.push_back(entity);
}

void MessageChannel::RemoveAt(size_t index) {
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(index));
    // Keeps a running Send in place. If it is at index 1 of A, B, C and B leaves, C moves to 1 and
    // the cursor drops to 0; the loop's increment then reaches C. Without this C would be skipped.
    if (cursor_ >= 0 && static_cast<size_t>(cursor_) >= index) --cursor_;
}

void MessageChannel::Withdraw(Entity* entity) {
    if (!Qualifies(entity)) return;
    for (size_t i = 0; i < members_.size(); ++i)
        if (members_[i] == entity) {
            RemoveAt(i);
            return;
        }
}

// Compares pointers only and calls nothing on the entity, so it also works from within the
// entity's destructor.
void MessageChannel::Erase(Entity* entity) {
    for (size_t i = 0; i < members_.size(); ++i)
        if (members_[i] == entity) {
            RemoveAt(i);
            return;
        }
}

int32_t MessageChannel::Send(int32_t messageId, void* payload, int32_t size, int32_t flag) {
    // The pointer is kept because a handler may detach the channel and so clear registry_; EndWalk
    // must go to the registry that got BeginWalk.
    EntityRegistry* held = holdRegistry_ ? registry_ : nullptr;
    if (held) held->BeginWalk();
    int32_t sum = 0;
    // A nested send keeps the outer one's place.
    int32_t outerCursor = cursor_;
    // The size is read again at each step, so a member that joins during the send is reached by it
    // too.
    for (cursor_ = 0; cursor_ >= 0 && static_cast<size_t>(cursor_) < members_.size(); ++cursor_)
        sum += members_[static_cast<size_t>(cursor_)]->HandleMessage(messageId, payload, size, flag);
    cursor_ = outerCursor;
    if (held) held->EndWalk();
    return sum;
}

}  // namespace zr
