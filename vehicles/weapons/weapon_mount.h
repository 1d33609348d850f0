// Guns from models: every part of a model whose property text says ENTITY zrTurret becomes a turret,
// with the weapon its WEAPON property names; LinkTurretParents then joins turrets by their PARENT
// names and lets the roots enter the scene.
//
// Property keys (case-insensitive): ENTITY, PARENT, LIMITX (or MINX/MAXX), LIMITY (or MINY/MAXY)
// in degrees, VELLIMITX, VELLIMITY in degrees per second, WEAPONID (the weapon mask), WEAPON
// (zrTankCannon, zrChaingun, zrRocketLauncher, zrRocket, zrBombLauncher or None) and the weapon's
// own figures.
#pragma once

#include <vector>

#include "core/base/strings.h"

namespace zr {

class Entity;
class WorldGame;
class zrTurret;
struct MeshInstanceEntry;

// Builds the turrets and weapons of one model's parts and appends the turrets to the list. A part
// named like a turret that was in the list before this call joins that turret instead.
void MountWeapons(WorldGame* game, std::vector<MeshInstanceEntry>& parts, std::vector<zrTurret*>& turrets,
                  Entity* owner, WStringView includePrefix);
// Links each turret to the turret its PARENT names and sends zrSceneAdd to the roots.
void LinkTurretParents(WorldGame* game, std::vector<zrTurret*>& turrets, Entity* owner);

}  // namespace zr
