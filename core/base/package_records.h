// The zip records a package is read from: their signatures, sizes and flags, Fields (the
// little-endian fields of a record in memory, each read checked against the record's end: a read
// past it gives 0 and leaves the fields failed) and ReadAt (a positioned read of exactly a count
// of bytes, safe on a descriptor that several threads read at once).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zr::package {

constexpr uint32_t kFlagEncrypted = 0x1;
constexpr uint32_t kFlagStrongEncryption = 0x40;
constexpr uint32_t kFlagUtf8Name = 0x800;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kDirectorySignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kEnd64Signature = 0x06064B50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064B50;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kDirectoryRecordSize = 46;
constexpr size_t kEndSize = 22;
constexpr size_t kEnd64Size = 56;
constexpr size_t kEnd64LocatorSize = 20;
constexpr size_t kMaxComment = 0xFFFF;

// Little-endian fields of a record in memory, checked against its end.
class Fields {
public:
    Fields(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Has(size_t count) const { return pos_ <= size_ && count <= size_ - pos_; }
    uint16_t U16() {
        if (!Has(2)) return Fail16();
        uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    uint32_t U32() {
        if (!Has(4)) return Fail32();
        uint32_t v = static_cast<uint32_t>(data_[pos_]) | (static_cast<uint32_t>(data_[pos_ + 1]) << 8) |
                     (static_cast<uint32_t>(data_[pos_ + 2]) << 16) |
                     (static_cast<uint32_t>(data_[pos_ + 3]) << 24);
        pos_ += 4;
        return v;
    }
    uint64_t U64() {
        uint64_t lo = U32();
        uint64_t hi = U32();
        return lo | (hi << 32);
    }
    const uint8_t* Take(size_t count) {
        if (!Has(count)) {
            ok_ = false;
            pos_ = size_;
            return nullptr;
        }
        const uint8_t* p = data_ + pos_;
        pos_ += count;
        return p;
    }
    bool Ok() const { return ok_; }
    size_t Position() const { return pos_; }

private:
    uint16_t Fail16() {
        ok_ = false;
        pos_ = size_;
        return 0;
    }
    uint32_t Fail32() {
        ok_ = false;
        pos_ = size_;
        return 0;
    }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Reads exactly count bytes at offset; false on an error or an early end of the file.
bool ReadAt(int fd, void* buffer, size_t count, uint64_t offset);

}  // namespace zr::package
