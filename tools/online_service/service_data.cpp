/*
 * Reads and writes the service's data files as lines of blank-separated words. The readers share
 * ReadLines, check each line and stop at the first bad one, naming it; the writers build the full
 * text and hand it to WriteFileAtomically. Passwords are kept as salted PBKDF2 hashes, made by
 * SetPassword and tested by CheckPassword. A change to the accounts needs an AccountsLock held
 * from before ReadAccounts until after WriteAccounts, as in AddAccount, or one writer could undo
 * another's change. ReadProfiles fills in accounts already read, so it runs after ReadAccounts.
 */
#include "tools/online_service/service_data.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/zrmaster/master_scripts.h"

namespace zr::online {

namespace {

std::string Hex(const unsigned char* bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 15]);
    }
    return out;
}

// Refuses an odd length and any pair that is not two hex digits: for "4g" from_chars stops after
// the 4, so r.ptr falls short of the pair's end. After a bad pair, out keeps the bytes decoded
// before it.
bool Unhex(const std::string& text, std::vector<unsigned char>* out) {
    if (text.size() % 2 != 0) return false;
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const auto r = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (r.ec != std::errc() || r.ptr != text.data() + i + 2) return false;
        out->push_back(static_cast<unsigned char>(value));
    }
    return true;
}

std::vector<unsigned char> Derive(const std::string& password, const std::vector<unsigned char>& salt, int32_t iterations) {
    std::vector<unsigned char> key(32);
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                      iterations, EVP_sha256(), static_cast<int>(key.size()), key.data());
    return key;
}

// The whole word must be the number: "12x" fails because r.ptr stops at the x, though *out is
// already 12 by then. A value too large for T fails through r.ec.
template <class T>
bool Number(const std::string& text, T* out) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// The file's lines without comments and blank lines, each split at blanks; false when it cannot be
// read (a missing file is empty).
bool ReadLines(const std::string& path, std::vector<std::pair<int, std::vector<std::string>>>* lines,
               std::string* error) {
    lines->clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Only a file that is not there counts as empty; one that exists but cannot be opened is
        // an error, so it is not taken for a file without entries.
        if (access(path.c_str(), F_OK) != 0) return true;
        *error = path + " cannot be read";
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before anything is skipped, so that messages give the line number an editor
        // shows.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A comment needs its # in the first column; after a blank it is read as a word.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::vector<std::string> parts;
        for (std::string w; words >> w;) parts.push_back(w);
        if (!parts.empty()) lines->push_back({number, std::move(parts)});
    }
    return true;
}

std::string Where(const std::string& path, int line) {
    return path + " line " + std::to_string(line);
}

}  // namespace

// The name goes unescaped into files split at blanks, where a # at the start makes a comment; none
// of the characters allowed here can break that.
bool IsAccountName(const std::string& name) {
    if (name.empty() || name.size() > 63) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return name != "." && name != "..";
}

// Clears the top bit and draws again on zero, so the result is 1 to 2147483647; 0x80000000, for
// one, becomes 0 and is drawn again. If the generator fails, the process aborts rather than go on
// without random bytes.
int32_t RandomPositive() {
    for (;;) {
        uint32_t v = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1) std::abort();
        v &= 0x7FFFFFFFu;
        if (v != 0) return static_cast<int32_t>(v);
    }
}

// The key is derived from the raw salt bytes, not their hex text; CheckPassword decodes the text
// back to the same bytes. The iteration count is stored too, so a later change of the default
// leaves older hashes usable.
void SetPassword(Account* account, const std::string& password, int32_t iterations) {
    std::vector<unsigned char> salt(16);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) std::abort();
    account->iterations = iterations;
    account->salt = Hex(salt.data(), salt.size());
    const std::vector<unsigned char> key = Derive(password, salt, iterations);
    account->hash = Hex(key.data(), key.size());
}

bool CheckPassword(const Account& account, const std::string& password) {
    std::vector<unsigned char> salt, hash;
    // An account whose stored fields do not decode matches no password. Asking for 32 bytes also
    // keeps CRYPTO_memcmp, which reads key.size() bytes of both, inside the hash.
    if (account.iterations < 1 || !Unhex(account.salt, &salt) || !Unhex(account.hash, &hash) || hash.size() != 32)
        return false;
    const std::vector<unsigned char> key = Derive(password, salt, account.iterations);
    return CRYPTO_memcmp(key.data(), hash.data(), key.size()) == 0;
}

// Settings the file does not name keep the value s came in with. Number stores before the range is
// checked, so after a false return s may be partly changed.
bool ReadServiceSettings(const std::string& folder, ServiceSettings* s, std::string* error) {
    const std::string path = folder + "/Service.cfg";
    std::vector<std::pair<int, std::vector<std::string>>> lines;
    if (!ReadLines(path, &lines, error)) return false;
    for (const auto& [number, parts] : lines) {
        const std::string& key = parts[0];
        const std::string value = parts.size() > 1 ? parts[1] : std::string();
        // Each key needs a value. To have no prefix the file says "/", which is stored as an empty
        // string.
        bool ok = parts.size() >= 2;
        if (key == "HttpPort") ok = ok && Number(value, &s->httpPort) && s->httpPort >= 0 && s->httpPort <= 65535;
        else if (key == "PushPort") ok = ok && Number(value, &s->pushPort) && s->pushPort >= 0 && s->pushPort <= 65535;
        else if (key == "Prefix") { ok = ok && (value.empty() || value[0] == '/'); s->prefix = value == "/" ? "" : value; }
        else if (key == "Timer") ok = ok && Number(value, &s->timer) && s->timer >= 0 && s->timer <= 3600;
        else if (key == "RevengeTime") ok = ok && Number(value, &s->revengeTime) && s->revengeTime >= 0;
        else if (key == "ResultsWait") ok = ok && Number(value, &s->resultsWait) && s->resultsWait >= 0 && s->resultsWait <= 25;
        else if (key == "ConfirmWait") ok = ok && Number(value, &s->confirmWait) && s->confirmWait > 0 && s->confirmWait <= 600;
        else if (key == "ServerSilence")
            ok = ok && Number(value, &s->serverSilence) && s->serverSilence >= 15 && s->serverSilence <= 3600;
        else if (key == "ServerAddresses") s->serverAddresses.assign(parts.begin() + 1, parts.end());
        else if (key == "SessionsPerAccount")
            ok = ok && Number(value, &s->sessionsPerAccount) && s->sessionsPerAccount >= 1 && s->sessionsPerAccount <= 4096;
        else if (key == "GuessLimit") ok = ok && Number(value, &s->guessLimit) && s->guessLimit >= 1 && s->guessLimit <= 100000;
        else ok = false;
        if (!ok) {
            *error = Where(path, number) + ": " + key + " is not understood";
            return false;
        }
    }
    return true;
}

bool ReadAccounts(const std::string& folder, std::vector<Account>* accounts, std::string* error) {
    const std::string path = folder + "/Accounts.txt";
    std::vector<std::pair<int, std::vector<std::string>>> lines;
    if (!ReadLines(path, &lines, error)) return false;
    accounts->clear();
    for (const auto& [number, p] : lines) {
        Account a;
        // Runs of blanks count as one separator, so an account written with an empty salt or hash
        // comes back with fewer than eight words, and the whole file is refused.
        if (p.size() != 8 || !IsAccountName(p[0]) || !Number(p[1], &a.userId) || !Number(p[2], &a.iterations) ||
            a.iterations < 1 || !Number(p[5], &a.realMoney) || !Number(p[6], &a.trainingMoney) ||
            !Number(p[7], &a.type)) {
            *error = Where(path, number) + ": not an account (name, id, iterations, salt, hash, money, money, type)";
            return false;
        }
        a.name = p[0];
        a.salt = p[3];
        a.hash = p[4];
        accounts->push_back(std::move(a));
    }
    return true;
}

bool ReadRooms(const std::string& folder, std::vector<RoomDefinition>* rooms, std::string* error) {
    const std::string path = folder + "/Rooms.txt";
    std::vector<std::pair<int, std::vector<std::string>>> lines;
    if (!ReadLines(path, &lines, error)) return false;
    rooms->clear();
    for (const auto& [number, p] : lines) {
        RoomDefinition r;
        if (p.size() != 6 || p[0].size() > 63 || (p[1] != "A" && p[1] != "B") || !Number(p[3], &r.minPlayers) ||
            !Number(p[4], &r.maxPlayers) || !Number(p[5], &r.bet) || r.minPlayers < 1 ||
            r.maxPlayers < r.minPlayers || r.maxPlayers > 8 || r.bet < 0) {
            *error = Where(path, number) + ": not a room (id, zone A or B, track, min, max, bet)";
            return false;
        }
        r.id = p[0];
        r.zone = p[1] == "A" ? 0 : 1;
        r.track = p[2];
        rooms->push_back(std::move(r));
    }
    return true;
}

// Clears nothing: an account without a line keeps the profile it has, a name alone sets an empty
// one, and a name matching no account is passed over.
bool ReadProfiles(const std::string& folder, std::vector<Account>* accounts, std::string* error) {
    const std::string path = folder + "/Profiles.txt";
    std::vector<std::pair<int, std::vector<std::string>>> lines;
    if (!ReadLines(path, &lines, error)) return false;
    for (const auto& [number, p] : lines) {
        std::string text;
        if (p.size() > 2 || (p.size() == 2 && !PercentDecode(p[1], &text))) {
            *error = Where(path, number) + ": not a profile (name, text)";
            return false;
        }
        for (Account& a : *accounts)
            if (a.name == p[0]) a.profile = text;
    }
    return true;
}

bool IsSoundScore(const StoredScore& s) {
    return !s.track.empty() && !s.name.empty() && !s.car.empty() && s.car.find(' ') == std::string::npos &&
           s.trackTime > 0 && s.lapTime > 0;
}

bool ReadScores(const std::string& folder, std::vector<StoredScore>* scores, std::string* error) {
    const std::string path = folder + "/Scores.txt";
    std::vector<std::pair<int, std::vector<std::string>>> lines;
    if (!ReadLines(path, &lines, error)) return false;
    scores->clear();
    for (const auto& [number, p] : lines) {
        StoredScore s;
        if (p.size() != 5 || !PercentDecode(p[0], &s.track) || !PercentDecode(p[1], &s.name) ||
            !PercentDecode(p[2], &s.car) || !Number(p[3], &s.trackTime) || !Number(p[4], &s.lapTime) ||
            !IsSoundScore(s)) {
            *error = Where(path, number) + ": not a score (track, name, car, race time, best lap)";
            return false;
        }
        scores->push_back(std::move(s));
    }
    return true;
}

// The temporary file lies beside the target because rename replaces a file in one step only within
// one file system. Its name is fixed, so two writers of the same path must not run together; for
// the accounts, that is what AccountsLock is for.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
    const std::string temp = path + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = temp + " cannot be written";
        return false;
    }
    size_t at = 0;
    bool ok = true;
    while (ok && at < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) ok = false;
        else at += static_cast<size_t>(n);
    }
    // Flushed to disk before the rename, or a crash could leave the real name on incomplete data.
    ok = ok && fsync(fd) == 0;
    // close stands first so that the descriptor is closed after a failed write too.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        *error = path + " cannot be written";
        return false;
    }
    return true;
}

bool WriteAccounts(const std::string& folder, const std::vector<Account>& accounts, std::string* error) {
    std::string out = "# name user-id iterations salt hash real-money training-money account-type\n";
    for (const Account& a : accounts)
        out += a.name + " " + std::to_string(a.userId) + " " + std::to_string(a.iterations) + " " + a.salt + " " +
               a.hash + " " + std::to_string(a.realMoney) + " " + std::to_string(a.trainingMoney) + " " +
               std::to_string(a.type) + "\n";
    return WriteFileAtomically(folder + "/Accounts.txt", out, error);
}

bool WriteProfiles(const std::string& folder, const std::vector<Account>& accounts, std::string* error) {
    std::string out = "# name profile (percent-encoded)\n";
    // Encoding keeps a profile with blanks a single word, as ReadProfiles takes at most two words
    // a line.
    for (const Account& a : accounts)
        if (!a.profile.empty()) out += a.name + " " + PercentEncode(a.profile) + "\n";
    return WriteFileAtomically(folder + "/Profiles.txt", out, error);
}

// The scores are not tested here: one that IsSoundScore refuses would make ReadScores refuse the
// whole file, so callers must test it first.
bool WriteScores(const std::string& folder, const std::vector<StoredScore>& scores, std::string* error) {
    std::string out = "# track name car race-time best-lap (names percent-encoded, times in 10-microsecond units)\n";
    for (const StoredScore& s : scores)
        out += PercentEncode(s.track) + " " + PercentEncode(s.name) + " " + PercentEncode(s.car) + " " +
               std::to_string(s.trackTime) + " " + std::to_string(s.lapTime) + "\n";
    return WriteFileAtomically(folder + "/Scores.txt", out, error);
}

// The lock is on a file of its own because WriteAccounts replaces Accounts.txt by rename, and a
// lock on that file would stay with the old one. flock belongs to the open file, so a second
// AccountsLock on the folder waits even within one process; a thread that already holds one must
// not take another.
AccountsLock::AccountsLock(const std::string& folder) {
    if (folder.empty()) return;
    const std::string path = folder + "/Accounts.lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error_ = path + " cannot be made (" + std::strerror(errno) + ")";
        return;
    }
    int r;
    do
        r = flock(fd_, LOCK_EX);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        error_ = path + " cannot be locked (" + std::strerror(errno) + ")";
        close(fd_);
        fd_ = -1;
    }
}

AccountsLock::~AccountsLock() {
    if (fd_ >= 0) close(fd_);  // the lock goes with the descriptor
}

bool AccountsLock::Held(std::string* error) const {
    if (!error_.empty()) *error = error_;
    return error_.empty();
}

// A rename puts another inode in place, so a rewrite shows even when size and time are the same.
FileStamp AccountsFileStamp(const std::string& folder) {
    FileStamp stamp;
    struct stat st;
    if (folder.empty() || stat((folder + "/Accounts.txt").c_str(), &st) != 0) return stamp;
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<int64_t>(st.st_size);
    stamp.changed = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

bool AddAccount(const std::string& folder, const std::string& name, const std::string& password, bool* added,
                std::string* error) {
    // The hash first: the lock is held only while the file is read and written.
    Account made;
    SetPassword(&made, password);
    const AccountsLock lock(folder);
    if (!lock.Held(error)) return false;
    std::vector<Account> accounts;
    // Read under the lock, so that what another holder of the lock saved before is kept in the
    // write below.
    if (!ReadAccounts(folder, &accounts, error)) return false;
    auto it =
        std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) { return a.name == name; });
    *added = it == accounts.end();
    if (*added) {
        Account a;
        a.name = name;
        // a.userId begins at 0, so ids 3 and 7 give 8, and an empty file gives 1.
        for (const Account& other : accounts)
            a.userId = std::max(a.userId, other.userId);
        ++a.userId;
        a.realMoney = 1000;
        a.trainingMoney = 1000;
        a.type = 3;
        accounts.push_back(a);
        // push_back may move the accounts, which leaves the old iterator invalid.
        it = accounts.end() - 1;
    }
    // Shared by both cases: an existing account gets the new hash and keeps its id, money and
    // type.
    it->iterations = made.iterations;
    it->salt = made.salt;
    it->hash = made.hash;
    return WriteAccounts(folder, accounts, error);
}

}  // namespace zr::online
