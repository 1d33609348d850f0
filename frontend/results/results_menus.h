// The results pages' counters: near misses, near stunts, fines, their experience points, the total
// experience and the money earned, each printed into the text its page writes (a format with one
// argument, through the checked formatter: a text that does not fit shows unchanged).
#pragma once

#include <cstdint>
#include <functional>

#include "core/base/strings.h"
#include "core/objects/entity.h"

namespace zr {

class GameMLP;
class zrGameContext;

// A counter of a game's result; its value text is written by whoever counts before the results
// page shows (empty at start).
class zrResultCounter : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrResultCounter)
public:
    zrResultCounter();
    virtual void GetText(void* payload, int32_t size);
    WString value;
};

#define ZR_RESULT_COUNTER(Name)                  \
    class Name : public zrResultCounter {        \
        ZR_ENTITY_CLASS(Name, zrResultCounter)   \
    public:                                      \
        Name() = default;                        \
    };
ZR_RESULT_COUNTER(zrNearMissCount)
ZR_RESULT_COUNTER(zrNearMissXP)
ZR_RESULT_COUNTER(zrNearStuntCount)
ZR_RESULT_COUNTER(zrNearStuntXP)
ZR_RESULT_COUNTER(zrFineCount)
ZR_RESULT_COUNTER(zrFineXP)
ZR_RESULT_COUNTER(zrEarnedXP)
#undef ZR_RESULT_COUNTER

// The money a game earned, read from the game's outcome (zrGameContext::GetRaceOutcome): what its
// mission pays for the end; for an outcome the career books (CareerData::BooksIntoCareer), what the
// booking pays (RacePay: that money and the race's reward for the outcome). Without an outcome yet,
// what the mission pays for the pending end targets (MoneyForEnd). Tests may set another source
// (null: this one).
using EarnedCashSource = std::function<int32_t()>;
void SetEarnedCashSource(EarnedCashSource source);
int32_t EarnedCashOfGame(zrGameContext* context);

// The counters of the local player's car when its race ended: near misses and their points, jumps
// and their points, speed-camera fines (each -50 points) and the points in all, as decimal texts.
void FillResultCounters(GameMLP* game);

class zrEarnedCash : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrEarnedCash)
public:
    zrEarnedCash();
    void GetText(void* payload, int32_t size);
};

// Makes and registers the counters (after Continue and the replay page's functions).
void InitResultsMenus();
// The counter registered under a class name, or null.
zrResultCounter* FindResultCounter(WStringView className);

}  // namespace zr
