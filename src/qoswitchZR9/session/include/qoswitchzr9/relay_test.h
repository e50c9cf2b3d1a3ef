// The relay-test operations behind the relay-test exports, over a session's core.
#pragma once

#include <cstdint>

#include "qoswitchzr9/Qozr9SessionedWrapperInterface.h"

namespace qoswitchzr9 {

// Opens every path, then prepares the measurement; a failing disconnect leaves it unprepared.
void initializeForRelayTest(Qozr9SessionedWrapperInterface& core);
// Selectors 0 and 2 to 8 reach the core; 1 and anything above 8 give 0xBFFA0013 first.
void configureTestPorts(Qozr9SessionedWrapperInterface& core, uint32_t selector);
// One measurement starting from plus infinity: 1 unless it is still plus infinity (NaN counts as
// a path). A null detected gives 0xBFFA0058.
void detectPath(Qozr9SessionedWrapperInterface& core, uint16_t* detected);

}  // namespace qoswitchzr9
