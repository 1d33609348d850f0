#include "core/base/zip_crypto.h"

#include <zlib.h>

namespace zr {

namespace {

// One step of the CRC-32 over a byte, with zlib's table.
uint32_t CrcStep(uint32_t crc, uint8_t b) {
    static const z_crc_t* table = get_crc_table();
    return static_cast<uint32_t>(table[(crc ^ b) & 0xFF]) ^ (crc >> 8);
}

}  // namespace

ZipDecrypter::ZipDecrypter(std::string_view password) {
    keys_[0] = 0x12345678u;
    keys_[1] = 0x23456789u;
    keys_[2] = 0x34567890u;
    for (char c : password)
        UpdateKeys(static_cast<uint8_t>(c));
}

void ZipDecrypter::UpdateKeys(uint8_t plain) {
    keys_[0] = CrcStep(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1u;
    keys_[2] = CrcStep(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
}

uint8_t ZipDecrypter::StreamByte() const {
    uint32_t t = (keys_[2] & 0xFFFFu) | 2u;
    return static_cast<uint8_t>((t * (t ^ 1u)) >> 8);
}

void ZipDecrypter::Decrypt(uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t plain = static_cast<uint8_t>(data[i] ^ StreamByte());
        UpdateKeys(plain);
        data[i] = plain;
    }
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
