// What the lobby's program tests share: screen points of the demo pages, scripted input a step a
// frame, waiting on the lobby's sockets, and a forked host process that tells the test what its
// lobby shows through a pipe and ends when the test closes its end.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "devices/input/input_manager.h"
#include "frontend/lobby/mp_lobby.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_pages.h"
#include "net/client_socket.h"
#include "net/server_socket.h"
#include "tests/support/test_support.h"

namespace zr::test {

// Screen points of the demo pages at 800x600.
constexpr int kMainLobbyX = 100, kMainLobbyY = 462;          // Main: Lobby
constexpr int kHostLiveX = 300, kHostLiveY = 285;            // Lobby: Host an internet game
constexpr int kFindLiveX = 300, kFindLiveY = 375;            // Lobby: Find an internet game
constexpr int kFirstHostRowX = 200, kFirstHostRowY = 183;    // Lobby_Find(Live): the first host's row
constexpr int kHostRowPitch = 30;                             // Lobby_Find(Live): from one host's row to the next
constexpr int kHostLanX = 300, kHostLanY = 245;              // Lobby: Host a LAN game
constexpr int kFindLanX = 300, kFindLanY = 335;              // Lobby: Find a LAN game
constexpr int kNameFieldX = 356, kNameFieldY = 192;          // Lobby: the player's name (its text)
constexpr int kChatLineX = 380, kChatLineY = 462;            // MP_Game: the chat line's caption
constexpr int kStartX = 75, kStartY = 512;                   // MP_Game: Start race / Ready (its text)
constexpr int kLeaveX = 555, kLeaveY = 512;                   // MP_Game: Leave (its text)
constexpr int kLobbyBackX = 235, kLobbyBackY = 445;           // Lobby: Back (its text)

// Scripted input, a step a frame: clicks (the cursor moves, the button goes down, then up), typing
// (into the focused field) and keys (down, then up).
class InputScript {
public:
    void Click(int x, int y) {
        steps_.push_back([x, y](ScriptedInputDevice& in) { in.SetCursorPosition(x, y); });
        Key(255);
    }
    // Erases what the field holds (up to 40 characters), then types the text.
    void Type(const std::u16string& text, bool erase = false) {
        steps_.push_back([text, erase](ScriptedInputDevice& in) {
            for (int i = 0; erase && i < 40; ++i) in.OnChar(u'\b');
            for (char16_t c : text) in.OnChar(c);
        });
    }
    void Key(int32_t code) {
        steps_.push_back([code](ScriptedInputDevice& in) { in.Press(code); });
        steps_.push_back([code](ScriptedInputDevice& in) { in.Release(code); });
    }
    // Any other input of one frame (the wheel, say).
    void Do(std::function<void(ScriptedInputDevice&)> step) { steps_.push_back(std::move(step)); }
    bool Busy() const { return !steps_.empty(); }
    void Step(ScriptedInputDevice& in) {
        if (steps_.empty()) return;
        steps_.front()(in);
        steps_.pop_front();
    }

private:
    std::deque<std::function<void(ScriptedInputDevice&)>> steps_;
};

inline bool TopPageIs(GameMenu* menu, const char16_t* page) {
    return menu && !menu->GetOpenItems().empty() &&
           menu->GetOpenItems().back() == static_cast<Entity*>(LoadMenu(page, true));
}

// Waits on the lobby's sockets a little (milliseconds), so that a process waiting for its peer does
// not spin.
inline void WaitOnLobby(MpLobby* lobby, int milliseconds = 2) {
    if (!lobby) return;
    if (ServerSocket* s = lobby->GetServerSocket())
        s->WaitForData(milliseconds);
    else if (lobby->Joined() || lobby->Searching())
        lobby->GetClientSocket()->WaitForData(milliseconds);
}

// The host process's side of its pipes: lines to the test (each said once while it changes), whether
// the test still listens, and its log kept for the test.
class HostPipes {
public:
    HostPipes(int fromTest, int toTest, std::string logFile)
        : fromTest_(fromTest), toTest_(toTest), logFile_(std::move(logFile)) {}
    void Say(const std::string& line) {
        if (line == said_) return;
        said_ = line;
        const std::string l = line + "\n";
        open_ = open_ && write(toTest_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
    }
    // False once the test has closed its end.
    bool Open() {
        Listen();
        return open_;
    }
    // Whether the test has told this host the line (LobbyHostProcess::Tell), read now.
    bool Heard(const std::string& line) {
        Listen();
        return std::find(heard_.begin(), heard_.end(), line) != heard_.end();
    }
    void Keep(const std::string& log) { std::ofstream(logFile_) << log; }

private:
    // Takes what the test has written so far, a line at a time; its end closed leaves the pipe shut.
    void Listen() {
        pollfd q{fromTest_, POLLIN, 0};
        while (open_ && poll(&q, 1, 0) > 0) {
            char c = 0;
            if (read(fromTest_, &c, 1) <= 0) {
                open_ = false;
            } else if (c == '\n') {
                heard_.push_back(line_);
                line_.clear();
            } else {
                line_ += c;
            }
        }
    }
    int fromTest_, toTest_;
    std::string logFile_;
    std::string said_, line_;
    std::vector<std::string> heard_;
    bool open_ = true;
};

// A host process for one test: forked, it runs the body with its pipes and exits with the body's
// code; the test reads the lines it says and ends it by closing its pipe.
class LobbyHostProcess {
public:
    explicit LobbyHostProcess(const std::function<int(HostPipes&)>& body) {
        int toHost[2], fromHost[2];
        if (pipe(toHost) != 0 || pipe(fromHost) != 0) return;
        logFile_ = logDir_.Path() + "/host.log";
        pid_ = fork();
        if (pid_ == 0) {
            close(toHost[1]);
            close(fromHost[0]);
            int code = 3;
            {
                HostPipes pipes(toHost[0], fromHost[1], logFile_);
                code = body(pipes);
            }
            _exit(code);
        }
        close(toHost[0]);
        close(fromHost[1]);
        toHost_ = toHost[1];
        fromHost_ = fromHost[0];
    }
    ~LobbyHostProcess() { Finish(); }
    bool Started() const { return pid_ > 0; }
    // The host's process (to stop and resume it).
    pid_t Pid() const { return pid_; }
    // Reads the host's lines until it says the line (false when it ends or goes quiet first).
    bool Says(const std::string& line, double seconds = kEventTimeout) {
        return Says([&line](const std::string& l) { return l == line; }, seconds);
    }
    bool Says(const std::function<bool(const std::string&)>& holds, double seconds = kEventTimeout) {
        std::string l;
        while (!holds(last_)) {
            if (!ReadPipeLine(fromHost_, &l, static_cast<int>(seconds * 1000))) return false;
            said_.push_back(last_ = l);
        }
        return true;
    }
    // Without waiting: whether a line the host has said so far (read now) holds.
    bool HasSaid(const std::function<bool(const std::string&)>& holds) {
        for (;;) {
            pollfd q{fromHost_, POLLIN, 0};
            std::string l;
            if (poll(&q, 1, 0) <= 0 || !ReadPipeLine(fromHost_, &l, 1000)) break;
            said_.push_back(last_ = l);
        }
        for (const std::string& l : said_)
            if (holds(l)) return true;
        return false;
    }
    bool HasSaid(const std::string& line) {
        return HasSaid([&line](const std::string& l) { return l == line; });
    }
    // Every line the host has said, one a line.
    std::string Said() const {
        std::string all;
        for (const std::string& l : said_) all += l + "\n";
        return all;
    }
    const std::string& Last() const { return last_; }
    // Tells the host a line (HostPipes::Heard).
    void Tell(const std::string& line) {
        const std::string l = line + "\n";
        if (pid_ <= 0) return;
        const ssize_t written = write(toHost_, l.data(), l.size());
        (void)written;  // a host already gone shows in what it says and in its exit
    }
    // Closes the pipe to the host and waits for its exit; its exit code (-1 when it did not end).
    int Finish() {
        if (pid_ <= 0) return exit_;
        close(toHost_);
        int status = 0;
        exit_ = waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        close(fromHost_);
        pid_ = -1;
        return exit_;
    }
    std::string Log() const {
        std::ifstream in(logFile_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    TempDir logDir_;
    std::string logFile_;
    pid_t pid_ = -1;
    int toHost_ = -1, fromHost_ = -1;
    std::string last_;
    std::vector<std::string> said_;
    int exit_ = -1;
};

}  // namespace zr::test
