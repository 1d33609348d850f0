// Type identifiers: every class and every message is known by its name and a 32-bit hash of it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "core/base/strings.h"

namespace zr {

// The CRC-32 table of polynomial 0x04C11DB7, most significant bit first.
const uint32_t* CrcTable();

// The hash of a name: a CRC pass over the 8-bit name from a seed equal to the pass number, XORed
// with the length; passes repeat until the result is positive. Never 0 or negative.
int32_t IdentifierHash(const char* name);
int32_t IdentifierHash(std::string_view name);

// CRC over a byte buffer from a seed, XORed with the byte count.
uint32_t HashBuffer(uint32_t seed, const void* bytes, size_t count);
// HashBuffer with seed 0 over a wide string's bytes (two per unit, low byte first).
uint32_t HashWideString(WStringView text);
inline uint32_t ComputeStringCrc(WStringView text) {
    return HashWideString(text);
}

// A map from identifier to name. Insertions are locked; the first name for an id stays.
class IdentifierRegistry {
public:
    void Insert(int32_t id, WStringView name);
    bool Find(int32_t id, WString* name) const;
    size_t Size() const;

private:
    mutable std::mutex mutex_;
    std::map<int32_t, WString> names_;
};

// The process-wide identifier registry.
IdentifierRegistry& GlobalIdentifiers();

void RegisterIdentifier(IdentifierRegistry& registry, int32_t id, WStringView name);
void RegisterIdentifier(int32_t id, WStringView name);

// A class or message identifier. Constructed at compile time (constant initialisation, so there
// is no order problem between globals); the hash is computed on first use, thread-safely, and the
// name is entered in the identifier registry at that moment.
class TypeId {
public:
    constexpr explicit TypeId(const char* name) : name_(name) {}
    TypeId(const TypeId&) = delete;
    TypeId& operator=(const TypeId&) = delete;

    int32_t Hash() const {
        const int64_t h = hash_.load(std::memory_order_acquire);
        return h != kNotComputed ? static_cast<int32_t>(h) : Compute();
    }
    operator int32_t() const { return Hash(); }
    const char* Name8() const { return name_; }
    WString Name() const { return MakeWideString(name_); }

private:
    int32_t Compute() const;

    // Any 32-bit value is a hash (a name may hash to 0): not yet computed is outside their range.
    static constexpr int64_t kNotComputed = INT64_MIN;
    const char* name_;
    mutable std::atomic<int64_t> hash_{kNotComputed};
};

}  // namespace zr
