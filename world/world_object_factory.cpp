/*
 * Turns a property set into a world object by looking up a registered maker for its kind. Read
 * loads the set, FindMaker picks the maker from ENTITY or else from HP, and the create functions
 * run it, falling back to a plain object when there is no maker or it returns null. The table is
 * shared by the whole program behind a mutex, so makers have to be registered before the objects
 * that need them are loaded.
 */
#include "world/world_object_factory.h"

#include <mutex>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/log.h"

namespace zr {

namespace {

struct KindTable {
    std::mutex mutex;
    std::vector<WString> names = {u"zrOcean",         u"zrTree",           u"zrTrackArrow", u"zrCollisionWall",
                                  u"zrDamageObject",  u"zrContactSurface", u"zrFlitsPaal"};
    // Runs parallel to names, which must stay declared above it because its size is taken from
    // there. Each maker is empty until registered.
    std::vector<WorldObjectMaker> makers = std::vector<WorldObjectMaker>(names.size());
    WorldObjectMaker building;
};

KindTable& Kinds() {
    // Built on first use, so a kind can be registered even during another source file's static
    // initialisation.
    static KindTable table;
    return table;
}

void ReportUnavailable(const WString& kind, const PropertySet& properties, KindReport* reported) {
    // insert fails for a kind already in the set, which silences repeats; with a null set every
    // call logs.
    if (reported && !reported->insert(kind).second) return;
    LogMessage("%s%s: objects of kind %s are made as plain objects in this program", kPropertySetFolder,
               properties.GetName(), kind);
}

// The maker of the set's kind and the kind's name; an empty maker when the set makes a plain object.
WorldObjectMaker FindMaker(const PropertySet& properties, WString* kind) {
    const WString entity = properties.GetString(u"ENTITY", u"");
    KindTable& table = Kinds();
    // The maker is returned as a copy and runs after this lock is gone, so it may itself create
    // objects without deadlocking on the mutex.
    std::lock_guard<std::mutex> lock(table.mutex);
    for (size_t i = 0; i < table.names.size(); ++i) {
        if (!WideEqualsNoCase(entity, table.names[i])) continue;
        *kind = table.names[i];
        return table.makers[i];
    }
    // A missing or unreadable HP counts as -1 and gives no building, while HP 0 does give one.
    // ENTITY zrBuilding is not in names, so it too depends on HP.
    if (properties.GetFloat(u"HP", -1.0f) != -1.0f) {
        *kind = kBuildingKind;
        return table.building;
    }
    // An empty kind tells the caller that a plain object was asked for, so nothing is logged.
    kind->clear();
    return WorldObjectMaker();
}

}  // namespace

// ---- property sets ---------------------------------------------------------------------------------

PropertySet PropertySet::Read(WStringView name) {
    PropertySet set(name);
    if (name.empty()) return set;
    // The name comes from a world file: it must stay inside the property folder.
    if (!IsSafeRelativePath(name)) {
        LogMessage("^1%s^7 is not a property set inside %s; the object gets no properties", WString(name),
                   kPropertySetFolder);
        return set;
    }
    // A set that does not exist is simply empty.
    const WString path = WString(kPropertySetFolder) + WString(name);
    if (Files().FileExists(path)) set.values_.ParseFile(name, kPropertySetFolder);
    return set;
}

float PropertySet::GetFloat(WStringView key, float defaultValue) const {
    const TextValue& v = values_.Find(key);
    if (!v.IsPresent()) return defaultValue;
    float f = 0.0f;
    if (!TryParseFloat(v.GetText(), &f)) {
        LogMessage("%s%s: %s is %s, not a number; %g is used", kPropertySetFolder, name_, WString(key),
                   v.GetText(), defaultValue);
        return defaultValue;
    }
    return f;
}

int32_t PropertySet::GetInt(WStringView key, int32_t defaultValue) const {
    const TextValue& v = values_.Find(key);
    if (!v.IsPresent()) return defaultValue;
    int32_t i = 0;
    if (!TryParseInt(v.GetText(), &i)) {
        LogMessage("%s%s: %s is %s, not a whole number; %d is used", kPropertySetFolder, name_, WString(key),
                   v.GetText(), defaultValue);
        return defaultValue;
    }
    return i;
}

WString PropertySet::GetString(WStringView key, WStringView defaultValue) const {
    // The trim covers the default as well as a stored value.
    return WideTrim(values_.Find(key).GetString(defaultValue));
}

// ---- the kind table --------------------------------------------------------------------------------

bool RegisterWorldObjectKind(WStringView kind, WorldObjectMaker maker) {
    KindTable& table = Kinds();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Handled apart because names does not contain it. Registering a kind again replaces its
    // earlier maker.
    if (WideEqualsNoCase(kind, kBuildingKind)) {
        table.building = std::move(maker);
        return true;
    }
    for (size_t i = 0; i < table.names.size(); ++i)
        if (WideEqualsNoCase(kind, table.names[i])) {
            table.makers[i] = std::move(maker);
            return true;
        }
    return false;
}

const std::vector<WString>& WorldObjectKinds() {
    // Needs no lock: names is not changed after the table is built.
    return Kinds().names;
}

zrWorldObject* CreateWorldObject(WorldGame* game, const PropertySet& properties, KindReport* reported) {
    WString kind;
    WorldObjectMaker maker = FindMaker(properties, &kind);
    if (maker)
        if (zrWorldObject* object = maker(game, properties)) return object;
    if (!kind.empty()) ReportUnavailable(kind, properties, reported);
    return new zrWorldObject;
}

// Uses the same makers as CreateWorldObject, so a registered kind still yields a full
// zrWorldObject here.
zrWorldObjectBase* CreateServerWorldObject(WorldGame* game, const PropertySet& properties, KindReport* reported) {
    WString kind;
    WorldObjectMaker maker = FindMaker(properties, &kind);
    if (maker)
        if (zrWorldObject* object = maker(game, properties)) return object;
    if (!kind.empty()) ReportUnavailable(kind, properties, reported);
    return new zrWorldObjectBase;
}

void SetFadeDistances(zrWorldObject* object, const PropertySet& properties) {
    object->hasOwnVis = properties.Has(u"VIS") ? 1 : 0;
    TextNode& config = ConfigStore();
    float nearDistance = config.Find(u"ALPHA_NEAR").GetFloat(100000.0f);
    // The default range is the configured near value, taken before VIS replaces it. With
    // ALPHA_NEAR 500, no ALPHA_RANGE and VIS 200, near becomes 200 but the range stays 500, so
    // fading ends at 700 before the camera's factor.
    float range = config.Find(u"ALPHA_RANGE").GetFloat(nearDistance);
    if (properties.Has(u"VIS")) nearDistance = properties.GetFloat(u"VIS", nearDistance);
    if (properties.Has(u"VISRANGE")) range = properties.GetFloat(u"VISRANGE", range);
    object->alphaNear = nearDistance;
    object->alphaRange = range;
}

zrWorldObject* LoadWorldObject(WorldGame* game, WStringView objectName, WStringView propertySet,
                               KindReport* reported) {
    const PropertySet properties = PropertySet::Read(propertySet);
    zrWorldObject* object = CreateWorldObject(game, properties, reported);
    // Runs after the maker, so it overwrites any fade distances or hasOwnVis the maker set.
    SetFadeDistances(object, properties);
    return object;
}

zrWorldObjectBase* LoadServerWorldObject(WorldGame* game, WStringView objectName, WStringView propertySet,
                                         KindReport* reported) {
    return CreateServerWorldObject(game, PropertySet::Read(propertySet), reported);
}

}  // namespace zr
