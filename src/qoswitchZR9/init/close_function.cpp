#include "qoswitchzr9/close_function.h"

#include <atomic>

#include "qoSwitchZR9.h"

namespace qoswitchzr9 {

namespace {
// Read at every callback, so a replacement serves the sessions opened before it too.
std::atomic<CloseFunctionPointer> storedCloseFunction{&qoSwitchZR9_close};
}  // namespace

void setCloseFunction(CloseFunctionPointer function) noexcept { storedCloseFunction.store(function); }

std::int32_t closeSessionCallback(std::uint32_t vi) {
    const CloseFunctionPointer function = storedCloseFunction.load();
    if (function == nullptr) return kNoCloseFunction;
    return function(static_cast<ViSession>(vi));
}

}  // namespace qoswitchzr9
