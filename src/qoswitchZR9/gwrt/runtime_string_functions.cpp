// The run-time functions of the plug-in's copy of the string conversions, resolved through the
// plug-in's binding: the calling thread's run-time module and a cache of eight modules per function.
#include "gwdataconv/runtime_functions.h"
#include "qoswitchzr9/gwrt_binding.h"

namespace gwdataconv::runtime {

namespace {

// LStrFromPtr has no record here: lstrFromPtr goes through the plug-in's own bound call and so
// shares its cache entries.
qoswitchzr9::GWRTFunctionRecord gDisposeHandle{{}, "DSDisposeHandle"};
qoswitchzr9::GWRTFunctionRecord gCopyHandle{{}, "DSCopyHandle"};
qoswitchzr9::GWRTFunctionRecord gConvertUtf8ToSystem{{}, "ConvertUTF8StringToSystem"};
qoswitchzr9::GWRTFunctionRecord gConvertSystemToUtf8{{}, "ConvertSystemStringToUTF8"};

// The cast is unchecked, so Function must match the signature of the export named in the record. A
// failed lookup passes through as null, which each caller must test before calling.
template <typename Function>
Function resolve(qoswitchzr9::GWRTFunctionRecord& record) noexcept {
    return reinterpret_cast<Function>(qoswitchzr9::resolveGWRTFunctionCached(record));
}

}  // namespace

// The module is chosen by the calling thread at the time of the call, not by the handle, so the
// thread must still resolve to a run time that can dispose of it.
std::int32_t disposeHandle(void* handle) noexcept {
    const auto function = resolve<MgErr (*)(void*)>(gDisposeHandle);
    return function != nullptr ? function(handle) : kRuntimeMissing;
}

std::int32_t copyHandle(void* destination, const void* source) noexcept {
    const auto function = resolve<MgErr (*)(void*, const void*)>(gCopyHandle);
    return function != nullptr ? function(destination, source) : kRuntimeMissing;
}

std::int32_t lstrFromPtr(LStrHandle* out, std::int32_t length, const char* bytes) noexcept {
    return qoswitchzr9::LStrFromPtr(out, length, bytes);
}

// When the function cannot be resolved, out is left as the caller set it.
std::int32_t convertUtf8ToSystem(LStrHandle in, LStrHandle* out) noexcept {
    const auto function = resolve<MgErr (*)(LStrHandle, LStrHandle*)>(gConvertUtf8ToSystem);
    return function != nullptr ? function(in, out) : kRuntimeMissing;
}

std::int32_t convertSystemToUtf8(LStrHandle in, LStrHandle* out) noexcept {
    const auto function = resolve<MgErr (*)(LStrHandle, LStrHandle*)>(gConvertSystemToUtf8);
    return function != nullptr ? function(in, out) : kRuntimeMissing;
}

}  // namespace gwdataconv::runtime
