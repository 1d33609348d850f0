// The stand-in online service's files, in its data folder:
//
//   Service.cfg   settings, "key value" lines: HttpPort (8443), PushPort (1050), Prefix ("/qls"),
//                 Timer (seconds from "all ready" to the game's start, 10), RevengeTime (30),
//                 ResultsWait (seconds a results request waits for a running game's results, 10),
//                 ServerAddresses (blank-separated addresses that may register game servers,
//                 "127.0.0.1"), ConfirmWait (seconds a game server has to confirm an order, 30),
//                 ServerSilence (seconds after which a game server that has sent nothing is gone,
//                 60; 15 to 3600, as a server's keep-alive comes every 10 s), SessionsPerAccount
//                 (sessions one account holds at once, 8), GuessLimit (wrong logins and unknown
//                 session ids one address may send a minute, 20)
//   Accounts.txt  one account a line: name, user id, PBKDF2 iterations, salt and hash (hex, SHA-256),
//                 real money, training money, account type. "zronline adduser" and a running
//                 service change it under a lock (Accounts.lock beside it) and each reads what the
//                 other wrote first: an account added while the service runs is taken at its next
//                 login and kept in every later write; money is the running service's.
//   Rooms.txt     one room a line: id, zone ("A" training money, "B" real money), track, minimum
//                 and maximum players, bet
//   Profiles.txt  the accounts' online profiles: name, then the profile percent-encoded
//   Scores.txt    the highscores: track, player name and car (percent-encoded), race time and best
//                 lap (10-microsecond units, above 0)
//   cert.pem, key.pem  the https and push certificate and its key (zronline makecert)
//
// Lines beginning with "#" are comments. The files the service changes (accounts, profiles, scores) are
// written to a temporary file and renamed over the old one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zr::online {

struct ServiceSettings {
    int32_t httpPort = 8443;
    int32_t pushPort = 1050;
    std::string prefix = "/qls";
    int32_t timer = 10;
    int32_t revengeTime = 30;
    double resultsWait = 10.0;
    // Seconds a game server has to confirm the game it was ordered; a game not confirmed by then
    // frees its room.
    double confirmWait = 30.0;
    // Seconds a registered game server may be silent (it keeps its push connection alive every 10
    // s); then it is gone: its games fail, their rooms are free, and it leaves the list.
    double serverSilence = 60.0;
    std::vector<std::string> serverAddresses = {"127.0.0.1"};
    // Sessions one account holds at once: a login beyond them ends the account's longest idle one.
    int32_t sessionsPerAccount = 8;
    // Wrong logins and requests naming a session the service does not know, from one address, a
    // minute (at most that many at once); beyond them the address's logins and session requests
    // are refused until it has waited.
    int32_t guessLimit = 20;
};

struct Account {
    std::string name;
    int32_t userId = 0;
    int32_t iterations = 0;
    std::string salt;  // hex
    std::string hash;  // hex
    int64_t realMoney = 0;
    int64_t trainingMoney = 0;
    int32_t type = 0;
    std::string profile;
};

struct RoomDefinition {
    std::string id;
    int32_t zone = 0;  // 0 "A" (training money), 1 "B" (real money)
    std::string track;
    int32_t minPlayers = 1;
    int32_t maxPlayers = 8;
    int32_t bet = 0;
};

// One highscore of a track.
struct StoredScore {
    std::string track;
    std::string name;
    std::string car;  // holds no blank
    int32_t trackTime = 0;  // 10-microsecond units
    int32_t lapTime = 0;
};

constexpr int32_t kDefaultIterations = 100000;

// Each reader: false with the reason (file and line) for a file that cannot be read or a bad line;
// a missing file of accounts, rooms or profiles is empty, a missing Service.cfg the defaults.
bool ReadServiceSettings(const std::string& folder, ServiceSettings* settings, std::string* error);
bool ReadAccounts(const std::string& folder, std::vector<Account>* accounts, std::string* error);
bool ReadRooms(const std::string& folder, std::vector<RoomDefinition>* rooms, std::string* error);
bool ReadProfiles(const std::string& folder, std::vector<Account>* accounts, std::string* error);
bool ReadScores(const std::string& folder, std::vector<StoredScore>* scores, std::string* error);
// Whether a score may be kept: a track, a name, a car without blanks, both times above 0.
bool IsSoundScore(const StoredScore& score);
// Atomic writes; false with the reason.
bool WriteAccounts(const std::string& folder, const std::vector<Account>& accounts, std::string* error);
bool WriteProfiles(const std::string& folder, const std::vector<Account>& accounts, std::string* error);
bool WriteScores(const std::string& folder, const std::vector<StoredScore>& scores, std::string* error);
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error);

// The folder's accounts held for a read-change-write: an exclusive lock on Accounts.lock (made
// when missing), released by the destructor. Without a folder nothing is locked.
class AccountsLock {
public:
    explicit AccountsLock(const std::string& folder);
    ~AccountsLock();
    AccountsLock(const AccountsLock&) = delete;
    AccountsLock& operator=(const AccountsLock&) = delete;
    // False (with the reason) when the lock file could not be made or locked.
    bool Held(std::string* error) const;

private:
    int fd_ = -1;
    std::string error_;
};

// What Accounts.txt is now (its inode, size and time of change); all zero when it is missing.
struct FileStamp {
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t changed = 0;  // nanoseconds
    bool operator==(const FileStamp& o) const {
        return inode == o.inode && size == o.size && changed == o.changed;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
FileStamp AccountsFileStamp(const std::string& folder);

// "zronline adduser": under the lock, the account is added (user id one above the highest, 1000 of
// each money, type 3) or its password replaced, and the file written. False with the reason;
// added says which it was.
bool AddAccount(const std::string& folder, const std::string& name, const std::string& password, bool* added,
                std::string* error);

// A new salt and the PBKDF2-HMAC-SHA-256 hash of the password.
void SetPassword(Account* account, const std::string& password, int32_t iterations = kDefaultIterations);
// Whether the password is the account's (compared in constant time).
bool CheckPassword(const Account& account, const std::string& password);
// An account name: 1 to 63 characters of letters, digits, "_", "-", ".".
bool IsAccountName(const std::string& name);
// Random bytes from the system's generator; a positive 31-bit number from them.
int32_t RandomPositive();

}  // namespace zr::online
