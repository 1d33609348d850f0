// The online profile: key and value texts (the online garage's car and settings) that the service
// keeps for the account, or, while the player is not logged in, a local file.
//
// The profile text is one "key value" line per entry (CR LF) in key order. Keys and values hold no
// blanks and no line ends: the service hands the text back in an XML attribute, where line ends
// arrive as blanks, and every second blank is a line end again. Entries that would not survive
// that are not sent (logged).
//
// The local file is "Misc\Online\<account name>.QNS" (the name as one path component, else
// "Player"): the profile text as 8-bit text, written atomically, so the career's profiles in
// "Misc\*.QNS" are neither touched nor listed. Every text the profile is read from is parsed
// without includes: a "FILE x" entry is only an entry.
#pragma once

#include "core/base/strings.h"
#include "core/base/text_tree.h"

namespace zr {

// "Misc\Online\<name>.QNS" of the current account name.
WString OnlineProfileFileName();
// Logged in: "/SetCustomData.php" with the profile; else the local file (a failure is logged).
// False when nothing could be sent or written.
bool SaveOnlineProfile();
// Logged in: "/GetCustomData.php" (the profile arrives with its reply); else the local file when it
// exists. The online screens hear of a replaced profile (QlsScreenHooks::profileLoaded).
void LoadOnlineProfile();

// The text of a profile with the entries that hold blanks left out (logged).
WString OnlineProfileText(const TextNode& profile);
// A profile reply's CustomData back in lines: every second blank becomes CR LF.
WString OnlineProfileLines(WStringView customData);
// The profile of a text (no includes).
void ParseOnlineProfile(WStringView text, TextNode* profile);
// Replaces the online profile and tells the screens.
void SetOnlineProfile(const TextNode& profile);

}  // namespace zr
