// Cost of the online rooms' lists in a menu frame:
//
//   room_page_bench [--benchmark_filter=...]      (ZR_TEST_DATA names the run data, build/rundata
//                                                   by default)
//
// The racing zone's page (its room list) and the room's page (its chat window, players and
// countdown) as the program shows them, each a menu updated once a frame (GameMenu::Update: every
// item's functions, the lists refilled from the online state); the player's room holds eight
// players. "RoomPages/0/0": that room alone and no chat lines; "RoomPages/256/200": 256 rooms (the
// most a search keeps) and 200 chat lines (the most the chat keeps). The counters give the rows the
// lists hold. Times are per frame, in microseconds; the goal is the lists adding under 1 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "app/program_hooks.h"
#include "core/base/format.h"
#include "frontend/core/front_end.h"
#include "gui/widgets/multi_list.h"
#include "net/online/qls_state.h"
#include "tests/gui/gui_fixture.h"

namespace zr {
namespace {

// The demo data behind a fresh folder, the menus started as the program starts them.
struct Menus {
    Menus() {
        // What the menus write (the options file) goes to the fresh folder.
        std::error_code error;
        oldDir = std::filesystem::current_path(error);
        std::filesystem::current_path(dir.Path(), error);
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
        Files().Mount(std::make_unique<DirectoryFileSystem>(test::GuiRunData().string()));
        SetCurrentEngine(&engine);
        engine.language.SetPath(Language::PathForName(u"English"));
        engine.language.Load();
        SetWidgetFactoryInit(&InitWidgetFactories);
        SetFrontEndInit(&RegisterEngineMenuFunctions);
        RunFirstMenuStartup();
        StartProgramFrontEnd();
    }
    ~Menus() {
        ResetQlsState(false);
        ShutDownGui();
        SetCurrentEngine(nullptr);
        Files().UnmountAll();
        std::error_code error;
        std::filesystem::current_path(oldDir, error);
    }
    test::TempDir dir;
    std::filesystem::path oldDir;
    test::FakeEngine engine;
};

void Fill(int32_t rooms, int32_t chatLines) {
    ResetQlsState(false);
    QlsState& s = GetQlsState();
    s.loginState = 1;
    s.accountType = 3;
    for (int32_t i = 0; i < rooms; ++i) {
        QlsRoom r;
        r.kind = 3;
        r.id = FormatString("Room%d", i);
        r.name = FormatString("Race room %d", i);
        r.track = u"Loop";
        r.bet = u"100";
        r.minPlayers = 2;
        r.maxPlayers = 8;
        r.currentPlayers = i % 8;
        s.groups[3].rooms.push_back(r);
    }
    QlsRoom current;
    current.kind = 3;
    current.id = u"Current";
    current.name = u"Current";
    current.track = u"Loop";
    current.minPlayers = 2;
    current.maxPlayers = 8;
    for (int32_t i = 0; i < 8; ++i) current.players.push_back({0, FormatString("player%d", i), u"1", u"Ready", 0});
    current.selected = 1;
    s.groups[3].rooms.insert(s.groups[3].rooms.begin(), current);
    s.groups[3].rooms.resize(std::min<size_t>(s.groups[3].rooms.size(), kQlsRoomLimit));
    s.currentGroup = 3;
    s.currentRoomId = u"Current";
    for (int32_t i = 0; i < chatLines; ++i)
        AddQlsChatLine(FormatString("player%d: line %d of the chat, long enough to be wrapped once or twice on the page", i % 8, i));
}

// The rows of the menu's list filled by the function.
size_t Rows(GameMenu& menu, WStringView function) {
    size_t rows = 0;
    for (Entity* e : menu.GetOpenItems())
        if (auto* page = dynamic_cast<zrGameMenuItem*>(e)) {
            std::vector<zrGameMenuItem*> items;
            test::CollectItems(page, &items);
            for (zrGameMenuItem* item : items)
                if (auto* list = dynamic_cast<zrMultiList*>(item); list && list->ItemsBinding().name == function)
                    rows += list->Rows().size();
        }
    return rows;
}

void RoomPages(benchmark::State& state) {
    Menus menus;
    Fill(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    GameMenu rooms(u"Racing.zrMenu", true);
    GameMenu room(u"GameRoom.zrMenu", true);
    for (GameMenu* m : {&rooms, &room}) {
        m->SetEnabled(true);
        m->Update(0.05f, 0);
    }
    for (auto _ : state) {
        rooms.Update(1.0f / 60.0f, 0);
        room.Update(1.0f / 60.0f, 0);
    }
    // The rows the lists hold: every room and every chat line is on the pages.
    state.counters["room rows"] = static_cast<double>(Rows(rooms, u"zrMPRacing"));
    state.counters["chat rows"] = static_cast<double>(Rows(room, u"zrQLSChatWindow"));
}

BENCHMARK(RoomPages)->Args({0, 0})->Args({256, 200})->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
}  // namespace zr

BENCHMARK_MAIN();
