// A platform record lent to platform calls for the length of a scope: it starts from the caller's
// status (code, the last 9 characters of "component", the last 100 of "file", "line") and is
// merged back into the caller's status when the scope ends.
#pragma once

#include "qoapal/status.h"
#include "qoerr/status.h"

namespace qoapal {

class PlatformStatusScope {
public:
    explicit PlatformStatusScope(qoerr::Status& caller) noexcept;
    // Merges the record back: the code by the set-code rule, then "file", "line" and "component".
    ~PlatformStatusScope();
    PlatformStatusScope(const PlatformStatusScope&) = delete;
    PlatformStatusScope& operator=(const PlatformStatusScope&) = delete;

    nQOAPALS100::tStatus& status() noexcept { return record_; }
    operator nQOAPALS100::tStatus&() noexcept { return record_; }

private:
    qoerr::Status& caller_;
    nQOAPALS100::tStatus record_;
};

}  // namespace qoapal
