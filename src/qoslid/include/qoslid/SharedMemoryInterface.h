// A named region of memory that every process of the computer maps alike.
#pragma once

#include <cstdint>

#include "qoslid/LockableInterface.h"

namespace qoslid {

class SharedMemoryInterface : public LockableInterface {
public:
    // The mapped view; none after a failed open (check the status of the construction first).
    virtual void* data() = 0;
    // Bytes mapped.
    virtual std::uint32_t size() = 0;
};

}  // namespace qoslid
