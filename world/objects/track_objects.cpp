/*
 * Decides how cars and other objects meet special track triangles, and animates the route arrow. A
 * triangle contact message reaches either a wall, which answers through the payload's accept
 * field, or a contact surface, which leaves the payload alone and writes to the car instead. The
 * arrow gathers time on zrUpdate and turns it into shader values when its material is set up. The
 * registration at the end lets the factory make the three kinds by name.
 */
#include "world/objects/track_objects.h"

#include <cmath>

#include "core/objects/step_messages.h"
#include "devices/video/shader_params.h"
#include "world/physics/physics_messages.h"
#include "world/physics/physics_object.h"
#include "world/world_car.h"
#include "world/world_game.h"
#include "world/world_geometry.h"
#include "world/world_object_factory.h"

namespace zr {

// ---- collision wall ----------------------------------------------------------------------------------

zrCollisionWall::zrCollisionWall(WorldGame* game) : gameProcess(game) {
    ZR_HANDLE_MESSAGE(msg::zrTriangleContact, OnTriangleContact);
}

// The car bit is tested first, so a geometry with both bits is judged as a car. Apart from cars
// only the sensing category, which zrViewRay carries, is accepted; with no other geometry c is 0
// and the contact is refused.
void zrCollisionWall::OnTriangleContact(void* payload) {
    auto* p = static_cast<TriangleContactPayload*>(payload);
    const uint32_t c = p->other ? p->other->GetCategoryBits() : 0;
    if (c & kCarCategoryBit) {
        // A car geometry without a surface entity meets the wall, as every car that is not traffic.
        WorldCar* car = p->otherSurface ? AsWorldCar(p->otherSurface) : nullptr;
        p->accept = car && car->trafficFlag ? 0 : 1;
        return;
    }
    p->accept = (c & kSensingCategory) ? 1 : 0;
}

// ---- contact surface ---------------------------------------------------------------------------------

zrContactSurface::zrContactSurface(WorldGame* game) : gameProcess(game) {
    ZR_HANDLE_MESSAGE(msg::zrTriangleContact, OnTriangleContact);
}

void zrContactSurface::OnTriangleContact(void* payload) {
    const auto* p = static_cast<const TriangleContactPayload*>(payload);
    WorldCar* car = p->otherSurface ? AsWorldCar(p->otherSurface) : nullptr;
    if (!car) return;
    for (int32_t w = 0; w < 4; ++w) {
        if (p->other && p->other == car->GetWheelGeometry(w)) {
            car->wheelOnSurface[w] = 1;
            break;
        }
    }
    // The flags lie on the car and are only set here, so the count includes wheels marked by
    // earlier messages, even from another surface. With wheels 0 and 1 marked by one patch and
    // wheel 2 by a second, the second gives its grip.
    int32_t on = 0;
    for (uint8_t flag : car->wheelOnSurface)
        on += flag ? 1 : 0;
    if (on < 3) return;
    car->surfaceSticky = sticky;
    car->surfaceSlip = slip;
    car->surfaceSlippery = slippery;
    car->surfaceSteerScale = steerScale;
}

// ---- track arrow -------------------------------------------------------------------------------------

zrTrackArrow::zrTrackArrow(WorldGame* game) : gameProcess(game) {
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    customParams = 1;
}

void zrTrackArrow::OnPlaced() {
    ShaderParams* params = gameProcess ? gameProcess->GetWorldShaderParams() : nullptr;
    if (!params || !model) return;
    // The names are the same for each part, so the ids of the last round are kept; a model without
    // parts leaves them at -1.
    for (size_t i = 0; i < model->parts.size(); ++i) {
        offsetParam = params->AddParam(u"ArrowOffset", kParamScalar);
        directionParam = params->AddParam(u"ArrowDirection", kParamScalar);
        matrixParam = params->AddParam(u"ArrowMatrix", kParamMatrix);
    }
}

// The cast cuts the time to whole quarter seconds: 0.6 s gives 2.4, cut to 2, and an offset of
// -0.5. The value is not wrapped, so at 3 s it is -3.
float zrTrackArrow::Offset() const {
    return -static_cast<float>(static_cast<int32_t>(time * 4.0f)) * 0.25f;
}

float zrTrackArrow::Direction() const {
    int32_t direction = 0;
    if (gameProcess && gameProcess->GetFinishTrackDirection(&direction)) return static_cast<float>(direction);
    return 1.0f;
}

void zrTrackArrow::SetupMaterial(ShaderParams* shader) {
    const float offset = Offset();
    const float direction = Direction();
    // The matrix carries the same two values as the scalars and is updated even when no shader is
    // given.
    arrowMatrix.m[0][0] = direction;
    arrowMatrix.m[0][2] = offset;
    if (!shader) return;
    shader->SetFloat(offsetParam, offset);
    shader->SetFloat(directionParam, direction);
    shader->SetMatrix(matrixParam, &arrowMatrix);
}

void zrTrackArrow::OnUpdate(void* payload) {
    time += *static_cast<const float*>(payload);
}

// ---- the kinds ---------------------------------------------------------------------------------------

void RegisterTrackObjectKinds() {
    RegisterWorldObjectKind(u"zrTrackArrow",
                            [](WorldGame* game, const PropertySet&) -> zrWorldObject* { return new zrTrackArrow(game); });
    RegisterWorldObjectKind(u"zrCollisionWall", [](WorldGame* game, const PropertySet&) -> zrWorldObject* {
        return new zrCollisionWall(game);
    });
    RegisterWorldObjectKind(u"zrContactSurface", [](WorldGame* game, const PropertySet& set) -> zrWorldObject* {
        auto* surface = new zrContactSurface(game);
        // These defaults equal the member initialisers in the header; keep both in step, or a
        // surface constructed directly will differ from one made here.
        surface->sticky = set.GetFloat(u"SurfSticky", 0.25f);
        surface->slip = set.GetFloat(u"SurfSlip", 0.5f);
        surface->slippery = set.GetFloat(u"SurfSlippery", 1.5f);
        surface->steerScale = set.GetFloat(u"SurfSteerScale", 1.5f);
        return surface;
    });
}

}  // namespace zr
