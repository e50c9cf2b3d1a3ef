// The fixed error reports of the attribute model. Their "file" and "line" values are literal:
// the translator's texts are keyed on them.
#include <string>
#include <vector>

#include "atat/attribute.h"
#include "atat/range.h"
#include "atat/setter.h"
#include "atat/string_range.h"
#include "qoerr/exception.h"
#include "qoerr/ordered_data.h"

namespace atat::detail {

namespace {
constexpr const char* kErrorCodeConstant = "errorCode";

// Reinterprets the unsigned code as a signed status: 0xBFFA9126 becomes -1074097882. The call
// frame drops an exception whose status code is not negative, so a code needs its top bit set to
// reach the caller as an error.
std::int32_t asStatusCode(std::uint32_t code) noexcept { return static_cast<std::int32_t>(code); }
}  // namespace

void raiseNotSettable(std::uint32_t code, std::int32_t line, std::uint32_t attributeId, const char* channelName) {
    qoerr::ErrorReport report(asStatusCode(code), kErrorCodeConstant, qoerr::kDefaultComponent, "NotSettable", line);
    report.usage("kUsageTypeAttributeIdentifier", attributeId);
    // A device-wide attribute has the channel name "", so its report carries the id alone.
    if (channelName != nullptr && channelName[0] != '\0') {
        report.usage("kUsageTypeChannelName", channelName);
    }
    report.raise();
}

void raiseNotANumber(std::uint32_t code, double value) {
    qoerr::ErrorReport(asStatusCode(code), kErrorCodeConstant, qoerr::kDefaultComponent, "NullRange", 82)
        .usage("kUsageTypeInvalidInput", value)
        .comment("The input value is not a number.")
        .raise();
}

// Reached from ContinuousRange::coerce for a NaN, or for a value beyond a limit that does not
// clamp. With limits 0 and 10, 10.5 is reported, while 10 + 1e-13 compares equal to 10 and is
// coerced to it.
void raiseOutOfContinuousRange(std::uint32_t code, double value, double minimum, double maximum, const char* file) {
    qoerr::ErrorReport(asStatusCode(code), kErrorCodeConstant, qoerr::kDefaultComponent, file, 135)
        .usage("kUsageTypeRequestedValue", value)
        .usage("kUsageTypeMinValue", minimum)
        .usage("kUsageTypeMaxValue", maximum)
        .raise();
}

void raiseNotInStringRange(std::uint32_t code, const std::string& requested, const std::vector<std::string>& possible) {
    qoerr::ErrorReport(asStatusCode(code), kErrorCodeConstant, qoerr::kDefaultComponent, "StringRange", __LINE__)
        .usage("kUsageTypeRequestedValue", requested)
        .usage("kUsageTypePossibleValues", possible)
        .raise();
}

// Extends the status held by the error in place and raises nothing. Being noexcept, it ends the
// process if an exception escapes.
void appendAttributeContext(qoerr::ExceptionBase& error, std::uint32_t attributeId, const char* channelName) noexcept {
    qoerr::ElaborationCursor cursor = qoerr::getOrderedData(error.status(), qoerr::kTranslatorName);
    // The returned cursor is carried on to the channel name, which is thus added after the id.
    cursor = addUsageElaboration(cursor, "kUsageTypeAttributeIdentifier", attributeId);
    if (channelName != nullptr && channelName[0] != '\0') {
        addUsageElaboration(cursor, "kUsageTypeChannelName", channelName);
    }
}

}  // namespace atat::detail
