// The driver's integrity-check interface: a check does nothing when the status already holds an
// error, so in a run of checks the first failure decides.
#pragma once

#include "qoapal/status.h"

namespace atut {

class DeviceCheck {
public:
    virtual ~DeviceCheck() = default;
    virtual void check(nQOAPALS100::tStatus& status) = 0;
};

}  // namespace atut
