/*
 * Reads, writes and verifies an update's text manifest: a version line plus one line per file with
 * its name, size and digest. Signed text enters through CheckUpdateManifest, which verifies the
 * raw bytes before ReadUpdateManifest cuts them into lines and words. The reader is strict: the
 * first line that breaks a rule refuses the whole text. No state is kept between calls.
 */
#include "net/online/update_manifest.h"

#include <algorithm>
#include <cctype>

namespace zr {

namespace {

// The next blank-separated word of the line, or empty.
std::string_view NextWord(std::string_view* line) {
    size_t start = 0;
    while (start < line->size() && (*line)[start] == ' ') ++start;
    size_t end = start;
    while (end < line->size() && (*line)[end] != ' ') ++end;
    // Only ' ' separates words, so a tab or '\r' stays inside one. At the line's end the word is
    // empty, which callers use to detect missing or surplus words.
    const std::string_view word = line->substr(start, end - start);
    line->remove_prefix(end);
    return word;
}

bool ReadSize(std::string_view text, uint64_t* size) {
    // Twelve digits give at most 999,999,999,999, so the sum below cannot overflow 64 bits.
    if (text.empty() || text.size() > 12) return false;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    *size = n;
    return true;
}

}  // namespace

// The allowed characters leave out slashes, colons and blanks, and the first-character test
// refuses "." and "..": "data_1.bin" passes, "../a" does not.
bool IsSafeUpdateFileName(std::string_view name) {
    if (name.empty() || name.size() > kUpdateNameLimit || name[0] == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

// Resets *manifest first and fills it line by line, so after a false return it may hold the lines
// read so far. *error is written only on failure.
bool ReadUpdateManifest(std::string_view text, UpdateManifest* manifest, std::string* error) {
    *manifest = UpdateManifest();
    if (text.size() > kUpdateManifestLimit) {
        *error = "the manifest is longer than " + std::to_string(kUpdateManifestLimit) + " bytes";
        return false;
    }
    bool haveVersion = false;
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        // Each line, the last included, must end in '\n', so a text cut off mid-line is refused.
        if (end == std::string_view::npos) {
            *error = "line " + std::to_string(lineNumber) + " does not end";
            return false;
        }
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        const std::string_view key = NextWord(&line);
        if (key == "version") {
            const std::string_view version = NextWord(&line);
            if (haveVersion || version.empty() || !NextWord(&line).empty() || version.size() > 63) {
                *error = where + "one version text, once";
                return false;
            }
            // A blank cannot occur here, since it ends the word. The '\r' of a "\r\n" line end
            // falls below 0x21 and is refused.
            for (char c : version)
                if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e) {
                    *error = where + "the version text holds a character that is not printable";
                    return false;
                }
            manifest->version = std::string(version);
            haveVersion = true;
        } else if (key == "file") {
            UpdateManifestFile file;
            // The declarators are initialised left to right, which the three calls rely on, as
            // each takes its word off the line.
            const std::string_view name = NextWord(&line), size = NextWord(&line), digest = NextWord(&line);
            if (!NextWord(&line).empty() || digest.empty()) {
                *error = where + "a file line is: file <name> <size> <sha256>";
                return false;
            }
            if (!IsSafeUpdateFileName(name)) {
                *error = where + "the file name is not a plain file name";
                return false;
            }
            if (!ReadSize(size, &file.size) || file.size > kUpdateFileSizeLimit) {
                *error = where + "the size is not a number up to " + std::to_string(kUpdateFileSizeLimit);
                return false;
            }
            if (!platform::FromHex(digest, file.digest.data(), file.digest.size())) {
                *error = where + "the digest is not 64 hex digits";
                return false;
            }
            file.name = std::string(name);
            for (const UpdateManifestFile& other : manifest->files)
                if (other.name == file.name) {
                    *error = where + "the file " + file.name + " is named twice";
                    return false;
                }
            // Tested before the append, so the list never exceeds the limit.
            if (manifest->files.size() >= kUpdateFileLimit) {
                *error = "the manifest names more than " + std::to_string(kUpdateFileLimit) + " files";
                return false;
            }
            manifest->files.push_back(std::move(file));
        } else {
            *error = where + "unknown line";
            return false;
        }
    }
    // Version and file lines may come in any order, so presence is checked after the loop; an
    // empty text fails here.
    if (!haveVersion) {
        *error = "the manifest has no version line";
        return false;
    }
    if (manifest->files.empty()) {
        *error = "the manifest names no file";
        return false;
    }
    return true;
}

// Checks nothing itself: a name holding a blank, for example, would be written but refused on
// reading.
std::string WriteUpdateManifest(const UpdateManifest& manifest) {
    std::string out = "version " + manifest.version + "\n";
    for (const UpdateManifestFile& f : manifest.files)
        out += "file " + f.name + " " + std::to_string(f.size) + " " + platform::ToHex(f.digest.data(), f.digest.size()) +
               "\n";
    return out;
}

// Trims whitespace at both ends, such as a trailing newline, but not inside the digits.
bool ReadUpdatePublicKey(std::string_view hex, std::array<uint8_t, platform::kSignPublicKeyBytes>* key) {
    while (!hex.empty() && std::isspace(static_cast<unsigned char>(hex.front()))) hex.remove_prefix(1);
    while (!hex.empty() && std::isspace(static_cast<unsigned char>(hex.back()))) hex.remove_suffix(1);
    return platform::FromHex(hex, key->data(), key->size());
}

bool CheckUpdateManifest(std::string_view text, std::string_view signature,
                         const std::array<uint8_t, platform::kSignPublicKeyBytes>& key, UpdateManifest* manifest,
                         std::string* error) {
    if (text.size() > kUpdateManifestLimit) {
        *error = "the manifest is longer than " + std::to_string(kUpdateManifestLimit) + " bytes";
        return false;
    }
    // Until this passes, *manifest is left untouched.
    if (!platform::VerifySignature(text, signature, key)) {
        *error = "the manifest's signature does not check out";
        return false;
    }
    return ReadUpdateManifest(text, manifest, error);
}

}  // namespace zr
