// Device calls shared by the transport and its mapping threads.
#pragma once

#include <windows.h>

#include <cstdint>

#include "qoapal/status.h"

namespace nQOAPAL000::detail {

enum class tDeviceCall { control, read, write };

// One synchronous call on the handle (zeroed OVERLAPPED, no event); failures are recorded from
// GetLastError, a pending answer is reported as an assertion first. Returns the bytes transferred.
// Touches nothing but its arguments, so a mapping thread may call it after its transport is gone.
std::uint64_t callDevice(HANDLE device, tDeviceCall call, std::uint32_t requestCode, const void* input,
                         std::uint32_t inputLength, void* output, std::uint32_t outputLength,
                         nQOAPALS100::tStatus& status) noexcept;

}  // namespace nQOAPAL000::detail
