/*
 * Builds error reports as JSON details inside the status of an Exception, then throws them or lets
 * the caller move them into another status. The ErrorReport constructor writes the code, constant
 * and location; later calls append ordered-data items or root members, finding their place anew
 * each time. Most of them return the report for chaining, until raise throws a copy of the
 * exception.
 */
#include "qoerr/exception.h"

#include "qoerr/ordered_data.h"

namespace qoerr {

ExceptionBase::ExceptionBase(const ExceptionBase& source) noexcept {
    // A copy, never a move: the source may be rethrown after a handler caught it by value.
    status_.code = source.status_.code;
    // The result is dropped because this copy is made while throwing or catching by value, where
    // an exception leaving it would call std::terminate.
    status_.setJson(source.status_.text());
}

ExceptionBase::~ExceptionBase() = default;

// The pointer leads into the status's own text, so it must not be kept beyond the exception or a
// change of its status.
const char* ExceptionBase::what() const noexcept {
    const char* text = status_.text();
    return text == nullptr ? "" : text;
}

// ExceptionBase is a virtual base, which the most derived class must construct itself. Without
// naming it here, its default constructor would run and the copy would lose code and text.
Exception::Exception(const Exception& source) noexcept : ExceptionBase(source), std::exception(source) {}

Exception::~Exception() = default;

// Overrides what() of both bases, so a handler for std::exception also gets the JSON text.
const char* Exception::what() const noexcept { return ExceptionBase::what(); }

ErrorReport::ErrorReport(int32_t code, const char* errorConstant, const char* component,
                         std::source_location where) noexcept
    : ErrorReport(code, errorConstant, component, where.file_name(), static_cast<int32_t>(where.line())) {}

ErrorReport::ErrorReport(int32_t code, const char* errorConstant, const char* component, const char* file,
                         int32_t line) noexcept {
    Status& status = exception_.status();
    status.setCodeIfMoreSevere(code);
    ElaborationCursor cursor = ElaborationCursor::open(status);
    // A null constant leaves the member out, so a caller can add it after the location, as
    // NameReport does.
    if (errorConstant != nullptr) {
        // The cursor must advance past the new member, since the source location is written from
        // the same cursor.
        cursor.position = ElaborationCursor::addString(cursor.position, "error_constant", errorConstant, cursor);
    }
    ElaborationCursor::addSourceLocation(
        cursor, {file == nullptr ? "" : file, static_cast<uint32_t>(line),
                 component == nullptr ? kDefaultComponent : component});
}

// Looked up again for every item: a root member written in between may have moved the buffer.
ElaborationCursor ErrorReport::orderedData() noexcept { return getOrderedData(exception_.status(), kTranslatorName); }

ErrorReport& ErrorReport::usage(const char* usageKey, uint32_t value) noexcept {
    atat::addUsageElaboration(orderedData(), usageKey, value);
    return *this;
}
ErrorReport& ErrorReport::usage(const char* usageKey, int32_t value) noexcept {
    atat::addUsageElaboration(orderedData(), usageKey, value);
    return *this;
}
// The argument's type picks the overload and with it the item's type, so callers cast: checkName
// passes std::uint64_t to get "value_type" "uint64_t".
ErrorReport& ErrorReport::usage(const char* usageKey, uint64_t value) noexcept {
    atat::addUsageElaboration(orderedData(), usageKey, value);
    return *this;
}
ErrorReport& ErrorReport::usage(const char* usageKey, double value) noexcept {
    atat::addUsageElaboration(orderedData(), usageKey, value);
    return *this;
}
ErrorReport& ErrorReport::usage(const char* usageKey, bool value) noexcept {
    atat::addUsageElaboration(orderedData(), usageKey, value);
    return *this;
}
// Without this overload a string literal would convert to bool in preference to std::string.
ErrorReport& ErrorReport::usage(const char* usageKey, const char* value) noexcept {
    atat::addUsageElaboration(orderedData(), usageKey, value);
    return *this;
}
ErrorReport& ErrorReport::usage(const char* usageKey, const std::string& value) noexcept {
    atat::addUsageElaboration(orderedData(), usageKey, value.c_str());
    return *this;
}
ErrorReport& ErrorReport::usage(const char* usageKey, const std::vector<std::string>& values) noexcept {
    atat::addUsageElaboration(orderedData(), usageKey, values);
    return *this;
}
ErrorReport& ErrorReport::comment(const char* text) noexcept {
    atat::addCommentElaboration(orderedData(), text);
    return *this;
}
ErrorReport& ErrorReport::elaboration(const char* usageKey) noexcept {
    atat::addElaboration(orderedData(), usageKey);
    return *this;
}

// The returned position can be dropped because the next call opens the root's end again, which
// also lets member and usage calls be mixed.
ErrorReport& ErrorReport::member(const char* key, const char* value) noexcept {
    ElaborationCursor cursor = rootCursor();
    ElaborationCursor::addString(cursor.position, key, value, cursor);
    return *this;
}
ErrorReport& ErrorReport::member(const char* key, int32_t value) noexcept {
    ElaborationCursor cursor = rootCursor();
    ElaborationCursor::addInt(cursor.position, key, value, cursor);
    return *this;
}
ErrorReport& ErrorReport::member(const char* key, uint32_t value) noexcept {
    ElaborationCursor cursor = rootCursor();
    ElaborationCursor::addUInt(cursor.position, key, value, cursor);
    return *this;
}

// Returns a cursor and not the report, so it ends a call chain.
ElaborationCursor ErrorReport::addWin32Error(uint32_t errorCode, const char* message) noexcept {
    return ElaborationCursor::addWin32Error(rootCursor(), errorCode, message);
}

// The throw copies the member through Exception's copy constructor, so the thrown object outlives
// this report.
void ErrorReport::raise() { throw exception_; }

void raiseError(int32_t code, const char* errorConstant, const char* component, std::source_location where) {
    // where was captured at raiseError's caller and is passed on; left out, ErrorReport's default
    // would name this line instead.
    ErrorReport(code, errorConstant, component, where).raise();
}

}  // namespace qoerr
