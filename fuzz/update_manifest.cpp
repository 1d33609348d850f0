// The update's signed manifest: the input is the manifest's text, its signature (hex, else the
// part's bytes as they are) and the key's hex (parts split at NUL bytes). The signature check and
// the reader must refuse cleanly; a manifest that reads writes a text that reads back to itself.
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/online/update_manifest.h"
#include "platform/signing/signing.h"

// Each seed is one byte string of up to three parts joined by NULs, the form the test function
// splits again.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        std::array<uint8_t, zr::platform::kSignPublicKeyBytes> pub{};
        std::array<uint8_t, zr::platform::kSignSecretKeyBytes> secret{};
        // The pair is made inside the callback, so the signed seeds carry the public key that
        // matches their signatures.
        zr::platform::MakeSigningKeys(&pub, &secret);
        auto seed = [&](const char* name, const std::string& text, bool sign) {
            std::string bytes = text;
            if (sign) {
                std::array<uint8_t, zr::platform::kSignatureBytes> sig{};
                zr::platform::SignMessage(text, secret, &sig);
                // Appended as a char: a "\0" literal would add nothing. Hex holds no NUL, so the
                // signature and key stay one part each.
                bytes += '\0';
                bytes += zr::platform::ToHex(sig.data(), sig.size());
                bytes += '\0';
                bytes += zr::platform::ToHex(pub.data(), pub.size());
            }
            write(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        };
        const std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
        const std::string manifest = "version zrEngine_[Build_3.10.0]\nfile Patch.sh 4 " + digest +
                                     "\nfile Install.sh 18 " + digest + "\n";
        seed("signed", manifest, true);
        seed("plain", manifest, false);
        // Signed like the good manifest, so the signature is no obstacle and the name "../x" is
        // what gets tested.
        seed("bad", "version v\nfile ../x 1 " + digest + "\n", true);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> parts = zr::fuzz::SplitParts(data, size);
    const std::string text = parts.empty() ? std::string() : parts[0];
    zr::UpdateManifest manifest;
    std::string error;
    if (zr::ReadUpdateManifest(text, &manifest, &error)) {
        if (manifest.files.empty() || manifest.files.size() > zr::kUpdateFileLimit) __builtin_trap();
        for (const zr::UpdateManifestFile& f : manifest.files)
            if (!zr::IsSafeUpdateFileName(f.name) || f.size > zr::kUpdateFileSizeLimit) __builtin_trap();
        // The input itself is not compared, as it may be laid out differently; the first written
        // text must read back and be written again byte for byte.
        const std::string written = zr::WriteUpdateManifest(manifest);
        zr::UpdateManifest again;
        if (!zr::ReadUpdateManifest(written, &again, &error) || zr::WriteUpdateManifest(again) != written)
            __builtin_trap();
    } else if (error.empty()) {
        // The error starts empty, so a refusal that leaves it empty gave no reason, which counts
        // as a failure.
        __builtin_trap();
    }
    // With one or two parts there is no key, so only the reader runs; parts after the third are
    // ignored.
    if (parts.size() >= 3) {
        std::array<uint8_t, zr::platform::kSignPublicKeyBytes> key{};
        if (zr::ReadUpdatePublicKey(parts[2], &key)) {
            std::string signature(zr::platform::kSignatureBytes, '\0');
            // The buffer has the signature's exact size for the decoded hex. When decoding fails
            // the raw part replaces it at its own length, so wrong lengths reach the check too.
            if (!zr::platform::FromHex(parts[1], reinterpret_cast<uint8_t*>(signature.data()), signature.size()))
                signature = parts[1];
            zr::UpdateManifest checked;
            // A refusal is a normal outcome. An accepted text must give the same version as the
            // unsigned read of it above.
            if (zr::CheckUpdateManifest(text, signature, key, &checked, &error) && checked.version != manifest.version)
                __builtin_trap();
        }
    }
    return 0;
}
