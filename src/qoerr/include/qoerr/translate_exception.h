// Translation of the exception in flight into a caller's status record at a C interface edge.
#pragma once

#include <cstdint>
#include <source_location>

#include "qoerr/json_details.h"
#include "qoerr/status.h"

namespace atat {

// The two result codes of a translation.
struct TranslationCodes {
    int32_t outOfMemory;
    int32_t internalError;
};
// Attribute containers of the switching core and instrument API.
inline constexpr TranslationCodes kPlatformTranslation{-52000, -52003};
// The exported C interface.
inline constexpr TranslationCodes kInstrumentTranslation{static_cast<int32_t>(0xBFFA0056u),
                                                         static_cast<int32_t>(0xBFFA4019u)};

// Must be called inside a catch handler. qoerr::ExceptionBase: its status is taken into out;
// std::bad_alloc: codes.outOfMemory with "Errors::outOfMemoryError"; other std::exception:
// codes.internalError with "Errors::internalSoftwareError" and "std_exception_what"; anything
// else is rethrown. A null out receives nothing. "file"/"line" name the caller's catch site.
void translateException(qoerr::Status* out, TranslationCodes codes = kPlatformTranslation,
                        const char* component = qoerr::kDefaultComponent,
                        std::source_location where = std::source_location::current());

}  // namespace atat
