// The call frame of the graphical-environment exports: the sessioned frame run with a local status
// record, whose JSON details then go into the caller's error handle instead of a last-error store.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "gwdataconv/string_conversion.h"
#include "gwrt.h"
#include "qoerr/exception.h"
#include "qoerr/status.h"
#include "qozr9/error_codes.h"
#include "qozr9/session_registry.h"

namespace qozr9::gw {

// A null pointer where the caller must pass a handle or a variable.
[[noreturn]] inline void raiseNullPointer(const char* variableName) {
    qoerr::ErrorReport(qozr9ErrorCodes::asStatus(qozr9ErrorCodes::kNullPointer), qozr9ErrorCodes::kNullPointerConstant)
        .comment(std::string("Null Pointer - variable name: ") + variableName)
        .raise();
}

template <typename T>
T& required(T* pointer, const char* variableName) {
    if (pointer == nullptr) {
        raiseNullPointer(variableName);
    }
    return *pointer;
}

// The UTF-8 text of the caller's channel-name handle.
inline std::string channelText(LStrHandle* channelName) {
    std::string text;
    gwdataconv::toStdString(required(channelName, "channelName"), text);
    return text;
}

// Writes the record's details into *errorJSON. A record without text leaves the handle as it is;
// a handle that cannot be made is not reported (the call's code already says what failed).
void deliverErrorJson(const qoerr::Status& record, LStrHandle* errorJSON) noexcept;

// operation(Session&) inside the sessioned frame; returns 0 or the error code.
template <typename Operation>
std::int32_t callWithSession(std::uint64_t sessionHandle, LStrHandle* errorJSON, Operation&& operation) noexcept {
    qoerr::Status local;
    const std::int32_t code = qozr9::callWithSession(sessionHandle, &local, std::forward<Operation>(operation));
    if (code < 0) {
        deliverErrorJson(local, errorJSON);
    }
    return code;
}

}  // namespace qozr9::gw
