// The ports the shipped configuration listens on or reaches out to (the demo's Config.cfg and
// Server.cfg, the program's defaults for the settings they leave unset, and the stand-ins' own
// defaults). A host's running game, server, master or online service holds these; no test may
// bind or reach any of them. Tests take ports from FreeLocalPort (or port 0), which never hands
// out one of these, and the copy of the demo data every program test runs on has its ports
// rewritten (CopyRunData). Each test runs in a network of its own (tests/support/isolated_test.cpp),
// where all of them are held while it runs and anything that arrived at one fails it.
#pragma once

namespace zr::test {

struct DemoPort {
    const char* setting;  // where the shipped configuration names it
    int port;
    bool tcp;
    bool udp;
};

inline constexpr DemoPort kDemoPorts[] = {
    {"LobbyMasterPort (default)", 80, true, false},
    {"QLS_Port (default)", 443, true, false},
    {"QLS_PushPort (Server.cfg, default)", 1050, true, false},
    {"ListenPort (Server.cfg, default)", 1055, true, false},
    {"MPPort (default)", 5600, false, true},
    {"zrmaster --port (default), LobbyMasterPort (Config.cfg)", 8080, true, false},
    {"QLS_Port, HighscoreHost (Config.cfg, Server.cfg), zronline --port (demo Settings)", 8443, true, false},
    {"LobbyPort (default)", 34635, true, true},
};

inline bool IsDemoPort(int port) {
    for (const DemoPort& p : kDemoPorts)
        if (p.port == port) return true;
    return false;
}

}  // namespace zr::test
