/*
 * Wraps libsodium's SHA-256 and detached signature calls, and converts bytes to and from hex. The
 * key, signing and verifying functions start the library through InitSigning and return false when
 * that fails. A digest is built by constructing Sha256, calling Update any number of times and
 * Final once; the one-shot and file helpers follow that same order.
 */
#include "platform/signing/signing.h"

#include <sodium.h>

#include <cstdio>
#include <vector>

#include "core/base/strings.h"

namespace zr::platform {

bool InitSigning() {
    // sodium_init gives 0 on the first start, 1 when already started and -1 on failure. The static
    // runs it once, even with several threads calling, and keeps the answer.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

struct Sha256::State {
    crypto_hash_sha256_state s;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    InitSigning();
    crypto_hash_sha256_init(&state_->s);
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares it.
Sha256::~Sha256() = default;

void Sha256::Update(const void* bytes, size_t size) {
    // An empty view may carry a null pointer, so nothing is passed on for size 0.
    if (size) crypto_hash_sha256_update(&state_->s, static_cast<const unsigned char*>(bytes), size);
}

// Finishes the running state, so the object takes no further Update or Final afterwards.
Sha256Digest Sha256::Final() {
    Sha256Digest d{};
    crypto_hash_sha256_final(&state_->s, d.data());
    return d;
}

Sha256Digest Sha256Of(std::string_view bytes) {
    Sha256 h;
    h.Update(bytes.data(), bytes.size());
    return h.Final();
}

bool Sha256OfFile(const std::string& path, Sha256Digest* digest) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    Sha256 h;
    // On the heap: a large thread-local buffer would grow every thread's static storage (threads
    // made with small stacks would then fail to start).
    std::vector<unsigned char> buffer(1 << 16);
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) h.Update(buffer.data(), n);
    // fread returns 0 both at the end and on an error; only ferror tells them apart. After an
    // error *digest stays as it was.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (ok) *digest = h.Final();
    return ok;
}

std::string ToHex(const uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High half first: byte 0x3c becomes "3c".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Takes digits in pairs: "3c" gives 3 * 16 + 12 = 60. A bad digit stops the loop with the earlier
// bytes already written, so the output counts only when true is returned.
bool FromHex(std::string_view text, uint8_t* bytes, size_t size) {
    if (text.size() != size * 2) return false;
    for (size_t i = 0; i < size; ++i) {
        const int hi = HexDigitValue(static_cast<unsigned char>(text[2 * i])),
                  lo = HexDigitValue(static_cast<unsigned char>(text[2 * i + 1]));
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

bool MakeSigningKeys(std::array<uint8_t, kSignPublicKeyBytes>* publicKey,
                     std::array<uint8_t, kSignSecretKeyBytes>* secretKey) {
    if (!InitSigning()) return false;
    return crypto_sign_keypair(publicKey->data(), secretKey->data()) == 0;
}

bool SignMessage(std::string_view message, const std::array<uint8_t, kSignSecretKeyBytes>& secretKey,
                 std::array<uint8_t, kSignatureBytes>* signature) {
    if (!InitSigning()) return false;
    return crypto_sign_detached(signature->data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                                message.size(), secretKey.data()) == 0;
}

bool VerifySignature(std::string_view message, std::string_view signature,
                     const std::array<uint8_t, kSignPublicKeyBytes>& publicKey) {
    // The verifying call takes no signature length and reads a fixed 64 bytes, so a shorter text
    // must be turned away first.
    if (!InitSigning() || signature.size() != kSignatureBytes) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       publicKey.data()) == 0;
}

}  // namespace zr::platform
