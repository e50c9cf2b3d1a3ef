// The held switch-state lock as the relay writers see it: a place to collect command words and
// the flag that lets them be sent when the lock is released.
#pragma once

#include <cstdint>
#include <vector>

namespace sass {

class AutoSwitchStateBufferLockInterface {
public:
    virtual ~AutoSwitchStateBufferLockInterface() = default;
    // Appends the words and clears the send flag: words added later need a new setSend.
    virtual void addCommands(const std::vector<std::uint32_t>& words) = 0;
    // Called after the last step of an operation that can fail.
    virtual void setSend() = 0;
};

}  // namespace sass
