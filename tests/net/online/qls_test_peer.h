// A peer of the stand-in service on the client's own connection class (a second player, a game
// server): it records every element it is sent.
#pragma once

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/base/format.h"
#include "net/online/qls_connection.h"

namespace zr::test {

class TestPeer : public QlsConnection {
public:
    struct Element {
        std::string key;
        std::string name;
        std::map<std::string, std::string> attributes;
        std::string operator[](const std::string& a) const {
            auto it = attributes.find(a);
            return it == attributes.end() ? std::string() : it->second;
        }
    };

    bool HandlesKey(WStringView key) const override { return key.size() > 2 && key[0] == u'O' && key[1] == u'n'; }
    void OnElementStart(const QlsElement& e) override {
        Element out{ToUtf8(e.key), ToUtf8(e.name), {}};
        for (const QlsAttribute& a : e.attributes) out.attributes[ToUtf8(a.name)] = ToUtf8(a.value);
        if (out.name == "OnLogin" && out["Success"] == "1") {
            session = std::atoi(out["SessionID"].c_str());
            OpenPushChannel(FormatString("<Connect SessionID=\"%d\"/>", session));
        }
        if (out.name == "OnRegisterServer") {
            serverId = FromUtf8(out["ServerID"]);
            OpenPushChannel(FormatString("<ServerConnect ServerID=\"%s\"/>", serverId));
        }
        elements.push_back(std::move(out));
    }
    void OnRequestFailed(const WString& script, const std::string& reason) override {
        failures.push_back(ToUtf8(script) + ": " + reason);
    }
    // A game server's peer keeps its push channel alive as the dedicated server does: a KeepAlive
    // every 10 s (of the real clock; the tests' frames carry no time).
    void Update(float dt) override {
        const auto now = std::chrono::steady_clock::now();
        if (!serverId.empty() && PushChannelOpen() && now - lastKeepAlive_ > std::chrono::seconds(10)) {
            lastKeepAlive_ = now;
            SendPushText(u"<KeepAlive/>");
        }
        QlsConnection::Update(dt);
    }
    int Count(const std::string& name) const {
        int n = 0;
        for (const Element& e : elements) n += e.name == name;
        return n;
    }
    const Element* Last(const std::string& name) const {
        for (auto it = elements.rbegin(); it != elements.rend(); ++it)
            if (it->name == name) return &*it;
        return nullptr;
    }
    void Login(const char16_t* name, const char16_t* password) {
        QueueRequestFormat(u"/Login.php", "UserName=%s&Password=%s", WString(name), WString(password));
    }
    void Post(const char16_t* script, const WString& roomId) {
        QueueRequestFormat(script, "SessionID=%d&RoomID=%s", session, roomId);
    }

    int32_t session = 0;
    // A game server's: the id the service gave it, which its reports of games carry.
    WString serverId;
    std::vector<Element> elements;
    std::vector<std::string> failures;

private:
    std::chrono::steady_clock::time_point lastKeepAlive_ = std::chrono::steady_clock::now();
};

}  // namespace zr::test
