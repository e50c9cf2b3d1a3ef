/*
 * Lets the engine interpret a resource name with its options, then converts the returned resource
 * name and hands the results to the caller.
 */
#include "hxivi/session/splitResourceAndOptions.h"

#include <cstring>
#include <exception>

#include "qoerr/exception.h"
#include "qosstutf8/code_pages.h"
#include "qovkl/language.h"

namespace hxivi {

namespace {
constexpr std::size_t kNameBuffer = 256;  // the engine's buffers: 255 characters and the NUL
}

void splitResourceAndOptions(const char* resourceName, const char* optionString, std::int32_t language,
                             IviWrapperInterface* facade, std::string& resourceOut, std::string& optionsOut,
                             bool& isLogicalName) {
    char options[kNameBuffer] = {};
    // strncpy writes no NUL when it fills its count, but the last byte stays zero: 300 characters
    // are cut to 255 and still terminated.
    if (optionString != nullptr) std::strncpy(options, optionString, kNameBuffer - 1);
    char newResource[kNameBuffer] = {};
    char newOptions[kNameBuffer] = {};
    ViBoolean logical = VI_FALSE;
    facade->GetInfoFromResourceName(resourceName, options, newResource, newOptions, &logical, 0);

    qoerr::Status status;
    const auto code = static_cast<std::uint32_t>(qovkl::languageToXlatorLang(static_cast<std::uint32_t>(language), status));
    // Converted even after an invalid language (as English); the first error wins.
    qoerr::Status conversion;
    qohtl::BasicString converted;
    qosstutf8::mbsToUtf8(newResource, code, converted, conversion);
    status.mergeFrom(conversion);
    resourceOut.assign(converted.begin(), converted.end());
    // On a throw the caller's optionsOut and isLogicalName keep their old values. While another
    // exception is unwinding, the error is dropped and both are assigned.
    if (status.isError() && std::uncaught_exceptions() == 0) qoerr::Status::throwIfError(status);

    optionsOut = newOptions;
    isLogicalName = logical == 1;
}

}  // namespace hxivi
