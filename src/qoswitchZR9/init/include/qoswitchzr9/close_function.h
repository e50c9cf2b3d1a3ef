// The function that closes a session of this process when a newer opening of the same module
// takes it over (the registry's auto-close). It starts as qoSwitchZR9_close and can be replaced.
#pragma once

#include <cstdint>

#include "ivi.h"

namespace qoswitchzr9 {

using CloseFunctionPointer = ViStatus (*)(ViSession vi);

// -52003: the status the callback answers when the stored close function is null.
inline constexpr std::int32_t kNoCloseFunction = -52003;

void setCloseFunction(CloseFunctionPointer function) noexcept;

// What the registry calls: the close function stored at the moment of the call, with vi; a null
// function closes nothing and answers kNoCloseFunction.
std::int32_t closeSessionCallback(std::uint32_t vi);

}  // namespace qoswitchzr9
