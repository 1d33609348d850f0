/*
 * Runs the online side of a racing game: accounts, sessions, rooms, games, game servers and
 * highscores, held in memory and partly saved in a data folder. Requests enter through Handle,
 * which answers in a Reply; clients and game servers also keep push connections, whose commands
 * reach OnPushCommand. Messages for those connections are only queued, and TakeOutgoing hands them
 * over. A race runs from EnterRoom, RoomSignIn and RoomSendReady through a countdown to StartGame,
 * then to the server's confirmation and results or failure. Tick must be called regularly, since
 * countdowns and timeouts end only there. One mutex guards the state.
 */
#include "tools/online_service/online_service.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>

namespace zr::online {

namespace {

// Applies to the form fields CustomData, XML and Reason only; Handle gives the other fields the
// shorter kServiceFieldLimit.
constexpr size_t kLongFieldLimit = 32 * 1024;
constexpr size_t kServerLimit = 64;
constexpr size_t kGameLimit = 1024;
constexpr size_t kSessionLimit = 4096;
// Peer addresses whose guesses are counted at once (beyond it, those that have not guessed for a
// minute are forgotten first).
constexpr size_t kGuesserLimit = 65536;
// Seconds after its start at which a game no longer holds its room, even if it was confirmed and
// its results never came.
constexpr double kGameLifetime = 3600.0;
// What a push connection of a session the service does not know (any more) hears before it closes.
constexpr const char* kSessionEnded = "<OnSessionEnded/>";

// A function-local static is built at its first use, so Log works however early it is called.
std::mutex& LogLock() {
    static std::mutex lock;
    return lock;
}

// Mostly called with the service mutex held. The log lock is always the inner one and nothing else
// is locked under it, so the two cannot deadlock.
void Log(const std::string& text) {
    std::lock_guard<std::mutex> hold(LogLock());
    std::printf("zronline: %s\n", text.c_str());
    std::fflush(stdout);
}

// The leading blank lets calls be chained straight after a tag name. Only the value is escaped, so
// the name must be a plain literal.
std::string Attr(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + EscapeXmlAttribute(value) + "\"";
}

std::string Attr(const char* name, int64_t value) {
    return std::string(" ") + name + "=\"" + std::to_string(value) + "\"";
}

// A missing field and an empty one look the same to the caller.
std::string Text(const MasterForm& form, const char* key) {
    auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
}

// The whole text must be one decimal number in the int32 range, so "", " 5", "+5" and "12x" all
// give false. On false *out may still have changed: "12x" leaves 12 in it, while "x" or an
// overflow leaves it alone. Callers that ignore the result therefore set it to 0 first.
bool Int(const std::string& text, int32_t* out) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *out);
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Balances are 64-bit inside the service but are sent as 32-bit numbers; 3000000000 goes out as
// 2147483647.
int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Keeps balances within 2^52 either way. The second operand is clamped before the addition, so
// with a balance already in range the sum stays within 2^53 and cannot overflow.
int64_t SaturatingAdd(int64_t a, int64_t b) {
    constexpr int64_t kLimit = int64_t{1} << 52;
    return std::clamp(a + std::clamp(b, -kLimit, kLimit), -kLimit, kLimit);
}

// With a repeated attribute the first one counts; a missing one reads as empty, which Int then
// refuses.
std::string Utf8Attribute(const QlsTag& tag, const char* name) {
    for (const QlsAttribute& a : tag.attributes)
        if (ToUtf8(a.name) == name) return ToUtf8(a.value);
    return std::string();
}

// At most n characters of UTF-8 text, control characters dropped.
std::string CleanText(const std::string& text, size_t n) {
    std::string out;
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Dropped characters do not count towards n.
        if (c < 0x20 || c == 0x7F) continue;
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the loop
        // stops only at the first byte of character n + 1 and never cuts one in half. With n = 1,
        // "éa" keeps both bytes of é and stops at the a.
        if ((c & 0xC0) != 0x80 && ++characters > n) break;
        out.push_back(text[i]);
    }
    return out;
}

// Splits at the last colon and asks for a port from 1 to 65535. The host part takes letters,
// digits, dots and hyphens only, so "host:7000" passes while "host", ":7000" and "[::1]:7000" do
// not.
bool IsHostAndPort(const std::string& text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    int32_t port = 0;
    if (!Int(text.substr(colon + 1), &port) || port < 1 || port > 65535) return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    }
    return true;
}

// Gives two digits for each byte, high half first: the byte 0xA7 becomes "a7".
std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> b(bytes);
    // Without random bytes the ids would be predictable, so the process ends rather than going on.
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) std::abort();
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

// Two secrets compared in constant time.
bool SameSecret(const std::string& a, const std::string& b) {
    // The sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both sides. Two
    // empty strings do not match, so a request without a ServerID fits no server.
    return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Ready outranks signed in, as a ready player is signed in too.
const char* StateText(bool signedIn, bool ready) {
    return ready ? "Ready" : signedIn ? "Signed in" : "In room";
}

}  // namespace

OnlineService::OnlineService(std::string folder, ServiceSettings settings, std::vector<Account> accounts,
                             std::vector<RoomDefinition> rooms)
    : folder_(std::move(folder)), settings_(std::move(settings)), accounts_(std::move(accounts)) {
    int32_t iterations = 0;
    // The placeholder account gets the highest iteration count of all accounts, so checking a
    // password against it takes at least as long as against a real one. Login uses it for names it
    // does not find.
    for (const Account& a : accounts_)
        iterations = std::max(iterations, a.iterations);
    SetPassword(&unknownName_, "-", iterations > 0 ? iterations : kDefaultIterations);
    // Later logins compare the file with this stamp and read it again only when it differs.
    accountsStamp_ = AccountsFileStamp(folder_);
    for (RoomDefinition& r : rooms) {
        // Of several definitions with the same id the first one counts.
        if (rooms_.count(r.id)) continue;
        // roomOrder_ keeps the given order for SearchRoom. The id is copied here because r is
        // moved from two lines on; after that it is read from room.def.
        roomOrder_.push_back(r.id);
        Room room;
        room.def = std::move(r);
        rooms_.emplace(room.def.id, std::move(room));
    }
}

bool OnlineService::Load(const std::string& folder, std::unique_ptr<OnlineService>* service, std::string* error) {
    ServiceSettings settings;
    std::vector<Account> accounts;
    std::vector<RoomDefinition> rooms;
    std::vector<StoredScore> scores;
    // The order matters: ReadProfiles works on the accounts that ReadAccounts has just filled in.
    // The chain stops at the first failure, and then *service is left untouched.
    if (!ReadServiceSettings(folder, &settings, error) || !ReadAccounts(folder, &accounts, error) ||
        !ReadProfiles(folder, &accounts, error) || !ReadRooms(folder, &rooms, error) ||
        !ReadScores(folder, &scores, error))
        return false;
    *service = std::make_unique<OnlineService>(folder, std::move(settings), std::move(accounts), std::move(rooms));
    (*service)->SetScores(scores);
    return true;
}

// Replaces all tables at once. Entries beyond the limits are dropped in the order given, so the
// earlier ones are kept.
void OnlineService::SetScores(const std::vector<StoredScore>& stored) {
    std::lock_guard<std::mutex> hold(mutex_);
    scores_.clear();
    for (const StoredScore& s : stored) {
        // Once the track limit is reached only new tracks are turned away; tracks that already
        // have a table still take entries.
        if (!IsSoundScore(s) || (!scores_.count(s.track) && scores_.size() >= kScoreTrackLimit)) continue;
        std::vector<Score>& scores = scores_[s.track];
        if (scores.size() < kScoresPerTrack) scores.push_back({s.name, s.car, s.trackTime, s.lapTime});
    }
}

// Handle refuses a script that is in neither list. A name added here also needs its own branch in
// Handle, or it ends up behind the session check and is answered with status 200 and no body of
// its own.
const std::vector<std::string>& OnlineService::Scripts() {
    static const std::vector<std::string> scripts = {
        "/Login.php",         "/Logout.php",        "/GetAccount.php",     "/GetCustomData.php",
        "/SetCustomData.php", "/SearchRoom2.php",   "/EnterRoom.php",      "/LeaveRoom.php",
        "/RoomSignIn.php",    "/RoomSendReady.php", "/GetGameResults.php", "/Ping.php",
        "/RegisterServer.php", "/SendGameResults.php", "/Updates.php", "/ConfirmGame.php", "/GameFailed.php"};
    return scripts;
}

// Handle accepts these names just as it does those of Scripts; they are served by Highscores.
const std::vector<std::string>& OnlineService::RootScripts() {
    static const std::vector<std::string> scripts = {"/Game_SubmitScore.php", "/Game_GetScores.php"};
    return scripts;
}

// The callback runs with mutex_ held, from Send and Close. It must not call a public method of the
// service, since the mutex cannot be locked twice by one thread.
void OnlineService::SetWake(std::function<void()> wake) {
    std::lock_guard<std::mutex> hold(mutex_);
    wake_ = std::move(wake);
}

// ---- requests ---------------------------------------------------------------------------------------

bool OnlineService::Handle(const Request& request, double now, Reply* reply) {
    const std::vector<std::string>& scripts = Scripts();
    const std::vector<std::string>& root = RootScripts();
    // An unknown script is turned down before it is logged or recorded; false tells the caller
    // that the reply was not filled in.
    if (std::find(scripts.begin(), scripts.end(), request.script) == scripts.end() &&
        std::find(root.begin(), root.end(), request.script) == root.end())
        return false;
    Log(request.script + " from " + request.peerAddress);
    MasterFormLimits limits;
    limits.body = kServiceBodyLimit;
    limits.value = kServiceFieldLimit;
    limits.longKeys = {"CustomData", "XML", "Reason"};
    limits.longValue = kLongFieldLimit;
    limits.refuseLongValues = true;
    MasterForm form;
    std::string error;
    // Held until the request is done, except where Login checks a password and GetGameResults
    // waits. Both get the lock itself for that, so nothing looked up before those calls may be
    // used after them.
    std::unique_lock<std::mutex> hold(mutex_);
    seen_.push_back(request.script);
    // Dropping half at a time keeps the costly erase at the front rare: the 10001st entry removes
    // the oldest 5000 and leaves 5001.
    if (seen_.size() > 10000) seen_.erase(seen_.begin(), seen_.begin() + 5000);
    if (!ParseMasterForm(request.body, &form, &error, limits)) {
        Log("refused " + request.script + ": " + error);
        reply->status = 400;
        reply->body = "<Error" + Attr("Text", error) + "/>";
        return true;
    }
    const std::string& s = request.script;
    reply->status = 200;
    if (s == "/Login.php") {
        Login(form, request.peerAddress, now, hold, reply);
        return true;
    }
    if (s == "/Ping.php") {
        // Called only to renew the session's idle time. The result is ignored: an unknown session
        // gets the same answer and is not counted as a guess.
        FindSession(form, now);
        reply->body = "<OnPing/>";
        return true;
    }
    if (s == "/RegisterServer.php") {
        RegisterServer(form, request, now, reply);
        return true;
    }
    if (s == "/Game_SubmitScore.php" || s == "/Game_GetScores.php") {
        Highscores(form, s == "/Game_SubmitScore.php", reply);
        return true;
    }
    if (s == "/Updates.php") {
        // The update list: the data folder's Updates.txt as one message.
        std::string text;
        if (!folder_.empty()) {
            std::ifstream in(folder_ + "/Updates.txt", std::ios::binary);
            char buffer[4096];
            // At most 4096 bytes are taken, and gcount tells how many came. A file that cannot be
            // opened gives 0, hence an empty list.
            in.read(buffer, sizeof buffer);
            text.assign(buffer, static_cast<size_t>(in.gcount()));
        }
        reply->body = "<UL " + EscapeMessagePayload(text) + ">";
        return true;
    }
    if (s == "/SendGameResults.php") {
        SendGameResults(form, request, now, reply);
        return true;
    }
    if (s == "/ConfirmGame.php" || s == "/GameFailed.php") {
        ServerGameReport(form, request, s == "/GameFailed.php", now, reply);
        return true;
    }
    if (s == "/GetGameResults.php") {
        GetGameResults(form, hold, reply);
        return true;
    }
    if (!MayGuess(request.peerAddress, now)) {
        // Unchecked: a guesser learns nothing of the session it names.
        reply->status = 429;
        reply->body = "<Error" + Attr("Text", "too many unknown sessions or wrong logins from this address; wait a minute") + "/>";
        return true;
    }
    // The peer address is passed so that an unknown id counts against it. The pointer leads into
    // sessions_ and is dead once Logout has run.
    Session* session = FindSession(form, now, &request.peerAddress);
    if (!session) {
        reply->status = 403;
        reply->body = "<Error" + Attr("Text", "no such session") + "/>";
        return true;
    }
    // A session stores the index of its account. That index stays valid because accounts are only
    // ever appended, but this reference would not survive an append.
    Account& account = accounts_[session->account];
    const std::string roomId = Text(form, "RoomID");
    if (s == "/Logout.php") {
        Logout(*session);
        reply->body = "<OnLogout/>";
    } else if (s == "/GetAccount.php") {
        reply->body = "<OnGetAccount" + Attr("Name", account.name) + Attr("RealMoney", Clamp32(account.realMoney)) +
                      Attr("FakeMoney", Clamp32(account.trainingMoney)) + Attr("AccountType", account.type) + "/>";
    } else if (s == "/GetCustomData.php") {
        // Line ends travel as blanks (an attribute turns them into blanks anyway).
        std::string text;
        for (size_t i = 0; i < account.profile.size(); ++i) {
            const char c = account.profile[i];
            // The CR of a CR LF pair is skipped so that the pair becomes one blank: "a\r\nb" is
            // sent as "a b". A lone CR or LF becomes one blank as well.
            if (c == '\r' && i + 1 < account.profile.size() && account.profile[i + 1] == '\n') continue;
            text.push_back(c == '\r' || c == '\n' ? ' ' : c);
        }
        reply->body = "<OnGetCustomData" + Attr("CustomData", text) + "/>";
    } else if (s == "/SetCustomData.php") {
        // A request without CustomData stores an empty profile. The new text is written to disk
        // before the answer goes out.
        account.profile = Text(form, "CustomData");
        SaveProfiles();
        reply->body = "<OnSetCustomData/>";
    } else if (s == "/SearchRoom2.php") {
        SearchRoom(form, reply);
    } else if (s == "/EnterRoom.php") {
        EnterRoom(*session, roomId, reply);
    } else if (s == "/LeaveRoom.php") {
        // Naming a room the player is not in changes nothing, yet the answer is the same.
        if (session->room == roomId) LeaveRoom(*session);
        reply->body = "<OnLeaveRoom" + Attr("RoomID", roomId) + "/>";
    } else if (s == "/RoomSignIn.php") {
        SignIn(*session, roomId, reply);
    } else if (s == "/RoomSendReady.php") {
        SendReady(*session, roomId, reply);
        // This player may be the one who completes the minimum, so the countdown is considered
        // right after the ready flag is set.
        if (Room* room = FindRoom(roomId)) CheckRoom(*room, now);
    }
    return true;
}

// Looks a session up by the form's SessionID and renews its idle time. With a guesser given, an
// unknown or unreadable id costs that address a guess; without one nothing is counted. The pointer
// is good until the session is ended.
OnlineService::Session* OnlineService::FindSession(const MasterForm& form, double now, const std::string* guesser) {
    int32_t id = 0;
    auto it = Int(Text(form, "SessionID"), &id) ? sessions_.find(id) : sessions_.end();
    if (it == sessions_.end()) {
        if (guesser) CountGuess(*guesser, now);
        return nullptr;
    }
    // Tick may not have come by yet, so an overdue session is ended here too. Its id was a real
    // one, so it does not count as a guess.
    if (now - it->second.lastSeen > kSessionIdleSeconds) {
        Logout(it->second);
        return nullptr;
    }
    it->second.lastSeen = now;
    return &it->second;
}

// Rooms are added by the constructor only and never removed, so the pointer stays good. Null
// stands for an unknown id, which includes the empty room id of a player who is in no room.
OnlineService::Room* OnlineService::FindRoom(const std::string& id) {
    auto it = rooms_.find(id);
    return it == rooms_.end() ? nullptr : &it->second;
}

// Expects the lock to be held and returns with it held, but gives it up during the password check.
// An address with no guesses left is told A_2 without a check; a wrong name or password gives A_1.
void OnlineService::Login(const MasterForm& form, const std::string& peer, double now,
                          std::unique_lock<std::mutex>& hold, Reply* reply) {
    const std::string name = Text(form, "UserName");
    const std::string password = Text(form, "Password");
    if (!MayGuess(peer, now)) {
        // Unchecked, whatever the password: the address has guessed enough for a while.
        Log("a login from " + peer + " is held back: too many wrong logins or unknown sessions from there");
        reply->body = "<OnLogin Success=\"0\" Error=\"A_2\"/>";
        return;
    }
    // An account added while the service runs counts from its first login.
    TakeAccountsFromFile(false);
    // Searched twice, before and after the unlocked stretch, because accounts_ may grow in between
    // and leave the first iterator dangling.
    auto find = [&] {
        return std::find_if(accounts_.begin(), accounts_.end(), [&](const Account& a) { return a.name == name; });
    };
    auto it = find();
    // The check takes a while (on purpose): other requests are served meanwhile.
    const Account checked = it != accounts_.end() ? *it : unknownName_;
    // From here until the lock is back only the copies may be touched: checked, name, password and
    // peer.
    hold.unlock();
    bool good = CheckPassword(checked, password);
    hold.lock();
    // As long for an unknown name as for a wrong password; an account changed meanwhile is
    // checked again.
    it = find();
    // An unknown name fails here even if its password fitted the placeholder. An account whose
    // salt or hash changed during the check is refused as well, because the password was tested
    // against the old values.
    good = good && it != accounts_.end() && it->salt == checked.salt && it->hash == checked.hash;
    if (!good) {
        CountGuess(peer, now);
        Log("a login was refused");
        reply->body = "<OnLogin Success=\"0\" Error=\"A_1\"/>";
        return;
    }
    const size_t account = static_cast<size_t>(it - accounts_.begin());
    size_t held = 0;
    // The comparison adds 1 for each session of this account.
    for (const auto& [id, session] : sessions_) held += session.account == account;
    // One session makes way for the new one: with a limit of 2 and two held, the longest idle one
    // ends and the account has two again.
    if (held >= static_cast<size_t>(settings_.sessionsPerAccount))
        EndLongestIdleSession(&account, "the account logged in once more than it may at once");
    // Tested after the account's own limit, since a session ended there may already have made
    // room. Here any account's session can be the one to go.
    if (sessions_.size() >= kSessionLimit) EndLongestIdleSession(nullptr, "the service holds as many sessions as it may");
    Session s;
    // Drawn again until the id is free. The value 0 is taken, as a Connection uses it for "no
    // session yet".
    do s.id = RandomPositive();
    while (sessions_.count(s.id));
    s.account = account;
    s.lastSeen = now;
    sessions_[s.id] = s;
    Log(it->name + " is logged in");
    reply->body = "<OnLogin Success=\"1\"" + Attr("SessionID", s.id) + "/>";
}

// A null account means the sessions of all accounts. Nothing happens when none fits.
void OnlineService::EndLongestIdleSession(const size_t* account, const char* why) {
    Session* oldest = nullptr;
    for (auto& [id, session] : sessions_)
        if ((!account || session.account == *account) && (!oldest || session.lastSeen < oldest->lastSeen))
            oldest = &session;
    if (!oldest) return;
    // Logged before Logout, which destroys the session that oldest points to.
    Log("the longest idle session of " + accounts_[oldest->account].name + " ends: " + why);
    Logout(*oldest);
}

// Each address has an allowance that grows by guessLimit per minute and is capped at guessLimit.
// With a limit of 10, an empty allowance holds 30 * 10 / 60 = 5 guesses after 30 seconds. Time
// that runs backwards adds nothing.
double OnlineService::Refill(Guesses& g, double now) const {
    const double limit = settings_.guessLimit;
    g.left = std::min(limit, g.left + std::max(0.0, now - g.updated) * limit / 60.0);
    g.updated = now;
    return g.left;
}

// Only asks and takes nothing; CountGuess does the taking, so right logins and known sessions are
// free. An address without an entry has its full allowance.
bool OnlineService::MayGuess(const std::string& address, double now) {
    auto it = guesses_.find(address);
    return it == guesses_.end() || Refill(it->second, now) >= 1.0;
}

// Takes one guess from the address and adds an entry with a full allowance if it has none.
void OnlineService::CountGuess(const std::string& address, double now) {
    const double limit = settings_.guessLimit;
    auto it = guesses_.find(address);
    if (it == guesses_.end()) {
        // An entry whose allowance is full again says the same as no entry, so forgetting it loses
        // nothing.
        if (guesses_.size() >= kGuesserLimit) {
            // Addresses that have not guessed for a minute are forgotten; if that is none, one goes.
            for (auto g = guesses_.begin(); g != guesses_.end();)
                g = Refill(g->second, now) >= limit ? guesses_.erase(g) : std::next(g);
            // With all addresses still active, the first in the map goes and starts again with a
            // full allowance.
            if (guesses_.size() >= kGuesserLimit) guesses_.erase(guesses_.begin());
        }
        it = guesses_.emplace(address, Guesses{limit, now}).first;
    }
    Guesses& g = it->second;
    // The state before the guess is kept so that the line is logged once, when the allowance runs
    // out, and not for each further guess. With a limit of 10, the tenth wrong guess in quick
    // succession logs it.
    const bool could = Refill(g, now) >= 1.0;
    g.left = std::max(0.0, g.left - 1.0);
    if (could && g.left < 1.0)
        Log(address + " has sent too many wrong logins or unknown session ids; its logins and session requests wait");
}

// Destroys the session, so the caller's reference is dead afterwards. The player leaves the room
// first, because the code for rooms expects each member id to have a session.
void OnlineService::Logout(Session& s) {
    LeaveRoom(s);
    if (s.push) {
        // Queued before the close so that the client hears why. Close also sets s.push back to 0,
        // as the session still exists at this point.
        Send(s.push, kSessionEnded);
        Close(s.push, "its session is over");
    }
    const int32_t id = s.id;
    sessions_.erase(id);
}

void OnlineService::SearchRoom(const MasterForm& form, Reply* reply) {
    int32_t searchId = 0;
    Int(Text(form, "SearchID"), &searchId);
    const std::string money = Text(form, "MoneyType");
    // Other money types search for zone -1 instead of falling back to one of the two.
    const int32_t zone = money == "Fake" ? 0 : money == "Real" ? 1 : -1;
    std::string out = "<OnSearchRoom" + Attr("SearchID", searchId) + ">";
    for (const std::string& id : roomOrder_) {
        // The constructor fills roomOrder_ and rooms_ together, so at() finds each id.
        const Room& room = rooms_.at(id);
        if (room.def.zone == zone) out += RoomXml(room);
    }
    reply->body = out + "</OnSearchRoom>";
}

// One room as it stands now. Search replies and push updates both use it, so clients read the same
// form either way.
std::string OnlineService::RoomXml(const Room& room) {
    std::string out = "<Room" + Attr("ID", room.def.id) + Attr("Track", room.def.track) +
                      Attr("CurPlayers", static_cast<int64_t>(room.members.size())) +
                      Attr("MinPlayers", room.def.minPlayers) + Attr("MaxPlayers", room.def.maxPlayers) +
                      Attr("Bet", room.def.bet) + ">";
    for (int32_t id : room.members) {
        auto it = sessions_.find(id);
        if (it == sessions_.end()) continue;
        const Session& s = it->second;
        out += "<User" + Attr("Name", accounts_[s.account].name) + Attr("Rank", "1") +
               Attr("State", StateText(s.signedIn, s.ready)) + "/>";
    }
    return out + "</Room>";
}

// Goes to players in the room and to those subscribed to it; a session that is both gets it once.
// It sends the state of the moment, so callers finish their changes first.
void OnlineService::SendRoomUpdate(const Room& room) {
    const std::string update = "<OnUpdateRoom>" + RoomXml(room) + "</OnUpdateRoom>";
    for (auto& [id, s] : sessions_)
        if (s.push && (s.room == room.def.id || s.subscribed == room.def.id)) Send(s.push, update);
}

// Entering the room one is already in succeeds without any change, even if it is full, and keeps
// the signed-in and ready flags. G_10 means there is no such room, G_11 that it is full.
void OnlineService::EnterRoom(Session& s, const std::string& roomId, Reply* reply) {
    Room* room = FindRoom(roomId);
    std::string error;
    if (!room)
        error = "G_10";
    else if (s.room != roomId && room->members.size() >= static_cast<size_t>(room->def.maxPlayers))
        error = "G_11";
    if (!error.empty()) {
        reply->body = "<OnEnterRoom Success=\"0\"" + Attr("RoomID", roomId) + Attr("Error", error) + "/>";
        return;
    }
    if (s.room != roomId) {
        // The old room is left only once the new one is known to take the player, so a refused
        // entry changes nothing. LeaveRoom clears s.room, which is why it is set afterwards.
        LeaveRoom(s);
        room->members.push_back(s.id);
        s.room = roomId;
        s.signedIn = s.ready = false;
        SendRoomUpdate(*room);
    }
    reply->body = "<OnEnterRoom Success=\"1\"" + Attr("RoomID", roomId) + "/>";
}

void OnlineService::LeaveRoom(Session& s) {
    // Looked up before s.room is cleared in the next line.
    Room* room = FindRoom(s.room);
    s.room.clear();
    s.signedIn = s.ready = false;
    if (!room) return;
    room->members.erase(std::remove(room->members.begin(), room->members.end(), s.id), room->members.end());
    // A departure can end a running countdown. With minPlayers 2 and two ready, one leaving makes
    // 1 < 2: the countdown stops, and the other loses the ready flag and is told that the game was
    // not created.
    if (room->countdownEnd != 0) {
        int32_t ready = 0;
        // sessions_[id] would create an empty session for an unknown id. That does not arise
        // because Logout takes a player out of the room before erasing the session.
        for (int32_t id : room->members)
            if (sessions_[id].ready) ++ready;
        if (ready < room->def.minPlayers) {
            room->countdownEnd = 0;
            for (int32_t id : room->members) {
                Session& other = sessions_[id];
                if (!other.ready) continue;
                // Only ready is taken back; signedIn stays, so the player can send ready again at
                // once.
                other.ready = false;
                SendToSession(id, "<OnRoomCreateFailed" + Attr("RoomID", room->def.id) + "/>");
            }
        }
    }
    SendRoomUpdate(*room);
}

// Refused with G_12 outside the room, with G_31 during a countdown or a running game, and with
// G_20 when the balance is below the bet. The bet is only compared here; it is paid when the
// results come in.
void OnlineService::SignIn(Session& s, const std::string& roomId, Reply* reply) {
    Room* room = FindRoom(roomId);
    std::string error;
    if (!room || s.room != roomId)
        error = "G_12";
    else if (room->runningGame != 0 || room->countdownEnd != 0)
        error = "G_31";
    else if (MoneyOf(accounts_[s.account], room->def.zone) < room->def.bet)
        error = "G_20";
    if (!error.empty()) {
        reply->body = "<OnRoomSignIn Success=\"0\"" + Attr("RoomID", roomId) + Attr("Error", error) + "/>";
        return;
    }
    s.signedIn = true;
    // Signing in again takes back an earlier ready.
    s.ready = false;
    SendRoomUpdate(*room);
    reply->body = "<OnRoomSignIn Success=\"1\"" + Attr("RoomID", roomId) + "/>";
}

// The player must be in the room and signed in, or the answer is G_13. This only sets the flag;
// Handle calls CheckRoom afterwards to start the countdown.
void OnlineService::SendReady(Session& s, const std::string& roomId, Reply* reply) {
    Room* room = FindRoom(roomId);
    if (!room || s.room != roomId || !s.signedIn) {
        reply->body = "<OnRoomSendReady Success=\"0\"" + Attr("RoomID", roomId) + Attr("Error", "G_13") + "/>";
        return;
    }
    s.ready = true;
    SendRoomUpdate(*room);
    reply->body = "<OnRoomSendReady Success=\"1\"" + Attr("RoomID", roomId) + "/>";
}

// Starts the countdown once enough members are signed in and ready. It does nothing while a
// countdown or a game is under way, so further ready messages do not restart the clock.
void OnlineService::CheckRoom(Room& room, double now) {
    if (room.countdownEnd != 0 || room.runningGame != 0) return;
    std::vector<int32_t> ready;
    for (int32_t id : room.members)
        if (sessions_[id].signedIn && sessions_[id].ready) ready.push_back(id);
    if (ready.size() < static_cast<size_t>(room.def.minPlayers)) return;
    // Zero means "no countdown", so the end time is kept above zero even if now plus the timer
    // comes to 0.
    room.countdownEnd = std::max(now + settings_.timer, 1e-9);
    Log("room " + room.def.id + " starts in " + std::to_string(settings_.timer) + " s");
    for (int32_t id : ready) SendToSession(id, "<OnRoomCreateGame" + Attr("Timer", settings_.timer) + "/>");
}

// Tick calls this when the countdown has run out. It either orders the game from a server and
// tells the players, or tells them that it failed; both ways clear their ready flags.
void OnlineService::StartGame(Room& room, double now) {
    std::vector<int32_t> players;
    // The players are gathered anew, so those who became ready during the countdown race too. With
    // more than maxPlayers, those who entered the room first are taken.
    for (int32_t id : room.members)
        if (sessions_[id].signedIn && sessions_[id].ready &&
            players.size() < static_cast<size_t>(room.def.maxPlayers))
            players.push_back(id);
    Server* server = nullptr;
    // A registered server counts only while its push connection is open, because the order travels
    // over it. The first such server in the list gets the game.
    for (Server& s : servers_)
        if (s.push != 0) {
            server = &s;
            break;
        }
    if (players.size() < static_cast<size_t>(room.def.minPlayers) || !server) {
        Log("room " + room.def.id + ": no game (" + (server ? "too few players" : "no game server") + ")");
        for (int32_t id : players) {
            sessions_[id].ready = false;
            SendToSession(id, "<OnRoomCreateFailed" + Attr("RoomID", room.def.id) + "/>");
        }
        SendRoomUpdate(room);
        return;
    }
    if (games_.size() >= kGameLimit) {
        // The oldest games whose results are in make room.
        for (auto it = games_.begin(); it != games_.end() && games_.size() >= kGameLimit;)
            it = it->second.resultsIn ? games_.erase(it) : std::next(it);
    }
    Game game;
    do game.id = RandomPositive();
    while (games_.count(game.id));
    // The game keeps the server's id and address itself, so later reports can be checked against
    // the server it was ordered from.
    game.room = room.def.id;
    game.serverId = server->id;
    game.serverAddress = server->address;
    game.started = now;
    std::string order = "<OnStartGame><Game" + Attr("ID", game.id) + Attr("Track", room.def.track) + "/>";
    int32_t number = 0;
    for (int32_t id : players) {
        Session& s = sessions_[id];
        GamePlayer p;
        p.account = s.account;
        // Numbered from 1 within the game. The server names players by this number in its results,
        // and SendGameResults maps it back to the account.
        p.number = ++number;
        // The same token goes to the server in the order and to this player alone, so the server
        // can tell who is joining.
        p.token = RandomPositive();
        p.session = id;
        game.players.push_back(p);
        order += "<User" + Attr("ID", p.number) + Attr("UserID", accounts_[p.account].userId) +
                 Attr("Name", accounts_[p.account].name) + Attr("JoinToken", p.token) + "/>";
        SendToSession(id, "<OnRoomStartGame" + Attr("RoomID", room.def.id) + Attr("ServerURL", server->hostName) +
                              Attr("GameID", game.id) + Attr("JoinToken", p.token) + "/>");
        // The next race is signed in for anew.
        s.signedIn = s.ready = false;
    }
    order += "<Execute/></OnStartGame>";
    Send(server->push, order);
    // Blocks sign-ins and new countdowns in this room until results, a failure or a timeout in
    // Tick set it back to 0.
    room.runningGame = game.id;
    Log("game " + std::to_string(game.id) + " of room " + room.def.id + " starts on " + server->hostName + " with " +
        std::to_string(players.size()) + " player(s)");
    games_[game.id] = std::move(game);
    SendRoomUpdate(room);
}

// Takes servers from the listed addresses only. Each registration adds a new entry with a new id,
// and an older entry of the same server stays until Tick finds it silent.
void OnlineService::RegisterServer(const MasterForm& form, const Request& request, double now, Reply* reply) {
    const std::string host = Text(form, "HostName");
    const auto& listed = settings_.serverAddresses;
    if (std::find(listed.begin(), listed.end(), request.peerAddress) == listed.end()) {
        Log("refused a game server registration from " + request.peerAddress + " (not listed)");
        reply->status = 403;
        reply->body = "<Error" + Attr("Text", "this address may not register game servers") + "/>";
        return;
    }
    if (!IsHostAndPort(host)) {
        reply->status = 400;
        reply->body = "<Error" + Attr("Text", "HostName is no host:port") + "/>";
        return;
    }
    if (servers_.size() >= kServerLimit) {
        // A gone server leaves the list once it has been silent long enough.
        Log("refused a game server registration from " + request.peerAddress + ": " +
            std::to_string(kServerLimit) + " servers are registered");
        reply->status = 503;
        reply->body = "<Error" +
                      Attr("Text", "the service holds as many game servers as it takes; try again later") +
                      "/>";
        return;
    }
    Server s;
    // 16 random bytes make 32 hex digits. The server must show this id with its push connection
    // and with its game reports.
    s.id = RandomHex(16);
    s.address = request.peerAddress;
    s.hostName = host;
    // The time allowed for silence starts now, though the server gets no games before its
    // ServerConnect.
    s.lastSeen = now;
    servers_.push_back(s);
    Log("game server " + host + " registered");
    reply->body = "<OnRegisterServer" + Attr("ServerID", s.id) + "/>";
}

// The common gate for results, confirmations and failures. It returns the game only if it has not
// ended and the report carries the id and comes from the address of the server it was ordered
// from; otherwise the reply is filled in and the result is null.
OnlineService::Game* OnlineService::GameOfItsServer(const MasterForm& form, const Request& request,
                                                    double now, const char* what, Reply* reply) {
    int32_t gameId = 0;
    Int(Text(form, "GameID"), &gameId);
    auto it = games_.find(gameId);
    const std::string serverId = Text(form, "ServerID");
    Server* server = nullptr;
    for (Server& s : servers_)
        if (SameSecret(s.id, serverId)) server = &s;
    const char* why = nullptr;
    // The order of the tests matters: the later ones read it->second and server, which the earlier
    // ones have shown to exist.
    if (it == games_.end())
        why = "no such game";
    else if (!server || !SameSecret(it->second.serverId, serverId))
        why = "not the server it was ordered from";
    else if (server->address != request.peerAddress || it->second.serverAddress != request.peerAddress)
        why = "not the address of its server";
    else if (it->second.resultsIn || it->second.failed)
        why = "the game has ended";
    // The exact reason goes to the log only; the sender gets one general text for all cases.
    if (why) {
        Log(std::string("refused ") + what + " of game " + std::to_string(gameId) + " from " +
            request.peerAddress + " (" + why + ")");
        reply->status = 403;
        reply->body =
            "<Error" + Attr("Text", std::string("no ") + what + " of this game is taken from here") + "/>";
        return nullptr;
    }
    // An accepted report counts as a sign of life, like a command on the push connection.
    server->lastSeen = now;
    return &it->second;
}

void OnlineService::SendGameResults(const MasterForm& form, const Request& request, double now,
                                    Reply* reply) {
    Game* found = GameOfItsServer(form, request, now, "results", reply);
    if (!found) return;
    Game& game = *found;
    const int32_t gameId = game.id;
    int32_t entityId = 0;
    Int(Text(form, "EntityID"), &entityId);
    std::vector<QlsXmlEvent> events;
    std::string error;
    // Results that cannot be parsed leave the game as it was, so its server can send them again.
    if (!ParseQlsReply(Text(form, "XML"), &events, &error)) {
        reply->status = 400;
        reply->body = "<Error" + Attr("Text", "the results are not read: " + error) + "/>";
        return;
    }
    std::vector<ResultRow> rows;
    // A player's first row counts; further rows with the same number are passed over.
    std::vector<bool> taken(game.players.size(), false);
    bool inResults = false;
    for (const QlsXmlEvent& e : events) {
        // Events at depth 1 switch the flag: the start of GameResults sets it, and its end or any
        // other element clears it. Only Player elements directly inside GameResults are read.
        if (e.depth == 1) inResults = e.start && ToUtf8(e.tag.name) == "GameResults";
        if (!e.start || e.depth != 2 || !inResults || ToUtf8(e.tag.name) != "Player") continue;
        int32_t number = 0, position = 0;
        if (!Int(Utf8Attribute(e.tag, "ID"), &number) || !Int(Utf8Attribute(e.tag, "Position"), &position)) continue;
        for (size_t i = 0; i < game.players.size(); ++i) {
            if (game.players[i].number != number || taken[i]) continue;
            taken[i] = true;
            // The name comes from the account that got this number in StartGame, not from the
            // server's text. The reward stays 0 until the pot is given out below.
            rows.push_back({accounts_[game.players[i].account].name, std::clamp(position, 1, 64),
                            CleanText(Utf8Attribute(e.tag, "Time"), kServiceFieldLimit), 0});
        }
    }
    // Rows with equal positions stay in the order in which the server sent them.
    std::stable_sort(rows.begin(), rows.end(), [](const ResultRow& a, const ResultRow& b) { return a.position < b.position; });
    // The stakes: everyone pays the bet, the winner takes the pot.
    Room* room = FindRoom(game.room);
    const int32_t zone = room ? room->def.zone : 0;
    const int64_t bet = room ? room->def.bet : 0;
    // With a bet of 50 and three players the pot is 150: each pays 50, and the winner ends up 100
    // ahead. All players of the game pay, including those without a row.
    const int64_t pot = bet * static_cast<int64_t>(game.players.size());
    for (const GamePlayer& p : game.players) {
        int64_t& money = MoneyOf(accounts_[p.account], zone);
        money = SaturatingAdd(money, -bet);
    }
    // After sorting, a winner can only be in front. Without a row at position 1 no pot is given
    // out.
    if (!rows.empty() && rows.front().position == 1) {
        rows.front().reward = pot;
        for (const GamePlayer& p : game.players)
            if (accounts_[p.account].name == rows.front().name) {
                int64_t& money = MoneyOf(accounts_[p.account], zone);
                money = SaturatingAdd(money, pot);
            }
    }
    game.results = std::move(rows);
    game.resultsIn = true;
    // The room may have been freed by a timeout and may be running a newer game, which late
    // results must not end.
    if (room && room->runningGame == game.id) room->runningGame = 0;
    // This may add accounts from the file and so move accounts_ in memory; no reference to an
    // account may be held across it.
    SaveAccounts();
    // Wakes the requests waiting in GetGameResults. They go on once this request gives up the
    // lock.
    resultsIn_.notify_all();
    Log("results of game " + std::to_string(gameId) + " are in (" + std::to_string(game.results.size()) + " rows)");
    reply->body = "<OnSendGameResults" + Attr("GameID", gameId) + Attr("EntityID", entityId) + "/>";
    if (room) SendRoomUpdate(*room);
}

void OnlineService::ServerGameReport(const MasterForm& form, const Request& request, bool failed, double now,
                                     Reply* reply) {
    // A game is confirmed once, and reported failed (before or after) while it has not ended.
    Game* found = GameOfItsServer(form, request, now, failed ? "a failure" : "a confirmation", reply);
    if (!found) return;
    Game& game = *found;
    const int32_t gameId = game.id;
    // A failure may follow a confirmation, but a second confirmation may not.
    if (!failed && game.confirmed) {
        Log("refused a second confirmation of game " + std::to_string(gameId));
        reply->status = 403;
        reply->body = "<Error" + Attr("Text", "the game is confirmed already") + "/>";
        return;
    }
    if (failed) {
        // Without control characters the reason stays on one log line.
        const std::string reason = CleanText(Text(form, "Reason"), 255);
        FailGame(game, "its server reports: " +
                           (reason.empty() ? std::string("it ended without results") : reason));
        reply->body = "<OnGameFailed" + Attr("GameID", gameId) + "/>";
        return;
    }
    game.confirmed = true;
    Log("game " + std::to_string(gameId) + " is confirmed by its server");
    reply->body = "<OnConfirmGame" + Attr("GameID", gameId) + "/>";
}

// Ends a game without results; balances are not touched. The entry stays in games_ with failed
// set, so later reports are refused and requests waiting for its results end with 404.
void OnlineService::FailGame(Game& game, const std::string& why) {
    game.failed = true;
    Log("game " + std::to_string(game.id) + " failed (" + why + "); its room is free");
    resultsIn_.notify_all();
    Room* room = FindRoom(game.room);
    // Only the game that holds the room may free it.
    if (!room || room->runningGame != game.id) return;
    room->runningGame = 0;
    SendRoomUpdate(*room);
}

// Blocks the calling thread for up to resultsWait seconds. The wait releases the lock, so the
// service goes on working and the results can arrive.
void OnlineService::GetGameResults(const MasterForm& form, std::unique_lock<std::mutex>& hold, Reply* reply) {
    int32_t gameId = 0;
    Int(Text(form, "GameID"), &gameId);
    // Looks the game up at each wake-up, because it may have been erased while the lock was free.
    // An unknown, finished or failed game ends the wait at once.
    auto ready = [&] {
        auto it = games_.find(gameId);
        return it == games_.end() || it->second.resultsIn || it->second.failed;
    };
    // A running game's results are waited for a while (its server may post them a moment later).
    resultsIn_.wait_for(hold, std::chrono::duration<double>(settings_.resultsWait), ready);
    // Searched again after the wait for the same reason; an iterator from before could be
    // dangling.
    auto it = games_.find(gameId);
    if (it == games_.end() || !it->second.resultsIn) {
        reply->status = 404;
        reply->body = "<Error" + Attr("Text", "no results of this game") + "/>";
        return;
    }
    std::string out = "<OnGetGameResults" + Attr("GameID", gameId) + Attr("RevengeTime", settings_.revengeTime) + ">";
    for (const ResultRow& r : it->second.results)
        out += "<Player" + Attr("Name", r.name) + Attr("Position", r.position) + Attr("Time", r.time) +
               Attr("Reward", Clamp32(r.reward)) + "/>";
    reply->body = out + "</OnGetGameResults>";
}

void OnlineService::Highscores(const MasterForm& form, bool submit, Reply* reply) {
    const std::string track = Text(form, "Track");
    if (Text(form, "GameID") != "100" || track.empty()) {
        reply->status = 400;
        reply->body = "<ERR " + EscapeMessagePayload("GameID 100 and a Track are needed") + ">";
        return;
    }
    // Creates an empty table for a new track, which the end of the method removes again if it
    // stayed empty. Mere queries thus do not fill the map.
    std::vector<Score>& scores = scores_[track];
    reply->body.clear();
    if (submit) {
        Score score;
        score.name = Text(form, "Name");
        score.car = Text(form, "Car");
        // The wire row is name, car and time with blanks between them, so "Ann Lee", "gt" and
        // 83500 give "Ann Lee gt 83500", which is read from the right.
        const bool times = Int(Text(form, "TrackTime"), &score.trackTime) && Int(Text(form, "LapTime"), &score.lapTime);
        // A name may hold blanks, a car may not (the row's last two blanks part them).
        if (!times || score.trackTime <= 0 || score.lapTime <= 0 || score.name.empty() || score.car.empty() ||
            score.car.find(' ') != std::string::npos) {
            reply->status = 400;
            reply->body = "<ERR " + EscapeMessagePayload("Name, Car, TrackTime and LapTime are needed") + ">";
            return;
        }
        // The track's own table is already in scores_ here, hence <= for the tracks and < for the
        // entries within one.
        if (scores_.size() <= kScoreTrackLimit && scores.size() < kScoresPerTrack) {
            scores.push_back(score);
            SaveScores();
        }
        // The tables below are appended to this, so a submit returns the new standing as well.
        reply->body = "<AS_OK>";
        Log("highscore of " + score.name + " on " + track + ": " + std::to_string(score.trackTime));
    }
    // The ten best of each table, best first.
    auto rows = [&](const char* token, int32_t Score::*time) {
        // Sorts pointers and leaves the table in its stored order. The member pointer picks the
        // time that is both sorted by and shown, and equal times keep the order of submission.
        std::vector<const Score*> best;
        for (const Score& sc : scores) best.push_back(&sc);
        std::stable_sort(best.begin(), best.end(), [&](const Score* a, const Score* b) { return a->*time < b->*time; });
        for (size_t i = 0; i < best.size() && i < 10; ++i)
            reply->body += std::string("<") + token + " " +
                           EscapeMessagePayload(best[i]->name + " " + best[i]->car + " " + std::to_string(best[i]->*time)) +
                           ">";
    };
    rows("TS_OK", &Score::trackTime);
    rows("LS_OK", &Score::lapTime);
    if (scores.empty()) scores_.erase(track);
}

// Zone 1 is real money, any other value training money. The reference lets callers change the
// balance in place, but it dangles once accounts_ grows.
int64_t& OnlineService::MoneyOf(Account& a, int32_t zone) {
    return zone == 1 ? a.realMoney : a.trainingMoney;
}

// Merges the accounts file into memory: new accounts are added and changed passwords taken over.
// Balances of known accounts stay as the service has them, and accounts missing from the file are
// kept. With always set, the stamp is not consulted and the caller must hold the AccountsLock.
bool OnlineService::TakeAccountsFromFile(bool always) {
    if (folder_.empty()) return true;
    const FileStamp stamp = AccountsFileStamp(folder_);
    if (!always && stamp == accountsStamp_) return true;
    // Unless the caller holds the lock, a write under way is waited for.
    std::unique_ptr<AccountsLock> lock;
    std::string error;
    // The lock is declared outside this block so that it lasts until the return and covers both
    // the reading and the new stamp.
    if (!always) {
        lock = std::make_unique<AccountsLock>(folder_);
        if (!lock->Held(&error)) {
            Log(error);
            return false;
        }
    }
    std::vector<Account> file;
    // The stamp is not renewed on failure, so the next login tries the file again.
    if (!ReadAccounts(folder_, &file, &error)) {
        Log(error + "; the accounts stay as the service has them until it is mended");
        return false;
    }
    accountsStamp_ = AccountsFileStamp(folder_);
    int32_t iterations = unknownName_.iterations;
    for (Account& f : file) {
        auto it = std::find_if(accounts_.begin(), accounts_.end(),
                               [&](const Account& a) { return a.name == f.name; });
        if (it == accounts_.end()) {
            Log("account " + f.name + " is added (Accounts.txt)");
            iterations = std::max(iterations, f.iterations);
            accounts_.push_back(std::move(f));
        } else if (it->salt != f.salt || it->hash != f.hash || it->iterations != f.iterations) {
            Log("account " + f.name + " has a new password (Accounts.txt)");
            iterations = std::max(iterations, f.iterations);
            it->iterations = f.iterations;
            it->salt = f.salt;
            it->hash = f.hash;
        }
    }
    // An unknown name's login still takes as long as a known one's.
    if (iterations > unknownName_.iterations) SetPassword(&unknownName_, "-", iterations);
    return true;
}

// Takes the file lock once for reading and writing, so no other holder of that lock can write in
// between.
void OnlineService::SaveAccounts() {
    if (folder_.empty()) return;
    // What "zronline adduser" wrote since the last read is taken first, so the write keeps it.
    const AccountsLock lock(folder_);
    std::string error;
    if (!lock.Held(&error)) {
        Log(error + "; the accounts are not saved");
        return;
    }
    // If the file cannot be read, nothing is written, and its content is not overwritten.
    if (!TakeAccountsFromFile(true)) return;
    if (!WriteAccounts(folder_, accounts_, &error)) {
        Log(error);
        return;
    }
    // The service's own write changes the stamp too; without this the next login would read the
    // file again for nothing.
    accountsStamp_ = AccountsFileStamp(folder_);
}

// Writes all tables anew each time. A failure is only logged, and the scores stay in memory.
void OnlineService::SaveScores() {
    if (folder_.empty()) return;
    std::vector<StoredScore> stored;
    for (const auto& [track, scores] : scores_)
        for (const Score& s : scores) stored.push_back({track, s.name, s.car, s.trackTime, s.lapTime});
    std::string error;
    if (!WriteScores(folder_, stored, &error)) Log("the highscores are not saved: " + error);
}

void OnlineService::SaveProfiles() {
    std::string error;
    if (!folder_.empty() && !WriteProfiles(folder_, accounts_, &error)) Log(error);
}

// ---- push connections -------------------------------------------------------------------------------

void OnlineService::Send(ConnectionId connection, const std::string& bytes) {
    // 0 stands for "no connection", so callers can pass a push field without testing it.
    if (connection == 0) return;
    // Nothing is sent here: the bytes wait until TakeOutgoing fetches them, and the wake callback
    // says that there is something to fetch. The flag false marks a message, true a close.
    outgoing_.push_back({connection, bytes, false});
    if (wake_) wake_();
}

void OnlineService::SendToSession(int32_t session, const std::string& bytes) {
    auto it = sessions_.find(session);
    if (it != sessions_.end()) Send(it->second.push, bytes);
}

// Queues the close behind what was sent before and forgets the connection at once. References to
// its Connection are dead afterwards, and closing it a second time does nothing.
void OnlineService::Close(ConnectionId connection, const std::string& why) {
    auto it = connections_.find(connection);
    if (it == connections_.end()) return;
    Log("push connection from " + it->second.peer + " closed: " + why);
    outgoing_.push_back({connection, std::string(), true});
    if (wake_) wake_();
    OnPushClosedLocked(connection);
}

void OnlineService::OnPushOpened(ConnectionId connection, const std::string& peerAddress, double now) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Session 0 and an empty server mean that the connection has not yet said whose it is. Its
    // first command settles that, or Tick closes it after kPushConnectGrace.
    connections_[connection] = Connection{peerAddress, now, 0, std::string()};
}

void OnlineService::OnPushClosed(ConnectionId connection) {
    std::lock_guard<std::mutex> hold(mutex_);
    OnPushClosedLocked(connection);
}

// The caller must hold mutex_. A connection that Close has already forgotten is ignored here.
void OnlineService::OnPushClosedLocked(ConnectionId connection) {
    auto it = connections_.find(connection);
    if (it == connections_.end()) return;
    if (it->second.session) {
        auto s = sessions_.find(it->second.session);
        // Cleared only if the session still uses this connection; it may have moved on to a newer
        // one.
        if (s != sessions_.end() && s->second.push == connection) s->second.push = 0;
    }
    for (Server& server : servers_)
        if (server.push == connection) server.push = 0;
    connections_.erase(it);
}

void OnlineService::OnPushCommand(ConnectionId connection, const QlsTag& command, double now) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = connections_.find(connection);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    const std::string name = ToUtf8(command.name);
    // Until the connection has named its owner, only Connect and ServerConnect are taken.
    // Afterwards it belongs to one session or one server for good.
    if (c.session == 0 && c.server.empty()) {
        if (name == "Connect") {
            if (!MayGuess(c.peer, now)) {
                // Unchecked: its address has named too many unknown sessions (the client tries again).
                Close(connection, "its address has sent too many wrong logins or unknown session ids");
                return;
            }
            int32_t id = 0;
            auto s = Int(Utf8Attribute(command, "SessionID"), &id) ? sessions_.find(id) : sessions_.end();
            if (s == sessions_.end()) {
                CountGuess(c.peer, now);
                // The client stops connecting and logs in again (the service may have restarted).
                Send(connection, kSessionEnded);
                Close(connection, "a Connect of no session");
                return;
            }
            // The old connection is closed first, since Close sets the push field to 0 and would
            // find the old id gone if the new one were stored before.
            if (s->second.push && s->second.push != connection) Close(s->second.push, "its session connected again");
            s->second.push = connection;
            s->second.lastSeen = now;
            c.session = id;
            return;
        }
        if (name == "ServerConnect") {
            const std::string id = Utf8Attribute(command, "ServerID");
            for (Server& server : servers_) {
                // Both the secret id and the address of the registration must fit.
                if (!SameSecret(server.id, id) || server.address != c.peer) continue;
                if (server.push && server.push != connection) Close(server.push, "its server connected again");
                server.push = connection;
                server.lastSeen = now;
                // From now on this connection's commands are handled as a server's.
                c.server = id;
                return;
            }
            // The server registers again (the service may have restarted, or lost it as silent).
            Send(connection, kSessionEnded);
            Close(connection, "a ServerConnect of no server of this address");
            return;
        }
        Close(connection, "the first command must be Connect or ServerConnect");
        return;
    }
    if (c.session == 0) {
        // Whatever a server's connection says, the server lives; KeepAlive says only that.
        for (Server& server : servers_)
            if (server.push == connection) server.lastSeen = now;
        if (name != "KeepAlive") Log("a game server's command " + name + " is passed over");
        return;
    }
    auto sit = sessions_.find(c.session);
    if (sit == sessions_.end()) {
        Send(connection, kSessionEnded);
        Close(connection, "its session is over");
        return;
    }
    // Commands on this connection do not renew lastSeen; only Connect and requests that look the
    // session up do.
    Session& s = sit->second;
    const std::string roomId = Utf8Attribute(command, "RoomID");
    Room* room = FindRoom(roomId);
    if (name == "Subscribe") {
        // An unknown room leaves an existing subscription as it is. There is only one at a time,
        // so a new one replaces the old, and the current state is sent at once.
        if (!room) return;
        s.subscribed = roomId;
        Send(connection, "<OnUpdateRoom>" + RoomXml(*room) + "</OnUpdateRoom>");
    } else if (name == "Unsubscribe") {
        if (s.subscribed == roomId) s.subscribed.clear();
    } else if (name == "UpdateRoom") {
        if (room) Send(connection, "<OnUpdateRoom>" + RoomXml(*room) + "</OnUpdateRoom>");
    } else if (name == "SendTextMessage") {
        int32_t id = 0;
        // The command must name the session its own connection belongs to.
        if (!Int(Utf8Attribute(command, "SessionID"), &id) || id != c.session) {
            Log("a chat line naming another session is refused");
            return;
        }
        if (!room || s.room != roomId) return;
        const std::string text = CleanText(Utf8Attribute(command, "Text"), kChatLength);
        if (text.empty()) return;
        const std::string line =
            "<OnTextMessage" + Attr("UserName", accounts_[s.account].name) + Attr("Text", text) + "/>";
        // The sender is a member too and so gets the line back.
        for (int32_t member : room->members) SendToSession(member, line);
    } else {
        Log("the push command " + name + " is not known");
    }
}

// Does all work that depends on time alone. now must come from the same clock as the times given
// to Handle and the push methods.
void OnlineService::Tick(double now) {
    std::lock_guard<std::mutex> hold(mutex_);
    // The ids are gathered first because Close erases from connections_, which would upset the
    // loop over it. The idle sessions below are handled the same way.
    std::vector<ConnectionId> late;
    for (const auto& [id, c] : connections_)
        if (c.session == 0 && c.server.empty() && now - c.opened > kPushConnectGrace) late.push_back(id);
    for (ConnectionId id : late) Close(id, "no Connect within 10 s");
    std::vector<int32_t> idle;
    for (const auto& [id, s] : sessions_)
        if (now - s.lastSeen > kSessionIdleSeconds) idle.push_back(id);
    for (int32_t id : idle) Logout(sessions_[id]);
    for (size_t i = 0; i < servers_.size();) {
        if (now - servers_[i].lastSeen > settings_.serverSilence) {
            DropServer(i, "silent for more than " +
                              std::to_string(static_cast<int32_t>(settings_.serverSilence)) + " s");
            // The next server has moved into this index, so i is not advanced.
            continue;
        }
        ++i;
    }
    for (auto& [id, room] : rooms_) {
        if (room.countdownEnd != 0 && now >= room.countdownEnd) {
            // Cleared before StartGame, so that no countdown is left whether the game starts or
            // not.
            room.countdownEnd = 0;
            StartGame(room, now);
        }
        // A game its server never confirmed frees its room soon; one whose results never come,
        // after a while.
        if (room.runningGame != 0) {
            auto game = games_.find(room.runningGame);
            // This frees the room without marking the game as failed, so its results can still be
            // taken later.
            if (game == games_.end() || now - game->second.started > kGameLifetime) {
                room.runningGame = 0;
                SendRoomUpdate(room);
            } else if (!game->second.confirmed && now - game->second.started > settings_.confirmWait) {
                FailGame(game->second, "its server did not confirm it within " +
                                           std::to_string(static_cast<int32_t>(settings_.confirmWait)) + " s");
            }
        }
    }
}

// Works on a copy, since the erase destroys the entry. The server's unfinished games fail at once,
// which frees their rooms and ends the waits for their results.
void OnlineService::DropServer(size_t index, const std::string& why) {
    Server server = servers_[index];
    servers_.erase(servers_.begin() + static_cast<std::ptrdiff_t>(index));
    Log("game server " + server.hostName + " is gone (" + why + ")");
    for (auto& [id, game] : games_)
        if (game.serverId == server.id && !game.resultsIn && !game.failed)
            FailGame(game, "its server went silent");
    if (server.push) {
        // Should it still hear: it registers again.
        Send(server.push, kSessionEnded);
        Close(server.push, "its server is gone");
    }
}

// Hands over the queue in the order it was filled and leaves it empty. Each entry is given out
// once, so the caller has to deliver or drop it.
std::vector<Outgoing> OnlineService::TakeOutgoing() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<Outgoing> out;
    out.swap(outgoing_);
    return out;
}

size_t OnlineService::SessionCount() {
    std::lock_guard<std::mutex> hold(mutex_);
    return sessions_.size();
}

size_t OnlineService::ServerCount() {
    std::lock_guard<std::mutex> hold(mutex_);
    return servers_.size();
}

// An unknown account gives 0, just like an empty balance.
int64_t OnlineService::Money(const std::string& account, int32_t zone) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (Account& a : accounts_)
        if (a.name == account) return MoneyOf(a, zone);
    return 0;
}

// Returns a copy, so the list can be read after the lock is gone.
std::vector<std::string> OnlineService::SeenScripts() {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_;
}

}  // namespace zr::online
