// The lobby's garage: each player picks a car and a skin, sees it turning, reads its figures and
// tunes gearbox, suspension and gear shifting; the host sets the car rules (0 free choice, 1 every
// player drives the host's car, 2 also with the host's setup), under which a player's car and
// tuning items are disabled. Tuning stays local until the commit reports it (state 2, "in the
// garage", from entering until the commit).
//
// The figures (top speed, times to 100, 160 and 250 km/h; -1 for a speed never reached) are those
// of the chosen car entry's car and setup. A car name that names no car shows a random car in the
// preview and the figures while the entry keeps its name.
//
// Main thread only; the state lives with the lobby menus (no statics).
#pragma once

#include <cstdint>

#include "core/objects/entity.h"
#include "frontend/lobby/lobby_menus.h"
#include "frontend/online/garage_render.h"

namespace zr {

class MpLobby;
class zrMultiList;
class zrSlider;

// The lobby's turning car: the drop below the camera is 2 units and the angle is the rotation time
// itself. It draws without a running world, and turns once per menu frame.
class zrMPGarageRender : public CarPreviewBase {
    ZR_ENTITY_CLASS(zrMPGarageRender, CarPreviewBase)
public:
    zrMPGarageRender();
    // Always replaces the shown model (the car's first model file with that skin).
    void SetCar(const CarDescription* car, int32_t skin);
    void OnUpdate(void* payload, int32_t size);
    // Without a car the image is cleared and nothing is drawn.
    void OnImage(void* payload, int32_t size);
};

struct LobbyCarFigures {
    float topSpeed = 0.0f;
    float time100 = 0.0f;
    float time160 = 0.0f;
    float time250 = 0.0f;
};

// What the garage's items share: the preview, the figures, the sliders that last asked, and the
// skin list's rebuild mark.
struct LobbyGarage {
    zrMPGarageRender* render = nullptr;
    LobbyCarFigures figures;
    zrSlider* gearSlider = nullptr;
    zrSlider* suspensionSlider = nullptr;
    bool rebuildSkins = false;
};

// The garage of the lobby menus (made by InitLobbyMenus), or null.
LobbyGarage* CurrentLobbyGarage();
// Makes the garage's preview and registers it and every garage function (InitLobbyMenus).
void InitLobbyGarage();

// The chosen car's figures with the chosen entry's setup; nothing without a car entry.
void UpdateLobbyCarFigures(MpLobby& lobby);
// After the chosen car changed: reported, shown, figured, sliders set, skins rebuilt, and under car
// rules the host record sent again. Nothing without a car entry or without a connection.
void ApplyLobbyCarChoice(MpLobby& lobby);

#define ZR_OP(Op) void Op(void* payload, int32_t size);

ZR_LOBBY_FUNCTION(zrMPPlayerCar, ZR_OP(InitSelection) ZR_OP(UpdateItems) ZR_OP(SelectionChanged))
ZR_LOBBY_FUNCTION(zrMPCarSkins, ZR_OP(InitSelection) ZR_OP(UpdateItems) ZR_OP(SelectionChanged))
ZR_LOBBY_FUNCTION(zrMPCarSpeed, ZR_OP(GetText))
ZR_LOBBY_FUNCTION(zrMPCarAccel0, ZR_OP(GetText))
ZR_LOBBY_FUNCTION(zrMPCarAccel1, ZR_OP(GetText))
ZR_LOBBY_FUNCTION(zrMPCarVChip, ZR_OP(Clicked) ZR_OP(Ignore))
ZR_LOBBY_FUNCTION(zrMPCarGear, ZR_OP(GetText) ZR_OP(GetValue) ZR_OP(ValueChanged) ZR_OP(PercRange) ZR_OP(Precision))
ZR_LOBBY_FUNCTION(zrMPCarSuspension,
                   ZR_OP(GetText) ZR_OP(GetValue) ZR_OP(ValueChanged) ZR_OP(PercRange) ZR_OP(Precision))
ZR_LOBBY_FUNCTION(zrMPCarAutoGear, ZR_OP(Clicked) ZR_OP(GetText))
ZR_LOBBY_FUNCTION(zrMPCarRestrictions, ZR_OP(IsEnabled) ZR_OP(InitSelection) ZR_OP(SelectionChanged))
ZR_LOBBY_FUNCTION(zrMPCarRestrictionsEnabled0, ZR_OP(IsEnabled))
ZR_LOBBY_FUNCTION(zrMPCarRestrictionsEnabled1, ZR_OP(IsEnabled))
ZR_LOBBY_FUNCTION(zrMPEnterGarage, ZR_OP(Clicked))
ZR_LOBBY_FUNCTION(zrMPCommitTuning, ZR_OP(Clicked))

#undef ZR_OP

}  // namespace zr
