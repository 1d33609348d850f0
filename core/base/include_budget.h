// The bounds of one load that expands includes in place (configuration scripts, key/value text,
// shader definitions). Data files come from anywhere, and a few small files that each include the
// next several times would otherwise make a load run for minutes and grow without end:
//   - an include names a plain relative file (no absolute name, no "..": see IsSafeRelativePath);
//   - a file still being read is not included again (it would include itself); names are compared
//     as the file layer opens them (NormalizeFileName);
//   - the chain of open includes is at most kMaxDepth deep;
//   - one load reads at most kMaxIncludes includes and kMaxBytes bytes of included files.
// Every refusal gives a reason for the caller's log line; the include is then skipped.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"

namespace zr {

class IncludeBudget {
public:
    static constexpr int32_t kMaxDepth = 16;
    static constexpr int32_t kMaxIncludes = 256;
    static constexpr int64_t kMaxBytes = 16 * 1024 * 1024;

    enum Verdict { kAllowed, kUnsafeName, kOpenAlready, kTooDeep, kTooMany, kTooLarge };

    // root: the name of the file the load starts with (empty for a text that is no file).
    explicit IncludeBudget(WStringView root = WStringView());

    // Whether the named file may be included now. checkName: apply the plain relative name rule
    // (off where the name was resolved by the program rather than written in the data).
    Verdict Check(WStringView name, bool checkName = true) const;
    // Counts an include of that many bytes; kTooLarge (nothing counted) when the load would pass
    // its byte bound.
    Verdict Take(int64_t bytes);
    // The file is being read / has been read.
    void Enter(WStringView name);
    void Leave();

    int32_t Depth() const { return static_cast<int32_t>(open_.size()) - (rooted_ ? 1 : 0); }
    int32_t Includes() const { return includes_; }
    // A short English text for a refusal ("includes itself", ...).
    static const char* Reason(Verdict v);

private:
    std::vector<WString> open_;  // normal forms of the files being read, outermost first
    bool rooted_ = false;
    int32_t includes_ = 0;
    int64_t bytes_ = 0;
};

}  // namespace zr
