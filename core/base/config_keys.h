// The configuration keys: every name the program reads from (or stores in) the configuration store,
// listed once, so that a script's VAR line whose key is none of them (a misspelling in Config.cfg,
// Server.cfg, Autoexec.cfg...) is named in the log instead of being kept without a word.
//
// The list has the keys by name, the options' keys (the option table, core/base/option_table.h) and
// the input bindings' family: "<input device>_<binding>", one per binding of the controls page, its
// force-feedback level and its input type. Adding a key: docs/architecture.md, "A configuration key".
#pragma once

#include <vector>

#include "core/base/strings.h"

namespace zr {

// The keys by name (the options' and the bindings' are not among them).
const std::vector<const char16_t*>& ConfigKeyNames();
// What follows "<input device>_" in a binding's key.
const std::vector<const char16_t*>& InputBindingKeyNames();

// Whether the program reads the key (ignoring case, as the store does).
bool IsKnownConfigKey(WStringView key);

}  // namespace zr
