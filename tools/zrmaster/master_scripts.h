// The project's stand-in master server: the host list of the game ("/Game_CreateHost.php",
// "/Game_DestroyHost.php", "/Game_GetHosts.php", and "/Game_ClientConnect.php", which answers a
// listed host's address as "<CC_OK a.b.c.d>") and the racing lobby's server list and checks
// ("/KZQ_CreateServer.php", "/KZQ_UpdateServer.php", "/KZQ_DestroyServer.php",
// "/KZQ_ListServers.php", "/KZQ_AutoUpdate.php", "/Ping.php").
//
// The scripts are a library so that another stand-in (the online service's) can mount them at its
// own address. Requests are form bodies of at most 16 KiB; values are cut to 63 characters; a
// host's address is the connection's, never one the form names, and a host changes only its own
// entry. At most 1,024 hosts are kept in each list, each for the expiry time after its last
// request. Replies of the host list are tagged messages ("<CH_OK id>", "<DH_OK>", "<GH_HOST id
// a.b.c.d>" per host and "<GH_OK n>"); the lobby's are bare XML elements with escaped attributes.
// A bad request gets "<ERR text>" (the lobby's: an ERR element with a Text attribute).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
class Server;
}

namespace zr {

constexpr size_t kMasterBodyLimit = 16384;
constexpr size_t kMasterValueLimit = 63;
constexpr size_t kMasterHostLimit = 1024;

// Keys compared without regard to case.
struct MasterKeyLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using MasterForm = std::map<std::string, std::string, MasterKeyLess>;

// What a form may hold. The master server's: bodies of 16 KiB, values cut to 63 bytes.
struct MasterFormLimits {
    size_t body = kMasterBodyLimit;
    size_t value = kMasterValueLimit;
    // Keys (any case) whose values may hold up to longValue bytes.
    std::vector<std::string> longKeys;
    size_t longValue = kMasterBodyLimit;
    // A value over its limit refuses the form instead of being cut; a short value's limit then
    // counts UTF-8 characters.
    bool refuseLongValues = false;
};

// A form body: pairs split at '&', keys and values percent-decoded ('+' a blank), line ends and
// blanks around a value dropped, values held to their limits. False (with *error) for a body over
// its limit, a pair without '=', a bad escape, an empty key or (when refused) a value too long.
bool ParseMasterForm(std::string_view body, MasterForm* form, std::string* error,
                     const MasterFormLimits& limits = MasterFormLimits());
// Percent-decoding of a form key or value ('+' a blank); false for a bad escape. The encoding
// writes every byte but letters, digits and "-._~" as %XX.
bool PercentDecode(std::string_view in, std::string* out);
std::string PercentEncode(std::string_view in);
// Text as an XML attribute value (& < > " ' as references; control characters dropped).
std::string EscapeXmlAttribute(std::string_view text);
// A message payload with "$" escapes for the bytes that cannot stand for themselves.
std::string EscapeMessagePayload(std::string_view text);

class MasterScripts {
public:
    struct Options {
        double expireSeconds = 3600.0;
        bool requireUpdate = false;
        std::string updateUrl;
        size_t hostLimit = kMasterHostLimit;
    };
    struct Request {
        std::string script;
        std::string body;
        std::string peerAddress;  // "a.b.c.d" of the connection
        int32_t peerPort = 0;
    };
    struct Reply {
        int status = 200;
        std::string body;
    };

    explicit MasterScripts(const Options& options);
    // Handles one request at the time `now` (seconds); false when the script is none of these.
    bool Handle(const Request& request, double now, Reply* reply);
    // The scripts' paths.
    static const std::vector<std::string>& Scripts();
    // Mounts every script on the server (times from the steady clock).
    void Mount(httplib::Server& server);

    size_t HostCount();
    size_t ServerCount();

private:
    struct Host {
        int32_t id = 0;
        int32_t gameId = 0;
        std::string address;
        double expires = 0.0;
    };
    struct LobbyServer {
        int32_t id = 0;
        int32_t gameId = 0;
        std::string name, track, address;
        int32_t minPlayers = 0, maxPlayers = 0, curPlayers = 0, port = 0, allowUdp = 0;
        double expires = 0.0;
    };
    void Expire(double now);
    void CreateHost(const MasterForm& form, const Request& r, double now, Reply* reply);
    void DestroyHost(const Request& r, Reply* reply);
    void GetHosts(const MasterForm& form, Reply* reply);
    void ClientConnect(const MasterForm& form, Reply* reply);
    void CreateServer(const MasterForm& form, const Request& r, double now, Reply* reply);
    void UpdateServer(const MasterForm& form, const Request& r, double now, Reply* reply);
    void DestroyServer(const MasterForm& form, const Request& r, Reply* reply);
    void ListServers(const MasterForm& form, Reply* reply);

    Options options_;
    std::mutex mutex_;
    std::vector<Host> hosts_;
    std::vector<LobbyServer> servers_;
    int32_t nextHostId_ = 1;
    int32_t nextServerId_ = 1;
};

}  // namespace zr
