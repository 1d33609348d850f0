// The racing lobby's menu functions: searching for games and listing them, hosting, joining and
// leaving, the lobby's players, track, laps, maximum players, car rules and chat, kicking a player,
// and the host's page changes for everybody. Each turns a menu message into a call on the racing
// session (RacingSession()) or into a lobby message; without a session they do nothing.
//
// Also the front end the session works with (the career's names and selections, the garage's car
// choice, the menus) and the session's set-up.
#pragma once

#include <cstdint>

#include "core/base/strings.h"
#include "core/objects/entity.h"
#include "frontend/options/option_items.h"
#include "net/online/racing_session.h"

namespace zr {

// The server chosen in the server list and the player chosen in the player list (kept until
// another row is chosen, also across searches).
int32_t& SelectedServerId();
int32_t& SelectedPlayerId();

// The session's front end over the current career, the multiplayer car choice and the current menu.
class RacingMenuFrontEnd : public RacingFrontEnd {
public:
    WString PlayerName() override;
    WString SelectedRace() override;
    int32_t SelectedRacePosition() override;
    void SelectRace(WStringView name, int32_t position) override;
    bool IsKnownRace(WStringView name) override;
    WString RaceDisplayName(WStringView name) override;
    bool IsKnownCar(WStringView name) override;
    WString CarName() override;
    CarSetup CarChoiceSetup() override;
    int32_t CarPosition() override;
    int32_t CarCount() override;
    void SelectCar(WStringView model, int32_t position) override;
    void SetCarChoiceSetup(const CarSetup& setup) override;
    void PreviewCar() override;
    void OpenPage(WStringView page) override;
    void PopPage() override;
    void RemoteStart(int32_t kind) override;
    void LostRace(int32_t textKey) override;
    WString DefaultServerName() override;
    WString VersionText() override;
};

// Makes the process's racing session (once) with the menus' front end; it stays for the run.
zrRacingQLS& EnsureRacingSession();
// Ends the racing session at the program's shut-down: its sockets close and its connection's
// worker thread is joined (before the process's exit handlers, which tear down the TLS library it
// uses). The next EnsureRacingSession makes a new one.
void ShutDownRacingSession();
// The menus' racing tick: hands the garage's pending car choice to the session, then its Update.
void RacingMenusTick(float frameTime);
// The race start that a host's start request runs (the first zrRaceStart made).
void SetRemoteRaceStart(Entity* raceStart);

#define ZR_MP_FUNCTION(Name, ...) \
    class Name : public Entity {  \
        ZR_ENTITY_ROOT_CLASS(Name) \
    public:                       \
        Name();                   \
        __VA_ARGS__               \
    };
#define ZR_OP(Op) void Op(void* payload, int32_t size);

ZR_MP_FUNCTION(zrMPFindServers, ZR_OP(Clicked))
ZR_MP_FUNCTION(zrMPServers, ZR_OP(GetColor) ZR_OP(UpdateItems) ZR_OP(SelectionChanged) ZR_OP(Update))
ZR_MP_FUNCTION(zrMPCreateServer, ZR_OP(Clicked))
ZR_MP_FUNCTION(zrMPDestroyServer, ZR_OP(Clicked))
ZR_MP_FUNCTION(zrMPJoinServer, ZR_OP(Clicked))
ZR_MP_FUNCTION(zrMPTrack, ZR_OP(UpdateItems) ZR_OP(SelectionChanged))
ZR_MP_FUNCTION(zrMPPlayers, ZR_OP(GetColor) ZR_OP(UpdateItems) ZR_OP(SelectionChanged))
// The chat lines, one row each; a new line scrolls the window to the newest.
class zrMPChatWindow : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrMPChatWindow)
public:
    zrMPChatWindow();
    void UpdateItems(void* payload, int32_t size);

private:
    uint64_t shownLines_ = 0;
};
ZR_MP_FUNCTION(zrMPPushLinkFunc, ZR_OP(Clicked))
ZR_MP_FUNCTION(zrMPPopLinkFunc, ZR_OP(Clicked))
ZR_MP_FUNCTION(zrMPServer, ZR_OP(IsEnabled) ZR_OP(GetColor))
ZR_MP_FUNCTION(zrMPFixedTuning, ZR_OP(IsEnabled) ZR_OP(Clicked) ZR_OP(GetText))
ZR_MP_FUNCTION(zrMPFixedCar, ZR_OP(IsEnabled) ZR_OP(Clicked) ZR_OP(GetText))
ZR_MP_FUNCTION(zrMPKick, ZR_OP(IsEnabled) ZR_OP(Clicked))

// The host's settings, each a list of the numbers 1 to 10 bound to its configuration key (the
// list's IntName). A player in a lobby sees the host's value; a choice is also the session's.
class zrMPMaxPlayers : public zrConfigFunc {
    ZR_ENTITY_CLASS(zrMPMaxPlayers, zrConfigFunc)
public:
    zrMPMaxPlayers();
    void InitSelection(void* payload, int32_t size) override;
    void SelectionChanged(void* payload, int32_t size) override;
    ZR_OP(UpdateItems)
};

class zrMPLapCount : public zrConfigFunc {
    ZR_ENTITY_CLASS(zrMPLapCount, zrConfigFunc)
public:
    zrMPLapCount();
    void InitSelection(void* payload, int32_t size) override;
    void SelectionChanged(void* payload, int32_t size) override;
    ZR_OP(UpdateItems)
};

#undef ZR_OP
#undef ZR_MP_FUNCTION

// The rows "1" to "10" of the three number lists (only when the list is empty).
void AppendNumberRows(MenuUpdateItemsPayload& rows, int32_t count);

}  // namespace zr
