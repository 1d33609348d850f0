// World objects from property sets. Each object record of a world file names a property set, a
// key/value text in "Maps\Properties\"; its ENTITY key says which kind of object to make, the other
// keys its settings.
//
// The kinds form a table tested in a fixed order (zrOcean, zrTree, zrTrackArrow, zrCollisionWall,
// zrDamageObject, zrContactSurface, zrFlitsPaal); the libraries that implement a kind enter its
// maker with RegisterWorldObjectKind at start-up. Then a set whose HP is not -1 makes a building.
// A kind, or a building, whose maker is not registered makes a plain object, with a log line per
// kind.
#pragma once

#include <functional>
#include <set>

#include "core/base/strings.h"
#include "core/base/text_tree.h"
#include "world/world_object.h"

namespace zr {

class WorldGame;

constexpr const char16_t* kPropertySetFolder = u"Maps\\Properties\\";
// The kind a set with hit points and no known ENTITY makes.
constexpr const char16_t* kBuildingKind = u"zrBuilding";

// A property set: its name and its keys. Typed reads log a value that is not a number (naming the
// set and the key) and give the default.
class PropertySet {
public:
    PropertySet() = default;
    explicit PropertySet(WStringView name) : name_(name) {}

    // Reads "Maps\Properties\" + name. A name that is not a plain relative name gives the empty set
    // and a log line; a missing file gives the empty set.
    static PropertySet Read(WStringView name);

    const WString& GetName() const { return name_; }
    TextNode& Values() { return values_; }
    const TextNode& Values() const { return values_; }
    bool Has(WStringView key) const { return values_.HasKey(key); }
    float GetFloat(WStringView key, float defaultValue) const;
    int32_t GetInt(WStringView key, int32_t defaultValue) const;
    WString GetString(WStringView key, WStringView defaultValue) const;

private:
    WString name_;
    TextNode values_;
};

// Makes the object of one kind from its property set.
using WorldObjectMaker = std::function<zrWorldObject*(WorldGame* game, const PropertySet& properties)>;

// Enters the maker of a kind of the table, or of kBuildingKind. False for another name.
bool RegisterWorldObjectKind(WStringView kind, WorldObjectMaker maker);
// The kinds of the table, in the order they are tested.
const std::vector<WString>& WorldObjectKinds();

// The names of the kinds already reported as unavailable (each is logged once per set given).
using KindReport = std::set<WString, LessNoCase>;

// The object a game with rendering makes; its plain fallback is zrWorldObject.
zrWorldObject* CreateWorldObject(WorldGame* game, const PropertySet& properties, KindReport* reported = nullptr);
// The same for a game without rendering; its plain fallback is zrWorldObjectBase.
zrWorldObjectBase* CreateServerWorldObject(WorldGame* game, const PropertySet& properties,
                                           KindReport* reported = nullptr);

// The fade distances: configuration ALPHA_NEAR (100000) and ALPHA_RANGE (the near value), then the
// set's VIS and VISRANGE.
void SetFadeDistances(zrWorldObject* object, const PropertySet& properties);

// Reads the set and makes the object (with its fade distances). The object name is stored by the
// caller.
zrWorldObject* LoadWorldObject(WorldGame* game, WStringView objectName, WStringView propertySet,
                               KindReport* reported = nullptr);
zrWorldObjectBase* LoadServerWorldObject(WorldGame* game, WStringView objectName, WStringView propertySet,
                                         KindReport* reported = nullptr);

}  // namespace zr
