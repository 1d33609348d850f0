// What the garage shows next to its car preview: the statistics table (top speed, times to 100,
// 160 and 250 km/h, the speed curve) that every preview, purchase and tuning change refills, the two
// tuning sliders (gear ratios and suspension) and the speed graph with the curve of the next
// upgrade. Also the multiplayer car choice that the "MP" bindings of the garage work on and the
// selected skin row.
//
// Main thread only (inside the menu manager's steps).
#pragma once

#include <cstdint>

#include "core/base/text_tree.h"
#include "core/math/geometry.h"
#include "core/objects/entity.h"
#include "devices/video/video_device.h"
#include "vehicles/cardata/car_description.h"
#include "vehicles/cardata/car_setup.h"

namespace zr {

class CareerData;
struct OwnedCar;

// ---- shared state ---------------------------------------------------------------------------------

// The statistics table of the car last previewed (one record, reused without allocation).
AccelerationTable& CarStatistics();
// The curve of a car with one more upgrade, filled by the speed graph.
AccelerationTable& UpgradeStatistics();
// Refills the statistics table by simulating the description with the setup; nothing without a
// description.
void FillCarStatistics(const CarDescription* car, const CarSetup& setup);
// The text of an acceleration time (the format takes the seconds); a speed the car never reaches
// (a negative time) shows the language text the item's NotReached argument names (nothing without
// one), never a time.
WString AccelerationTimeText(float seconds, const char* format, const TextNode& args);

// The car chosen for network races: an index into the career's car model list, the scroll of the
// owned list in "MP" mode, the setup sent with the car (all zero until something writes it) and the
// player-info timer (0.1: the racing session sends the choice 0.1 s later; negative: nothing due).
struct MultiplayerCarChoice {
    int32_t carIndex = 0;
    int32_t listScroll = 0;
    CarSetup setup;
    float playerInfoTimer = -1.0f;
};
MultiplayerCarChoice& MultiplayerCar();
// The multiplayer car's record in the car model list, or null (no career, index outside the list).
const OwnedCar* MultiplayerCarRecord(const CareerData& career);
// The skin row last selected in the skin list.
int32_t& SelectedSkin();
// Back to the start of a run (tests).
void ResetCarFigures();

// The language key of a tuning value's text: firstKey below 0, firstKey + 1 at 0, firstKey + 2
// above (500 for the gearbox, 510 for the suspension).
int32_t TuningTextKey(int32_t firstKey, float value);

// ---- the menu functions -----------------------------------------------------------------------------

#define ZR_FIGURE_FUNCTION(Name, ...) \
    class Name : public Entity {      \
        ZR_ENTITY_ROOT_CLASS(Name)    \
    public:                           \
        Name();                       \
        __VA_ARGS__                   \
    };
#define ZR_OP(Op) void Op(void* payload, int32_t size);

ZR_FIGURE_FUNCTION(zrCarSpeed, ZR_OP(GetText))
ZR_FIGURE_FUNCTION(zrCarAccel0, ZR_OP(GetText))
ZR_FIGURE_FUNCTION(zrCarAccel1, ZR_OP(GetText))
ZR_FIGURE_FUNCTION(zrCarAccel2, ZR_OP(GetText))
ZR_FIGURE_FUNCTION(zrCarGear, ZR_OP(GetText) ZR_OP(GetValue) ZR_OP(ValueChanged))
ZR_FIGURE_FUNCTION(zrCarSuspension, ZR_OP(GetText) ZR_OP(GetValue) ZR_OP(ValueChanged))
ZR_FIGURE_FUNCTION(zrCarGraphRender, ZR_OP(BeginRender) ZR_OP(EndRender))

#undef ZR_OP
#undef ZR_FIGURE_FUNCTION

// The graph's curve of a table inside a rectangle: one unit square per sample, 45 s across the
// width, 0 to 400 km/h from the bottom up (drawn as one batch). Without a sprite renderer nothing.
void DrawSpeedCurve(const AccelerationTable& table, const RectF& rect, const ColorF& colour);

}  // namespace zr
