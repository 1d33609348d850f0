// Little-endian writing of the engine's binary files into memory, for the writers of mesh,
// skeleton and animation files (the data tool and the tests use them).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/base/strings.h"
#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"

namespace zr {

class ByteWriter {
public:
    void Bytes(const void* data, size_t count) {
        if (count == 0) return;
        const size_t at = bytes_.size();
        bytes_.resize(at + count);
        std::memcpy(bytes_.data() + at, data, count);
    }
    void Byte(uint8_t v) { bytes_.push_back(v); }
    void Short(uint16_t v) {
        Byte(static_cast<uint8_t>(v));
        Byte(static_cast<uint8_t>(v >> 8));
    }
    void Int(int32_t v) { Dword(static_cast<uint32_t>(v)); }
    void Dword(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            Byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Float(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        Dword(u);
    }
    // int32 count, then one byte per character (characters above 255 become '?').
    void String(WStringView text) {
        Int(static_cast<int32_t>(text.size()));
        for (char16_t c : text)
            Byte(c > 255 ? static_cast<uint8_t>('?') : static_cast<uint8_t>(c));
    }
    void Vector(const Vector3& v) {
        Float(v.x);
        Float(v.y);
        Float(v.z);
    }
    void Rotation(const Quaternion& q) {
        Float(q.x);
        Float(q.y);
        Float(q.z);
        Float(q.w);
    }
    void Matrix(const Matrix4& m) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                Float(m.m[r][c]);
    }
    // "ZR2".
    void Magic() { Bytes("ZR2", 3); }

    const std::vector<uint8_t>& Data() const { return bytes_; }
    std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace zr
