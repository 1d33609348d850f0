// Whether the menus have the screen as on a fresh start once a game is over for the player: what
// runs the screen of the menus is noted on a page of a fresh start; back on the pages after a game
// (a race's outcome, a mission left), the same runs it, and the ended game's clock stands still
// while the pages are shown (its world is neither drawn nor stepped behind them).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/engine/engine.h"
#include "game/game_mlp.h"
#include "tests/gui/program/player_plan.h"

namespace zr::test {

class MenusScreenCheck {
public:
    explicit MenusScreenCheck(zrEngine& engine) : engine_(engine) {}

    // A step of the plan on a page of a fresh start: what runs the menus' screen.
    void NoteFreshMenus(PlayerPlan& plan) {
        plan.Do("what runs the fresh menus", [this] { fresh_ = Screen(); });
    }

    // Steps of the plan back on the pages after the game: what runs the screen, and the ended game's
    // clock before and after some frames of the pages.
    void NoteAfterGame(PlayerPlan& plan, const std::string& game) {
        const size_t i = after_.size();
        after_.push_back({game, "not seen", -1.0f, -2.0f});
        plan.Do("what runs the menus after " + game, [this, i] {
            after_[i].screen = Screen();
            if (GameMLP* g = GameMLP::Current()) after_[i].timeOnPage = g->GetTime();
        });
        plan.Frames("the pages a while after " + game, 10);
        plan.Do("the clock of " + game, [this, i] {
            if (GameMLP* g = GameMLP::Current()) after_[i].timeLater = g->GetTime();
        });
    }

    // Every game noted left the screen to the menus.
    void Expect() const {
        EXPECT_NE(fresh_, "not seen");
        for (const After& a : after_) {
            SCOPED_TRACE(a.game);
            EXPECT_EQ(a.screen, fresh_) << "the menus run the screen as on a fresh start";
            EXPECT_EQ(a.timeLater, a.timeOnPage) << "the ended game is not stepped under the pages";
        }
    }

private:
    struct After {
        std::string game;
        std::string screen;
        float timeOnPage;
        float timeLater;
    };

    std::string Screen() const {
        MLP* top = engine_.GetTopMLP();
        if (!top) return "nothing";
        if (top == GameMLP::Current()) return "the game";
        return ToUtf8(top->GetName());
    }

    zrEngine& engine_;
    std::string fresh_ = "not seen";
    std::vector<After> after_;
};

}  // namespace zr::test
