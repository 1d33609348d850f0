#include "core/base/zip_crypto.h"

#include <zlib.h>

namespace zr {

namespace {

// zlib's CRC-32 table, fetched once; the cipher steps it byte by byte.
const uint32_t* CrcTable() {
    static const uint32_t* const table = reinterpret_cast<const uint32_t*>(get_crc_table());
    return table;
}

inline uint32_t CrcStep(const uint32_t* table, uint32_t crc, uint32_t b) {
    return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

}  // namespace

ZipDecrypter::ZipDecrypter(std::string_view password) : table_(CrcTable()) {
    keys_[0] = 0x12345678u;
    keys_[1] = 0x23456789u;
    keys_[2] = 0x34567890u;
    for (char c : password)
        UpdateKeys(static_cast<uint8_t>(c));
}

void ZipDecrypter::UpdateKeys(uint8_t plain) {
    keys_[0] = CrcStep(table_, keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1u;
    keys_[2] = CrcStep(table_, keys_[2], keys_[1] >> 24);
}

void ZipDecrypter::Decrypt(uint8_t* data, size_t count) {
    // The keys stay in registers for the whole run; each byte depends on the one before, so this
    // is one chain of table look-ups and multiplications.
    const uint32_t* table = table_;
    uint32_t k0 = keys_[0], k1 = keys_[1], k2 = keys_[2];
    for (size_t i = 0; i < count; ++i) {
        const uint32_t t = (k2 & 0xFFFFu) | 2u;
        const uint32_t plain = (data[i] ^ ((t * (t ^ 1u)) >> 8)) & 0xFFu;
        data[i] = static_cast<uint8_t>(plain);
        k0 = CrcStep(table, k0, plain);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1u;
        k2 = CrcStep(table, k2, k1 >> 24);
    }
    keys_[0] = k0;
    keys_[1] = k1;
    keys_[2] = k2;
}

bool ZipDecrypter::CheckHeader(uint8_t* header, uint8_t checkByte) {
    Decrypt(header, kHeaderSize);
    return header[kHeaderSize - 1] == checkByte;
}

uint8_t ZipDecrypter::CheckByte(uint32_t flags, uint32_t crc, uint32_t dosDateTime) {
    if (flags & 0x8u) return static_cast<uint8_t>((dosDateTime >> 8) & 0xFF);
    return static_cast<uint8_t>(crc >> 24);
}

}  // namespace zr
