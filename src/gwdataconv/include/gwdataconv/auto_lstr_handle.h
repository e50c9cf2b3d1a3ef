// Scoped owner of one string handle of the graphical environment's run time.
#pragma once

#include "gwrt.h"

namespace gwdataconv {

class AutoLStrHandle {
public:
    AutoLStrHandle() noexcept = default;
    explicit AutoLStrHandle(LStrHandle handle) noexcept : handle_(handle) {}
    AutoLStrHandle(AutoLStrHandle&& other) noexcept : handle_(other.release()) {}
    AutoLStrHandle& operator=(AutoLStrHandle&& other) noexcept;
    AutoLStrHandle(const AutoLStrHandle&) = delete;
    AutoLStrHandle& operator=(const AutoLStrHandle&) = delete;
    // Disposes a held handle with DSDisposeHandle.
    ~AutoLStrHandle() { reset(); }

    LStrHandle get() const noexcept { return handle_; }
    // For the run time's out parameters.
    LStrHandle* address() noexcept { return &handle_; }
    LStrHandle release() noexcept;
    // Disposes the held handle, then holds handle.
    void reset(LStrHandle handle = nullptr) noexcept;

private:
    LStrHandle handle_ = nullptr;
};

}  // namespace gwdataconv
