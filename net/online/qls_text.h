// Texts of the online service's traffic: form values and push-command attributes as they are
// written, the secrets masked in everything that is logged, and the checks on what a reply names.
//
// Wire text is UTF-8. A form value is percent-encoded after it has become UTF-8; a push-command
// attribute value is escaped as XML attribute text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/base/strings.h"

namespace zr {

// The value percent-encoded as a form value (every byte but letters, digits and "-._~").
WString QlsFormValue(WStringView value);
std::string QlsFormValueUtf8(std::string_view utf8);
// The value escaped as XML attribute text (& < > " and line ends as references).
WString QlsAttributeValue(WStringView value);

// The text with the values of Password, SessionID, JoinToken and ServerID (any case) replaced by "****",
// whether they stand in a form body (key=value) or in XML (key="value").
std::string MaskQlsSecrets(std::string_view text);

// A host name ("a-z", "0-9", "-" in labels of at most 63 characters, parted by dots) or a dotted
// IPv4 address: what a service address or a game server address may name.
bool IsQlsHostName(WStringView host);
// "host[:port]" (the port the default without one); false when the host is no host name or dotted
// address or the port is not 1 to 65535.
bool SplitQlsHostPort(WStringView text, int32_t defaultPort, WString* host, int32_t* port);

// Arguments of the formatting senders: texts are encoded for their place (ValueFor picks the
// form or the XML form), numbers pass as they are.
namespace qls_detail {
template <class T>
struct IsText : std::bool_constant<std::is_same_v<T, WString> || std::is_same_v<T, WStringView> ||
                                   std::is_same_v<T, const char16_t*> || std::is_same_v<T, char16_t*>> {};

template <class T>
auto FormArg(const T& value) {
    if constexpr (IsText<T>::value)
        return QlsFormValue(WStringView(value));
    else
        return value;
}
template <class T>
auto AttributeArg(const T& value) {
    if constexpr (IsText<T>::value)
        return QlsAttributeValue(WStringView(value));
    else
        return value;
}
}  // namespace qls_detail

}  // namespace zr
