// SHA-256 digests and Ed25519 signatures: what the update download checks its files and its
// manifest with, and what `zrdata updatekey`/`updatesign` make them with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zr::platform {

constexpr size_t kSha256Bytes = 32;
constexpr size_t kSignPublicKeyBytes = 32;
constexpr size_t kSignSecretKeyBytes = 64;
constexpr size_t kSignatureBytes = 64;

using Sha256Digest = std::array<uint8_t, kSha256Bytes>;

// False when the library cannot be started (then nothing checks out).
bool InitSigning();

// A digest fed in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Update(const void* bytes, size_t size);
    Sha256Digest Final();

private:
    struct State;
    std::unique_ptr<State> state_;
};

Sha256Digest Sha256Of(std::string_view bytes);
// The digest of a whole file; false when it cannot be read.
bool Sha256OfFile(const std::string& path, Sha256Digest* digest);

// Lower-case hex of bytes, and back (false unless the text is exactly 2 * size hex digits).
std::string ToHex(const uint8_t* bytes, size_t size);
bool FromHex(std::string_view text, uint8_t* bytes, size_t size);

// A new key pair (secret key: seed and public key, as the signing call takes it).
bool MakeSigningKeys(std::array<uint8_t, kSignPublicKeyBytes>* publicKey,
                     std::array<uint8_t, kSignSecretKeyBytes>* secretKey);
// The detached signature of the message.
bool SignMessage(std::string_view message, const std::array<uint8_t, kSignSecretKeyBytes>& secretKey,
                 std::array<uint8_t, kSignatureBytes>* signature);
// The signature checks out for the message and the key (false for every malformed input).
bool VerifySignature(std::string_view message, std::string_view signature,
                     const std::array<uint8_t, kSignPublicKeyBytes>& publicKey);

}  // namespace zr::platform
