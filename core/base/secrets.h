// Secrets in configuration: keys whose values must not be shown or kept in clear (passwords,
// tokens). One rule for the whole program.
#pragma once

#include "core/base/strings.h"

namespace zr {

// Whether a key names a secret: it contains "PASS", "TOKEN" or "SECRET", ignoring case
// ("AccountPassword", "SessionToken", "ClientSecret").
bool IsSecretKey(WStringView key);

// The mask shown in place of a secret value.
constexpr const char16_t* kSecretMask = u"********";

}  // namespace zr
