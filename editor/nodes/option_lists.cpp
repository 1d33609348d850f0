/*
 * Builds the name lists and turns a stored index into its text. The fixed lists are function-local
 * statics filled from literals through one helper. The pedestrian list instead starts empty and is
 * filled by a separate collecting call, which must come before a page reads it. In the fixed lists
 * a name's position is its index, so inserting or reordering names changes what stored numbers
 * mean.
 */
#include "editor/nodes/option_lists.h"

#include <algorithm>
#include <initializer_list>

#include "actors/pedestrians/pedestrian_type.h"
#include "core/base/format.h"

namespace zr {

namespace {

std::vector<WString> Make(std::initializer_list<const char*> names) {
    std::vector<WString> list;
    for (const char* name : names)
        list.push_back(MakeWideString(name));
    return list;
}

}  // namespace

const std::vector<WString>& PedestrianModeNames() {
    static const std::vector<WString> list = Make({"Idle", "Walk", "Run", "Dead", "Stand Fire", "Walk Fire",
                                                   "Run Fire", "Fire", "Launch", "Pray", "AI Terrorist 1"});
    return list;
}

const std::vector<WString>& ControlItemNames() {
    static const std::vector<WString> list = Make({"Boost", "Special", "Weapon", "Horn"});
    return list;
}

const std::vector<WString>& ControlActionNames() {
    static const std::vector<WString> list = Make({"Stop", "Start"});
    return list;
}

const std::vector<WString>& GiveItemNames() {
    static const std::vector<WString> list = Make({"Nothing", "No special", "No weapon", "Boost", "Rock", "Airstrike",
                                                   "Flamer", "Mines", "Minigun", "Missile", "Rocket"});
    return list;
}

const std::vector<WString>& HudKindNames() {
    static const std::vector<WString> list = Make({"Space 1", "Space 2", "Map", "Weapon", "Arrow"});
    return list;
}

const std::vector<WString>& CounterModeNames() {
    static const std::vector<WString> list = Make({"Increment", "Decrement", "Inc/Max"});
    return list;
}

const std::vector<WString>& DamageTypeNames() {
    static const std::vector<WString> list = Make({"Fire", "Explosion", "Bullet", "Hit"});
    return list;
}

const std::vector<WString>& ScoreOperationNames() {
    static const std::vector<WString> list =
        Make({"Add score", "Del score", "Add death", "Del death", "Add kill", "Del kill", "End game"});
    return list;
}

namespace {

// A static inside a function exists from the first call on, so the collector and the getter share
// one list whatever the order of start-up.
std::vector<WString>& PedestrianNames() {
    static std::vector<WString> list;
    return list;
}

}  // namespace

// Replaces the whole list, so a second call does not append duplicates. Holders of the getter's
// reference then see the new names.
void CollectEditorPedestrianNames() {
    std::vector<WString> names = PedestrianTypeList::FolderNames();
    std::sort(names.begin(), names.end(), LessNoCase());
    PedestrianNames() = std::move(names);
}

const std::vector<WString>& EditorPedestrianNames() {
    return PedestrianNames();
}

// Negative indexes are turned away before the cast to size_t. With the list "Stop", "Start", index
// 1 gives "Start", while 2 and -1 give "2" and "-1".
WString OptionName(const std::vector<WString>& list, int32_t index) {
    if (index >= 0 && static_cast<size_t>(index) < list.size()) return list[static_cast<size_t>(index)];
    return FormatString("%d", index);
}

}  // namespace zr
