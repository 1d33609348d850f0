#include "frontend/results/results_menus.h"

#include "core/base/format.h"
#include "frontend/results/post_game.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_messages.h"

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

void zrResultCounter::GetText(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuTextPayload>(payload, size)) p->text = FormatChecked(p->text, value);
}

void SetEarnedCashSource(EarnedCashSource source) {
    CashSource() = std::move(source);
}

zrEarnedCash::zrEarnedCash() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

void zrEarnedCash::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    if (!p) return;
    const int32_t cash = CashSource() ? CashSource()() : 0;
    p->text = FormatChecked(p->text, FormatString("%d", cash));
}

void InitResultsMenus() {
    // The highscore lists come with the online results; then Continue and the replay page.
    InitPostGameMenus();
    Entity* functions[] = {new zrNearMissCount, new zrNearMissXP, new zrNearStuntCount, new zrNearStuntXP,
                           new zrFineCount,     new zrFineXP,     new zrEarnedXP,       new zrEarnedCash};
    for (Entity* f : functions) {
        AdoptMenuFunction(f);
        MenuFunctionRegistry::Add(f);
    }
}

zrResultCounter* FindResultCounter(WStringView className) {
    return dynamic_cast<zrResultCounter*>(MenuFunctionRegistry::Find(className));
}

}  // namespace zr
