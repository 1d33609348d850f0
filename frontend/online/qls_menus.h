// The online service's screens: the menu functions behind the pages of the online service (login,
// status, race kinds and rooms, the room with its sign-in, ready state, countdown and players, the
// start of a room's race, chat and status messages, the online car's settings and figures, the end
// of an online race). They turn clicks into calls of the online client (net/online) and show the
// state it keeps (QlsState).
//
// InitQlsMenus makes one object of each class once, at the front-end's start-up, and registers it
// under its class name (the account texts under names of their own). QlsMenuScreenHooks are
// the client's hooks, which the program installs while the menus run: a page switch first ends
// typing in the chat field, a game the service starts is joined in the next menu frame (zrQLSRace's
// flag), a replaced online profile refreshes the garage preview.
//
// The password of the login field lives only in memory: "QLS_PASS" of the configuration is read
// into the field at start (a clear value is accepted) and never written, shown or logged.
//
// Main thread only (inside the menu manager's frame).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/entity.h"
#include "gui/menu/menu_functions.h"
#include "gui/widgets/text_field.h"
#include "vehicles/cardata/car_setup.h"

namespace zr {

struct QlsRoom;
struct QlsScreenHooks;
class Texture;
struct ParticipantRecord;

// ---- set-up and shared behaviour ------------------------------------------------------------------
// Makes and registers every online-screen function (once per front-end start-up), fills the login
// fields from the configuration and starts the online state (InitQlsState(true)).
void InitQlsMenus();
// The login fields' texts from the configuration: "QLS_LOGIN" and "QLS_PASS" (empty when absent).
void LoadQlsLoginFields();
// Lets go of the functions' objects (the GUI shuts down and deletes them).
void ForgetQlsMenus();
// The online client's screen hooks (net/online/qls_client.h) as the online pages answer them; each
// does nothing before InitQlsMenus and after ForgetQlsMenus.
QlsScreenHooks QlsMenuScreenHooks();
// Ends typing in the chat field (nothing before InitQlsMenus or while it is not focused).
void EndChatFieldInput();

// The program's version text: "zrEngine_[Build_a.b.c]".
WString QlsProgramVersion();
// Orders two version texts: both of the form "zrEngine_[Build_a.b.c]" (ignoring case) by their
// numbers, anything else by text ignoring case. Negative, zero or positive.
int32_t CompareQlsVersions(WStringView a, WStringView b);
// The service's "Valid_Version" (absent: valid) is not newer than the program.
bool QlsVersionIsValid();

// The online car's setup: one record for the whole program (default setup, automatic gears); it is
// not saved.
CarSetup& QlsCarSetup();
// "CAR" and "SKIN" of the online profile (empty and 0 when absent).
WString QlsProfileCarName();
int32_t QlsProfileSkin();
void SetQlsProfileCarName(WStringView name);
void SetQlsProfileSkin(int32_t skin);
// The online car's index in the car list: the profile's car; for a profile without a car the list
// knows, one random car, drawn at the first ask and kept for the rest of the program's run, so that
// every page and every frame shows the same car until the profile names one. -1 without cars.
int32_t QlsProfileCarIndex();

// The car figures of the online car: top speed (km/h) and the three acceleration times (s); 0 until
// first computed.
struct QlsCarFigures {
    float topSpeed = 0.0f;
    float accel[3] = {0.0f, 0.0f, 0.0f};
};
const QlsCarFigures& GetQlsCarFigures();
// Recomputes them for the online car (QlsProfileCarIndex; nothing without cars).
void UpdateQlsCarFigures();
// Shows the profile car in the garage preview and recomputes its figures.
void UpdateQlsGaragePreview();

// ---- rooms and the room's race --------------------------------------------------------------------
// The selected room (the empty room when nothing is selected or the id is not listed).
QlsRoom& CurrentQlsRoom();
// The selected kind is not -1 and its list holds the selected id.
bool SelectedQlsRoomExists();
// "%d/%d" (min equals max) or "%d/(%d - %d)".
WString QlsPlayerCountText(int32_t current, int32_t minPlayers, int32_t maxPlayers);
// The player's participant in a room's race: the login name, slot 0, the profile car (its first
// 63 characters), the online car setup.
ParticipantRecord QlsPlayerParticipant();
// Starts the current room's race: a free or ghost ride on this machine, or the online race on the
// game server the service named. False (status line) when there is nothing to start.
bool JoinQlsRace();

// The game JoinQlsRace started and its room kind: after it, the post-game pages lead back to the
// kind's page (never to the career). -1 for any other game.
void NoteQlsGameStarted(const void* game, int32_t kind);
int32_t QlsGameKind(const void* game);

// ---- the functions ---------------------------------------------------------------------------------
#define ZR_QLS_FUNCTION(Name, ...) \
    class Name : public Entity {   \
        ZR_ENTITY_ROOT_CLASS(Name) \
    public:                        \
        Name();                    \
        __VA_ARGS__                \
    };
#define ZR_QLS_OP(Op) void Op(void* payload, int32_t size);

// Follows "LoggedInLink" while logged in or logging in, else "Link".
class zrQLSPushLink : public zrPushLinkFunc {
    ZR_ENTITY_CLASS(zrQLSPushLink, zrPushLinkFunc)
public:
    zrQLSPushLink();
    void OnClicked(void* payload, int32_t size) override;
};

ZR_QLS_FUNCTION(zrQLSStatus, ZR_QLS_OP(Enabled) ZR_QLS_OP(Colour))

class zrLoginName : public zrTextField {
    ZR_ENTITY_CLASS(zrLoginName, zrTextField)
public:
    zrLoginName();
    void ClipText(void* payload, int32_t size) override;
    void OnTextChanged(void*, int32_t) override {}
    WString ShownCharacters() const override { return WString(GetText().size(), u'*'); }
};

// Shows one "*" per character, and the blinking "_" while focused.
class zrLoginPass : public zrTextField {
    ZR_ENTITY_CLASS(zrLoginPass, zrTextField)
public:
    zrLoginPass();
    void ClipText(void* payload, int32_t size) override;
    void OnTextChanged(void*, int32_t) override {}
};

ZR_QLS_FUNCTION(zrQLSLogin, ZR_QLS_OP(Clicked))
ZR_QLS_FUNCTION(zrQLSCancelLogin, ZR_QLS_OP(Clicked))
ZR_QLS_FUNCTION(zrQLSLogout, ZR_QLS_OP(Clicked))

// The status lines, wrapped to "ClipSize" in "Font", one row of "Template" per wrapped line.
class zrQLSMessages : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrQLSMessages)
public:
    zrQLSMessages();
    ZR_QLS_OP(UpdateItems)
    struct Line {
        WString text;
        size_t source = 0;  // the status line's number, from 1
    };
    const std::vector<Line>& Lines() const { return lines_; }

private:
    std::vector<Line> lines_;
    // Status lines wrapped so far, counted from the oldest kept; the list keeps its newest 200.
    size_t wrapped_ = 0;
    WString firstWrapped_;
};
// The words of a text that fit a width, one line each (a word wider than the width alone on a
// line); width(text) measures a piece.
std::vector<WString> WrapQlsLine(WStringView text, float clipWidth, const std::function<float(WStringView)>& width);

// The race kinds: 0 free ride, 1 ghost ride, 2 training, 3 racing.
class QlsRaceKind : public Entity {
    ZR_ENTITY_ROOT_CLASS(QlsRaceKind)
public:
    explicit QlsRaceKind(int32_t kind);
    ZR_QLS_OP(Enabled)
    ZR_QLS_OP(Colour)
    ZR_QLS_OP(Clicked)
    ZR_QLS_OP(UpdateItems)
    ZR_QLS_OP(SelectionChanged)
    int32_t Kind() const { return kind_; }
    bool IsOpen() const;

private:
    int32_t kind_;
};
#define ZR_QLS_KIND(Name, Kind)                                  \
    class Name : public QlsRaceKind {                            \
        ZR_ENTITY_CLASS(Name, QlsRaceKind)                       \
    public:                                                      \
        Name() : QlsRaceKind(Kind) {}                            \
    };
ZR_QLS_KIND(zrSPFreeRide, 0)
ZR_QLS_KIND(zrSPGhostRide, 1)
ZR_QLS_KIND(zrMPTraining, 2)
ZR_QLS_KIND(zrMPRacing, 3)
#undef ZR_QLS_KIND

// Selects the room of a row (nothing when it is already the selected one).
void SelectQlsRoomRow(WStringView roomId);
// One row per room of the kind's list (rows of "Template", else "QLS_RaceTemplate.zrMenu").
void FillQlsRoomList(MenuUpdateItemsPayload& rows, int32_t kind);

ZR_QLS_FUNCTION(zrQLSSelectedRace, ZR_QLS_OP(Colour))
ZR_QLS_FUNCTION(zrQLSTrackName, ZR_QLS_OP(Text))
// The image "Scripts\<track>\Image.ZRT" of the current room's track (none for a track that fails
// the client's check, or has no image). An image button keeps the last texture it was given, so
// every image loaded stays until this function goes (one per track folder with an image).
class zrQLSTrackImage : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrQLSTrackImage)
public:
    zrQLSTrackImage();
    ~zrQLSTrackImage() override;
    ZR_QLS_OP(Image)

private:
    WString track_ = u"None";
    Texture* texture_ = nullptr;
    std::map<WString, std::unique_ptr<Texture>> loaded_;  // by the track's folder name, case folded
};
ZR_QLS_FUNCTION(zrQLSTrackLongName, ZR_QLS_OP(Text))
ZR_QLS_FUNCTION(zrQLSTrackDescription, ZR_QLS_OP(Text))
ZR_QLS_FUNCTION(zrQLSPlayerCount, ZR_QLS_OP(Text))
// Its flag starts the race in the next menu update (set by a click or by the service's start).
class zrQLSRace : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrQLSRace)
public:
    zrQLSRace();
    ZR_QLS_OP(Clicked)
    ZR_QLS_OP(Update)
    void Arm() { start_ = true; }
    bool Armed() const { return start_; }

private:
    bool start_ = false;
};
ZR_QLS_FUNCTION(zrQLSEnterRoom, ZR_QLS_OP(Colour) ZR_QLS_OP(Enabled) ZR_QLS_OP(Clicked))
ZR_QLS_FUNCTION(zrQLSLeaveRoom, ZR_QLS_OP(Clicked))
ZR_QLS_FUNCTION(zrQLSRoomSignIn, ZR_QLS_OP(Colour) ZR_QLS_OP(Clicked))
ZR_QLS_FUNCTION(zrQLSRoomReady, ZR_QLS_OP(Colour) ZR_QLS_OP(Clicked))

class zrQLSChatField : public zrTextField {
    ZR_ENTITY_CLASS(zrQLSChatField, zrTextField)
public:
    zrQLSChatField();
    void ClipText(void* payload, int32_t size) override { ShowTextWhenFocused(payload, size); }
    void OnTextChanged(void* payload, int32_t size) override;
};

ZR_QLS_FUNCTION(zrQLSChatWindow, ZR_QLS_OP(UpdateItems))
ZR_QLS_FUNCTION(zrQLSPlayerList, ZR_QLS_OP(UpdateItems))
ZR_QLS_FUNCTION(zrQLSProfileCar, ZR_QLS_OP(Text))
ZR_QLS_FUNCTION(zrQLSCarSpeed, ZR_QLS_OP(Text))
ZR_QLS_FUNCTION(zrQLSCarAccel0, ZR_QLS_OP(Text))
ZR_QLS_FUNCTION(zrQLSCarAccel1, ZR_QLS_OP(Text))
ZR_QLS_FUNCTION(zrQLSCarAccel2, ZR_QLS_OP(Text))
ZR_QLS_FUNCTION(zrQLSCarGear, ZR_QLS_OP(Text) ZR_QLS_OP(Value) ZR_QLS_OP(Changed))
ZR_QLS_FUNCTION(zrQLSCarSuspension, ZR_QLS_OP(Text) ZR_QLS_OP(Value) ZR_QLS_OP(Changed))
ZR_QLS_FUNCTION(zrQLSCarAutoGear, ZR_QLS_OP(Clicked) ZR_QLS_OP(Text))
ZR_QLS_FUNCTION(zrQLSLoadProfile, ZR_QLS_OP(Clicked))
ZR_QLS_FUNCTION(zrQLSSaveProfile, ZR_QLS_OP(Clicked))
ZR_QLS_FUNCTION(zrQLSAbortGame, ZR_QLS_OP(Clicked))
ZR_QLS_FUNCTION(zrQLSRestartGame, ZR_QLS_OP(Clicked))
ZR_QLS_FUNCTION(zrQLSRevenge, ZR_QLS_OP(Clicked) ZR_QLS_OP(Text))
ZR_QLS_FUNCTION(zrQLSRoomCountdown, ZR_QLS_OP(Update) ZR_QLS_OP(Value) ZR_QLS_OP(Colour) ZR_QLS_OP(Text))
ZR_QLS_FUNCTION(zrQLSRoomInfo, ZR_QLS_OP(Text))
ZR_QLS_FUNCTION(zrQLSRaceResults, ZR_QLS_OP(UpdateItems))
ZR_QLS_FUNCTION(zrQLSRefreshRooms, ZR_QLS_OP(Clicked))
ZR_QLS_FUNCTION(zrQLSSetPlayers, ZR_QLS_OP(Clicked))

// The online garage: the car list (cars the choosers offer) with previous/next over every car, and
// the profile car's skins with previous/next; each choice is the online profile's and is shown.
ZR_QLS_FUNCTION(zrQLSPlayerCar, ZR_QLS_OP(UpdateItems) ZR_QLS_OP(InitSelection) ZR_QLS_OP(SelectionChanged)
                    ZR_QLS_OP(Clicked))
ZR_QLS_FUNCTION(zrQLSCarSkins, ZR_QLS_OP(UpdateItems) ZR_QLS_OP(InitSelection) ZR_QLS_OP(SelectionChanged)
                    ZR_QLS_OP(Clicked))
// The next or previous car of the whole car list from the profile's (wrapping), and the next or
// previous skin of the profile car (wrapping; nothing without cars or skins).
void StepQlsProfileCar(bool next);
void StepQlsProfileSkin(bool next);

#undef ZR_QLS_OP
#undef ZR_QLS_FUNCTION

// Account texts shown through a getter (the state they read is rebuilt by a logout).
class QlsValueText : public Entity {
    ZR_ENTITY_ROOT_CLASS(QlsValueText)
public:
    explicit QlsValueText(std::function<WString()> value);
    void OnText(void* payload, int32_t size);

private:
    std::function<WString()> value_;
};

// The kept objects (null before InitQlsMenus).
zrLoginName* QlsLoginNameField();
zrLoginPass* QlsLoginPassField();
zrQLSRace* QlsRaceObject();
zrQLSEnterRoom* QlsEnterRoomObject();
zrQLSChatField* QlsChatField();

}  // namespace zr
