// The engine's file names on the Linux file system.
//
// Names in data and code use '\' and ignore case. On disk '\' becomes '/', and each component of a
// name is matched against the real folder: the name as written when it exists, else the entry of
// the folder that equals it ignoring case (the first in byte order when several do). Folder listings
// are cached; a cached listing is used while the folder's identity and modification time are
// unchanged, and the file layer drops a folder's listing whenever it creates something in it.
//
// Paths on disk are UTF-8. Relative names are resolved against a base folder, or against the
// working folder when the base is empty; a name that begins with '\' or '/' starts at the root.
#pragma once

#include <string>
#include <vector>

#include "core/base/strings.h"

namespace zr {

// ---- checks for names that come from outside (network, data files, console lines) ------------

// A relative path that stays below the folder it is used in: not empty, no NUL or other control
// character, no leading '\' or '/', no ':' (drive letters, streams), no ".." component (nor a
// component made only of dots and blanks with two dots or more).
bool IsSafeRelativePath(WStringView path);
// One component: a safe relative path without '\' or '/', and not ".".
bool IsSafeFileName(WStringView name);

// The name as the file layer opens it: blanks (and NULs) around it dropped, '/' written as '\',
// empty and "." components dropped (a leading '\' kept). Two names open the same file when their
// normal forms are equal ignoring case.
WString NormalizeFileName(WStringView name);
bool SameFileName(WStringView a, WStringView b);

// ---- wildcards ---------------------------------------------------------------------------------

// The directory search's rules, for one name without folders: '*' matches any run of characters,
// '?' exactly one, case is ignored. A pattern ending in "." means "no extension" ("Name*." matches
// "Name2" but not "Name2.txt"); a pattern ending in ".*" also matches the name without extension,
// so "*.*" matches every name.
bool MatchDirectoryPattern(WStringView pattern, WStringView name);

// The rules of package listings, for whole names with folders. Pattern and name are split into
// folder (up to the last '\'), base (up to and including the last '.') and extension; the folders
// must be equal ignoring case, and base and extension each match by WildcardMatchSimple.
bool MatchPackagePattern(WStringView pattern, WStringView name);
// A simple prefix wildcard: '*' matches the rest of the name whatever follows it in the pattern,
// '?' one character, other characters must be equal ignoring case; the name must end where the
// pattern ends. An empty pattern matches only an empty name.
bool WildcardMatchSimple(WStringView pattern, WStringView name);
// Splits a name into folder (with its last '\'), base (with the last '.' after the folder) and
// extension.
void SplitPackageName(WStringView name, WString* folder, WString* base, WString* extension);

// ---- disk paths ------------------------------------------------------------------------------

// The working folder (absolute), or "." when it cannot be found.
std::string CurrentFolder();
// folder + "/" + name (without doubling the root's slash).
std::string JoinDiskPath(const std::string& folder, const std::string& name);

// Resolves an existing file or folder. False when some component does not exist.
bool ResolveExistingPath(const std::string& base, WStringView path, std::string* diskPath);
// Opens an existing file or folder for reading (O_RDONLY, close-on-exec, not blocking on a pipe): the name as
// written first, which is one system call, else as ResolveExistingPath finds it. The descriptor, or -1;
// diskPath receives the path opened.
int OpenExistingFile(const std::string& base, WStringView path, std::string* diskPath);

// Resolves a path for writing: existing folders are matched ignoring case, missing ones are created
// with the case written (when createFolders is set). The last component is the existing entry
// that equals it ignoring case, else the name as written. folder receives the folder that holds
// the file. False when the path is empty, a folder could not be created or a component on the way
// is not a folder.
bool ResolvePathForWriting(const std::string& base, WStringView path, bool createFolders,
                           std::string* diskPath, std::string* folder);

// Whether diskPath is an existing regular file.
bool IsRegularFile(const std::string& diskPath);
bool IsFolder(const std::string& diskPath);

// The entries of a folder (real names, "." and ".." left out, sorted by bytes), through the cache.
// False when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>* names);
// Drops the cached listing of a folder (after creating, renaming or removing something in it).
void InvalidateFolderListing(const std::string& folder);
// Drops every cached listing.
void ClearFolderListings();

}  // namespace zr
