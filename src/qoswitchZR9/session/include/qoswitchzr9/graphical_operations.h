// What the graphical environment's exports by device name do on the module once it is found:
// channel and topology names pass unchanged; relay names arrive already in UTF-8.
#pragma once

#include <cstdint>

#include "qoswitchzr9/Qozr9SessionlessWrapperInterface.h"
#include "sass/system_api_helper.h"

namespace qoswitchzr9::graphical {

// Always waits for settling, at most the graphical environment's fixed time.
void waitForDebounce(Qozr9SessionlessWrapperInterface& device);
// Each waits for settling afterwards when wait is not 0.
void relayControl(Qozr9SessionlessWrapperInterface& device, const char* relayNames, uint32_t action, uint16_t wait);
void connect(Qozr9SessionlessWrapperInterface& device, const char* channel1, const char* channel2, uint16_t wait);
void disconnect(Qozr9SessionlessWrapperInterface& device, const char* channel1, const char* channel2, uint16_t wait);
void disconnectAll(Qozr9SessionlessWrapperInterface& device, uint16_t wait);
// The requested topology: the given one, or the configured one for "" and "Configured Topology".
// A null name gives 0xBFFA0058.
void resetWithTopology(Qozr9SessionlessWrapperInterface& device, const sass::SystemAPIHelperInterface& lookup,
                       const char* topologyName);
void setRelayCount(Qozr9SessionlessWrapperInterface& device, const char* relayName, uint32_t count);

}  // namespace qoswitchzr9::graphical
