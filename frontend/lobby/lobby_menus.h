// The lobby's menu functions and its console command CONNECT host[:port]. Each turns a menu message
// into a call on the program's lobby (CurrentLobby()); without a lobby they do nothing.
//
// InitLobbyMenus (the front end's start-up) makes the one lobby, registers every function under its
// class name and CONNECT with the engine, and gives the lobby the pages and the race start of the
// running program. LobbyTick is the menus' third tick.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"
#include "core/engine/process/console_command.h"
#include "core/objects/entity.h"
#include "gui/menu/menu_messages.h"
#include "gui/widgets/text_field.h"

namespace zr {

class MpLobby;
struct ParticipantRecord;
class zrEngine;

void InitLobbyMenus();
// The lobby InitLobbyMenus made (also CurrentLobby()).
MpLobby* LobbyMenusLobby();
// Releases the lobby's pictures (the menus' shut-down, before the video device goes).
void ReleaseLobbyPictures();

// The race of the lobby's start: the players in list order (slot = position, client id = player
// id, car and setup after the host's car rules) race the current race's mission over the lobby's
// sockets, with the HUD pages of "HUD\MP_". A player without the host's race leaves the lobby
// (logged) rather than race another mission.
std::vector<ParticipantRecord> LobbyRaceParticipants(MpLobby& lobby);
void StartLobbyRace(MpLobby& lobby);
// At a race's end: when the lobby's race ran, the sockets come back to the lobby and
// "MP_Game.zrMenu" opens over the menu's first page (so Leave and Back lead to it); false when no
// lobby race ran.
bool EndLobbyRace();
// A player's race whose host is gone: the game lets go of the lobby's sockets and "Lobby.zrMenu"
// opens over the menu's first page (the lobby opens its host list over it).
void LeaveLostLobbyRace();
// The message page ("Error.zrMenu") with the language text over the open pages; OK closes it.
void TellLobbyPlayer(int32_t text);

// Shows a lobby page (the "Link" of the arguments; the whole map is the page switch's): when it is
// open, the pages above it close (as Back would close them) and it is on top again; else the pages
// of a lobby game on top ("MP_Game.zrMenu", "Lobby_Garage.zrMenu") close, their game being over or
// replaced, and the page opens over what remains. So no lobby page is left under a dead game page,
// and Back from the lobby's first page returns to the page it was entered from. Nothing without a
// link or a list.
void ShowLobbyPage(const TextNode& arguments, OpenItemList* list);

// CONNECT host[:port]: without ":" the port is LobbyPort; a port that is no number reads 0 and is
// refused. On success "MP_Game.zrMenu" opens as a link from the current page.
class ConnectCommand : public ConsoleCommand {
public:
    ConnectCommand() : ConsoleCommand(u"CONNECT") {}
    void Execute(const WString& argument) override;
    // Splits host[:port]; the port is LobbyPort without a colon, 0 when it is no number.
    static void Split(WStringView argument, WString* host, int32_t* port);
};

// A menu function class of the lobby (also the garage's, lobby_garage.h).
#define ZR_LOBBY_FUNCTION(Name, ...) \
    class Name : public Entity {      \
        ZR_ENTITY_ROOT_CLASS(Name)    \
    public:                           \
        Name();                       \
        __VA_ARGS__                   \
    };
#define ZR_OP(Op) void Op(void* payload, int32_t size);

ZR_LOBBY_FUNCTION(zrHostLocal, ZR_OP(Clicked))
ZR_LOBBY_FUNCTION(zrHostLive, ZR_OP(Clicked))
ZR_LOBBY_FUNCTION(zrFindHostLocal, ZR_OP(Clicked))
ZR_LOBBY_FUNCTION(zrFindHostLive, ZR_OP(Clicked))
ZR_LOBBY_FUNCTION(zrMPLeave, ZR_OP(Clicked))
ZR_LOBBY_FUNCTION(zrMPStartGame, ZR_OP(GetText) ZR_OP(IsEnabled) ZR_OP(GetColor) ZR_OP(Clicked))
ZR_LOBBY_FUNCTION(zrMPRacesWon, ZR_OP(GetText))
ZR_LOBBY_FUNCTION(zrMPRacesLost, ZR_OP(GetText))
ZR_LOBBY_FUNCTION(zrMPHostTimer, ZR_OP(GetText))
ZR_LOBBY_FUNCTION(zrMPHosts, ZR_OP(InitSelection) ZR_OP(UpdateItems) ZR_OP(SelectionChanged))
ZR_LOBBY_FUNCTION(zrMPHostsLive, ZR_OP(InitSelection) ZR_OP(UpdateItems) ZR_OP(SelectionChanged))
ZR_LOBBY_FUNCTION(zrMPRefresh, ZR_OP(Clicked))
ZR_LOBBY_FUNCTION(zrChatWindow, ZR_OP(UpdateItems))
// The players of the lobby in list order, a row of "Lobby_PlayerTemplate.zrMenu" each (20 apart):
// name, car and state (texts 2263 ready, 2264 not ready, 2265 in the garage).
ZR_LOBBY_FUNCTION(zrLobbyPlayers, ZR_OP(UpdateItems))
ZR_LOBBY_FUNCTION(zrMPTrackName, ZR_OP(GetText))
ZR_LOBBY_FUNCTION(zrMPTrackImage, ZR_OP(GetImage))
ZR_LOBBY_FUNCTION(zrMPPrevTrack, ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_LOBBY_FUNCTION(zrMPNextTrack, ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_LOBBY_FUNCTION(zrMPRaces, ZR_OP(InitSelection) ZR_OP(UpdateItems) ZR_OP(SelectionChanged))

#undef ZR_OP

// The player-name field: the typed name becomes the player's (3 to 32 characters) as it is typed,
// Return or not, and is reported; a field not typed in shows the player's name.
class zrMPPlayerName : public zrTextField {
    ZR_ENTITY_CLASS(zrMPPlayerName, zrTextField)
public:
    zrMPPlayerName();
    void OnInput(void* payload, int32_t size) override;
    void ShowText(void* payload, int32_t size);
    void OnTextChanged(void* payload, int32_t size) override;

private:
    void TakeName(WStringView text);
};

// The chat line: the text shows only while focused; Enter sends it and empties the field.
class zrChatField : public zrTextField {
    ZR_ENTITY_CLASS(zrChatField, zrTextField)
public:
    zrChatField();
    void ClipText(void* payload, int32_t size) override;
    void OnTextChanged(void* payload, int32_t size) override;
};

// The track change of the previous and next buttons: race 0, the race list asked again, the host
// record sent.
void ChangeLobbyTrack(MpLobby& lobby, int32_t delta);

}  // namespace zr
