// Platform records that throw, and scoped release guards that merge into the caller's record.
#pragma once

#include <exception>

#include "qoapal/status.h"
#include "qoerr/status.h"

namespace qoerr {

// Throws qoerr::Exception with the record's "file", "line" and "component" when its code is negative.
void throwIfApalError(const nQOAPALS100::tStatus& status);

// A platform record that throws at scope end when it holds an error and no exception is propagating.
class ThrowingApalStatus : public nQOAPALS100::tStatus {
public:
    ThrowingApalStatus() noexcept = default;
    ThrowingApalStatus(const ThrowingApalStatus&) = delete;
    ThrowingApalStatus& operator=(const ThrowingApalStatus&) = delete;
    ~ThrowingApalStatus() noexcept(false) {
        if (code < 0 && std::uncaught_exceptions() <= uncaughtAtStart_) {
            throwIfApalError(*this);
        }
    }

private:
    int uncaughtAtStart_ = std::uncaught_exceptions();
};

}  // namespace qoerr

namespace nQOAPAL000 {

// Holds an object acquired with its Acquire operation and, when the scope ends while held (also
// during unwinding), calls Release with a fresh record and merges that record into the caller's.
//   using tWindowGuard = tScopedRelease<Window, &Window::lock, &Window::unlock>;
template <typename Object, void (Object::*Acquire)(nQOAPALS100::tStatus&),
          void (Object::*Release)(nQOAPALS100::tStatus&)>
class tScopedRelease {
public:
    tScopedRelease(Object& object, nQOAPALS100::tStatus& callerStatus) noexcept
        : object_(object), callerStatus_(callerStatus) {}
    tScopedRelease(const tScopedRelease&) = delete;
    tScopedRelease& operator=(const tScopedRelease&) = delete;
    ~tScopedRelease() { release(); }

    // Acquires into the caller's record; held only when the record holds no error afterwards.
    bool acquire() {
        if (held_ || callerStatus_.isFatal()) return held_;
        (object_.*Acquire)(callerStatus_);
        held_ = callerStatus_.isNotFatal();
        return held_;
    }
    void release() {
        if (!held_) return;
        held_ = false;
        nQOAPALS100::tStatus releaseStatus;
        (object_.*Release)(releaseStatus);
        callerStatus_.merge(releaseStatus);
    }
    bool held() const noexcept { return held_; }

private:
    Object& object_;
    nQOAPALS100::tStatus& callerStatus_;
    bool held_ = false;
};

}  // namespace nQOAPAL000
