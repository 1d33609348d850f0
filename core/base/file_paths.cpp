/*
 * Finds files on a case-sensitive disk from engine paths that use '\' or '/' and any letter case,
 * and matches names against two kinds of wildcard pattern. A lookup cuts the path into components
 * and walks them from the start folder, asking a process-wide, mutex-guarded cache of folder
 * listings for the exact name first and the case-folded one second. Each cached listing is checked
 * against a fresh stat of its folder before use. The resolvers accept ".." and absolute paths and
 * do not call the name checks, so a caller that must stay inside a folder has to run those first.
 */
#include "core/base/file_paths.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace zr {

// ---- checks ------------------------------------------------------------------------------------

namespace {

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// A component such as "..", "...", ". ." that some systems read as a step upwards.
bool IsDotsComponent(WStringView c) {
    // Spaces are skipped, so ". ." counts two dots and is refused, while "." has one and passes;
    // another character, as in "a..", makes it an ordinary name.
    int dots = 0;
    for (char16_t ch : c) {
        if (ch == u'.')
            ++dots;
        else if (ch != u' ')
            return false;
    }
    return dots >= 2;
}

}  // namespace

// The loop runs one step past the end so that the last component is checked as well. For "a\..\b"
// the separator at index 4 closes the component "..", and the path is refused. Refusing control
// characters also keeps out a NUL, which would cut the path short in a system call.
bool IsSafeRelativePath(WStringView path) {
    if (path.empty() || IsSeparator(path[0])) return false;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size()) {
            char16_t c = path[i];
            if (c < 0x20 || c == 0x7F || c == u':') return false;
            if (!IsSeparator(c)) continue;
        }
        if (IsDotsComponent(path.substr(start, i - start))) return false;
        start = i + 1;
    }
    return true;
}

bool IsSafeFileName(WStringView name) {
    // A lone "." passes the path check, having a single dot, but names a folder, so it is refused
    // here.
    if (!IsSafeRelativePath(name) || name == u".") return false;
    for (char16_t c : name)
        if (IsSeparator(c)) return false;
    return true;
}

// Gives one spelling for comparing: "/data//./cars/a.txt" becomes "\data\cars\a.txt". Letter case
// and ".." are kept, so SameFileName treats "a\..\b" and "b" as different.
WString NormalizeFileName(WStringView name) {
    const WString trimmed = WideTrim(name);
    WString out;
    if (!trimmed.empty() && IsSeparator(trimmed[0])) out += u'\\';
    size_t start = 0;
    for (size_t i = 0; i <= trimmed.size(); ++i) {
        if (i < trimmed.size() && !IsSeparator(trimmed[i])) continue;
        WStringView c = WStringView(trimmed).substr(start, i - start);
        start = i + 1;
        if (c.empty() || c == u".") continue;
        // The test of the last character keeps a leading separator from being doubled.
        if (!out.empty() && out.back() != u'\\') out += u'\\';
        out += c;
    }
    return out;
}

bool SameFileName(WStringView a, WStringView b) {
    return WideEqualsNoCase(NormalizeFileName(a), NormalizeFileName(b));
}

// ---- wildcards ---------------------------------------------------------------------------------

namespace {

// '*' any run, '?' one character, the rest equal after folding.
bool Glob(WStringView p, WStringView n) {
    // On a mismatch the match goes back to the latest '*' and lets it take one character more;
    // earlier stars need no retry. For "*ab" on "aab", 'b' fails against the second 'a', the star
    // takes the first 'a', and "ab" then fits.
    size_t pi = 0, ni = 0;
    size_t starP = WStringView::npos, starN = 0;
    while (ni < n.size()) {
        // Tested before the literal comparison, so that a '*' occurring in the name does not use
        // up the pattern's star as an ordinary character.
        if (pi < p.size() && p[pi] == u'*') {
            starP = pi++;
            starN = ni;
        } else if (pi < p.size() && (p[pi] == u'?' || FoldCase(p[pi]) == FoldCase(n[ni]))) {
            ++pi;
            ++ni;
        } else if (starP != WStringView::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run.
    while (pi < p.size() && p[pi] == u'*')
        ++pi;
    return pi == p.size();
}

bool HasDot(WStringView s) {
    return s.find(u'.') != WStringView::npos;
}

}  // namespace

// Follows the DOS habits for dots: "*." matches "readme" but not "readme.txt", and "*.*" matches
// "readme" although it has no dot. A pattern of dots alone matches nothing.
bool MatchDirectoryPattern(WStringView pattern, WStringView name) {
    if (pattern.empty()) return false;
    if (pattern.back() == u'.') {
        WStringView stripped = pattern;
        while (!stripped.empty() && stripped.back() == u'.')
            stripped.remove_suffix(1);
        if (stripped.empty()) return false;
        if (HasDot(stripped)) return Glob(stripped, name);
        return !HasDot(name) && Glob(stripped, name);
    }
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*") {
        if (Glob(pattern, name)) return true;
        return !HasDot(name) && Glob(pattern.substr(0, pattern.size() - 2), name);
    }
    return Glob(pattern, name);
}

// The first '*' accepts the rest of the name, and whatever follows it in the pattern is not looked
// at: "a*b" matches "axc". Without a star the lengths must agree.
bool WildcardMatchSimple(WStringView pattern, WStringView name) {
    if (pattern.empty()) return name.empty();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'*') return true;
        if (i >= name.size()) return false;
        if (pattern[i] == u'?') continue;
        if (FoldCase(pattern[i]) != FoldCase(name[i])) return false;
    }
    return name.size() == pattern.size();
}

// The base keeps its dot: "cars\a.b.txt" splits into "cars\", "a.b." and "txt". Only '\' separates
// folders here, so names with '/' need converting first.
void SplitPackageName(WStringView name, WString* folder, WString* base, WString* extension) {
    size_t slash = name.rfind(u'\\');
    size_t rest = slash == WStringView::npos ? 0 : slash + 1;
    size_t dot = name.rfind(u'.');
    // A dot inside the folder part, as in "v1.2\readme", does not start an extension.
    if (dot != WStringView::npos && dot < rest) dot = WStringView::npos;
    folder->assign(name.substr(0, rest));
    if (dot == WStringView::npos) {
        base->assign(name.substr(rest));
        extension->clear();
    } else {
        base->assign(name.substr(rest, dot + 1 - rest));
        extension->assign(name.substr(dot + 1));
    }
}

// Wildcards work within the base and the extension but not in the folder. "*.*" matches "readme",
// while "*" has an empty extension pattern and so does not match "a.txt".
bool MatchPackagePattern(WStringView pattern, WStringView name) {
    WString pf, pb, pe, nf, nb, ne;
    SplitPackageName(pattern, &pf, &pb, &pe);
    SplitPackageName(name, &nf, &nb, &ne);
    return WideEqualsNoCase(pf, nf) && WildcardMatchSimple(pb, nb) && WildcardMatchSimple(pe, ne);
}

// ---- folder listings ---------------------------------------------------------------------------

namespace {

// Not changed once it is in the cache: readers share it through a pointer to const and may go on
// using it after the cache has dropped it.
struct FolderListing {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    // Read so soon after the folder's last change that a further change could leave the same
    // modification time (the file system's clock is coarse): such a listing is read again.
    bool racy = false;
    std::vector<std::string> names;                     // sorted by bytes
    std::unordered_map<WString, size_t> firstByFolded;  // folded name -> first index in names

    bool HasExactly(const std::string& name) const {
        return std::binary_search(names.begin(), names.end(), name);
    }
};

// How close to a folder's modification time a listing counts as racy.
constexpr int64_t kRacyNanoseconds = 100 * 1000 * 1000;

// Device and inode reveal a different folder put at the same path, even if its modification time
// happens to be equal.
bool SameFolderState(const FolderListing& l, const struct stat& st) {
    return !l.racy && l.device == st.st_dev && l.inode == st.st_ino &&
           l.modified.tv_sec == st.st_mtim.tv_sec && l.modified.tv_nsec == st.st_mtim.tv_nsec;
}

bool IsRacy(const timespec& modified) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The nanosecond part may be negative and the sum still holds: 5.01 s less 4.99 s is
    // 1000000000 - 980000000, or 20 ms, which is racy. A modification time in the future gives a
    // negative age and counts as racy too.
    const int64_t age = (static_cast<int64_t>(now.tv_sec) - modified.tv_sec) * 1000000000 +
                        (static_cast<int64_t>(now.tv_nsec) - modified.tv_nsec);
    return age < kRacyNanoseconds;
}

// The process-wide cache, keyed by the folder's path as the file layer builds it.
class FolderListingCache {
public:
    // Returns null when the path is no folder or cannot be opened for reading. Two threads that
    // miss together both read the folder, and the later one's listing stays in the cache.
    std::shared_ptr<const FolderListing> Get(const std::string& folder) {
        struct stat st;
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            Invalidate(folder);
            return nullptr;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = entries_.find(folder);
            if (it != entries_.end() && SameFolderState(*it->second, st)) return it->second;
        }
        // Read outside the lock; the state noted is the one from before reading, so a change made
        // while reading shows up as a different modification time on the next call.
        auto listing = std::make_shared<FolderListing>();
        listing->device = st.st_dev;
        listing->inode = st.st_ino;
        listing->modified = st.st_mtim;
        listing->racy = IsRacy(st.st_mtim);
        DIR* dir = opendir(folder.c_str());
        if (!dir) return nullptr;
        while (const dirent* e = readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            listing->names.emplace_back(e->d_name);
        }
        closedir(dir);
        std::sort(listing->names.begin(), listing->names.end());
        // emplace keeps the first index for a folded name, so with "README" and "readme" in one
        // folder a request for "Readme" gets "README", which sorts first by bytes.
        for (size_t i = 0; i < listing->names.size(); ++i)
            listing->firstByFolded.emplace(FoldedCopy(FromUtf8(listing->names[i])), i);

        std::lock_guard<std::mutex> lock(mutex_);
        // Emptying the whole map is a simple bound on memory; the cost is reading folders again,
        // and listings still held by callers live on.
        if (entries_.size() >= kMaxFolders) entries_.clear();
        entries_[folder] = listing;
        return listing;
    }

    void Invalidate(const std::string& folder) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.erase(folder);
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
    }

private:
    static constexpr size_t kMaxFolders = 4096;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const FolderListing>> entries_;
};

FolderListingCache& Listings() {
    static FolderListingCache cache;
    return cache;
}

// Splits at '\' and '/', dropping empty and "." components. False for a NUL in the path.
bool SplitEnginePath(WStringView path, bool* absolute, std::vector<WString>* parts) {
    // The system calls would stop at the NUL and act on a shorter path than the one given.
    if (path.find(u'\0') != WStringView::npos) return false;
    *absolute = !path.empty() && IsSeparator(path[0]);
    parts->clear();
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !IsSeparator(path[i])) continue;
        WStringView c = path.substr(start, i - start);
        if (!c.empty() && c != u".") parts->emplace_back(c);
        start = i + 1;
    }
    return true;
}

std::string StartFolder(const std::string& base, bool absolute) {
    if (absolute) return "/";
    return base.empty() ? CurrentFolder() : base;
}

// The entry of folder for one component: as written when it exists, else its case-insensitive
// match. The folder's listing answers (one stat of the folder to see that it is current); a folder
// that cannot be listed is asked directly.
std::string FindComponent(const std::string& folder, WStringView part, bool* found) {
    std::string written = ToUtf8(part);
    auto listing = Listings().Get(folder);
    if (!listing) {
        struct stat st;
        *found = stat(JoinDiskPath(folder, written).c_str(), &st) == 0;
        return written;
    }
    // Get leaves ".." out of the names, so it is accepted here by itself; a listing was obtained,
    // so the folder exists.
    if (listing->HasExactly(written) || part == u"..") {
        *found = true;
        return written;
    }
    auto it = listing->firstByFolded.find(FoldedCopy(part));
    *found = it != listing->firstByFolded.end();
    // When nothing matches, the requested spelling goes back, and ResolvePathForWriting creates
    // the entry under it.
    return *found ? listing->names[it->second] : written;
}

}  // namespace

std::string CurrentFolder() {
    std::vector<char> buf(512);
    for (;;) {
        if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
        // The buffer doubles until it has passed 1 MiB; after that, or on another error, "." still
        // names the current folder.
        if (errno != ERANGE || buf.size() > (1u << 20)) return ".";
        buf.resize(buf.size() * 2);
    }
}

std::string JoinDiskPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool IsRegularFile(const std::string& diskPath) {
    struct stat st;
    return stat(diskPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& diskPath) {
    struct stat st;
    return stat(diskPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// diskPath is set only on success. An empty path resolves to the start folder itself.
bool ResolveExistingPath(const std::string& base, WStringView path, std::string* diskPath) {
    bool absolute;
    std::vector<WString> parts;
    if (!SplitEnginePath(path, &absolute, &parts)) return false;
    std::string current = StartFolder(base, absolute);
    for (const WString& part : parts) {
        bool found;
        std::string real = FindComponent(current, part, &found);
        if (!found) return false;
        current = JoinDiskPath(current, real);
    }
    *diskPath = current;
    return true;
}

int OpenExistingFile(const std::string& base, WStringView path, std::string* diskPath) {
    if (path.empty() || path.find(u'\0') != WStringView::npos) return -1;
    // The name as written: one system call when every component is spelled as on disk.
    std::string written = ToUtf8(path);
    std::replace(written.begin(), written.end(), '\\', '/');
    std::string direct = written[0] == '/' || base.empty() ? written : JoinDiskPath(base, written);
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO. The caller owns
    // the descriptor and must close it.
    int fd = open(direct.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        *diskPath = std::move(direct);
        return fd;
    }
    // Another spelling can help only when a component was not found; an error such as EACCES ends
    // the search.
    if (errno != ENOENT && errno != ENOTDIR) return -1;
    // Some component differs in case: the listings find it.
    std::string resolved;
    if (!ResolveExistingPath(base, path, &resolved)) return -1;
    fd = open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) *diskPath = std::move(resolved);
    return fd;
}

// The last component need not exist. If "Save.dat" is on disk, writing "save.dat" resolves to it,
// so no second file differing only in case appears. Folders made before a later step fails are
// left in place.
bool ResolvePathForWriting(const std::string& base, WStringView path, bool createFolders,
                           std::string* diskPath, std::string* folder) {
    bool absolute;
    std::vector<WString> parts;
    if (!SplitEnginePath(path, &absolute, &parts) || parts.empty()) return false;
    std::string current = StartFolder(base, absolute);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        bool found;
        std::string real = FindComponent(current, parts[i], &found);
        std::string next = JoinDiskPath(current, real);
        if (!found) {
            if (!createFolders) return false;
            // EEXIST is accepted if a folder is there now, since another thread or process may
            // have made it after the lookup.
            if (mkdir(next.c_str(), 0777) != 0 && !(errno == EEXIST && IsFolder(next))) return false;
            // The parent's cached listing lacks the new folder, so it is dropped for the next
            // lookup to read afresh.
            InvalidateFolderListing(current);
        } else if (!IsFolder(next)) {
            return false;
        }
        current = next;
    }
    bool found;
    std::string real = FindComponent(current, parts.back(), &found);
    *folder = current;
    *diskPath = JoinDiskPath(current, real);
    return true;
}

// Hands out a copy in byte order, with subfolders included and "." and ".." left out.
bool ListFolder(const std::string& folder, std::vector<std::string>* names) {
    auto listing = Listings().Get(folder);
    if (!listing) return false;
    *names = listing->names;
    return true;
}

// The cache key is the exact string, so the folder must be spelled as it was for the lookup:
// "data" and "data/" are separate entries.
void InvalidateFolderListing(const std::string& folder) {
    Listings().Invalidate(folder);
}

void ClearFolderListings() {
    Listings().Clear();
}

}  // namespace zr
