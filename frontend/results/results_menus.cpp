/*
 * Supplies the figures on the results page. FillResultCounters reads the local player's car and
 * stores texts in the registered counters, which put them into the page's text when asked; it
 * therefore needs InitResultsMenus to have run. The earned cash is not stored but worked out on
 * each text request, from a source set from outside or from the game's outcome and the career.
 */
#include "frontend/results/results_menus.h"

#include <cmath>

#include "core/base/format.h"
#include "core/engine/session_commands.h"
#include "core/objects/registry.h"
#include "frontend/career/career_data.h"
#include "frontend/results/highscores.h"
#include "frontend/results/post_game.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_messages.h"
#include "mission/race/finish.h"
#include "mission/race/rush_nodes.h"
#include "net/online/racing_session.h"
#include "vehicles/car/car.h"

namespace zr {

namespace {

EarnedCashSource& CashSource() {
    static EarnedCashSource source;
    return source;
}

}  // namespace

zrResultCounter::zrResultCounter() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

// The item's text is the format and the stored value fills it, so the page decides the wording
// around the number.
void zrResultCounter::GetText(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuTextPayload>(payload, size)) p->text = FormatChecked(p->text, value);
}

void SetEarnedCashSource(EarnedCashSource source) {
    CashSource() = std::move(source);
}

zrEarnedCash::zrEarnedCash() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

// Without an outcome the amount comes from the mission's pending end targets. With one it starts
// as the outcome's own money, which RacePay's result replaces when the race books into the career.
int32_t EarnedCashOfGame(zrGameContext* context) {
    const std::shared_ptr<const RaceOutcome> outcome = context ? context->GetRaceOutcome() : nullptr;
    if (!outcome) {
        const PendingEndTargets pending = GetPendingEndTargets();
        return MoneyForEnd(context ? context->GetRegistry() : nullptr, pending.targets);
    }
    double cash = outcome->earnedMoney;
    // A career race pays its reward for the outcome as well: what the booking pays.
    if (CareerData* career = CurrentCareer()) {
        const RaceProgress& entry = CareerEntryOfGame(*career, context, false);
        zrRacingQLS* session = RacingSession();
        if (career->BooksIntoCareer(entry, session && session->InGame()))
            cash = RacePay(*entry.race, entry.wins, *outcome);
    }
    // Starting from a balance of 0 gives the money of this game alone, as a whole number.
    return MoneyAfter(0, cash);
}

void zrEarnedCash::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    if (!p) return;
    // The outside source is asked first; the first call fetches it, the second runs it.
    const int32_t cash = CashSource() ? CashSource()() : EarnedCashOfGame(PostGameContext());
    p->text = FormatChecked(p->text, FormatString("%d", cash));
}

void FillResultCounters(GameMLP* game) {
    zrGameContext* context = game ? game->GetContext() : nullptr;
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    const int32_t id = context ? context->localPlayerCarId : 0;
    Entity* e = registry && id != 0 ? registry->FindById(static_cast<uint32_t>(id)) : nullptr;
    // The type is checked before the static cast, since the id could name another kind of entity.
    auto* car = e && e->IsA(zrCar::ClassTypeId().Hash()) ? static_cast<zrCar*>(e) : nullptr;
    // Without a car the counters keep the values they had.
    if (!car) return;
    const int32_t nearMissXp = static_cast<int32_t>(car->nearMissPoints);
    const int32_t jumpXp = static_cast<int32_t>(car->jumpPoints);
    // Each flash costs 50 points. The point totals are cut to whole numbers before they are added,
    // so the sum matches the rows shown: 120.7 and 80.9 with 3 flashes give 120 + 80 - 150 = 50.
    const int32_t fineXp = -50 * car->flashCount;
    const struct {
        const char16_t* name;
        int32_t value;
    } counters[] = {{u"zrNearMissCount", car->nearMissCount}, {u"zrNearMissXP", nearMissXp},
                    {u"zrNearStuntCount", car->jumpCount},    {u"zrNearStuntXP", jumpXp},
                    {u"zrFineCount", car->flashCount},        {u"zrFineXP", fineXp},
                    {u"zrEarnedXP", nearMissXp + jumpXp + fineXp}};
    for (const auto& c : counters)
        if (zrResultCounter* counter = FindResultCounter(c.name)) counter->value = FormatString("%d", c.value);
}

void InitResultsMenus() {
    // The highscore lists, then Continue and the replay page.
    InitHighscoreMenus();
    InitPostGameMenus();
    Entity* functions[] = {new zrNearMissCount, new zrNearMissXP, new zrNearStuntCount, new zrNearStuntXP,
                           new zrFineCount,     new zrFineXP,     new zrEarnedXP,       new zrEarnedCash};
    for (Entity* f : functions) {
        AdoptMenuFunction(f);
        MenuFunctionRegistry::Add(f);
    }
}

zrResultCounter* FindResultCounter(WStringView className) {
    // Null also when the name belongs to a registered function that is not a counter, such as
    // zrEarnedCash.
    return dynamic_cast<zrResultCounter*>(MenuFunctionRegistry::Find(className));
}

}  // namespace zr
