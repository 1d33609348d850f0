// One race's outcome for the player of this program, as the race left it. The finish writes it once
// a race, when the race is over (the game that really ran, never its replay, never a game a
// dedicated server hosts), and the session keeps it unchanged (zrGameContext::GetRaceOutcome) for
// everything that shows or books the race afterwards, whatever pages come between: the results
// page's earnings, the best times, the booking into the career, the race page's promise of a win.
//
// A new fact of a race is one field here, the line that fills it where the race is run
// (OutcomeOfLocalRacer in mission/race/finish.cpp, which reads the car and the standings) and what
// reads it (a career rule reads it in RacePay, frontend/career/race_outcome.cpp, which the booking
// and the pages all call with the whole record). The tests that list the facts by name (the
// finish's in tests/mission/race/race_outcome_test.cpp, the booking's and the results page's in
// tests/frontend/menus/race_outcome_facts_test.cpp) fail for a field they do not list.
#pragma once

namespace zr {

struct RaceOutcome {
    // A human finished first (the race's end state): the outcome is a win.
    bool won = false;
    // The player's car at its finish (at the race's end when it never finished): its health over
    // its maximum, and the nitro it had left.
    float condition = 1.0f;
    float nitro = 0.0f;
    // The player's race time and best lap in seconds (0: the game had no race to time).
    float totalTime = 0.0f;
    float bestLap = 0.0f;
    // What the mission pays for its end: the money of the end node it fires (the last Rush end
    // node among the targets), else the money its start node published.
    float earnedMoney = 0.0f;
};

}  // namespace zr
