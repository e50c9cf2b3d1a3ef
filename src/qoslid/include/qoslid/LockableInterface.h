// A lock that reports into a status: lock does nothing when the status already holds an error.
#pragma once

#include "qoerr/status.h"

namespace qoslid {

class LockableInterface {
public:
    virtual ~LockableInterface() = default;
    // Takes the lock (re-entrant per thread); a failure is reported in status.
    virtual void lock(qoerr::Status& status) = 0;
    // Releases one level of the lock.
    virtual void unlock() = 0;
};

}  // namespace qoslid
