/*
 * Turns the exception being handled into a code and JSON details in a caller's Status.
 * translateException rethrows it to find its type: the library's own exceptions hand over their
 * status, while standard ones go through locate, which picks the source position to report, and
 * reportStandardException, which writes the members. An error already in the Status is kept.
 */
#include "qoerr/translate_exception.h"

#include <exception>
#include <new>

#include "qoerr/exception.h"

namespace atat {

namespace {

// Holds borrowed pointers only, so the names must outlive the report being written.
struct Location {
    const char* file;
    int32_t line;
    const char* component;
};

// A fixed file in the codes replaces the real call position as a whole: the line then comes from
// fixedLine, and the component from the codes if they name one. Without a fixed file, fixedLine
// and fixedComponent are ignored.
Location locate(const TranslationCodes& codes, int32_t fixedLine, const char* component,
                const std::source_location& where) noexcept {
    if (codes.fixedFile == nullptr) {
        return {where.file_name(), static_cast<int32_t>(where.line()), component};
    }
    return {codes.fixedFile, fixedLine, codes.fixedComponent != nullptr ? codes.fixedComponent : component};
}

// A standard exception becomes code with the details of its what() text, unless out already
// holds an error. Never throws: the text is taken by pointer, the writers do not allocate.
void reportStandardException(qoerr::Status* out, int32_t code, const char* errorConstant, const char* what,
                             const Location& where) noexcept {
    if (out == nullptr || out->code < 0) return;
    out->code = 0;  // a stored warning gives way to the error
    out->setCodeIfMoreSevere(code);
    qoerr::ElaborationCursor cursor = qoerr::ElaborationCursor::open(*out);
    // Each writer returns the position for the next one, so the order of the calls is the order of
    // the members in the text.
    char* p = qoerr::ElaborationCursor::addString(cursor.position, "error_constant", errorConstant, cursor);
    p = qoerr::ElaborationCursor::addString(p, "file", where.file, cursor);
    p = qoerr::ElaborationCursor::addInt(p, "line", where.line, cursor);
    p = qoerr::ElaborationCursor::addString(p, "component", where.component, cursor);
    qoerr::ElaborationCursor::addString(p, "std_exception_what", what == nullptr ? "" : what, cursor);
}

}  // namespace

// Must be called from inside a catch handler: a bare throw with no exception in flight ends in
// std::terminate. An exception that is neither of the library's base type nor a std::exception
// leaves this function again. A null out drops the report but still swallows the known types.
void translateException(qoerr::Status* out, TranslationCodes codes, const char* component, std::source_location where) {
    try {
        throw;
    } catch (qoerr::ExceptionBase& exception) {
        if (out != nullptr) out->takeFrom(exception.status());
    } catch (const std::bad_alloc& exception) {
        reportStandardException(out, codes.outOfMemory, "Errors::outOfMemoryError", exception.what(),
                                locate(codes, codes.outOfMemoryLine, component, where));
    } catch (const std::exception& exception) {
        reportStandardException(out, codes.internalError, "Errors::internalSoftwareError", exception.what(),
                                locate(codes, codes.internalErrorLine, component, where));
    }
}

}  // namespace atat
