/*
 * Fills the message maps and builds the tables that lookups read without a lock. Register appends
 * an entry and raises the process-wide count; a lookup that finds its table behind that count
 * comes to FindSlow, which rechecks the chain and rebuilds only if the chain grew.
 */
#include "core/objects/message_map.h"

#include <memory>

#include "core/objects/entity.h"

namespace zr {

std::atomic<uint64_t> MessageMap::registrationCount_{0};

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
    // The newest table heads the list of those it replaced, so this walk frees them all.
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
        // The entry is complete before it is linked, and linked before the count is raised: a
        // lookup that sees the new count also sees the entry. The outer flag comes last, so a
        // caller that returns early can rely on the pair being in.
        Entry* e = new Entry{&message, handler};
        if (tail_)
            tail_->next.store(e, std::memory_order_release);
        else
            head_.store(e, std::memory_order_release);
        tail_ = e;
        registrationCount_.fetch_add(1, std::memory_order_release);
        flags.inner = true;
        flags.outer.store(true, std::memory_order_release);
    }
}

// The map's newest table, brought up to date with the registrations first: its entry for an id is
// this map's first, then each base's, within a map the first registered.
const MessageMap::Entry* MessageMap::FindSlow(int32_t id) const {
    const uint64_t now = registrationCount_.load(std::memory_order_acquire);
    const DispatchTable* t = table_.load(std::memory_order_acquire);
    if (!t || t->registrations.load(std::memory_order_acquire) != now) {
        std::lock_guard<std::recursive_mutex> lock(MessageMapLock());
        const uint64_t current = registrationCount_.load(std::memory_order_relaxed);
        t = table_.load(std::memory_order_relaxed);
        // Entries are never taken out, so an equal count means an unchanged chain.
        int32_t chainCount = 0;
        for (const MessageMap* m = this; m; m = m->base_)
            chainCount += m->Count();
        if (!t || t->chainCount != chainCount) {
            auto* table = new DispatchTable;
            uint32_t size = 4, bits = 2;
            // With 3 entries the size goes 4, 8, 16 and bits ends at 4; shift is then 28, and Home
            // keeps the top 4 bits of the product.
            while (size < 4u * static_cast<uint32_t>(chainCount)) {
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
                    // A slot that already holds the id is left alone, which lets the derived
                    // class's handler win over a base's.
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
    return t->Probe(id);
}

int32_t MessageMap::DispatchSlow(Entity* object, int32_t id, void* payload, int32_t size, int32_t flag) const {
    const Entry* e = FindSlow(id);
    if (!e) return 0;
    // The lock was released when FindSlow returned, so the handler does not run under it.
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
