// What the car does for the game around it at the end of every step: righting itself after a flip,
// the respawn countdown, the game's viewer record, network state, weapon aim, the nearest vis node,
// near-miss scoring, the wrong-way warning, the HUD phase, the surface reset and the indicators.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/engine/process/engine_access.h"
#include "core/math/orientation.h"
#include "core/math/scalar.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/game_sound_groups.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/driver.h"
#include "world/world_geometry.h"
#include "vehicles/car/car_session_link.h"
#include "vehicles/weapons/turret.h"
#include "world/road_network.h"
#include "world/visibility/vis_node.h"
#include "world/world_game.h"
#include "world/world_loader.h"
#include "world/world_object.h"

namespace zr {

namespace {

// The body counts as lying on its side or roof below this height of its up axis.
constexpr float kUprightLimit = 0.1f;
constexpr float kFlipSlowSpeed = 100.0f;
constexpr float kFlipRightingTime = 5.0f;
constexpr float kNearMissMinSpeedSquared = 324.0f;
constexpr int32_t kNearMissMinPoints = 16;
constexpr float kVisNodeRefreshSquared = 10000.0f;

// The rotation whose third row is direction (made horizontal and unit), upright; null when the
// direction has no horizontal part.
bool UprightAlong(Vector3 direction, Quaternion* out) {
    direction.y = 0.0f;
    const float length = direction.Length();
    if (!(length > 1e-6f)) return false;
    const Vector3 z = direction / length;
    const Vector3 x = Vector3::Cross(Vector3::UnitY, z).Normalized();
    RotationRows r;
    r.SetRow(0, x);
    r.SetRow(1, Vector3::UnitY);
    r.SetRow(2, Vector3::Cross(x, Vector3::UnitY).Normalized());
    *out = Quaternion::FromMatrix(r);
    out->Normalize();
    return true;
}

// Truncates toward zero; values beyond the int32 range give its ends and NaN gives 0.
int32_t SaturatingTruncate(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

// How much nearer its checkpoint a car must come to count as making progress.
constexpr float kProgressStep = 30.0f;
// The throttle or brake above which the driver asks the car to move.
constexpr float kDrivenInput = 0.05f;

// Below this height over the catch plane a car is out of the world.
constexpr float kOutOfWorldMargin = 20.0f;

// ---- flip and respawn ------------------------------------------------------------------------------

void zrCar::FlipAndRespawnStep(float dt) {
    if (!trafficCar) {
        const Vector3 up = RotationRows::FromQuaternion(body_.GetOrientation()).Row(1);
        if (up.y >= kUprightLimit) {
            flipTime = 0.0f;
        } else if (nearGround_) {
            flipTime += body_.GetLinearVelocity().Length() < kFlipSlowSpeed ? 4.0f * dt : dt;
        }
        if (flipTime > kFlipRightingTime && hitPoints != 0.0f) Respawn(false);
        // Out of the world: a car that went past the walls and down to the catch plane far below is
        // put back on the road after the respawn's delay, whether or not the plane's contact says so.
        if (body_.GetPosition().y < kCatchPlaneHeight + kOutOfWorldMargin) RequestRespawn();
        ReturnWhenStuck(dt);
    }
    if (respawnCountdown > 0.0f) {
        respawnCountdown -= dt;
        if (respawnCountdown <= 0.0f) {
            respawnCountdown = 0.0f;
            respawning = 0;
            inWater = 0;
            Respawn(true);
        }
    }
}

void zrCar::ReturnWhenStuck(float dt) {
    zrDriver* driver = GetDriver();
    // Computer drivers look after their own cars; a network client does not decide where cars are.
    const bool racing = !npcCar && !routePoints.empty() && inputAccepted && hitPoints != 0.0f && driver &&
                        driver->IsEnabled() && respawnCountdown <= 0.0f && !Link()->IsNetworkClient();
    if (!racing) {
        noProgressTime = offRouteTime = 0.0f;
        bestRouteLeft = -1.0f;
        routeGoal = nullptr;
        return;
    }
    // What is left of the route: to its first point, then along it to the checkpoint.
    const Vector3 at = body_.GetPosition();
    float left = (*routePoints.front() - at).Length();
    for (size_t i = 1; i < routePoints.size(); ++i)
        left += (*routePoints[i] - *routePoints[i - 1]).Length();
    // A new goal (a checkpoint passed) starts the count again; so does a driver who asks the car
    // for nothing (a player who waits is not stuck).
    const bool drivenOn = throttle > kDrivenInput || brake > kDrivenInput;
    if (routeGoal != routePoints.back() || bestRouteLeft < 0.0f || left < bestRouteLeft - kProgressStep ||
        !drivenOn) {
        routeGoal = routePoints.back();
        bestRouteLeft = left;
        noProgressTime = 0.0f;
    } else {
        noProgressTime += dt;
    }
    offRouteTime = (*routePoints.front() - at).Length() > kOffRouteDistance ? offRouteTime + dt : 0.0f;
    if (noProgressTime > kNoProgressSeconds || offRouteTime > kOffRouteSeconds) {
        noProgressTime = offRouteTime = 0.0f;
        bestRouteLeft = -1.0f;
        RequestRespawn();
    }
}

void zrCar::Respawn(bool toRoad) {
    if (toRoad) {
        RoadNetworks* networks = game_ ? game_->GetRoadNetworks() : nullptr;
        WorldRoadNetwork* race = networks ? networks->race : nullptr;
        const int32_t count = race ? race->GetNodeCount() : 0;
        int32_t nearest = -1;
        float best = 0.0f;
        for (int32_t i = 0; i < count; ++i) {
            const float d = (race->GetNodePosition(i) - lastGroundPosition).LengthSquared();
            if (nearest < 0 || d < best) {
                nearest = i;
                best = d;
            }
        }
        zrRespawnMessage m;
        m.position = nearest >= 0 ? race->GetNodePosition(nearest) : lastGroundPosition;
        // Along the race: towards the node the network links this one to (of several, the one
        // nearest the end of the car's route); the car's own heading where the node has no link.
        Vector3 along = RotationRows::FromQuaternion(lastGroundRotation).Row(2);
        std::vector<int32_t> links;
        if (nearest >= 0) race->GetNodeLinks(nearest, &links);
        int32_t next = -1;
        float nearestToGoal = 0.0f;
        for (int32_t link : links) {
            if (link < 0 || link >= count || link == nearest) continue;
            const float d = routePoints.empty() ? 0.0f : (race->GetNodePosition(link) - *routePoints.back()).LengthSquared();
            if (next < 0 || d < nearestToGoal) {
                next = link;
                nearestToGoal = d;
            }
        }
        // The car faces along minus its third row.
        if (next >= 0) along = m.position - race->GetNodePosition(next);
        Quaternion facing = Quaternion::Identity;
        if (!UprightAlong(along, &facing)) facing = Quaternion::Identity;
        m.rotation = facing;
        m.velocity = Vector3();
        HandleMessage(msg::zrRespawnMessage.Hash(), &m, sizeof(m), 0);
        return;
    }
    Quaternion upright;
    if (UprightAlong(RotationRows::FromQuaternion(body_.GetOrientation()).Row(2), &upright))
        body_.SetOrientation(upright);
    else
        body_.SetOrientation(Quaternion::Identity);
    flipTime = 0.0f;
    airTime = 0.0f;
    respawnCountdown = 0.0f;
}

// ---- the bookkeeping phase ---------------------------------------------------------------------------

void zrCar::BookkeepingPhase(float dt) {
    FlipAndRespawnStep(dt);
    // 1. The game's viewer record of this car.
    WriteViewerRecord();
    // 2. Network state.
    if (body_.IsEnabled()) {
        CarSessionLink* link = Link();
        if (link->IsNetworkServer()) {
            sendTimer[0] += dt;
            sendTimer[1] += dt;
            if (trafficCar) {
                if (sendTimer[0] >= 0.25f) {
                    sendTimer[0] = 0.0f;
                    SendState(0);
                }
            } else {
                if (sendTimer[0] >= 0.1f) {
                    sendTimer[0] = 0.0f;
                    SendState(0);
                }
                if (sendTimer[1] >= 0.05f && ownerPeer != 0) {
                    sendTimer[1] = 0.0f;
                    SendState(ownerPeer);
                }
            }
        } else if (link->IsNetworkClient()) {
            BlendNetworkState(dt);
            timeWithoutUpdate += dt;
        }
    }
    // 3. Weapons aim along the aim rotation turned by the body.
    if (const std::vector<zrTurret*> turrets = Turrets(); !turrets.empty()) {
        zrTurretAim aim;
        const RotationRows r = RotationRows::FromQuaternion(aimRotation);
        aim.direction = body_.GetOrientation().Rotate(r.Row(2));
        aim.mask = weaponGroup;
        for (zrTurret* t : turrets) {
            zrTurretAim copy = aim;
            t->HandleMessage(msg::zrTurretAim.Hash(), &copy, sizeof(copy), 0);
        }
    }
    // 4. The nearest vis node.
    FindNearestVisNode();
    // 5.
    crashShake = std::max(crashShake - dt, 0.0f);
    // 6.
    if (!trafficCar) NearMissStep();
    // 7.
    airTime += dt;
    honkTime -= dt;
    scorePopup.age += dt;
    // 8.
    WrongWayStep(dt);
    // 9.
    hudPhase += 2.5f * dt;
    // 10.
    ResetSurface();
    // 12. Indicators.
    for (int32_t i = 0; i < 5; ++i) {
        indicators[i] = LerpFloat(indicators[i], 0.0f, 2.0f * dt);
        shownIndicators[i] = std::min(LerpFloat(shownIndicators[i], indicators[i], dt), 1.0f);
    }
}

void zrCar::WriteViewerRecord() {
    if (GetId() == 0) return;
    Link()->UpdateViewerRecord(GetId(), body_.GetPosition(), body_.GetOrientation());
}

void zrCar::FindNearestVisNode() {
    if (!game_ || !game_->GetVideoDevice()) return;
    WorldFileLoader* world = game_->GetWorld();
    VisScene* scene = world ? world->GetRacingScene() : nullptr;
    if (!scene) return;
    const Vector3 centre = body_.GetPosition() + body_.GetOrientation().Rotate(description_->boundsCentre);
    if (nearestVisNode && (nearestVisNode->position - centre).LengthSquared() <= kVisNodeRefreshSquared) return;
    nearestVisNode = scene->FindNearestNode(centre, false);
}

void zrCar::NearMissStep() {
    boundingSphere_.SetPosition(body_.GetPosition());
    const Vector3 velocity = body_.GetLinearVelocity();
    const bool local = IsLocalPlayerCar();
    for (size_t i = 0; i < nearMisses.size();) {
        NearMiss& n = nearMisses[i];
        if (n.seen) {
            n.seen = 0;
            ++i;
            continue;
        }
        // The other car has left the sphere.
        if (velocity.LengthSquared() > kNearMissMinSpeedSquared && !n.touched) {
            const int32_t r = SaturatingTruncate((velocity - n.velocity).Length());
            if (r >= kNearMissMinPoints) {
                if (!npcCar) {
                    if (boost_) boost_->AddBoost(static_cast<float>(r) * 0.01f);
                    indicators[1] = 5.0f;
                    if (local) PlayEffectSound(u"Bonus1.WAV");
                }
                ++nearMissCount;
                stuntPoints += static_cast<float>(r);
                nearMissPoints += static_cast<float>(r);
                for (float& c : scorePopup.colour)
                    c = 1.0f;
                if (scorePopup.age > 2.0f) {
                    scorePopup.age = 0.01f;
                    scorePopup.points = r;
                } else {
                    // Two large misses must not wrap the popup's total.
                    const int64_t sum = static_cast<int64_t>(scorePopup.points) + r;
                    scorePopup.points = static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
                }
            }
        }
        nearMisses.erase(nearMisses.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void zrCar::WrongWayStep(float dt) {
    // Only a car that still races has a wrong way: once it has finished (the finish takes its input
    // and its checkpoints; the next lap's may come again) or has no route, the route it last had
    // leads nowhere, and the warning fades.
    const bool racing = inputAccepted && !routePoints.empty() && !checkpointIds.empty();
    const Vector3* point = racing ? routePoints[std::min<size_t>(routePoints.size() - 1, 3)] : nullptr;
    if (!racing) {
        wrongWayTime = 0.0f;
    } else if (point) {
        const Vector3 toCar = (body_.GetPosition() - *point).Normalized();
        const Vector3 back = RotationRows::FromQuaternion(body_.GetOrientation()).Row(2);
        if (Vector3::Dot(toCar, back) < 0.0f) {
            if (grounded_) wrongWayTime += dt;
        } else {
            wrongWayTime = 0.0f;
        }
    }
    if (wrongWayTime > 1.0f)
        wrongWayLevel = std::min(wrongWayLevel + 10.0f * dt, 1.0f);
    else
        wrongWayLevel = std::max(wrongWayLevel - 1.3333334f * dt, 0.0f);
}

}  // namespace zr
