/*
 * Builds the typed little-endian reads on ReadExact, which turns a short read into zeros plus the
 * failure flag. Sized reads pass through ReadCount first, so a damaged count is refused before
 * memory is allocated for it. The flag stays set until ClearFailed().
 */
#include "core/base/stream.h"

namespace zr {

bool Stream::ReadExact(void* buffer, int32_t count) {
    if (count <= 0) return true;
    // A null stream (size -1) is not asked to read: n is 0 and the whole buffer is zeroed, as
    // after a negative result.
    int32_t n = size_ < 0 ? 0 : Read(buffer, count);
    if (n < 0) n = 0;
    if (n < count) {
        std::memset(static_cast<uint8_t*>(buffer) + n, 0, static_cast<size_t>(count - n));
        failed_ = true;
        return false;
    }
    return true;
}

uint8_t Stream::ReadByte() {
    uint8_t b[1];
    ReadExact(b, 1);
    return b[0];
}

uint16_t Stream::ReadShort() {
    uint8_t b[2];
    ReadExact(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t Stream::ReadDword() {
    uint8_t b[4];
    ReadExact(b, 4);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

int32_t Stream::ReadInt() {
    return static_cast<int32_t>(ReadDword());
}

float Stream::ReadFloat() {
    uint32_t u = ReadDword();
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

int32_t Stream::ReadCount(int32_t elementSize, int32_t max) {
    int32_t n = ReadInt();
    if (failed_ || n < 0 || n > max) {
        failed_ = true;
        return 0;
    }
    // The product is taken in 64 bits: 0x40000000 elements of 12 bytes would wrap an int32 and
    // could pass the test.
    if (elementSize > 0 && static_cast<int64_t>(n) * elementSize > Remaining()) {
        failed_ = true;
        return 0;
    }
    return n;
}

WString Stream::ReadString() {
    int32_t n = ReadCount(1);
    if (n == 0) return WString();
    std::vector<char> bytes(static_cast<size_t>(n));
    ReadExact(bytes.data(), n);
    return WidenString(bytes.data(), n);
}

void Stream::ReadWideString(WString& out) {
    int32_t n = ReadCount(2);
    out.assign(static_cast<size_t>(n), u'\0');
    if (n == 0) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(n) * 2);
    // n * 2 cannot overflow, since ReadCount(2) has checked it against the bytes left.
    ReadExact(bytes.data(), n * 2);
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

void Stream::ReadByteArray(FixedArray<uint8_t>& a) {
    if (a.Count() > 0) ReadExact(a.Data(), a.Count());
}

bool Stream::ReadZr2Magic() {
    uint8_t m[3];
    ReadExact(m, 3);
    if (m[0] != 'Z' || m[1] != 'R' || m[2] != '2') {
        failed_ = true;
        return false;
    }
    return true;
}

}  // namespace zr
