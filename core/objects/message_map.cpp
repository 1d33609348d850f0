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
// linear probing, at most half full, so that a probe ends at the id or at an empty slot (id 0, which
// no message has). A map's table_ holds its newest table; the slots never change once the table is
// seen, and a replaced table stays until the map goes (a lookup on another thread may still be
// reading it).
struct MessageMap::DispatchTable {
    struct Slot {
        int32_t id = 0;
        const MessageMap::Entry* entry = nullptr;
    };

    uint32_t Home(int32_t id) const { return (static_cast<uint32_t>(id) * 0x9E3779B1u) >> shift; }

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

// The entry for a message id in this map or a base's: this map first, then each base, within a map
// the first registered.
const MessageMap::Entry* MessageMap::Find(int32_t id) const {
    const uint64_t now = gRegistrations.load(std::memory_order_acquire);
    const DispatchTable* t = table_.load(std::memory_order_acquire);
    if (!t || t->registrations.load(std::memory_order_acquire) != now) {
        std::lock_guard<std::recursive_mutex> lock(MessageMapLock());
        const uint64_t current = gRegistrations.load(std::memory_order_relaxed);
        t = table_.load(std::memory_order_relaxed);
        int32_t chainCount = 0;
        for (const MessageMap* m = this; m; m = m->base_)
            chainCount += m->Count();
        if (!t || t->chainCount != chainCount) {
            auto* table = new DispatchTable;
            uint32_t size = 4, bits = 2;
            while (size < 2u * static_cast<uint32_t>(chainCount)) {
                size *= 2;
                ++bits;
            }
            table->chainCount = chainCount;
            table->shift = 32 - bits;
            table->mask = size - 1;
            table->slots = std::make_unique<DispatchTable::Slot[]>(size);
            table->older = t;
            for (const MessageMap* m = this; m; m = m->base_) {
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
            table_.store(table, std::memory_order_release);
            t = table;
        } else {
            // The registrations since were other classes'.
            t->registrations.store(current, std::memory_order_release);
        }
    }
    for (uint32_t i = t->Home(id);; i = (i + 1) & t->mask) {
        const DispatchTable::Slot& slot = t->slots[i];
        if (slot.id == id) return slot.entry;
        if (slot.id == 0) return nullptr;
    }
}

const MessageMap::Entry* MessageMap::Lookup(int32_t id) const {
    return id == 0 ? nullptr : Find(id);
}

int32_t MessageMap::Dispatch(Entity* object, int32_t id, void* payload, int32_t size, int32_t flag) const {
    const Entry* e = Lookup(id);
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
