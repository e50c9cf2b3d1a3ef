#include <exception>

#include "hxivi/IviWrapper.h"
#include "hxivi/NewSessionGuard.h"
#include "hxivi/session/SessionBase.h"
#include "qoswitchzr9/Session.h"
#include "qoswitchzr9/SessionDeleteGuard.h"

namespace hxivi {

NewSessionGuard::~NewSessionGuard() {
    if (!armed_) return;
    try {
        IviWrapper(vi_).Dispose(1);
    } catch (const std::exception&) {
        // An opening is failing already; its own error is the one reported.
    }
}

}  // namespace hxivi

namespace qoswitchzr9 {

SessionDeleteGuard::~SessionDeleteGuard() {
    if (!armed_) return;
    try {
        hxivi::IviWrapper engine(vi_);
        if (!hxivi::IviWrapper::attributeExistsWithName(engine, hxivi::kSessionPointerAttribute,
                                                         hxivi::kSessionPointerAttributeName)) {
            return;
        }
        // Its destructor closes the qozr9 sessions and drops their failures.
        delete &Session::of(engine);
    } catch (const std::exception&) {
        // An opening is failing already; its own error is the one reported.
    }
}

}  // namespace qoswitchzr9
