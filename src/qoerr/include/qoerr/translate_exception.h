// Translation of the exception in flight into a caller's status record at a C interface edge.
#pragma once

#include <cstdint>
#include <source_location>

#include "qoerr/json_details.h"
#include "qoerr/status.h"

namespace atat {

// The two result codes of a translation. A set with a fixed file reports that file with the
// fixed line of each code and its own component instead of the caller's catch site.
struct TranslationCodes {
    int32_t outOfMemory;
    int32_t internalError;
    const char* fixedFile = nullptr;
    int32_t outOfMemoryLine = 0;
    int32_t internalErrorLine = 0;
    const char* fixedComponent = nullptr;
};
// Attribute containers of the switching core and instrument API.
inline constexpr TranslationCodes kPlatformTranslation{-52000, -52003};
// The exported C interface.
inline constexpr TranslationCodes kInstrumentTranslation{static_cast<int32_t>(0xBFFA0056u),
                                                         static_cast<int32_t>(0xBFFA4019u)};
// The IVI plug-in's exports and engine callbacks.
inline constexpr TranslationCodes kPluginTranslation{static_cast<int32_t>(0xBFFA0056u),
                                                     static_cast<int32_t>(0xBFFA0000u),
                                                     "atat/translateException",
                                                     48,
                                                     57,
                                                     "qoswitchZR9"};

// Must be called inside a catch handler. qoerr::ExceptionBase: its status is taken into out;
// std::bad_alloc: codes.outOfMemory with "Errors::outOfMemoryError"; other std::exception:
// codes.internalError with "Errors::internalSoftwareError" and "std_exception_what"; anything
// else is rethrown. A null out receives nothing. "file"/"line" name the caller's catch site
// unless the set fixes them. The standard cases apply only while out holds no error.
void translateException(qoerr::Status* out, TranslationCodes codes = kPlatformTranslation,
                        const char* component = qoerr::kDefaultComponent,
                        std::source_location where = std::source_location::current());

}  // namespace atat
