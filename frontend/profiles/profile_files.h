// The profile files in "Misc" and the rules of the profile screen that concern only files.
//
// A typed profile name becomes a file name, so it must be one file-name component: after trimming
// blanks it is not empty, holds no '\' or '/', no control character and no ':', does not begin
// with '.' and is not made of dots. A new profile takes "Misc\<name>.QNS", else the first free
// "Misc\<name>_<n>.QNS" for n = 2 to 99; with all of them taken nothing is created. Deleting and
// loading act only on files that the listing of "Misc" shows.
//
// Every path is relative to baseFolder on disk (empty: the working folder).
#pragma once

#include <string>
#include <vector>

#include "core/base/strings.h"

namespace zr {

class CareerData;

struct ProfileEntry {
    WString path;  // "Misc\<file name>"
    WString name;  // the file name without its extension
};

// Every "*.QNS" file in "Misc" (files only), in the order of the folder listing.
std::vector<ProfileEntry> ListProfiles(const std::string& baseFolder = std::string());
// The path of the listed profile whose name equals the typed name trimmed of blanks (ignoring
// case); empty when none does.
WString FindProfileNamed(WStringView typed, const std::string& baseFolder = std::string());
// True when the path (ignoring case) is one of ListProfiles.
bool IsListedProfile(WStringView path, const std::string& baseFolder = std::string());

// The typed name trimmed of blanks when it may name a profile file; false with a log line when not.
bool CleanProfileName(WStringView typed, WString* name);
// The path a new profile of a (clean) name gets; false with a log line when every candidate is taken.
bool NewProfilePath(WStringView name, WString* path, const std::string& baseFolder = std::string());

// Creates a profile from a typed name: a new career for the new path (which becomes current) with
// that name and difficulty, saved at once. Null, with a log line, when the name is refused or every
// path is taken (the current career is then unchanged), or when the file could not be written (the
// new career is current, without a file).
CareerData* CreateProfile(WStringView typedName, int32_t difficulty,
                          const std::string& baseFolder = std::string());
// Makes the career of a listed profile current. Null, with a log line, for a path that is not
// listed. A damaged file gives a career that refuses to save over it (CareerData::ProfileRefused).
CareerData* LoadProfile(WStringView path, const std::string& baseFolder = std::string());
// Deletes a listed profile file. False, with a log line, for a path that is not listed or a file
// that could not be removed.
bool DeleteProfile(WStringView path, const std::string& baseFolder = std::string());

// The name the name field starts with: the login name, else "Player".
WString DefaultProfileName();

}  // namespace zr
