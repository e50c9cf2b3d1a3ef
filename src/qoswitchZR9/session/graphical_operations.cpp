/*
 * Passes relay and connection operations to a sessionless device and, when asked, waits for it to
 * settle afterwards. The operation is issued first, so one that throws skips the wait. Connection
 * specs come from Sessionless and the topology for a reset from TopologyHelper.
 */
#include "qoswitchzr9/graphical_operations.h"

#include "qoswitchzr9/Sessionless.h"
#include "qoswitchzr9/TopologyHelper.h"
#include "qoswitchzr9/size_protocol.h"

namespace qoswitchzr9::graphical {

namespace {

constexpr uint32_t kSettleWaitMs = 15000;

// Any non-zero value asks for the wait, which has the same limit as waitForDebounce.
void waitWhenAsked(Qozr9SessionlessWrapperInterface& device, uint16_t wait) {
    if (wait != 0) device.waitForSettle(kSettleWaitMs);
}

}  // namespace

void waitForDebounce(Qozr9SessionlessWrapperInterface& device) { device.waitForSettle(kSettleWaitMs); }

void relayControl(Qozr9SessionlessWrapperInterface& device, const char* relayNames, uint32_t action, uint16_t wait) {
    device.relayControl(relayNames, action);
    waitWhenAsked(device, wait);
}

void connect(Qozr9SessionlessWrapperInterface& device, const char* channel1, const char* channel2, uint16_t wait) {
    // A null channel raises before the device is called. The temporary string lives until the call
    // returns, so the pointer stays valid throughout it.
    device.connect(Sessionless::makeConnectionSpec(channel1, channel2).c_str());
    waitWhenAsked(device, wait);
}

void disconnect(Qozr9SessionlessWrapperInterface& device, const char* channel1, const char* channel2, uint16_t wait) {
    device.disconnect(Sessionless::makeConnectionSpec(channel1, channel2).c_str());
    waitWhenAsked(device, wait);
}

void disconnectAll(Qozr9SessionlessWrapperInterface& device, uint16_t wait) {
    device.disconnectAll();
    waitWhenAsked(device, wait);
}

void resetWithTopology(Qozr9SessionlessWrapperInterface& device, const sass::SystemAPIHelperInterface& lookup,
                       const char* topologyName) {
    // Null is refused, but an empty name is allowed and selects the configured topology.
    if (topologyName == nullptr) raiseNullBuffer();
    const TopologyHelper helper(topologyName, &device, &lookup);
    device.reset(helper.requestedTopology().c_str());
}

void setRelayCount(Qozr9SessionlessWrapperInterface& device, const char* relayName, uint32_t count) {
    // The device takes a pointer to counts, and the address of the parameter serves as an array of
    // one.
    device.setRelayCounts(relayName, &count);
}

}  // namespace qoswitchzr9::graphical
