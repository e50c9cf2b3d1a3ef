#include "hxivi/erroraccessor/SessionLock.h"

#include <exception>

#include "qoerr/exception.h"

namespace hxivi {

SessionLock::~SessionLock() {
    try {
        facade_->UnlockSession(callerHasLock_, 0);
    } catch (const qoerr::ExceptionBase&) {
        // a session that cannot be unlocked is gone or not held: nothing is left to release
    } catch (const std::exception&) {
    }
}

}  // namespace hxivi
