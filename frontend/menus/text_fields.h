// The text fields of the racing menus: the profile's player name, the name a hosted game is shown
// under, and the chat line. Without a racing session the host name only sets the default server
// name and the chat line only empties itself (nothing is sent without a connection).
#pragma once

#include "core/base/strings.h"
#include "gui/widgets/text_field.h"

namespace zr {

// The name a newly described server gets (empty at start).
WString& DefaultServerName();

class zrPlayerName : public zrTextField {
    ZR_ENTITY_CLASS(zrPlayerName, zrTextField)
public:
    zrPlayerName();
    void ClipText(void* payload, int32_t size) override;
    void OnTextChanged(void* payload, int32_t size) override;
};

// The name a game is hosted under is the one its field shows: what is typed counts as it is typed
// (Enter or not), and a field not typed in shows the name in force (the session's while it is in a
// game, else the default server name).
class zrMPHostName : public zrTextField {
    ZR_ENTITY_CLASS(zrMPHostName, zrTextField)
public:
    zrMPHostName();
    void OnInput(void* payload, int32_t size) override;
    void ClipText(void* payload, int32_t size) override;
    void OnTextChanged(void* payload, int32_t size) override;

private:
    // The text without its outer blanks becomes the name (a blank text changes nothing).
    void TakeName(WStringView text);
};

class zrMPChatField : public zrTextField {
    ZR_ENTITY_CLASS(zrMPChatField, zrTextField)
public:
    zrMPChatField();
    void ClipText(void* payload, int32_t size) override;
    void OnTextChanged(void* payload, int32_t size) override;
};

}  // namespace zr
