#include "core/objects/message_map.h"

#include "core/objects/entity.h"

namespace zr {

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
        flags.inner = true;
        flags.outer.store(true, std::memory_order_release);
    }
}

const MessageMap::Entry* MessageMap::Find(int32_t id) const {
    if (id == 0) return nullptr;
    const Entry* c = cache_.load(std::memory_order_acquire);
    if (c && c->Id() == id) return c;
    for (const Entry* e = head_.load(std::memory_order_acquire); e;
         e = e->next.load(std::memory_order_acquire)) {
        if (e->Id() == id) {
            cache_.store(e, std::memory_order_release);
            return e;
        }
    }
    return nullptr;
}

const MessageMap::Entry* MessageMap::Lookup(int32_t id) const {
    for (const MessageMap* m = this; m; m = m->base_)
        if (const Entry* e = m->Find(id)) return e;
    return nullptr;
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
