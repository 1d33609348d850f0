/*
 * Looks for three words in a key; a miss returns the key's length.
 */
#include "core/base/secrets.h"

namespace zr {

bool IsSecretKey(WStringView key) {
    for (const char16_t* word : {u"PASS", u"TOKEN", u"SECRET"})
        if (WideFindNoCase(key, word) < static_cast<int>(key.size())) return true;
    return false;
}

}  // namespace zr
