// The run-time functions the string conversions call. Each deliverable defines them over its own
// binding of the run time: qozr9's binds each by name on first use (bound_function.h), the
// plug-in's through its per-module cache. Every call returns the run time's result (0 for success)
// or kRuntimeMissing.
#pragma once

#include <cstdint>

#include "gwrt.h"

namespace gwdataconv {

// Result of a call that found no function to call (qoapalerr_resourceNotFound).
inline constexpr std::int32_t kRuntimeMissing = -52006;

}  // namespace gwdataconv

namespace gwdataconv::runtime {

std::int32_t disposeHandle(void* handle) noexcept;                                   // "DSDisposeHandle"
std::int32_t copyHandle(void* destination, const void* source) noexcept;             // "DSCopyHandle"
std::int32_t lstrFromPtr(LStrHandle* out, std::int32_t length, const char* bytes) noexcept;  // "LStrFromPtr"
std::int32_t convertUtf8ToSystem(LStrHandle in, LStrHandle* out) noexcept;           // "ConvertUTF8StringToSystem"
std::int32_t convertSystemToUtf8(LStrHandle in, LStrHandle* out) noexcept;           // "ConvertSystemStringToUTF8"

}  // namespace gwdataconv::runtime
