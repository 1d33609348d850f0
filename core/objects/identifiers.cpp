/*
 * Turns names into positive 32-bit ids with a table-driven CRC and remembers which name each id
 * came from. A TypeId hashes its name on first use, enters the pair in the global registry and
 * then publishes the hash, so later reads skip both steps. The buffer and wide-string hashes share
 * the same CRC step.
 */
#include "core/objects/identifiers.h"

#include <cstring>

namespace zr {

namespace {

struct CrcTableData {
    uint32_t entries[256];
    constexpr CrcTableData() : entries() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 24;
            // Entry 1 starts as 0x01000000, reaches 0x80000000 after seven shifts and becomes
            // 0x04C11DB7 on the eighth.
            for (int k = 0; k < 8; ++k)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
            entries[i] = c;
        }
    }
};

constexpr CrcTableData kCrc;

inline uint32_t CrcStep(uint32_t c, uint8_t b) {
    return (c << 8) ^ kCrc.entries[b ^ (c >> 24)];
}

}  // namespace

const uint32_t* CrcTable() {
    return kCrc.entries;
}

int32_t IdentifierHash(std::string_view name) {
    const uint32_t n = static_cast<uint32_t>(name.size());
    for (uint32_t pass = 0;; ++pass) {
        uint32_t c = pass;
        for (char ch : name)
            c = CrcStep(c, static_cast<uint8_t>(ch));
        int32_t r = static_cast<int32_t>(c ^ n);
        if (r >= 1) return r;
    }
}

int32_t IdentifierHash(const char* name) {
    // Null is replaced first, because building a string_view from it would read through the
    // pointer.
    return IdentifierHash(std::string_view(name ? name : ""));
}

uint32_t HashBuffer(uint32_t seed, const void* bytes, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t c = seed;
    for (size_t i = 0; i < count; ++i)
        c = CrcStep(c, p[i]);
    return c ^ static_cast<uint32_t>(count);
}

uint32_t HashWideString(WStringView text) {
    uint32_t c = 0;
    for (char16_t u : text) {
        c = CrcStep(c, static_cast<uint8_t>(u & 0xFF));
        c = CrcStep(c, static_cast<uint8_t>(u >> 8));
    }
    return c ^ static_cast<uint32_t>(text.size() * 2);
}

void IdentifierRegistry::Insert(int32_t id, WStringView name) {
    std::lock_guard<std::mutex> l(mutex_);
    names_.emplace(id, WString(name));
}

bool IdentifierRegistry::Find(int32_t id, WString* name) const {
    // The name is copied out under the lock; a null name pointer only tests for the id.
    std::lock_guard<std::mutex> l(mutex_);
    auto it = names_.find(id);
    if (it == names_.end()) return false;
    if (name) *name = it->second;
    return true;
}

size_t IdentifierRegistry::Size() const {
    std::lock_guard<std::mutex> l(mutex_);
    return names_.size();
}

IdentifierRegistry& GlobalIdentifiers() {
    static IdentifierRegistry registry;
    return registry;
}

void RegisterIdentifier(IdentifierRegistry& registry, int32_t id, WStringView name) {
    registry.Insert(id, name);
}

void RegisterIdentifier(int32_t id, WStringView name) {
    GlobalIdentifiers().Insert(id, name);
}

int32_t TypeId::Compute() const {
    int32_t h = IdentifierHash(name_);
    // The name goes in before the hash is published, so whoever reads the stored hash can find its
    // name. Two threads may both get here: they compute the same value and the second insert
    // changes nothing.
    RegisterIdentifier(h, MakeWideString(name_));
    hash_.store(h, std::memory_order_release);
    return h;
}

}  // namespace zr
