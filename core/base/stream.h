// Read streams over files and package entries, and the checked typed reads of the engine's
// binary formats.
//
// A stream of size -1 is a name that no file system has (a null stream). Every typed read is
// checked: a read past the end sets the failure flag and yields zeros, so a reader of a damaged
// file sees zeros and can test Failed() once at the end. Counts read from a file must be bounded
// by Remaining() before anything is allocated or looped over (ReadCount does that).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/base/fixed_array.h"
#include "core/base/strings.h"

namespace zr {

class Stream {
public:
    enum SeekOrigin : int32_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

    Stream(WStringView name, int32_t size) : name_(name), size_(size) {}
    virtual ~Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Moves the position; returns 0 on success, non-zero on failure.
    virtual int32_t Seek(int32_t offset, int32_t origin) = 0;
    virtual int32_t Tell() = 0;
    // Reads up to count bytes; returns the number read. Short reads set the failure flag.
    virtual int32_t Read(void* buffer, int32_t count) = 0;

    const WString& GetName() const { return name_; }
    int32_t GetSize() const { return size_; }
    bool IsOpen() const { return size_ >= 0; }
    // Bytes between the position and the end (0 for a null stream).
    int32_t Remaining() {
        if (size_ < 0) return 0;
        int32_t r = size_ - Tell();
        return r > 0 ? r : 0;
    }

    bool Failed() const { return failed_; }
    void SetFailed() { failed_ = true; }
    void ClearFailed() { failed_ = false; }

    // ---- checked typed reads, little-endian -------------------------------------------------
    // Reads exactly count bytes; on a short read the rest is zero-filled and the flag set.
    bool ReadExact(void* buffer, int32_t count);
    uint8_t ReadByte();
    uint16_t ReadShort();
    int32_t ReadInt();
    uint32_t ReadDword();
    float ReadFloat();
    void Skip(int32_t count) { Seek(count, kFromCurrent); }
    // A count field: an int32 that must lie between 0 and max, and whose elements of elementSize
    // bytes must fit in the bytes left. Out of range sets the failure flag and gives 0.
    int32_t ReadCount(int32_t elementSize, int32_t max = 0x7FFFFFFF);
    // 8-bit string: int32 count, then count bytes, each widened to one unit.
    WString ReadString();
    void ReadString8(WString& out) { out = ReadString(); }
    // Wide string: int32 count, then 2 * count bytes, low byte first.
    void ReadWideString(WString& out);
    // Fills the array's current size in one read.
    void ReadByteArray(FixedArray<uint8_t>& a);
    // Arrays of three-float points (any type with float x, y, z): the array's current size.
    template <class V>
    void ReadVector3Array(FixedArray<V>& a) {
        for (int32_t i = 0; i < a.Count(); ++i) {
            a[i].x = ReadFloat();
            a[i].y = ReadFloat();
            a[i].z = ReadFloat();
        }
    }
    // int32 count, then count points of 12 bytes (bounded by the bytes left).
    template <class V>
    void ReadVector3List(FixedArray<V>& a) {
        int32_t n = ReadCount(12);
        a.Reset(n);
        ReadVector3Array(a);
    }

    // The magic "ZR2" at the position; false (with the flag set) when absent.
    bool ReadZr2Magic();

protected:
    WString name_;
    int32_t size_;
    bool failed_ = false;
};

// A name nobody has: size -1, reads give zeros.
class NullStream : public Stream {
public:
    explicit NullStream(WStringView name) : Stream(name, -1) {}
    int32_t Seek(int32_t, int32_t) override { return 0; }
    int32_t Tell() override { return 0; }
    int32_t Read(void* buffer, int32_t count) override {
        if (buffer && count > 0) std::memset(buffer, 0, static_cast<size_t>(count));
        if (count > 0) failed_ = true;
        return 0;
    }
};

// A stream over bytes in memory (tests, decoded package data, built data).
class MemoryStream : public Stream {
public:
    MemoryStream(WStringView name, std::vector<uint8_t> bytes)
        : Stream(name, static_cast<int32_t>(bytes.size())), bytes_(std::move(bytes)) {}
    int32_t Seek(int32_t offset, int32_t origin) override {
        int64_t base = origin == kFromStart ? 0 : origin == kFromCurrent ? pos_ : size_;
        int64_t target = base + offset;
        if (target < 0 || target > size_) return -1;
        pos_ = static_cast<int32_t>(target);
        return 0;
    }
    int32_t Tell() override { return pos_; }
    int32_t Read(void* buffer, int32_t count) override {
        if (count <= 0) return 0;
        int32_t n = size_ - pos_ < count ? size_ - pos_ : count;
        if (n > 0) std::memcpy(buffer, bytes_.data() + pos_, static_cast<size_t>(n));
        pos_ += n;
        return n;
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int32_t pos_ = 0;
};

// Deletes the stream and clears the caller's reference.
template <class S>
void CloseStream(S*& stream) {
    delete stream;
    stream = nullptr;
}

}  // namespace zr
