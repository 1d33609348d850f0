// zrdata updatekey: a key pair for signing updates (NAME.pub: the public key's hex, for the game's
// "UpdatePublicKey"; NAME.key: the secret key's hex, readable by its owner only). Secret keys are
// made where they are used and never kept in the repository: the build makes a test key of its own.
//
// zrdata updatesign: the manifest of an update's files (net/online/update_manifest.h) and its
// signature, MANIFEST.sig.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/online/update_manifest.h"
#include "platform/signing/signing.h"
#include "tools/zrdata/commands.h"

namespace zr::tools {

namespace {

// Writes the bytes to PATH through a temporary file beside it, with the mode; false with a printed
// error (an old file then stays as it was). The caller has checked every output (RefuseOutputs).
bool WriteFileWithMode(const std::string& path, const std::string& bytes, mode_t mode) {
    const std::string temp = path + ".tmp";
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    bool ok = fd >= 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    if (fd >= 0) ok = ::fsync(fd) == 0 && ok, ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        PrintError("cannot write " + path);
    }
    return ok;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int RunUpdateKey(const std::vector<std::string>& args) {
    const Command& command = *FindCommand("updatekey");
    if (args.size() != 1 || args[0].empty() || args[0].compare(0, 2, "--") == 0)
        return UsageError(command, "expected the key pair's name");
    std::array<uint8_t, platform::kSignPublicKeyBytes> publicKey{};
    std::array<uint8_t, platform::kSignSecretKeyBytes> secretKey{};
    if (!platform::MakeSigningKeys(&publicKey, &secretKey)) {
        PrintError("no key pair could be made");
        return kExitData;
    }
    const std::string secretHex = platform::ToHex(secretKey.data(), secretKey.size()) + "\n";
    secretKey.fill(0);
    if (RefuseOutputs({args[0] + ".key", args[0] + ".pub"}) || !WriteFileWithMode(args[0] + ".key", secretHex, 0600) ||
        !WriteFileWithMode(args[0] + ".pub", platform::ToHex(publicKey.data(), publicKey.size()) + "\n", 0644))
        return kExitData;
    return kExitOk;
}

int RunUpdateSign(const std::vector<std::string>& args) {
    const Command& command = *FindCommand("updatesign");
    std::string version, keyFile;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--version" || args[i] == "--key") {
            if (i + 1 >= args.size()) return UsageError(command, args[i] + " needs a value");
            (args[i] == "--version" ? version : keyFile) = args[i + 1];
            ++i;
        } else if (args[i].compare(0, 2, "--") == 0) {
            return UsageError(command, "unknown option " + args[i]);
        } else {
            positional.push_back(args[i]);
        }
    }
    if (version.empty() || keyFile.empty()) return UsageError(command, "--version and --key are needed");
    if (positional.size() < 2) return UsageError(command, "expected the manifest and at least one file");

    std::string keyText;
    std::array<uint8_t, platform::kSignSecretKeyBytes> secretKey{};
    if (!ReadInputFile(keyFile, &keyText)) return kExitData;
    while (!keyText.empty() && (keyText.back() == '\n' || keyText.back() == '\r')) keyText.pop_back();
    if (!platform::FromHex(keyText, secretKey.data(), secretKey.size())) {
        PrintError(keyFile + " is not a secret key (" + std::to_string(2 * platform::kSignSecretKeyBytes) +
                   " hex digits)");
        return kExitData;
    }
    UpdateManifest manifest;
    manifest.version = version;
    for (size_t i = 1; i < positional.size(); ++i) {
        UpdateManifestFile file;
        file.name = BaseName(positional[i]);
        NoteInput(positional[i], "a file of the update");
        struct stat st {};
        if (::stat(positional[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            !platform::Sha256OfFile(positional[i], &file.digest)) {
            PrintError("cannot read " + positional[i]);
            return kExitData;
        }
        file.size = static_cast<uint64_t>(st.st_size);
        manifest.files.push_back(file);
    }
    const std::string text = WriteUpdateManifest(manifest);
    // What the game reads back: the text must pass its own reader (names, sizes, version).
    UpdateManifest check;
    std::string error;
    if (!ReadUpdateManifest(text, &check, &error)) {
        PrintError("the manifest would not be read: " + error);
        return kExitData;
    }
    std::array<uint8_t, platform::kSignatureBytes> signature{};
    const bool signedOk = platform::SignMessage(text, secretKey, &signature);
    secretKey.fill(0);
    if (!signedOk) {
        PrintError("the manifest could not be signed");
        return kExitData;
    }
    if (RefuseOutputs({positional[0], positional[0] + ".sig"}) || !WriteFileWithMode(positional[0], text, 0644) ||
        !WriteFileWithMode(positional[0] + ".sig", std::string(signature.begin(), signature.end()), 0644))
        return kExitData;
    return kExitOk;
}

}  // namespace zr::tools
