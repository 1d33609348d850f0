// The signed manifest of an update: which build it brings and, for every file the update list names,
// its size and SHA-256 digest. Its text, one entry a line ("\n"):
//
//   version zrEngine_[Build_3.10.0]
//   file Setup.sh 1234 <64 hex digits>
//   ...
//
// The signature (the manifest's URL + ".sig") is the 64-byte Ed25519 signature of the manifest's
// exact bytes. The game checks the signature first and reads the text only when it holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/signing/signing.h"

namespace zr {

constexpr size_t kUpdateManifestLimit = 64 * 1024;
constexpr size_t kUpdateFileLimit = 64;            // files a manifest names at most
constexpr size_t kUpdateNameLimit = 128;           // characters of a file name
constexpr uint64_t kUpdateFileSizeLimit = 1ull << 32;  // bytes of one file

struct UpdateManifestFile {
    std::string name;
    uint64_t size = 0;
    platform::Sha256Digest digest{};
};

struct UpdateManifest {
    std::string version;
    std::vector<UpdateManifestFile> files;
};

// A plain file name the update may write: 1 to kUpdateNameLimit letters, digits, '.', '_', '-', not
// beginning with '.' (no folder part, no "..", nothing hidden).
bool IsSafeUpdateFileName(std::string_view name);

// Reads the manifest's text; false with the reason (too long, a malformed or unknown line, no or two
// version lines, an unsafe or repeated name, a size over the limit, too many files, no file).
bool ReadUpdateManifest(std::string_view text, UpdateManifest* manifest, std::string* error);
// The text of a manifest (what ReadUpdateManifest reads back to the same manifest).
std::string WriteUpdateManifest(const UpdateManifest& manifest);

// The public key of a setting's text (64 hex digits, blanks around ignored); false when malformed.
bool ReadUpdatePublicKey(std::string_view hex, std::array<uint8_t, platform::kSignPublicKeyBytes>* key);

// Checks the signature of the manifest's bytes against the key, then reads it; false with the reason.
bool CheckUpdateManifest(std::string_view text, std::string_view signature,
                         const std::array<uint8_t, platform::kSignPublicKeyBytes>& key, UpdateManifest* manifest,
                         std::string* error);

}  // namespace zr
