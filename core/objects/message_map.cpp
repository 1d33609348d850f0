#include "core/objects/message_map.h"

#include <memory>

#include "core/objects/entity.h"

namespace zr {
namespace {

// Raised by every registration (under the lock): a table known to be current at an older count is
// checked against its chain again before it is used.
std::atomic<uint64_t> gRegistrations{0};

}  // namespace

// Every message id of a map and its bases with the entry a lookup gives: open addressing with
// linear probing, at most a quarter full, so that a probe ends soon at the id or at an empty slot
// (id 0, which no message has); most lookups of the collision pass are misses, which a fuller
// table makes walk further. A map's table_ holds its newest table; the slots never change once the table is
// seen, and a replaced table stays until the map goes (a lookup on another thread may still be
// reading it).
struct MessageMap::DispatchTable {
    struct Slot {
        int32_t id = 0;
        const MessageMap::Entry* entry = nullptr;
    };

    uint32_t Home(int32_t id) const { return (static_cast<uint32_t>(id) * 0x9E3779B1u) >> shift; }
    // The entry for an id, or null.
    const MessageMap::Entry* Probe(int32_t id) const {
        for (uint32_t i = Home(id);; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            if (slot.id == id) return slot.entry;
            if (slot.id == 0) return nullptr;
        }
    }
    // The newest table while no registration came since it was last checked, else null.
    static const DispatchTable* Fresh(const std::atomic<const DispatchTable*>& newest) {
        const uint64_t now = gRegistrations.load(std::memory_order_acquire);
        const DispatchTable* t = newest.load(std::memory_order_acquire);
        return t && t->registrations.load(std::memory_order_acquire) == now ? t : nullptr;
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

std::recursive_mutex& MessageMapLock() {
    static std::recursive_mutex lock;
    return lock;
}

MessageMap::~MessageMap() {
    const Entry* e = head_.load();
    while (e) {
        const Entry* next = e->next.load();
        delete e;
        e = next;
    }
    const DispatchTable* t = table_.load();
    while (t) {
        const DispatchTable* older = t->older;
        delete t;
        t = older;
    }
}

void MessageMap::Register(RegistrationFlags& flags, const TypeId& message, MessageHandler handler) {
    if (flags.outer.load(std::memory_order_acquire)) return;
    std::lock_guard<std::recursive_mutex> lock(MessageMapLock());
    if (!flags.inner) {
        message.Hash();  // computed and registered before the entry can be seen
        Entry* e = new Entry{&message, handler};
        if (tail_)
            tail_->next.store(e, std::memory_order_release);
        else
            head_.store(e, std::memory_order_release);
        tail_ = e;
        gRegistrations.fetch_add(1, std::memory_order_release);
        flags.inner = true;
        flags.outer.store(true, std::memory_order_release);
    }
}

// The map's newest table, brought up to date with the registrations first: its entry for an id is
// this map's first, then each base's, within a map the first registered.
const MessageMap::Entry* MessageMap::Find(int32_t id) const {
    // The common path saves no registers: the rest goes out of line by a tail call.
    if (const DispatchTable* fresh = DispatchTable::Fresh(table_)) return fresh->Probe(id);
    auto update = [](const MessageMap* self, int32_t id) __attribute__((noinline)) -> const Entry* {
        const uint64_t now = gRegistrations.load(std::memory_order_acquire);
        const DispatchTable* t = self->table_.load(std::memory_order_acquire);
        if (!t || t->registrations.load(std::memory_order_acquire) != now) {
            std::lock_guard<std::recursive_mutex> lock(MessageMapLock());
            const uint64_t current = gRegistrations.load(std::memory_order_relaxed);
            t = self->table_.load(std::memory_order_relaxed);
            int32_t chainCount = 0;
            for (const MessageMap* m = self; m; m = m->base_)
                chainCount += m->Count();
            if (!t || t->chainCount != chainCount) {
                auto* table = new DispatchTable;
                uint32_t size = 4, bits = 2;
                while (size < 4u * static_cast<uint32_t>(chainCount)) {
                    size *= 2;
                    ++bits;
                }
                table->chainCount = chainCount;
                table->shift = 32 - bits;
                table->mask = size - 1;
                table->slots = std::make_unique<DispatchTable::Slot[]>(size);
                table->older = t;
                for (const MessageMap* m = self; m; m = m->base_) {
                    for (const Entry* e = m->head_.load(std::memory_order_acquire); e;
                         e = e->next.load(std::memory_order_acquire)) {
                        const int32_t key = e->Id();
                        if (key == 0) continue;
                        uint32_t i = table->Home(key);
                        while (table->slots[i].id != 0 && table->slots[i].id != key)
                            i = (i + 1) & table->mask;
                        if (table->slots[i].id == 0) table->slots[i] = {key, e};
                    }
                }
                table->registrations.store(current, std::memory_order_relaxed);
                self->table_.store(table, std::memory_order_release);
                t = table;
            } else {
                // The registrations since were other classes'.
                t->registrations.store(current, std::memory_order_release);
            }
        }
        return t->Probe(id);
    };
    return update(this, id);
}

const MessageMap::Entry* MessageMap::Lookup(int32_t id) const {
    return id == 0 ? nullptr : Find(id);
}

int32_t MessageMap::Dispatch(Entity* object, int32_t id, void* payload, int32_t size, int32_t flag) const {
    if (id == 0) return 0;
    const DispatchTable* fresh = DispatchTable::Fresh(table_);
    if (!fresh) {
        // Out of line by a tail call, as in Find.
        auto update = [](const MessageMap* self, Entity* object, int32_t id, void* payload, int32_t size,
                         int32_t flag) __attribute__((noinline)) -> int32_t {
            const Entry* e = self->Find(id);
            if (!e) return 0;
            e->handler(object, payload, size, flag);
            return 1;
        };
        return update(this, object, id, payload, size, flag);
    }
    const Entry* e = fresh->Probe(id);
    if (!e) return 0;
    e->handler(object, payload, size, flag);
    return 1;
}

int32_t MessageMap::Count() const {
    int32_t n = 0;
    for (const Entry* e = head_.load(std::memory_order_acquire); e;
         e = e->next.load(std::memory_order_acquire))
        ++n;
    return n;
}

}  // namespace zr
