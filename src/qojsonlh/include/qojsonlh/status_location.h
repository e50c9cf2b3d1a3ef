// Error reports of the JSON helpers: a code plus where it was raised, no "error_constant".
#pragma once

#include <cstdint>

#include "qoerr/status.h"

namespace qojsonlh {

struct Location {
    const char* file;
    std::int32_t line;
    const char* component;  // nullptr: no "component" member
};

// Applies the set-code rule; when the code is taken, appends "file", "line" and, when the
// location names one, "component" to the details. Returns whether the code was taken. Never
// throws: a buffer that cannot grow leaves incomplete but valid details.
bool setStatusWithLocation(qoerr::Status& status, std::int32_t code, const Location& where) noexcept;

// Builds a qoerr::Exception with that report and throws it.
[[noreturn]] void raiseWithLocation(std::int32_t code, const Location& where);

}  // namespace qojsonlh
