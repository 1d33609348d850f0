/*
 * Turns the property text of model parts into turrets with their limits, speeds, mask and weapon,
 * then ties the turrets into trees. MountWeapons runs once per model and appends to the caller's
 * list, so a later call can add parts to turrets made by an earlier one. LinkTurretParents belongs
 * after the last of those calls, since it looks names up in the finished list. Turrets are at
 * first only registered and enter the scene from the linking step, while their weapons go in as
 * soon as they are built.
 */
#include "vehicles/weapons/weapon_mount.h"

#include <algorithm>
#include <cmath>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/objects/registry.h"
#include "devices/meshes/mesh_instance.h"
#include "vehicles/weapons/turret.h"
#include "world/world_game.h"

namespace zr {

namespace {

constexpr float kDegreesToRadians = 0.017453293f;

// Limits are stored in radians. The single key wins over the pair and gives a range even about
// zero: LIMITX 45 becomes about -0.785 to 0.785, and MINX and MAXX are then not read. With none of
// the keys, both ends are 0.
void ReadLimits(const TextNode& node, const char16_t* limitKey, const char16_t* minKey, const char16_t* maxKey,
                float* lo, float* hi) {
    const TextValue& limit = node.Find(limitKey);
    if (limit.IsPresent()) {
        const float v = limit.GetFloat(0.0f) * kDegreesToRadians;
        *lo = -v;
        *hi = v;
    } else {
        *lo = node.Find(minKey).GetFloat(0.0f) * kDegreesToRadians;
        *hi = node.Find(maxKey).GetFloat(0.0f) * kDegreesToRadians;
    }
}

void ReadRocketParameters(const TextNode& node, RocketParameters* p) {
    p->modelFile = node.Find(u"WEAPONMODEL").GetString(u"Models\\Rocket.ZRM");
    p->fireSound = node.Find(u"WEAPONSOUND").GetString(u"Rocket_Fire.WAV");
    p->flightSound = node.Find(u"WEAPONLOOP").GetString(u"Rocket_Loop.WAV");
    p->baseDamage = node.Find(u"BASEDAMAGE").GetFloat(200.0f);
    p->homingBlend = node.Find(u"HOMINGLERP").GetFloat(2.5f);
    // The limit is given as an angle but kept as its cosine, so a wider limit gives a smaller
    // number: 45 degrees becomes about 0.707, 60 degrees 0.5.
    p->homingCosine = std::cos(node.Find(u"HOMINGLIMIT").GetFloat(45.0f) * kDegreesToRadians);
    p->speedBlend = node.Find(u"VELOCITYLERP").GetFloat(0.9f);
    p->maxSpeed = node.Find(u"MAXVELOCITY").GetFloat(11500.0f);
    p->timeToLive = node.Find(u"TTL").GetFloat(10.0f);
    p->explosion = node.Find(u"EXPLOSION").GetString(u"Explosion");
}

// The weapon a WEAPON value names, or null (logged unless the value is None).
zrWeapon* BuildWeapon(WorldGame* game, const TextNode& node, zrTurret* turret, Entity* owner) {
    const WString kind = node.Find(u"WEAPON").GetString(u"None");
    if (WideEqualsNoCase(kind, u"zrTankCannon")) {
        auto* w = new zrTankCannon(game, owner);
        // The weapon gets its own copy of the list as it is now, holding the one part that made
        // the turret. Parts that join in later calls are added to the turret's list alone.
        w->parts = turret->parts;
        return w;
    }
    if (WideEqualsNoCase(kind, u"zrChaingun")) {
        auto* w = new zrChainGun(game, owner);
        const WString pattern = node.Find(u"WEAPONLOOP").GetString(u"Audio\\Chaingun_Fire.WAV");
        for (const WString& f : Files().ListFiles(pattern))
            w->fireSounds.push_back(f);
        w->bullet.baseDamage = node.Find(u"BASEDAMAGE").GetFloat(2.0f);
        w->bullet.additionalDamage = node.Find(u"ADDITIONALDAMAGE").GetFloat(2.5f);
        w->bps = node.Find(u"BPS").GetFloat(10.0f);
        // A model asking for 1500 gets 1000 and a log line; the log comes first because it prints
        // the value that is then overwritten.
        if (w->bps > zrChainGun::kMaxBps) {
            LogMessage("Turret %s: BPS %g is above %g; the gun fires %g", turret->name.c_str(), w->bps,
                       zrChainGun::kMaxBps, zrChainGun::kMaxBps);
            w->bps = zrChainGun::kMaxBps;
        }
        w->spread = node.Find(u"SPREAD").GetFloat(0.001f);
        w->parts = turret->parts;
        return w;
    }
    if (WideEqualsNoCase(kind, u"zrRocketLauncher")) {
        auto* w = new zrRocketLauncher(game, owner);
        ReadRocketParameters(node, &w->parameters);
        return w;
    }
    if (WideEqualsNoCase(kind, u"zrRocket")) {
        auto* w = new zrRocket(game, owner);
        ReadRocketParameters(node, &w->parameters);
        w->parts = turret->parts;
        return w;
    }
    if (WideEqualsNoCase(kind, u"zrBombLauncher")) return new zrBombLauncher(game, owner);
    // After an unknown name the turret is still built, only without a weapon, just as with None.
    if (!WideEqualsNoCase(kind, u"None")) LogMessage("Invalid weapon %s", kind.c_str());
    return nullptr;
}

// True when node is top or is carried, at any depth, by top.
bool InSubtree(const zrTurret* top, const zrTurret* node) {
    // Depth-first walk with an explicit stack. The seen list keeps a turret reached by two paths
    // from being expanded again, so the walk ends whatever shape the child lists have. The cast
    // relies on those lists holding turrets, which is what LinkTurretParents puts there.
    std::vector<const zrTurret*> open{top};
    std::vector<const zrTurret*> seen;
    while (!open.empty()) {
        const zrTurret* t = open.back();
        open.pop_back();
        if (t == node) return true;
        if (std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
        seen.push_back(t);
        for (Entity* child : t->children)
            if (child) open.push_back(static_cast<const zrTurret*>(child));
    }
    return false;
}

}  // namespace

void MountWeapons(WorldGame* game, std::vector<MeshInstanceEntry>& parts, std::vector<zrTurret*>& turrets,
                  Entity* owner, WStringView includePrefix) {
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    // Two parts of the same name within one model become two turrets, because joining looks only
    // at entries below this count.
    const size_t earlier = turrets.size();
    for (MeshInstanceEntry& part : parts) {
        TextNode node;
        node.Parse(part.text, includePrefix);
        if (!WideEqualsNoCase(node.Find(u"ENTITY").GetString(u"None"), u"zrTurret")) continue;
        zrTurret* existing = nullptr;
        for (size_t i = 0; i < earlier && !existing; ++i)
            if (turrets[i] && WideEqualsNoCase(turrets[i]->name, part.name)) existing = turrets[i];
        if (existing) {
            // The turret keeps a pointer into the caller's vector, so that vector must not be
            // resized while the turret uses its parts. The joining part's own limits, weapon and
            // PARENT are not read.
            existing->parts.push_back(&part);
            continue;
        }
        auto* turret = new zrTurret(game);
        turret->parts.push_back(&part);
        // The owner stands as parent until linking finds a carrier; LinkTurretParents takes a
        // parent equal to the owner as the mark of a root.
        turret->owner = turret->parent = owner;
        turret->name = part.name;
        turret->parentName = node.Find(u"PARENT").GetString(u"");
        ReadLimits(node, u"LIMITX", u"MINX", u"MAXX", &turret->minYaw, &turret->maxYaw);
        ReadLimits(node, u"LIMITY", u"MINY", u"MAXY", &turret->minPitch, &turret->maxPitch);
        // Without the key the speed is about 1.7e9 radians per second, in effect no limit.
        turret->yawSpeed = node.Find(u"VELLIMITX").GetFloat(99999997952.0f) * kDegreesToRadians;
        turret->pitchSpeed = node.Find(u"VELLIMITY").GetFloat(99999997952.0f) * kDegreesToRadians;
        turret->weaponMask = node.Find(u"WEAPONID").GetInt(0);
        if (registry) registry->RegisterNewId(turret);
        if (zrWeapon* weapon = BuildWeapon(game, node, turret, owner)) {
            if (registry) {
                // The id is read after this call because the call assigns it. The turret refers to
                // its weapon by id, not by pointer; with no registry the weapon is deleted and
                // weaponId stays 0.
                registry->AddToSceneNewId(weapon);
                turret->weaponId = weapon->GetId();
            } else {
                delete weapon;
            }
        }
        turrets.push_back(turret);
    }
}

void LinkTurretParents(WorldGame* game, std::vector<zrTurret*>& turrets, Entity* owner) {
    for (size_t i = 0; i < turrets.size(); ++i)
        for (size_t j = 0; j < turrets.size(); ++j) {
            if (i == j || !turrets[i] || !turrets[j]) continue;
            if (!turrets[i]->parentName.empty() && WideEqualsNoCase(turrets[i]->parentName, turrets[j]->name)) {
                // A turret never carries one of its own carriers: each turret hands zrSceneAdd on to
                // its children, so a loop would never end.
                if (InSubtree(turrets[i], turrets[j])) {
                    // Example: A names B and B names A. A is linked under B first; at B's turn A
                    // is already in B's subtree, so that link is refused and B stays a root.
                    LogMessage("Turret %s: PARENT %s would make a loop", turrets[i]->name.c_str(),
                               turrets[i]->parentName.c_str());
                    continue;
                }
                turrets[i]->parent = turrets[j];
                turrets[j]->children.push_back(turrets[i]);
            }
        }
    // Roots are picked only after all links are made, because a turret whose parent is still the
    // owner midway may yet get a carrier.
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    for (zrTurret* t : turrets)
        if (t && t->parent == owner && registry) registry->SendSceneAdd(t);
}

}  // namespace zr
