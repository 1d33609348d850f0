// Message maps: each game class's static table of (message, handler) pairs, filled once when the
// class's first object is built, with fall-back to the base class's map.
//
// Registration takes the one process-wide message-map lock, double-checked so that it is off the
// path once a pair is in. Entries form a list whose links are atomics and are only ever appended.
// A lookup goes through the map's dispatch table: a hash table of every message id of the map and
// its bases with the entry that answers it (this map's before a base's, within a map the first
// registered). The table is built under the lock on the first lookup and again after a
// registration added to the chain; otherwise lookups take no lock (the table is an atomic
// pointer, and a replaced table stays until the map goes).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>

#include "core/objects/identifiers.h"

namespace zr {

class Entity;

// A handler gets (object, payload, payload size, flag). Its result is not passed on.
using MessageHandler = void (*)(Entity* object, void* payload, int32_t size, int32_t flag);

// The two registration flags of one (message, handler) pair at its place of registration.
struct RegistrationFlags {
    std::atomic<bool> outer{false};
    bool inner = false;  // read and written under the message-map lock
};

// The lock that guards the registrations of every class.
std::recursive_mutex& MessageMapLock();

class MessageMap {
public:
    struct Entry {
        const TypeId* message;
        MessageHandler handler;
        std::atomic<const Entry*> next{nullptr};
        int32_t Id() const { return message ? message->Hash() : 0; }
    };

    explicit MessageMap(const MessageMap* base) : base_(base) {}
    ~MessageMap();
    MessageMap(const MessageMap&) = delete;
    MessageMap& operator=(const MessageMap&) = delete;

    // Appends (message, handler) once per process for the given place's flags.
    void Register(RegistrationFlags& flags, const TypeId& message, MessageHandler handler);

    // Finds the entry for a message id in this map or a base's; null when none has it. The common
    // path (a table that is up to date) is inline and takes no lock.
    const Entry* Lookup(int32_t id) const {
        if (const DispatchTable* t = FreshTable()) return t->Probe(id);
        return FindSlow(id);
    }
    bool Handles(int32_t id) const { return Lookup(id) != nullptr; }
    // Runs the handler; 1 when one ran, 0 when no map in the chain has the id.
    int32_t Dispatch(Entity* object, int32_t id, void* payload, int32_t size, int32_t flag) const {
        const DispatchTable* t = FreshTable();
        if (!t) return DispatchSlow(object, id, payload, size, flag);
        const Entry* e = t->Probe(id);
        if (!e) return 0;
        e->handler(object, payload, size, flag);
        return 1;
    }

    // Number of entries of this class's own map (not its bases').
    int32_t Count() const;
    const MessageMap* Base() const { return base_; }

private:
    // Every message id of a map and its bases with the entry a lookup gives: open addressing with
    // linear probing, at most a quarter full, so that a probe ends soon at the id or at an empty slot
    // (id 0, which no message has; a probe for id 0 therefore ends at an empty slot and finds
    // nothing). Most lookups of the collision pass are misses, which a fuller table makes walk
    // further. A map's table_ holds its newest table; the slots never change once the table is
    // seen, and a replaced table stays until the map goes (a lookup on another thread may still be
    // reading it).
    struct DispatchTable {
        struct Slot {
            int32_t id = 0;
            const Entry* entry = nullptr;
        };

        uint32_t Home(int32_t id) const { return (static_cast<uint32_t>(id) * 0x9E3779B1u) >> shift; }
        // The entry for an id, or null.
        const Entry* Probe(int32_t id) const {
            for (uint32_t i = Home(id);; i = (i + 1) & mask) {
                const Slot& slot = slots[i];
                if (slot.id == id) return slot.entry;
                if (slot.id == 0) return nullptr;
            }
        }

        // The registration count at which the table was last known to hold every entry of its chain.
        mutable std::atomic<uint64_t> registrations{0};
        // The entries of the map and its bases when it was made.
        int32_t chainCount = 0;
        uint32_t shift = 0;
        uint32_t mask = 0;
        std::unique_ptr<Slot[]> slots;
        const DispatchTable* older = nullptr;
    };

    // Raised by every registration (under the lock): a table known to be current at an older count
    // is checked against its chain again before it is used.
    static std::atomic<uint64_t> registrationCount_;

    // The newest table while no registration came since it was last checked, else null.
    const DispatchTable* FreshTable() const {
        const uint64_t now = registrationCount_.load(std::memory_order_acquire);
        const DispatchTable* t = table_.load(std::memory_order_acquire);
        return t && t->registrations.load(std::memory_order_acquire) == now ? t : nullptr;
    }
    // Find and Dispatch when the table has to be brought up to date first.
    const Entry* FindSlow(int32_t id) const;
    int32_t DispatchSlow(Entity* object, int32_t id, void* payload, int32_t size, int32_t flag) const;

    const MessageMap* base_;
    std::atomic<const Entry*> head_{nullptr};
    Entry* tail_ = nullptr;  // under the lock
    mutable std::atomic<const DispatchTable*> table_{nullptr};  // the newest dispatch table
};

// Forwarders from the map to a member function of the receiving class. The member may take
// (payload), (payload, size) or (payload, size, flag) and return anything.
template <class C, auto Method>
void ForwardMessage(Entity* object, void* payload, int32_t size, int32_t flag) {
    C* self = static_cast<C*>(object);
    if constexpr (std::is_invocable_v<decltype(Method), C*, void*, int32_t, int32_t>)
        (self->*Method)(payload, size, flag);
    else if constexpr (std::is_invocable_v<decltype(Method), C*, void*, int32_t>)
        (self->*Method)(payload, size);
    else if constexpr (std::is_invocable_v<decltype(Method), C*, void*>)
        (self->*Method)(payload);
    else
        (self->*Method)();
}

}  // namespace zr
