// Exceptions that carry a complete status with its JSON details.
#pragma once

#include <cstdint>
#include <exception>
#include <source_location>
#include <string>
#include <vector>

#include "qoerr/json_details.h"
#include "qoerr/status.h"

namespace qoerr {

// Owns one status created with this module's callback.
class ExceptionBase {
public:
    ExceptionBase() noexcept = default;
    // Copies the source's code and text (a refused buffer leaves the copy without details).
    ExceptionBase(const ExceptionBase& source) noexcept;
    ExceptionBase& operator=(const ExceptionBase&) = delete;
    virtual ~ExceptionBase();
    // The status's JSON text, "" when it has none.
    virtual const char* what() const noexcept;

    Status& status() noexcept { return status_; }
    const Status& status() const noexcept { return status_; }

private:
    mutable Status status_;
};

class Exception : public virtual ExceptionBase, public std::exception {
public:
    Exception() noexcept = default;
    Exception(const Exception& source) noexcept;
    Exception& operator=(const Exception&) = delete;
    ~Exception() override;
    const char* what() const noexcept override;
};

// Builds one error report and throws it: code, "error_constant", "file", "line", "component",
// then optional ordered data (translator "vklator_qoSwitch") and extra members.
//   qoerr::ErrorReport(-52005, "qoapalerr_invalidParameter")
//       .usage("kUsageTypeParameterName", "size").comment("Too large.").raise();
// Writing never throws; a refused buffer leaves incomplete but valid details.
class ErrorReport {
public:
    ErrorReport(int32_t code, const char* errorConstant, const char* component = kDefaultComponent,
                std::source_location where = std::source_location::current()) noexcept;
    // Explicit location, for reporters that pass on a caller's file and line.
    ErrorReport(int32_t code, const char* errorConstant, const char* component, const char* file,
                int32_t line) noexcept;
    ErrorReport(const ErrorReport&) = delete;
    ErrorReport& operator=(const ErrorReport&) = delete;

    ErrorReport& usage(const char* usageKey, uint32_t value) noexcept;
    ErrorReport& usage(const char* usageKey, int32_t value) noexcept;
    ErrorReport& usage(const char* usageKey, uint64_t value) noexcept;
    ErrorReport& usage(const char* usageKey, double value) noexcept;
    ErrorReport& usage(const char* usageKey, bool value) noexcept;
    ErrorReport& usage(const char* usageKey, const char* value) noexcept;
    ErrorReport& usage(const char* usageKey, const std::string& value) noexcept;
    ErrorReport& usage(const char* usageKey, const std::vector<std::string>& values) noexcept;
    ErrorReport& comment(const char* text) noexcept;
    ErrorReport& comment(const std::string& text) noexcept { return comment(text.c_str()); }
    ErrorReport& elaboration(const char* usageKey) noexcept;
    // Library-specific members at the end of the root object.
    ErrorReport& member(const char* key, const char* value) noexcept;
    ErrorReport& member(const char* key, int32_t value) noexcept;
    ErrorReport& member(const char* key, uint32_t value) noexcept;
    // Cursor on the root object's end, for nested members ("*_debug" objects).
    ElaborationCursor rootCursor() noexcept { return ElaborationCursor::open(exception_.status()); }
    ElaborationCursor addWin32Error(uint32_t errorCode, const char* message) noexcept;

    Status& status() noexcept { return exception_.status(); }
    // Moves the report into out by the set-code rule (no throw).
    void moveInto(Status& out) noexcept { out.takeFrom(exception_.status()); }
    [[noreturn]] void raise();

private:
    ElaborationCursor orderedData() noexcept;

    Exception exception_;
};

// One-liner for a plain report without ordered data.
[[noreturn]] void raiseError(int32_t code, const char* errorConstant, const char* component = kDefaultComponent,
                             std::source_location where = std::source_location::current());

}  // namespace qoerr
