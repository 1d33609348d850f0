// The head-up display: the HUD menu pages shown over the running game (newest last), updated and
// rendered with it, and the projection of world positions onto the mini-map.
//
// The render-side world makes the one zrHUD of a game and registers it in the session; mission
// nodes, the finish node and the race start add and remove its pages by file name. HUDREFRESH
// rebuilds the current HUD's pages from their files.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"

namespace zr {

class GameMenu;
class zrEngine;

// The HUD's visibility (Scroll Lock toggles it in debug runs).
bool& HudVisible();

// The render pass of the HUD pages. The local vehicle's own HUD is drawn just before it, so that the
// pages lie over it; the mini-map's markers are drawn in the next pass, over both mini-maps.
constexpr int32_t kHudPagePass = 30;

class zrHUD : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrHUD)
public:
    // Becomes the current HUD.
    zrHUD();
    ~zrHUD() override;

    // Nothing while a replay plays. Else the page, active, with its opening fades done; with the
    // cursor for a page the player clicks (its buttons take the pointer), else without.
    void AddMenu(WStringView file, bool cursor = false);
    // The newest page of that file (ignoring case); nothing when there is none.
    void RemoveMenu(WStringView file);
    void ClearMenus();
    // Rebuilds every page from its file, in place, each with or without its cursor as before.
    void Refresh();

    void OnReset(void*) { ClearMenus(); }
    void OnInput(void* payload, int32_t size);
    void OnUpdate(void* payload, int32_t size);
    void OnRender(void* payload, int32_t size);

    const std::vector<std::unique_ptr<GameMenu>>& Menus() const { return menus_; }
    // Whether a race HUD page (a file named "...RacingHUD.zrMenu", the human driver's page) is
    // open and has loaded: it shows the viewed car's gauges, so the car draws no HUD of its own.
    bool ShowsRaceHudPage() const;
    static zrHUD* Current();

private:
    std::vector<std::unique_ptr<GameMenu>> menus_;
};

// Registers HUDREFRESH with the engine (acts on the current HUD).
void RegisterHudCommands(zrEngine& engine);

// What the mini-map projection needs: the map item's anchor and size, and the road network's box
// on the ground plane (centre and half extents). The race HUD's mini-map item implements it.
struct MiniMapFrame {
    float anchorX = 0.0f;
    float anchorY = 0.0f;
    float mapWidth = 0.0f;
    float mapHeight = 0.0f;
    float centreX = 0.0f;
    float centreZ = 0.0f;
    float halfX = 0.0f;
    float halfZ = 0.0f;
};

class MiniMapSource {
public:
    virtual ~MiniMapSource() = default;
    // False when there is no mini-map.
    virtual bool GetMiniMapFrame(MiniMapFrame* frame) const = 0;
};

// The mini-map the markers are placed around: the one drawn last (the race HUD's map item sets
// itself as it draws, and at start-up; null when there is none). Not owned.
void SetMiniMapSource(const MiniMapSource* source);
const MiniMapSource* GetMiniMapSource();
// A mini-map drawn by a vehicle's own HUD becomes the source: its frame is kept as given (a box
// without extent on an axis, or one that is not a number, counts as none).
void NoteShownMiniMap(const MiniMapFrame& frame);

// The screen position of a world position on the mini-map around a camera (position, rotation as
// the camera keeps it). An empty road box (a half extent of 0) gives the anchor.
Vector2 WorldToMiniMap(const MiniMapFrame& frame, const Vector3& camera, const Quaternion& cameraRotation,
                       const Vector3& position);

}  // namespace zr
