/*
 * Prepares a module for relay tests and turns one resistance reading into a yes-or-no answer about
 * a path. The functions keep no state of their own and act on the core they are given. Errors
 * leave as exceptions, so the steps after a failing call do not run.
 */
#include "qoswitchzr9/relay_test.h"

#include <limits>

#include "qoerr/exception.h"
#include "qoswitchzr9/component.h"
#include "qoswitchzr9/size_protocol.h"

namespace qoswitchzr9 {

namespace {

constexpr uint32_t kHighestTestPortSelector = 8;
constexpr uint32_t kUnusedTestPortSelector = 1;

}  // namespace

void initializeForRelayTest(Qozr9SessionedWrapperInterface& core) {
    core.disconnectAll();
    core.initializeResistanceMeasurements();
}

void configureTestPorts(Qozr9SessionedWrapperInterface& core, uint32_t selector) {
    // Checked at full width, before the cast to 8 bits: 257 would otherwise narrow to 1 and 256 to
    // 0.
    if (selector == kUnusedTestPortSelector || selector > kHighestTestPortSelector) {
        qoerr::ErrorReport(static_cast<int32_t>(0xBFFA0013u), "ivierrors::ERR_VALUE_NOT_SUPPORTED", kComponent).raise();
    }
    core.configureResistanceMeasurementsTestPorts(static_cast<uint8_t>(selector));
}

void detectPath(Qozr9SessionedWrapperInterface& core, uint16_t* detected) {
    if (detected == nullptr) raiseNullBuffer();
    // If the core leaves the value unwritten, infinity stands and the answer is 0.
    double ohms = std::numeric_limits<double>::infinity();
    core.measureResistance(&ohms);
    *detected = ohms != std::numeric_limits<double>::infinity() ? 1 : 0;
}

}  // namespace qoswitchzr9
