/*
 * Answers form posts to a fixed set of paths from two lists in memory, one of game hosts and one
 * of lobby servers. Mount turns each HTTP request into a Request with the connection's address and
 * a steady-clock time. Handle parses the form, takes the lock, drops expired entries and chooses
 * the reply by path. The one mutex guards both lists and the id counters; the private methods do
 * not lock and rely on Handle holding it. An entry belongs to the address that made it, and lives
 * on only while that address renews it.
 */
#include "tools/zrmaster/master_scripts.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>

#include "core/base/strings.h"

namespace zr {

namespace {

// Folds ASCII letters only, whatever the locale; bytes of UTF-8 sequences pass unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// On failure *out keeps what was decoded up to the bad escape, so it is of use only when the
// result is true.
bool PercentDecode(std::string_view in, std::string* out) {
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            out->push_back(' ');
        } else if (c == '%') {
            // Both digits must lie inside the text: "%41" passes with i + 2 = 2 below the size 3,
            // while "%4" has size 2 and is refused.
            if (i + 2 >= in.size()) return false;
            const int hi = HexDigitValue(static_cast<unsigned char>(in[i + 1]));
            const int lo = HexDigitValue(static_cast<unsigned char>(in[i + 2]));
            if (hi < 0 || lo < 0) return false;
            out->push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out->push_back(c);
        }
    }
    return true;
}

std::string PercentEncode(std::string_view in) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : in) {
        // Unsigned, because a negative char would give a negative index into kHex. The byte 0xC3
        // becomes "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

namespace {

std::string Trim(std::string text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    // Text of nothing but blanks has no first character to keep and gives an empty string.
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// An integer value, or the fallback when it is absent or no number.
int32_t Int(const MasterForm& form, const char* key, int32_t fallback, bool* present = nullptr) {
    auto it = form.find(key);
    if (present) *present = false;
    if (it == form.end()) return fallback;
    int32_t value = 0;
    const std::string& t = it->second;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
    // The whole text must be the number: "12x" stops early, an empty text has no digits and a
    // value beyond 32 bits is out of range, and each gives the fallback. *present stays false
    // then, which tells a sent 0 from a fallback of 0.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return fallback;
    if (present) *present = true;
    return value;
}

// An absent key and an empty value look the same here; a caller that must tell them apart asks
// form.count first.
std::string Text(const MasterForm& form, const char* key) {
    auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
}

// The payload goes in as it is, so free text has to be escaped by the caller, as Error does.
// Message("CH_OK", "7") gives "<CH_OK 7>", and without a payload no blank follows the token.
std::string Message(const std::string& token, const std::string& payload = std::string()) {
    return payload.empty() ? "<" + token + ">" : "<" + token + " " + payload + ">";
}

// Blanks are escaped as well, so "no such host" goes out as "<ERR no$20such$20host>".
std::string Error(const std::string& text) {
    return Message("ERR", EscapeMessagePayload(text));
}

std::string LobbyError(const std::string& text) {
    return "<ERR Text=\"" + EscapeXmlAttribute(text) + "\"/>";
}

// The host list's game id: false (with the error reply) when it is missing or no number.
bool RequireGameId(const MasterForm& form, int32_t* gameId, MasterScripts::Reply* reply) {
    bool present = false;
    *gameId = Int(form, "GameID", 0, &present);
    // Tests presence, not the value, so a GameID of 0 is accepted. After a false the reply is
    // complete and the caller only has to return.
    if (present) return true;
    reply->status = 400;
    reply->body = Error("GameID is missing or no number");
    return false;
}

// Chooses both the form of a parse error and the content type of the reply, so a new lobby script
// must match here to be answered in XML.
bool IsLobbyScript(const std::string& script) {
    return script.rfind("/KZQ_", 0) == 0 || script == "/Ping.php";
}

}  // namespace

bool MasterKeyLess::operator()(const std::string& a, const std::string& b) const {
    // Both sides are folded before comparing, so "GameID" and "gameid" are one key to the map and
    // to every find on a form.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
}

bool ParseMasterForm(std::string_view body, MasterForm* form, std::string* error, const MasterFormLimits& limits) {
    // Pairs are stored as they are read, so after a false the form may still hold those that came
    // before the bad one.
    form->clear();
    if (body.size() > limits.body) {
        *error = "request body over " + std::to_string(limits.body) + " bytes";
        return false;
    }
    size_t at = 0;
    // The test is <= so that an empty body, or one ending in '&', makes a pass with an empty pair.
    // That pair is skipped, and an empty body gives an empty form and true.
    while (at <= body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string_view::npos) end = body.size();
        std::string_view pair = body.substr(at, end - at);
        // Line ends and blanks around a pair (a body may end in CR LF).
        while (!pair.empty() && (pair.back() == '\r' || pair.back() == '\n' || pair.back() == ' '))
            pair.remove_suffix(1);
        while (!pair.empty() && (pair.front() == '\r' || pair.front() == '\n' || pair.front() == ' '))
            pair.remove_prefix(1);
        if (!pair.empty()) {
            // Only the first '=' divides the pair; later ones belong to the value.
            const size_t eq = pair.find('=');
            if (eq == std::string_view::npos) {
                *error = "a form pair without '='";
                return false;
            }
            std::string key, value;
            // Decoding comes after the splitting, so an escaped "%26" or "%3D" puts '&' or '='
            // into a value without dividing it.
            if (!PercentDecode(pair.substr(0, eq), &key) || !PercentDecode(pair.substr(eq + 1), &value)) {
                *error = "a bad escape in the form";
                return false;
            }
            // Trimmed after decoding, so blanks sent as '+' or "%20" at either end go too.
            key = Trim(key);
            value = Trim(value);
            if (key.empty()) {
                *error = "a form pair without a key";
                return false;
            }
            // Two keys are equal when neither sorts before the other, which applies the same case
            // folding as the map.
            const bool isLong = std::any_of(limits.longKeys.begin(), limits.longKeys.end(), [&](const std::string& k) {
                return !MasterKeyLess()(k, key) && !MasterKeyLess()(key, k);
            });
            const size_t limit = isLong ? limits.longValue : limits.value;
            if (limits.refuseLongValues) {
                // Characters of UTF-8: every byte that does not continue a sequence.
                const size_t length = isLong ? value.size()
                                             : static_cast<size_t>(std::count_if(value.begin(), value.end(), [](char c) {
                                                   // Bytes of the form 10xxxxxx continue a sequence.
                                                   // The two bytes C3 A9 therefore count as one
                                                   // character, while keys in longKeys are measured in
                                                   // bytes.
                                                   return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                                               }));
                if (length > limit) {
                    *error = key + " is over " + std::to_string(limit) + (isLong ? " bytes" : " characters");
                    return false;
                }
            } else if (value.size() > limit) {
                value.resize(limit);
            }
            // emplace does not overwrite, so the first of repeated keys wins: "Port=1&port=2"
            // leaves 1.
            form->emplace(std::move(key), std::move(value));
        }
        if (end == body.size()) break;
        at = end + 1;
    }
    return true;
}

std::string EscapeXmlAttribute(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // The cast keeps UTF-8 bytes, which as signed chars would be negative and be
                // dropped with the control characters.
                if (static_cast<unsigned char>(c) >= 0x20) out.push_back(c);
        }
    }
    return out;
}

std::string EscapeMessagePayload(std::string_view text) {
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // '$' is escaped itself, as "$24", so that one in the reply can only start an escape. The
        // blank is escaped because it divides the token from its payload.
        if (u < 0x21 || u > 0x7E || c == '<' || c == '>' || c == '$') {
            // Room for '$', two digits and the closing zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "$%02X", u);
            out += hex;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

MasterScripts::MasterScripts(const Options& options) : options_(options) {}

const std::vector<std::string>& MasterScripts::Scripts() {
    // Handle and Mount both go by this list. A path added here also needs its branch in Handle, or
    // it is answered with status 200 and an empty body.
    static const std::vector<std::string> scripts = {
        "/Game_CreateHost.php",  "/Game_DestroyHost.php",  "/Game_GetHosts.php",   "/Game_ClientConnect.php",
        "/KZQ_CreateServer.php",
        "/KZQ_UpdateServer.php", "/KZQ_DestroyServer.php", "/KZQ_ListServers.php", "/KZQ_AutoUpdate.php",
        "/Ping.php"};
    return scripts;
}

// An entry made at 100 with 3600 seconds to live goes at the first request from 3700 on. The times
// of successive calls must therefore come from one clock.
void MasterScripts::Expire(double now) {
    hosts_.erase(std::remove_if(hosts_.begin(), hosts_.end(), [now](const Host& h) { return h.expires <= now; }),
                 hosts_.end());
    servers_.erase(
        std::remove_if(servers_.begin(), servers_.end(), [now](const LobbyServer& s) { return s.expires <= now; }),
        servers_.end());
}

bool MasterScripts::Handle(const Request& request, double now, Reply* reply) {
    const std::vector<std::string>& scripts = Scripts();
    // The reply is untouched on this path, so the caller can offer the request elsewhere.
    if (std::find(scripts.begin(), scripts.end(), request.script) == scripts.end()) return false;
    const bool lobby = IsLobbyScript(request.script);
    MasterForm form;
    std::string error;
    // Parsed before the lock is taken, since it touches no shared state and other requests need
    // not wait for it.
    if (!ParseMasterForm(request.body, &form, &error)) {
        reply->status = 400;
        reply->body = lobby ? LobbyError(error) : Error(error);
        return true;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    // Runs ahead of the chosen script, so none of them lists, renews or counts against the limit
    // an entry whose time is over.
    Expire(now);
    reply->status = 200;
    const std::string& s = request.script;
    if (s == "/Game_CreateHost.php")
        CreateHost(form, request, now, reply);
    else if (s == "/Game_DestroyHost.php")
        DestroyHost(request, reply);
    else if (s == "/Game_GetHosts.php")
        GetHosts(form, reply);
    else if (s == "/Game_ClientConnect.php")
        ClientConnect(form, reply);
    else if (s == "/KZQ_CreateServer.php")
        CreateServer(form, request, now, reply);
    else if (s == "/KZQ_UpdateServer.php")
        UpdateServer(form, request, now, reply);
    else if (s == "/KZQ_DestroyServer.php")
        DestroyServer(form, request, reply);
    else if (s == "/KZQ_ListServers.php")
        ListServers(form, reply);
    else if (s == "/KZQ_AutoUpdate.php")
        reply->body = "<OnAutoUpdate RequireUpdate=\"" + std::string(options_.requireUpdate ? "1" : "0") +
                      "\" UpdateURL=\"" + EscapeXmlAttribute(options_.updateUrl) + "\"/>";
    else if (s == "/Ping.php")
        reply->body = "<OnPing/>";
    // True says only that the path was known; a refused request is told by the reply's status.
    return true;
}

void MasterScripts::CreateHost(const MasterForm& form, const Request& r, double now, Reply* reply) {
    int32_t gameId = 0;
    if (!RequireGameId(form, &gameId, reply)) return;
    // One entry per address: a second create renews it.
    for (Host& h : hosts_)
        if (h.address == r.peerAddress) {
            // The renewed entry keeps its id, so clients that listed it earlier can still connect
            // by it. It comes before the limit test, so a full list still lets its hosts renew.
            h.gameId = gameId;
            h.expires = now + options_.expireSeconds;
            reply->body = Message("CH_OK", std::to_string(h.id));
            return;
        }
    if (hosts_.size() >= options_.hostLimit) {
        reply->status = 503;
        reply->body = Error("the host list is full");
        return;
    }
    Host h;
    h.id = nextHostId_++;
    h.gameId = gameId;
    h.address = r.peerAddress;
    h.expires = now + options_.expireSeconds;
    hosts_.push_back(h);
    reply->body = Message("CH_OK", std::to_string(h.id));
}

void MasterScripts::DestroyHost(const Request& r, Reply* reply) {
    hosts_.erase(std::remove_if(hosts_.begin(), hosts_.end(),
                                [&](const Host& h) { return h.address == r.peerAddress; }),
                 hosts_.end());
    // The same answer whether or not the address had an entry, so a repeated destroy does no harm.
    reply->body = Message("DH_OK");
}

void MasterScripts::GetHosts(const MasterForm& form, Reply* reply) {
    int32_t gameId = 0;
    if (!RequireGameId(form, &gameId, reply)) return;
    int32_t n = 0;
    for (const Host& h : hosts_) {
        if (h.gameId != gameId) continue;
        // Appends, so the reply's body has to come in empty. One matching host gives "<GH_HOST 1
        // a.b.c.d><GH_OK 1>", and no match gives "<GH_OK 0>" alone.
        reply->body += Message("GH_HOST", std::to_string(h.id) + " " + h.address);
        ++n;
    }
    reply->body += Message("GH_OK", std::to_string(n));
}

void MasterScripts::ClientConnect(const MasterForm& form, Reply* reply) {
    int32_t gameId = 0;
    if (!RequireGameId(form, &gameId, reply)) return;
    bool present = false;
    // A missing or malformed HostID leaves present false, matches no host and ends in the same 404
    // as an unknown id. A host of another game is not found either.
    const int32_t hostId = Int(form, "HostID", 0, &present);
    for (const Host& h : hosts_)
        if (present && h.id == hostId && h.gameId == gameId) {
            reply->body = Message("CC_OK", h.address);
            return;
        }
    reply->status = 404;
    reply->body = Error("no such host");
}

void MasterScripts::CreateServer(const MasterForm& form, const Request& r, double now, Reply* reply) {
    bool hasPort = false;
    LobbyServer s;
    // Unlike in the host list, GameID may be left out here: the server then belongs to game 0,
    // which is also what ListServers takes for a missing one.
    s.gameId = Int(form, "GameID", 0);
    s.name = Text(form, "Name");
    s.track = Text(form, "Track");
    s.minPlayers = Int(form, "MinPlayers", 0);
    s.maxPlayers = Int(form, "MaxPlayers", 0);
    s.port = Int(form, "Port", 0, &hasPort);
    s.allowUdp = Int(form, "AllowUDP", 0) != 0 ? 1 : 0;
    s.address = r.peerAddress;
    // Refused before the list is touched, so a create with a bad port leaves the servers already
    // listed from that address alone.
    if (!hasPort || s.port < 1 || s.port > 65535) {
        reply->status = 400;
        reply->body = LobbyError("Port is missing or no port");
        return;
    }
    // One entry per address and port: a second create replaces it.
    servers_.erase(std::remove_if(servers_.begin(), servers_.end(),
                                  [&](const LobbyServer& o) { return o.address == s.address && o.port == s.port; }),
                   servers_.end());
    // Counted after the old entry is taken out, so a server can create itself again even when the
    // list was full.
    if (servers_.size() >= options_.hostLimit) {
        reply->status = 503;
        reply->body = "<OnCreateServer Success=\"0\"/>";
        return;
    }
    // A second create gets a new id, unlike a host's renewal, and updates sent with the old id are
    // answered 404.
    s.id = nextServerId_++;
    s.expires = now + options_.expireSeconds;
    servers_.push_back(s);
    reply->body = "<OnCreateServer Success=\"1\" ServerID=\"" + std::to_string(s.id) + "\"/>";
}

void MasterScripts::UpdateServer(const MasterForm& form, const Request& r, double now, Reply* reply) {
    // Ids count up from 1, so the fallback of -1 matches no server.
    const int32_t id = Int(form, "ServerID", -1);
    for (LobbyServer& s : servers_) {
        // Only the server's own address changes it.
        if (s.id != id || s.address != r.peerAddress) continue;
        // Asking for the key lets an update set an empty name, while one without the key keeps the
        // old.
        if (form.count("Name")) s.name = Text(form, "Name");
        if (form.count("Track")) s.track = Text(form, "Track");
        // The present value is the fallback, so a number that is absent or malformed leaves the
        // field as it was.
        s.minPlayers = Int(form, "MinPlayers", s.minPlayers);
        s.maxPlayers = Int(form, "MaxPlayers", s.maxPlayers);
        s.curPlayers = Int(form, "CurPlayers", s.curPlayers);
        // Any accepted update renews the entry, even one that sends only the ServerID.
        s.expires = now + options_.expireSeconds;
        reply->body = "<OnUpdateServer/>";
        return;
    }
    reply->status = 404;
    reply->body = LobbyError("no such server of this address");
}

void MasterScripts::DestroyServer(const MasterForm& form, const Request& r, Reply* reply) {
    const int32_t id = Int(form, "ServerID", -1);
    // Id and address must both match, so a request from elsewhere removes nothing, though it gets
    // the same reply.
    servers_.erase(std::remove_if(servers_.begin(), servers_.end(),
                                  [&](const LobbyServer& s) { return s.id == id && s.address == r.peerAddress; }),
                   servers_.end());
    reply->body = "<OnDestroyServer/>";
}

void MasterScripts::ListServers(const MasterForm& form, Reply* reply) {
    const int32_t gameId = Int(form, "GameID", 0);
    std::string out = "<OnListServers>";
    for (const LobbyServer& s : servers_) {
        if (s.gameId != gameId) continue;
        // Name, track and address are escaped because a quote or '<' in them would break the
        // element; the other attributes are numbers.
        out += "<Server ID=\"" + std::to_string(s.id) + "\" Name=\"" + EscapeXmlAttribute(s.name) + "\" Track=\"" +
               EscapeXmlAttribute(s.track) + "\" MinPlayers=\"" + std::to_string(s.minPlayers) +
               "\" MaxPlayers=\"" + std::to_string(s.maxPlayers) + "\" CurPlayers=\"" +
               std::to_string(s.curPlayers) + "\" IP=\"" + EscapeXmlAttribute(s.address) + "\" Port=\"" +
               std::to_string(s.port) + "\" AllowUDP=\"" + std::to_string(s.allowUdp) + "\"/>";
    }
    out += "</OnListServers>";
    reply->body = out;
}

// Takes the lock because routes may be changing the list on other threads. Only Handle drops
// expired entries, so the count is as the last request left it.
size_t MasterScripts::HostCount() {
    std::lock_guard<std::mutex> hold(mutex_);
    return hosts_.size();
}

size_t MasterScripts::ServerCount() {
    std::lock_guard<std::mutex> hold(mutex_);
    return servers_.size();
}

void MasterScripts::Mount(httplib::Server& server) {
    // This limit holds for the whole server, so it also applies to routes that others mount on it.
    server.set_payload_max_length(kMasterBodyLimit);
    for (const std::string& script : Scripts()) {
        // The route keeps a pointer to this object, which must outlive the server's handling of
        // requests. The path is copied into it.
        server.Post(script, [this, script](const httplib::Request& req, httplib::Response& res) {
            Request r;
            r.script = script;
            r.body = req.body;
            // Taken from the connection, because the right to renew, change or remove an entry
            // rests on this address.
            r.peerAddress = req.remote_addr;
            r.peerPort = req.remote_port;
            // The steady clock does not jump when the system time is set, so entries neither
            // expire early nor linger.
            const double now =
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            Reply reply;
            // The result can be ignored: the path comes from Scripts(), so Handle knows it.
            Handle(r, now, &reply);
            res.status = reply.status;
            res.set_content(reply.body, IsLobbyScript(script) ? "text/xml" : "text/plain");
        });
    }
}

}  // namespace zr
