// reset, self test and revision query of the session.
#include "hxivi/erroraccessor/ErrorAccessor.h"
#include "qoerr/exception.h"
#include "qoswitchzr9/Qozr9SessionlessWrapper.h"
#include "qoswitchzr9/Session.h"
#include "qoswitchzr9/component.h"
#include "qoswitchzr9/driver_revision.h"
#include "qoswitchzr9/size_protocol.h"
#include "qoswitchzr9/switch_attributes.h"

namespace qoswitchzr9 {

namespace {

// Message codes of the translator used as plain texts.
constexpr int32_t kSelfTestRunning = 3023;
constexpr int32_t kSelfTestPassed = 3024;
constexpr int32_t kSelfTestSimulated = 3025;
constexpr int32_t kInstrumentRevision = 3040;

}  // namespace

// Opens the paths first, so a disconnect that throws leaves the settling time and the cached
// values untouched. The settling time goes through the first channel because the engine wants a
// channel name for this multi-channel attribute.
void Session::reset() {
    core().disconnectAll();
    engine().SetAttributeViReal64(firstChannelName_.c_str(), kAttrSettlingTime, 0, defaultSettlingTime_, 0);
    // Comes last so that values cached before or during the reset are dropped and later reads
    // fetch them anew.
    engine().InvalidateAllAttributes(0);
}

// Sets the result to 1 and the running text before the test starts. If the test throws, the caller
// keeps exactly that state; only a test that returns normally replaces it with 0 and the passed
// text.
void Session::selfTest(int32_t language, int16_t* result, char* message) {
    if (result == nullptr || message == nullptr) raiseNullBuffer();
    const auto text = [&](int32_t code) {
        errorAccessor().errorMessage(static_cast<uint32_t>(language), code, message, hxivi::kErrorTextFlags);
    };
    // A simulated session reports success with its own text and runs no test on a module.
    if (engine().Simulating() != VI_FALSE) {
        *result = 0;
        text(kSelfTestSimulated);
        return;
    }
    *result = 1;
    text(kSelfTestRunning);
    // Runs on a temporary device-level wrapper made from the session's device path, not on the
    // session's core.
    Qozr9SessionlessWrapper(devicePath_).selfTest();
    *result = 0;
    text(kSelfTestPassed);
}

// Both buffers are checked before either is written, so a null one leaves the other unchanged.
void Session::revisionQuery(int32_t language, char* driverRevision, char* instrumentRevision) {
    if (driverRevision == nullptr || instrumentRevision == nullptr) {
        qoerr::raiseError(static_cast<int32_t>(0xBFFA0058u), "(((-2147483647L-1) + 0x3FFA0000L) + 0x58)",
                          kComponent);
    }
    // At most the IVI minimum of a revision buffer, never an unchecked copy.
    engine().GetAttributeViString("", kAttrDriverRevision, 0, kRevisionBufferSize, driverRevision, 0);
    // The instrument revision is a translated fixed text; the module is not asked for it.
    errorAccessor().errorMessage(static_cast<uint32_t>(language), kInstrumentRevision, instrumentRevision,
                                 hxivi::kErrorTextFlags);
}

}  // namespace qoswitchzr9
