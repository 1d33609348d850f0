// The stand-in online service's readers: a form body for one of its scripts (the first byte picks
// it, the second the peer's address), or a push command read by the stream reader on a connection
// (odd first byte). One service for the whole run, with two accounts and the demo rooms; a login
// with the right password now and then gives the commands a session to act for.
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/online/qls_xml.h"
#include "tools/online_service/online_service.h"

namespace {

zr::online::OnlineService& Service() {
    static std::unique_ptr<zr::online::OnlineService> service = [] {
        std::vector<zr::online::Account> accounts(2);
        for (int i = 0; i < 2; ++i) {
            accounts[i].name = "demo" + std::to_string(i + 1);
            accounts[i].userId = i + 1;
            accounts[i].realMoney = accounts[i].trainingMoney = 1000;
            zr::online::SetPassword(&accounts[i], "pw", 1);
        }
        std::vector<zr::online::RoomDefinition> rooms = {{"TrainSolo", 0, "Demo", 1, 8, 10},
                                                         {"RaceDuel", 1, "Demo", 2, 8, 100}};
        zr::online::ServiceSettings settings;
        settings.timer = 0;
        settings.resultsWait = 0;
        return std::make_unique<zr::online::OnlineService>(std::string(), settings, accounts, rooms);
    }();
    return *service;
}

// Hands each top-level command of a stream to the service.
class Commands : public zr::QlsXmlSink {
public:
    Commands(zr::online::ConnectionId id, double now) : id_(id), now_(now) {}
    void OnXmlStart(const zr::QlsTag& tag, int32_t depth) override {
        if (depth == 1) Service().OnPushCommand(id_, tag, now_);
    }
    void OnXmlEnd(const zr::WString&, int32_t) override {}

private:
    zr::online::ConnectionId id_;
    double now_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        auto seed = [&](const char* name, uint8_t script, const std::string& body) {
            std::vector<uint8_t> bytes{script, 1};
            bytes.insert(bytes.end(), body.begin(), body.end());
            write(name, bytes);
        };
        seed("login", 0, "UserName=demo1&Password=pw");
        seed("search", 10, "SessionID=1&SearchID=0&MoneyType=Fake");
        seed("enter", 12, "SessionID=1&RoomID=TrainSolo");
        seed("register", 24, "HostName=127.0.0.1%3A27001");
        seed("results", 26, "GameID=5&EntityID=1&XML=%3CGameResults%3E%3CPlayer%20ID%3D%221%22%20Position%3D%221%22"
                            "%20Time%3D%221%3A00%22%2F%3E%3C%2FGameResults%3E");
        seed("profile", 8, "SessionID=1&CustomData=Car%20Swift%0D%0A");
        seed("connect", 1, "<Connect SessionID=\"1\"/><Subscribe RoomID=\"TrainSolo\"/>");
        seed("scores", 30, "GameID=100&Track=RaceDemo&Name=Player%202&Car=Swift&TrackTime=6500000&LapTime=3000000");
        seed("chat", 3, "<Connect SessionID=\"1\"/><SendTextMessage SessionID=\"1\" RoomID=\"TrainSolo\" Text=\"hi\"/>");
    });
    Service();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static double now = 0.0;
    static zr::online::ConnectionId nextConnection = 1;
    if (size < 2) return 0;
    now += 1.0;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string peer = "127.0.0." + std::to_string(1 + data[1] % 3);
    zr::online::OnlineService& service = Service();
    if (data[0] & 1) {
        const zr::online::ConnectionId id = nextConnection++;
        service.OnPushOpened(id, peer, now);
        Commands commands(id, now);
        zr::QlsXmlStream stream(commands, zr::online::kServiceCommandLimit);
        stream.Reset();
        std::string error;
        stream.Feed(text, &error);
        service.OnPushClosed(id);
    } else {
        // The service's scripts, then those at the root of its address.
        std::vector<std::string> scripts = zr::online::OnlineService::Scripts();
        for (const std::string& s : zr::online::OnlineService::RootScripts()) scripts.push_back(s);
        zr::online::OnlineService::Request r;
        r.script = scripts[(data[0] >> 1) % scripts.size()];
        r.peerAddress = peer;
        r.body = text;
        zr::online::OnlineService::Reply reply;
        service.Handle(r, now, &reply);
        if ((data[0] >> 1) % scripts.size() == 0 && !text.empty()) {
            // A good login too, so that later inputs find sessions.
            r.body = "UserName=demo1&Password=pw";
            service.Handle(r, now, &reply);
        }
    }
    service.Tick(now);
    service.TakeOutgoing();
    return 0;
}
