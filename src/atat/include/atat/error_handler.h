// The frame every exported call runs in: refuses a caller record that already holds an error,
// looks the session up once, and turns whatever the operation throws into the caller's status,
// or, without a caller record, into the session's or the process-wide last-error store.
#pragma once

#include <cstdint>
#include <utility>

#include "atat/session.h"
#include "qoerr/error_store.h"
#include "qoerr/status.h"
#include "qoerr/translate_exception.h"

namespace atat {

namespace detail {
// Reports of the frame itself; never throw.
void reportUnknownException(qoerr::Status& out, std::int32_t internalErrorCode) noexcept;
[[noreturn]] void raiseInvalidSessionHandle(std::int32_t code, const char* errorConstant);
}  // namespace detail

// Manager: an atat::SessionManager. Codes: the interface's error-code set with
// kTranslation (atat::TranslationCodes), kInvalidSessionHandle and kInvalidSessionHandleConstant.
// Sessions offer getErrorStore() for their last-error store.
template <typename Manager, typename Codes>
class ErrorHandler {
public:
    using Handle = typename Manager::HandleType;
    using Ptr = typename Manager::Ptr;

    ErrorHandler(Manager& registry, ErrorStore& processStore, qoerr::Status* caller) noexcept
        : caller_(caller), code_(caller != nullptr ? caller->code : 0), registry_(registry), processStore_(processStore) {}
    ErrorHandler(const ErrorHandler&) = delete;
    ErrorHandler& operator=(const ErrorHandler&) = delete;
    virtual ~ErrorHandler() = default;

    // Looks the handle up once per call; out gets one more reference. Throws the invalid-handle
    // code (the handle value is not reported).
    void getSession(Handle handle, Ptr& out) {
        if (!session_) {
            registry_.find(handle, session_);
        }
        if (!session_) {
            detail::raiseInvalidSessionHandle(static_cast<std::int32_t>(Codes::kInvalidSessionHandle),
                                              Codes::kInvalidSessionHandleConstant);
        }
        out = session_;
    }

    // Only inside a catch handler. Warnings and success carried by an exception are dropped.
    void handleException() noexcept {
        qoerr::Status translated;
        try {
            translateException(&translated, Codes::kTranslation);
        } catch (...) {
            detail::reportUnknownException(translated, Codes::kTranslation.internalError);
        }
        if (translated.code >= 0) {
            return;
        }
        deliverStatus(translated);
    }

    void deliverStatus(qoerr::Status& translated) noexcept {
        code_ = translated.code;
        if (caller_ != nullptr) {
            caller_->takeFrom(translated);
        } else if (session_) {
            session_->getErrorStore().setError(translated);
        } else {
            processStore_.setError(translated);
        }
    }

    std::int32_t code() const noexcept { return code_; }

private:
    Ptr session_;
    qoerr::Status* caller_;
    std::int32_t code_;
    Manager& registry_;
    ErrorStore& processStore_;
};

// Frame of an export without a session (opens, close, sessionless calls).
template <typename Manager, typename Codes, typename Operation>
std::int32_t callWithoutSession(Manager& registry, ErrorStore& processStore, qoerr::Status* status,
                                Operation&& operation) noexcept {
    if (status != nullptr && status->code < 0) {
        return status->code;
    }
    ErrorHandler<Manager, Codes> handler(registry, processStore, status);
    try {
        std::forward<Operation>(operation)();
    } catch (...) {
        handler.handleException();
    }
    return handler.code();
}

// Frame of a sessioned export: operation(session&) runs with a counted reference of its own,
// dropped before the handler's.
template <typename Manager, typename Codes, typename Operation>
std::int32_t callWithSession(Manager& registry, ErrorStore& processStore, typename Manager::HandleType handle,
                             qoerr::Status* status, Operation&& operation) noexcept {
    if (status != nullptr && status->code < 0) {
        return status->code;
    }
    ErrorHandler<Manager, Codes> handler(registry, processStore, status);
    try {
        typename Manager::Ptr session;
        handler.getSession(handle, session);
        std::forward<Operation>(operation)(*session);
    } catch (...) {
        handler.handleException();
    }
    return handler.code();
}

}  // namespace atat
