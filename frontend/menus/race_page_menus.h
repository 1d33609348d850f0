// The career's race pages: the race list and its scroll buttons, the race panel (and the ghost
// race's), the race's texts, its opponents' list and images, the ghost races' lap count, the
// challenge answer, the race's pop-up page and the updates button; and why Start cannot start.
// Without a career they change nothing and report disabled.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/base/strings.h"
#include "core/objects/entity.h"
#include "frontend/menus/career_function.h"
#include "frontend/options/option_items.h"

namespace zr {

class Texture;

// ---- the classes ------------------------------------------------------------------------------------

#define ZR_OP(Op) void Op(void* payload, int32_t size);

ZR_CAREER_FUNCTION(zrPrevRace, ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrNextRace, ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrAvailableRaces, ZR_OP(GetColor) ZR_OP(Update) ZR_OP(UpdateItems) ZR_OP(SelectionChanged))
ZR_CAREER_FUNCTION(zrRacePanel, ZR_OP(UpdateItems))
ZR_CAREER_FUNCTION(zrGhostRacePanel, ZR_OP(UpdateItems))
ZR_CAREER_FUNCTION(zrRaceText, ZR_OP(GetText))
ZR_CAREER_FUNCTION(zrAIList, ZR_OP(UpdateItems))
ZR_CAREER_FUNCTION(zrAcceptChallenge, ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrRacePopup, ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrRacingUpdates, ZR_OP(IsEnabled) ZR_OP(GetColor) ZR_OP(Clicked))

// Why the page's Start cannot start the selected race ("Ghost" or "MP" as zrRaceStart's): no race
// of the page's list is picked, or the picked one is not open yet; empty when it can start.
ZR_CAREER_FUNCTION(zrRaceStartNotice, ZR_OP(GetText))

// The image of the shown race's opponent at "Index" (textures kept while the function lives).
class zrAIImage : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrAIImage)
public:
    zrAIImage();
    ~zrAIImage() override;
    ZR_OP(GetImage)

private:
    std::map<WString, std::unique_ptr<Texture>> textures_;
};

// The lap count of ghost races (the configuration key its list names, "GhostLapCount"): rows "1" to
// "MaxLapCount" (10 when absent); a choice also refreshes the selected race's ghost.
class zrGhostLapCount : public zrConfigFunc {
    ZR_ENTITY_CLASS(zrGhostLapCount, zrConfigFunc)
public:
    zrGhostLapCount();
    void SelectionChanged(void* payload, int32_t size) override;
    ZR_OP(UpdateItems)
};

#undef ZR_OP

}  // namespace zr
