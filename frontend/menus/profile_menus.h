// The profile screen: the list of profile files in "Misc", the name field, the difficulty buttons,
// and creating, loading and deleting a profile. Creating or loading a profile makes its career
// current and shows "Main.zrMenu".
#pragma once

#include <cstdint>
#include <string>

#include "core/base/strings.h"
#include "core/objects/entity.h"
#include "gui/widgets/text_field.h"

namespace zr {

// The profile picked in the list or just created ("Misc\<file>"); empty at start.
WString& CurrentProfilePath();
// The difficulty a new profile gets (1 at start).
int32_t& ProfileDifficulty();
// The folder on disk the profile files are relative to (empty: the working folder).
void SetProfileBaseFolder(const std::string& folder);
const std::string& ProfileBaseFolder();

class zrProfiles : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrProfiles)
public:
    zrProfiles();
    void UpdateItems(void* payload, int32_t size);
    void SelectionChanged(void* payload, int32_t size);
    void Color(void* payload, int32_t size);
};

class zrCreateProfile : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrCreateProfile)
public:
    zrCreateProfile();
    void Create(void* payload, int32_t size);
};

class zrDeleteProfile : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrDeleteProfile)
public:
    zrDeleteProfile();
    void Delete(void* payload, int32_t size);
    void Enabled(void* payload, int32_t size);
    void Color(void* payload, int32_t size);
};

// Load: the profile picked in the list; without one picked, the listed profile of the name typed
// in the field (a name no profile has is said on the page). Enabled while either is there.
class zrLoadProfile : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrLoadProfile)
public:
    zrLoadProfile();
    void Load(void* payload, int32_t size);
    void Enabled(void* payload, int32_t size);
    void Color(void* payload, int32_t size);
};

// The text of the last profile save when it failed (why, and what the player can do); while the
// profile is saved, why the last Load loaded nothing (a typed name no profile has), else empty.
class zrProfileNotice : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrProfileNotice)
public:
    zrProfileNotice();
    void GetText(void* payload, int32_t size);
};

// The new profile's name; Return in it creates the profile as Create does.
class zrProfileName : public zrTextField {
    ZR_ENTITY_CLASS(zrProfileName, zrTextField)
public:
    zrProfileName();
    void OnTextChanged(void*, int32_t) override;
};

class zrDifficulty : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrDifficulty)
public:
    zrDifficulty();
    void Choose(void* payload, int32_t size);
    void Color(void* payload, int32_t size);
};

// The name field the front-end made (null before InitProfileMenus).
zrProfileName* ProfileNameField();

// Makes and registers the profile functions and sets up the name field: the login name (else
// "Player"), cursor at its end, MinChars 3, MaxChars 32, MaxSize 110.
void InitProfileMenus();

}  // namespace zr
