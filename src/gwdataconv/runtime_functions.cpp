/*
 * Forwards each run-time call to a process-wide binding that looks up its function on first use.
 * The wrappers add no checks of their own: arguments and results pass through as they are, with
 * kRuntimeMissing when nothing could be bound.
 */
#include "gwdataconv/runtime_functions.h"

#include "gwdataconv/bound_function.h"

namespace gwdataconv::runtime {

namespace {

// Constant-initialised, so they are usable from any other library's static initialisation.
constinit const BoundFunction<void*> gDisposeHandle{"DSDisposeHandle"};
// Each binding resolves on its own, so one function can be missing while the others work. Once
// filled, a slot keeps its address even if SetGWRTModule later names another module.
constinit const BoundFunction<void*, const void*> gCopyHandle{"DSCopyHandle"};
constinit const BoundFunction<LStrHandle*, std::int32_t, const char*> gLStrFromPtr{"LStrFromPtr"};
constinit const BoundFunction<LStrHandle, LStrHandle*> gConvertUtf8ToSystem{"ConvertUTF8StringToSystem"};
constinit const BoundFunction<LStrHandle, LStrHandle*> gConvertSystemToUtf8{"ConvertSystemStringToUTF8"};

}  // namespace

std::int32_t disposeHandle(void* handle) noexcept { return gDisposeHandle(handle); }

std::int32_t copyHandle(void* destination, const void* source) noexcept { return gCopyHandle(destination, source); }

std::int32_t lstrFromPtr(LStrHandle* out, std::int32_t length, const char* bytes) noexcept {
    return gLStrFromPtr(out, length, bytes);
}

std::int32_t convertUtf8ToSystem(LStrHandle in, LStrHandle* out) noexcept { return gConvertUtf8ToSystem(in, out); }

std::int32_t convertSystemToUtf8(LStrHandle in, LStrHandle* out) noexcept { return gConvertSystemToUtf8(in, out); }

}  // namespace gwdataconv::runtime
