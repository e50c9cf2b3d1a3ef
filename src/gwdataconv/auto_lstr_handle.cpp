/*
 * Moves ownership of a run-time handle between owners and disposes the one that is replaced.
 */
#include "gwdataconv/auto_lstr_handle.h"

#include "gwdataconv/runtime_functions.h"

namespace gwdataconv {

AutoLStrHandle& AutoLStrHandle::operator=(AutoLStrHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

LStrHandle AutoLStrHandle::release() noexcept {
    const LStrHandle handle = handle_;
    handle_ = nullptr;
    return handle;
}

void AutoLStrHandle::reset(LStrHandle handle) noexcept {
    const LStrHandle previous = handle_;
    handle_ = handle;
    // Resetting to the handle already held must not dispose it, as it is still owned.
    if (previous != nullptr && previous != handle) runtime::disposeHandle(previous);
}

}  // namespace gwdataconv
