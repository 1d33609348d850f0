/*
 * Bounds the includes of one load with a stack of the names being read and running totals. Check
 * changes nothing; Take spends the count and bytes, and Enter and Leave must pair up around the
 * reading of a file.
 */
#include "core/base/include_budget.h"

#include "core/base/file_paths.h"

namespace zr {

IncludeBudget::IncludeBudget(WStringView root) {
    if (!root.empty()) {
        open_.push_back(NormalizeFileName(root));
        rooted_ = true;
    }
}

IncludeBudget::Verdict IncludeBudget::Check(WStringView name, bool checkName) const {
    const WString normal = NormalizeFileName(name);
    if (checkName && !IsSafeRelativePath(normal)) return kUnsafeName;
    for (const WString& open : open_)
        if (WideEqualsNoCase(open, normal)) return kOpenAlready;
    // Depth leaves the root out, so 16 includes may be open below it.
    if (Depth() >= kMaxDepth) return kTooDeep;
    if (includes_ >= kMaxIncludes) return kTooMany;
    return kAllowed;
}

IncludeBudget::Verdict IncludeBudget::Take(int64_t bytes) {
    if (bytes < 0) bytes = 0;
    // Comparing with what is left avoids overflow in the sum; after 15 MiB, exactly 1 MiB more
    // still fits.
    if (bytes > kMaxBytes - bytes_) return kTooLarge;
    bytes_ += bytes;
    ++includes_;
    return kAllowed;
}

void IncludeBudget::Enter(WStringView name) {
    open_.push_back(NormalizeFileName(name));
}

void IncludeBudget::Leave() {
    if (!open_.empty()) open_.pop_back();
}

const char* IncludeBudget::Reason(Verdict v) {
    switch (v) {
        case kAllowed:
            return "allowed";
        case kUnsafeName:
            return "is not a plain relative name";
        case kOpenAlready:
            return "includes itself";
        case kTooDeep:
            return "nests includes too deep";
        case kTooMany:
            return "passes the number of includes one load may read";
        case kTooLarge:
            return "passes the bytes one load may read from includes";
    }
    return "";
}

}  // namespace zr
