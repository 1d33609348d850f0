/*
 * Turns typed names into profile files, and finds, loads and deletes the files on disk. Creating a
 * profile cleans the name, picks a free path, then makes the career of that path current and saves
 * it. Loading and deleting first look the path up in the folder's listing, which turns away a path
 * from anywhere else. No state is kept here: the current career is reached through ReloadCareer.
 */
#include "frontend/profiles/profile_files.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>

#include "core/base/file_paths.h"
#include "core/base/log.h"
#include "frontend/career/career_data.h"

namespace zr {

namespace {

constexpr char16_t kProfileFolder[] = u"Misc";
constexpr int32_t kLastNumber = 99;
constexpr size_t kLoginNameUnits = 1024;

bool PathTaken(WStringView path, const std::string& baseFolder) {
    std::string diskPath;
    return ResolveExistingPath(baseFolder, path, &diskPath);
}

}  // namespace

std::vector<ProfileEntry> ListProfiles(const std::string& baseFolder) {
    std::vector<ProfileEntry> list;
    std::string folder;
    std::vector<std::string> names;
    // A folder that is missing or cannot be listed counts as one without profiles, not as an
    // error.
    if (!ResolveExistingPath(baseFolder, kProfileFolder, &folder) || !ListFolder(folder, &names)) return list;
    for (const std::string& diskName : names) {
        const WString name = FromUtf8(diskName);
        if (!MatchDirectoryPattern(u"*.QNS", name) || !IsRegularFile(JoinDiskPath(folder, diskName)))
            continue;
        ProfileEntry entry;
        entry.path = WString(kProfileFolder) + u"\\" + name;
        // The pattern has already made sure of the four units of the extension, so "Anna.QNS"
        // gives "Anna" and the subtraction cannot wrap.
        entry.name = name.substr(0, name.size() - 4);
        list.push_back(std::move(entry));
    }
    return list;
}

bool IsListedProfile(WStringView path, const std::string& baseFolder) {
    for (const ProfileEntry& entry : ListProfiles(baseFolder))
        if (WideEqualsNoCase(entry.path, path)) return true;
    return false;
}

WString FindProfileNamed(WStringView typed, const std::string& baseFolder) {
    const WString name = WideTrim(typed);
    // Blank input stops here, because a file called just ".QNS" would have an empty name and could
    // match it.
    if (name.empty()) return WString();
    for (const ProfileEntry& entry : ListProfiles(baseFolder))
        if (WideEqualsNoCase(entry.name, name)) return entry.path;
    return WString();
}

bool CleanProfileName(WStringView typed, WString* name) {
    const WString trimmed = WideTrim(typed);
    if (trimmed.empty()) {
        LogMessage("Profiles: a profile needs a name");
        return false;
    }
    if (!IsSafeFileName(trimmed) || trimmed[0] == u'.') {
        LogMessage("Profiles: ^1%s^7 cannot name a profile file", trimmed);
        return false;
    }
    *name = trimmed;
    return true;
}

bool NewProfilePath(WStringView name, WString* path, const std::string& baseFolder) {
    const WString base = WString(kProfileFolder) + u"\\" + WString(name);
    WString candidate = base + u".QNS";
    // With "Misc\Anna.QNS" taken, the next candidate is "Misc\Anna_2.QNS". The limit is tested
    // after a candidate proves taken, so number 99 is still tried. The name must already be clean,
    // as it goes into the path unchecked.
    for (int32_t n = 2; PathTaken(candidate, baseFolder); ++n) {
        if (n > kLastNumber) {
            LogMessage("Profiles: every profile file for the name ^1%s^7 is taken; none is created", name);
            return false;
        }
        candidate = base + u"_" + WidenString(std::to_string(n)) + u".QNS";
    }
    *path = candidate;
    return true;
}

CareerData* CreateProfile(WStringView typedName, int32_t difficulty, const std::string& baseFolder) {
    WString name, path;
    if (!CleanProfileName(typedName, &name) || !NewProfilePath(name, &path, baseFolder)) return nullptr;
    // This replaces the current career, so it must come after the checks that can refuse the name
    // or path. The player name stays "Anna" even when the file became "Anna_2.QNS".
    CareerData& career = ReloadCareer(path, baseFolder);
    career.playerName = name;
    career.difficulty = difficulty;
    if (!career.Save()) return nullptr;
    return &career;
}

CareerData* LoadProfile(WStringView path, const std::string& baseFolder) {
    if (!IsListedProfile(path, baseFolder)) {
        LogMessage("Profiles: ^1%s^7 is not a profile of the Misc folder", path);
        return nullptr;
    }
    return &ReloadCareer(path, baseFolder);
}

bool DeleteProfile(WStringView path, const std::string& baseFolder) {
    std::string diskPath;
    if (!IsListedProfile(path, baseFolder) || !ResolveExistingPath(baseFolder, path, &diskPath)) {
        LogMessage("Profiles: ^1%s^7 is not a profile of the Misc folder; nothing is deleted", path);
        return false;
    }
    const bool removed = std::remove(diskPath.c_str()) == 0;
    const size_t slash = diskPath.rfind('/');
    // The listing is dropped whether or not the removal worked, so that the next ListProfiles does
    // not rely on entries from before it.
    InvalidateFolderListing(slash == std::string::npos ? std::string(".") : diskPath.substr(0, slash));
    if (!removed) {
        LogMessage("Profiles: ^1%s^7 could not be deleted", path);
        return false;
    }
    return true;
}

WString DefaultProfileName() {
    if (const passwd* pw = getpwuid(getuid()))
        if (pw->pw_name && pw->pw_name[0]) {
            WString name = FromUtf8(pw->pw_name);
            if (name.size() > kLoginNameUnits) name.resize(kLoginNameUnits);
            return name;
        }
    return u"Player";
}

}  // namespace zr
