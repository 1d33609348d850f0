// The update's download, on a thread of its own (`UpdateDownload`): the signed manifest first, then
// every file of the download list into a private folder, each checked against the manifest; only
// when all check out is the first file started (posix_spawn) with the arguments (its name, the
// program's name "zrgame", the other names in list order). Anything else runs nothing and removes
// the folder.
//
// The request is made on the main thread at the click (MakeUpdateRequest: the update list copied,
// the key and the URLs checked), so the thread touches no shared state but the progress.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/text_tree.h"
#include "platform/signing/signing.h"

namespace zr {

// The executable name the installer is told (its second argument).
constexpr const char* kUpdateProgramName = "zrgame";
constexpr size_t kUpdateSignatureLimit = 1024;

// Shared with the main thread: the cancel flag (main thread writes) and the progress (0 to 1).
struct UpdateProgressState {
    std::atomic<bool> cancel{false};
    std::atomic<float> progress{0.0f};
};

struct UpdateRequest {
    std::vector<std::string> urls;   // the newer builds' files in list order, the installer last
    std::vector<std::string> names;  // their local file names
    std::string manifestUrl;
    std::array<uint8_t, platform::kSignPublicKeyBytes> publicKey{};
    std::string programVersion;
    std::string caFile;       // the service's certificate authority for https (empty: the system's)
    std::string cacheFolder;  // where the private folder is made
};

struct UpdateResult {
    bool started = false;  // the installer runs: the game ends
    pid_t installer = -1;
    std::string folder;    // the files' folder (removed unless started)
    std::string message;   // what happened, for the status line and the log
};

// An URL of the update: "http://" or "https://" and a host (case ignored).
bool IsUpdateUrl(const std::string& url);
// The local name of an URL: the text after its last "/" (all of it without one); empty when that is
// no safe plain file name.
std::string UpdateFileName(const std::string& url);
// The user's cache folder for updates ($XDG_CACHE_HOME or ~/.cache, then "zrgame").
std::string UpdateCacheFolder();

// The request of the update list: the keys beginning with "zrEngine" that are newer than the
// program's version, then "UPDATER"; "MANIFEST" must be named and every URL must be http(s) with a
// safe, distinct file name, and the key must be 64 hex digits. False with the reason.
bool MakeUpdateRequest(const TextNode& updateList, const std::string& programVersion, const std::string& keyHex,
                       UpdateRequest* request, std::string* error);

// Runs the download (the thread's body).
UpdateResult UpdateDownload(const UpdateRequest& request, UpdateProgressState& progress);

}  // namespace zr
