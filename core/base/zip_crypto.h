// The traditional zip encryption (the three-key stream cipher of protected zip entries).
//
// A protected entry's data begins with a 12-byte header encrypted like the rest; its last byte,
// once decrypted, must equal a check byte taken from the entry (the CRC's high byte, or the high
// byte of the DOS time when the entry's sizes follow its data). A matching check byte accepts a
// wrong password one time in 256, so callers confirm with the CRC of the whole data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zr {

class ZipDecrypter {
public:
    static constexpr int kHeaderSize = 12;

    explicit ZipDecrypter(std::string_view password);
    // Decrypts in place.
    void Decrypt(uint8_t* data, size_t count);
    // Decrypts the 12-byte header in place and compares its last byte with checkByte.
    bool CheckHeader(uint8_t* header, uint8_t checkByte);

    // The check byte of an entry from its general-purpose flags, CRC and DOS date and time
    // (time in the low 16 bits).
    static uint8_t CheckByte(uint32_t flags, uint32_t crc, uint32_t dosDateTime);

private:
    void UpdateKeys(uint8_t plain);

    const uint32_t* table_;
    uint32_t keys_[3];
};

}  // namespace zr
