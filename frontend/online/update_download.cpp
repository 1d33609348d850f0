/*
 * Fetches a signed manifest and the files it vouches for, then starts the first file as the
 * installer. MakeUpdateRequest turns the update list into parallel lists of URLs and names, and
 * UpdateDownload walks them. Each transfer goes through Fetch, whose curl callbacks write into a
 * Sink, enforce its byte limit and watch the cancel flag. Nothing is written to disk until the
 * manifest's signature, version and file list have passed. On failure, the private folder is
 * removed and the reason becomes the result's message.
 */
#include "frontend/online/update_download.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/base/log.h"
#include "core/base/strings.h"
#include "frontend/online/qls_menus.h"
#include "net/online/update_manifest.h"

extern char** environ;

namespace zr {

namespace {

constexpr long kConnectSeconds = 15;
// A transfer slower than one byte a second for this long fails.
constexpr long kStallSeconds = 30;

// The prefix must be given in lower case, since only the text is lowered. The cast to unsigned
// char keeps bytes above 127 from reaching tolower as negative values, which is undefined.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// Where one transfer writes: memory (limited) or a file (limited, digested).
struct Sink {
    // When set, the data goes here and fd and digest stay unused.
    std::string* memory = nullptr;
    int fd = -1;
    // The most bytes accepted; exactly this many still pass.
    uint64_t limit = 0;
    uint64_t written = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    platform::Sha256 digest;
    UpdateProgressState* progress = nullptr;
    // The transfer's place in the whole progress: it fills the range from base to base + step.
    // With step 0 it moves no progress but can still be cancelled.
    float base = 0.0f, step = 0.0f;
};

// Called by curl for each block. Returning a count other than n makes curl abort the transfer, and
// the flag set before it tells Fetch the real reason.
size_t WriteData(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // Checked before the write, so nothing past the limit is stored: with limit 1000 and 900
    // written, a block of 100 passes and one of 101 is refused.
    if (sink->written + n > sink->limit) {
        sink->tooLarge = true;
        return 0;
    }
    if (sink->memory) {
        sink->memory->append(data, n);
    } else {
        size_t done = 0;
        // write may take only part of a block, so the rest is offered again. An interrupted call
        // is repeated; a result of 0 counts as a failure, or the loop might never end.
        while (done < n) {
            const ssize_t w = ::write(sink->fd, data + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                sink->writeFailed = true;
                return 0;
            }
            done += static_cast<size_t>(w);
        }
        // Hashed as it arrives, in step with the bytes written, so the file need not be read again
        // for its digest.
        sink->digest.Update(data, n);
    }
    sink->written += n;
    return n;
}

// Curl calls this during the transfer, also while no data arrives, so a cancel is noticed on a
// stalled connection too. A non-zero return aborts the transfer.
int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* sink = static_cast<Sink*>(user);
    if (sink->progress) {
        if (sink->step > 0.0f) {
            // Curl gives a total of 0 while the length is unknown, so the share stays 0 then. For
            // the second of two files, half loaded, the progress is 0.5 + 0.5 * 0.5 = 0.75.
            const float share = total > 0 ? static_cast<float>(now) / static_cast<float>(total) : 0.0f;
            sink->progress->progress = std::min(1.0f, sink->base + sink->step * std::min(1.0f, share));
        }
        if (sink->progress->cancel.load()) return 1;
    }
    return 0;
}

// One GET into the sink; false with the reason.
bool Fetch(const UpdateRequest& request, const std::string& url, Sink* sink, std::string* error) {
    CURL* easy = curl_easy_init();
    if (!easy) {
        *error = "no transfer could be made";
        return false;
    }
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "zrUpdate");
    // Curl itself refuses other schemes such as file. With redirects off as well, the address that
    // was checked is the address that is fetched.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // The server's certificate must lead to a known authority, and the host name must match it
    // (the value 2).
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, request.caFile.c_str());
    // Keeps curl from using signals for its timeouts, which would not work reliably in a program
    // with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Answers of 400 and above become errors, so an error page is not taken for the file.
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, sink);
    // Progress reports are off by default; without this line OnProgress would never run and a
    // cancel would go unseen during a transfer.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, sink);
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    // The causes are asked from the most specific to the least. A cancel or a refused block also
    // makes curl return an error, whose general text would hide the reason.
    if (sink->progress && sink->progress->cancel.load()) {
        *error = "the update was cancelled";
        return false;
    }
    if (sink->tooLarge) {
        *error = "it is larger than " + std::to_string(sink->limit) + " bytes";
        return false;
    }
    if (sink->writeFailed) {
        *error = "it could not be written";
        return false;
    }
    if (code != CURLE_OK) {
        *error = curl_easy_strerror(code);
        return false;
    }
    return true;
}

// Removes a flat folder: entries are unlinked without descending, so a subfolder would make the
// final rmdir fail. An empty name does nothing, which covers failures before the folder is made.
void RemoveFolder(const std::string& folder) {
    if (folder.empty()) return;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") ::unlink((folder + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(folder.c_str());
}

// Makes each missing parent in turn, like mkdir -p: "/a/b" tries "/a", then "/a/b". The empty text
// before a leading slash is skipped. Folders that exist keep their mode; new ones are open to the
// user only.
bool MakeFolders(const std::string& path) {
    std::string sofar;
    size_t i = 0;
    while (i <= path.size()) {
        const size_t slash = path.find('/', i);
        sofar = path.substr(0, slash == std::string::npos ? path.size() : slash);
        if (!sofar.empty() && ::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
        i = slash + 1;
    }
    return true;
}

}  // namespace

bool IsUpdateUrl(const std::string& url) {
    for (const char* scheme : {"http://", "https://"})
        if (StartsWithNoCase(url, scheme) && url.size() > std::strlen(scheme)) return true;
    return false;
}

std::string UpdateFileName(const std::string& url) {
    const size_t slash = url.find_last_of('/');
    const std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
    return IsSafeUpdateFileName(name) ? name : std::string();
}

std::string UpdateCacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is ignored, as the XDG base directory rules ask.
    if (cache && cache[0] == '/') return std::string(cache) + "/zrgame";
    const char* home = std::getenv("HOME");
    // Without a usable HOME the folder is "/tmp/.cache/zrgame".
    return std::string(home && home[0] ? home : "/tmp") + "/.cache/zrgame";
}

// On success urls and names have the same length and order, hold at least one entry, and the names
// are distinct; UpdateDownload relies on all of this. On failure the request may be partly filled
// and must not be used.
bool MakeUpdateRequest(const TextNode& updateList, const std::string& programVersion, const std::string& keyHex,
                       UpdateRequest* request, std::string* error) {
    *request = UpdateRequest();
    if (keyHex.empty()) {
        *error = "no update key is set (UpdatePublicKey): updates are not installed";
        return false;
    }
    if (!ReadUpdatePublicKey(keyHex, &request->publicKey)) {
        *error = "the update key (UpdatePublicKey) is not 64 hex digits";
        return false;
    }
    request->programVersion = programVersion;
    const WString program = FromUtf8(programVersion);
    // The node's keys in their (case-insensitive) order.
    for (const auto& [key, value] : updateList.Entries()) {
        if (!WideStartsWithNoCase(key, u"zrEngine")) continue;
        // Builds equal to or older than the running program are skipped.
        if (CompareQlsVersions(key, program) <= 0) continue;
        request->urls.push_back(ToUtf8(value.GetText()));
    }
    // Added whatever the loop found, so the list is never empty. An empty UPDATER text fails the
    // URL check below.
    request->urls.push_back(ToUtf8(updateList.Find(u"UPDATER").GetText()));
    request->manifestUrl = ToUtf8(updateList.Find(u"MANIFEST").GetText());
    if (request->manifestUrl.empty()) {
        *error = "the update list names no MANIFEST: the update is not signed";
        return false;
    }
    if (!IsUpdateUrl(request->manifestUrl)) {
        *error = "the manifest's address is not http or https";
        return false;
    }
    for (const std::string& url : request->urls) {
        if (!IsUpdateUrl(url)) {
            *error = "the update file address \"" + url + "\" is not http or https";
            return false;
        }
        const std::string name = UpdateFileName(url);
        if (name.empty()) {
            *error = "the update file address \"" + url + "\" names no plain file";
            return false;
        }
        // All files land in one folder and are looked up in the manifest by name, so two URLs
        // ending in the same name would collide there.
        if (std::find(request->names.begin(), request->names.end(), name) != request->names.end()) {
            *error = "the update file " + name + " is named twice";
            return false;
        }
        request->names.push_back(name);
    }
    return true;
}

UpdateResult UpdateDownload(const UpdateRequest& request, UpdateProgressState& progress) {
    UpdateResult result;
    progress.progress = 0.0f;
    // Every failed exit goes through here. The folder name is empty until mkdtemp has succeeded,
    // so earlier failures remove nothing.
    auto fail = [&](const std::string& why) {
        RemoveFolder(result.folder);
        result.folder.clear();
        result.message = why;
        return result;
    };
    // 1. The manifest and its signature, checked before anything else is fetched.
    std::string manifestText, signature, error;
    {
        // No step is set for the manifest and the signature, so the progress stays at 0 until the
        // files begin.
        Sink sink;
        sink.memory = &manifestText;
        sink.limit = kUpdateManifestLimit;
        sink.progress = &progress;
        if (!Fetch(request, request.manifestUrl, &sink, &error)) return fail("the manifest could not be fetched: " + error);
    }
    {
        Sink sink;
        sink.memory = &signature;
        sink.limit = kUpdateSignatureLimit;
        sink.progress = &progress;
        if (!Fetch(request, request.manifestUrl + ".sig", &sink, &error))
            return fail("the manifest's signature could not be fetched: " + error);
    }
    UpdateManifest manifest;
    if (!CheckUpdateManifest(manifestText, signature, request.publicKey, &manifest, &error)) return fail(error);
    // A good signature alone is not enough: the signed version must also be newer, or an old
    // manifest could put an earlier build back.
    if (CompareQlsVersions(FromUtf8(manifest.version), FromUtf8(request.programVersion)) <= 0)
        return fail("the update's version " + manifest.version + " is not newer than " + request.programVersion);
    // The manifest lists exactly the download list's files.
    std::vector<const UpdateManifestFile*> listed;
    for (const std::string& name : request.names) {
        auto it = std::find_if(manifest.files.begin(), manifest.files.end(),
                               [&](const UpdateManifestFile& f) { return f.name == name; });
        if (it == manifest.files.end()) return fail("the file " + name + " is not in the signed manifest");
        listed.push_back(&*it);
    }
    // The names are distinct and each was found, so equal counts mean equal sets. Names a and b
    // against a manifest of a, b and c fail here with 3 against 2.
    if (manifest.files.size() != request.names.size())
        return fail("the signed manifest lists files the update list does not name");

    // 2. The private folder.
    if (!MakeFolders(request.cacheFolder)) return fail("the folder " + request.cacheFolder + " cannot be made");
    std::string pattern = request.cacheFolder + "/update-XXXXXX";
    // mkdtemp replaces the six X in place, so the pattern needs its own writable string. It
    // becomes result.folder only afterwards, so a failure never removes a folder that was not made
    // here.
    if (!::mkdtemp(pattern.data())) return fail("no private folder could be made in " + request.cacheFolder);
    result.folder = pattern;
    ::chmod(result.folder.c_str(), 0700);

    // 3. Each file: written beside its name, checked, then renamed into place.
    const float step = 1.0f / static_cast<float>(request.urls.size());
    float base = 0.0f;
    for (size_t i = 0; i < request.urls.size(); ++i) {
        if (progress.cancel.load()) return fail("the update was cancelled");
        const UpdateManifestFile& file = *listed[i];
        const std::string path = result.folder + "/" + file.name;
        const std::string part = path + ".part";
        Sink sink;
        // O_EXCL and O_NOFOLLOW refuse a name that already exists or is a link, and O_CLOEXEC
        // keeps the descriptor out of the installer.
        sink.fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (sink.fd < 0) return fail("the file " + file.name + " cannot be written");
        // The signed size is the limit, so a longer answer is cut off during the transfer; a
        // shorter one is caught by the size check below.
        sink.limit = file.size;
        sink.progress = &progress;
        sink.base = base;
        sink.step = step;
        const bool fetched = Fetch(request, request.urls[i], &sink, &error);
        // Some write errors show up only when the data is flushed. The sync and the close come
        // before any return, so no failure leaks the descriptor.
        const bool synced = ::fsync(sink.fd) == 0;
        ::close(sink.fd);
        if (!fetched) return fail("the file " + file.name + " failed: " + error);
        if (!synced) return fail("the file " + file.name + " could not be written");
        if (sink.written != file.size)
            return fail("the file " + file.name + " has " + std::to_string(sink.written) + " bytes, not " +
                        std::to_string(file.size));
        if (sink.digest.Final() != file.digest) return fail("the file " + file.name + " does not match its digest");
        // The final name appears only once size and digest have matched.
        if (::rename(part.c_str(), path.c_str()) != 0) return fail("the file " + file.name + " cannot be put in place");
        base += step;
        progress.progress = std::min(1.0f, base);
    }
    // The last chance to cancel; beyond this point the flag is not read again.
    if (progress.cancel.load()) return fail("the update was cancelled");

    // 4. The hand-over: the first file, executable, started in the folder.
    const std::string first = result.folder + "/" + request.names[0];
    if (::chmod(first.c_str(), 0700) != 0) return fail("the file " + request.names[0] + " cannot be made executable");
    std::vector<std::string> args;
    // For files a, b and u the arguments are a, zrgame, b, u: the first is the started file's own
    // name, as is usual for argv[0].
    args.push_back(request.names[0]);
    args.push_back(kUpdateProgramName);
    for (size_t i = 1; i < request.names.size(); ++i) args.push_back(request.names[i]);
    std::vector<char*> argv;
    // The pointers reach into the strings of args, so args must be complete first; adding to it
    // later could move them. The list ends with a null, as posix_spawn requires.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Changes the folder in the child only; the game keeps its own working directory.
    posix_spawn_file_actions_addchdir_np(&actions, result.folder.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, first.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and need not set errno, so the returned value is
    // what gets translated.
    if (spawned != 0) return fail("the installer " + request.names[0] + " could not be started: " + std::strerror(spawned));
    // The folder is left in place from here on, because the installer works in it.
    result.started = true;
    result.installer = pid;
    result.message = "the update " + manifest.version + " is being installed by " + request.names[0];
    return result;
}

}  // namespace zr
