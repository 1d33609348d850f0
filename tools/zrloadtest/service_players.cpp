/*
 * Gets seats in a service-ordered game by taking every account through login, room entry, sign-in
 * and ready. Each step is a request whose answer comes back as an element to OnElementStart, which
 * sends the next one. The chain ends with OnRoomStartGame, which carries the server's address, the
 * game's id and the player's join token. TakeServiceSeats updates all the players in one loop
 * until each is seated, one has failed or the time is up. ReadAccounts supplies the accounts and
 * must have succeeded first.
 */
#include "tools/zrloadtest/service_players.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/base/format.h"
#include "core/base/line_reader.h"
#include "core/base/strings.h"
#include "net/online/qls_connection.h"

namespace zr::load {

void ServicePlayer::Start() {
    QueueRequestFormat(u"/Login.php", "UserName=%s&Password=%s", FromUtf8(account_.name), FromUtf8(account_.password));
}

// Takes keys that begin with a capital O and small n and have something after them: OnLogin
// passes, On alone does not.
bool ServicePlayer::HandlesKey(WStringView key) const {
    return key.size() > 2 && key[0] == u'O' && key[1] == u'n';
}

// Each successful answer triggers the next request, so the order of the branches is the order of
// the exchange. After the ready request nothing more is sent; the player waits for its room's
// game.
void ServicePlayer::OnElementStart(const QlsElement& e) {
    const bool success = e.GetInt(u"Success") == 1;
    if (e.Is("OnLogin")) {
        if (!success) return Fail("the service refused its login (" + ToUtf8(e.GetField(u"Error")) + ")");
        // Must be stored before the push channel opens and before Post, as both send it.
        session_ = e.GetInt(u"SessionID");
        OpenPushChannel(FormatString("<Connect SessionID=\"%d\"/>", session_));
        Post(u"/EnterRoom.php");
    } else if (e.Is("OnEnterRoom")) {
        if (!success) return Fail("it may not enter room " + ToUtf8(room_) + " (" + ToUtf8(e.GetField(u"Error")) + ")");
        Post(u"/RoomSignIn.php");
    } else if (e.Is("OnRoomSignIn")) {
        if (!success) return Fail("it may not sign in (" + ToUtf8(e.GetField(u"Error")) + ")");
        Post(u"/RoomSendReady.php");
    } else if (e.Is("OnRoomSendReady")) {
        if (!success) return Fail("it may not say it is ready (" + ToUtf8(e.GetField(u"Error")) + ")");
    } else if (e.Is("OnRoomCreateFailed")) {
        // Ends the wait at once instead of letting it run to the time limit.
        Fail("the service could not create the room's game (no game server registered?)");
    } else if (e.Is("OnRoomStartGame") && WideEqualsNoCase(e.GetField(u"RoomID"), room_)) {
        WString host;
        // A start for another room never gets here. The address is checked before the seat is
        // filled, so a bad one leaves seat_ as it was.
        if (!SplitServerAddress(e.GetField(u"ServerURL"), &host, &serverPort_))
            return Fail("the service named no game server (" + ToUtf8(e.GetField(u"ServerURL")) + ")");
        serverHost_ = ToUtf8(host);
        seat_.gameId = e.GetInt(u"GameID");
        seat_.token = e.GetInt(u"JoinToken");
    }
}

void ServicePlayer::OnRequestFailed(const WString& script, const std::string& reason) {
    Fail(ToUtf8(script) + " got no answer: " + reason);
}

// Usable only after OnLogin, since session_ is set there.
void ServicePlayer::Post(const char16_t* script) {
    QueueRequestFormat(script, "SessionID=%d&RoomID=%s", session_, room_);
}

// Keeps the first reason; later failures, often mere results of it, do not replace it.
void ServicePlayer::Fail(const std::string& why) {
    if (failure_.empty()) failure_ = why;
}

bool ReadAccounts(const std::string& file, std::vector<ServiceOptions::Account>* accounts, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = "the accounts file " + file + " cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseAccounts(text.str(), file, accounts, error);
}

// Adds an account for each line of exactly two words, so neither name nor password can hold a
// blank. "demo1 demo1pass" is taken, while "demo1" alone or three words stop the reading with an
// error. Accounts from earlier lines then remain in the list.
bool ParseAccounts(const std::string& text, const std::string& name, std::vector<ServiceOptions::Account>* accounts,
                   std::string* error) {
    // The file's bytes as 8-bit text, split by the engine's one line reader.
    const WString wide = FromUtf8(text);
    const WString source = FromUtf8(name);
    for (const TextLine& line : SplitLines(wide, source)) {
        std::istringstream words(ToUtf8(line.text));
        ServiceOptions::Account a;
        // A blank line yields no word and is skipped like a comment line.
        if (!(words >> a.name) || a.name[0] == '#') continue;
        std::string extra;
        if (!(words >> a.password) || (words >> extra)) {
            *error = name + " line " + std::to_string(line.number) + ": an account is a name and a password";
            return false;
        }
        accounts->push_back(a);
    }
    if (accounts->empty()) {
        *error = "the accounts file " + name + " names no account";
        return false;
    }
    return true;
}

// options.accounts must not be empty: with no players the loop would count all as seated and then
// ask for the first one. ParseAccounts refuses an empty list.
bool TakeServiceSeats(const ServiceOptions& options, ServiceGame* game, std::string* error) {
    QlsSettings settings;
    if (!QlsSettings::SplitAddress(FromUtf8(options.address), &settings.host, &settings.prefix)) {
        *error = "the service address " + options.address + " is no host/prefix";
        return false;
    }
    settings.port = options.port;
    settings.pushPort = options.pushPort;
    settings.caFile = options.caFile;
    settings.configured = true;
    std::vector<std::unique_ptr<ServicePlayer>> players;
    for (const ServiceOptions::Account& a : options.accounts) {
        players.push_back(std::make_unique<ServicePlayer>(a, FromUtf8(options.room)));
        if (!players.back()->Connect(settings)) {
            *error = "the service at " + options.address + " cannot be used";
            return false;
        }
        players.back()->Start();
    }
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole exchange for all accounts; connecting them happens before it
    // starts.
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    while (Clock::now() < end) {
        bool all = true;
        for (auto& p : players) {
            p->Update(0.0f);
            // One failed account ends the attempt for all, and the message names it.
            if (!p->Failure().empty()) {
                *error = p->Name() + ": " + p->Failure();
                return false;
            }
            all = all && p->Seated();
        }
        if (all) {
            // The first player's server stands for all, as they share one room. The seats follow
            // the order of the accounts.
            game->serverHost = players.front()->ServerHost();
            game->serverPort = players.front()->ServerPort();
            for (auto& p : players) game->seats.push_back(p->GetSeat());
            return true;
        }
        for (auto& p : players) p->WaitForActivity(5);
    }
    *error = "the service started no game for the accounts in room " + options.room + " within the time";
    return false;
}

}  // namespace zr::load
