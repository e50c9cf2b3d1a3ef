/*
 * Builds the error text of a session from its primary code, secondary code and elaboration, or the
 * text of one code. Each code becomes a qoerr::Status in describeCode, the translator turns that
 * into text, and a TextCursor appends it within the limit of the buffer. getError composes the
 * text in the same way for a size query as for a real read, so the measured size matches what is
 * written later.
 */
#include "hxivi/erroraccessor/ErrorAccessor.h"

#include <memory>

#include "hxivi/frame.h"
#include "qoerr/exception.h"
#include "qoerr/ordered_data.h"

namespace hxivi {

namespace {

constexpr std::uint32_t kStaticDescription = 1;
constexpr std::uint64_t kMessageBuffer = 256;
constexpr ViInt32 kElaborationBuffer = 1024;
constexpr ViInt32 kParameterPositions = 9;

// The default argument is evaluated at the call, so the report carries the location of the caller,
// not of this helper.
[[noreturn]] void raiseNullParameter(std::source_location where = std::source_location::current()) {
    // The text spells out the same value: 0x80000000 + 0x3FFA0000 + 0x58 = 0xBFFA0058.
    qoerr::ErrorReport report(static_cast<std::int32_t>(0xBFFA0058u), "(((-2147483647L-1) + 0x3FFA0000L) + 0x58)",
                              kComponent, where);
    atat::addCommentElaboration(qoerr::getOrderedData(report.status(), qoerr::kTranslatorName),
                                "Null parameter received.");
    report.raise();
}

// S of one code: the code, "error_constant":"errorCode", this source's location and the switch
// translator's members with an empty ordered data. Code 0 leaves S empty.
void describeCode(std::int32_t code, qoerr::Status& described) {
    if (code == 0) return;
    qoerr::ErrorReport report(code, "errorCode", kComponent);
    // Called for its effect on the report; the returned data is not needed.
    qoerr::getOrderedData(report.status(), qoerr::kTranslatorName);
    report.moveInto(described);
}

// Asks the facade for the error code of each position and compares, so no code values are assumed
// here.
bool isParameterPositionError(IviWrapperInterface& facade, ViStatus secondary) {
    for (ViInt32 position = 1; position <= kParameterPositions; ++position) {
        if (facade.ParamPositionError(position, 1) == secondary) return true;
    }
    return false;
}

}  // namespace

void ErrorAccessor::appendErrorText(std::uint32_t language, std::int32_t code, TextCursor& cursor, std::uint32_t flags) {
    qoerr::Status described;
    describeCode(code, described);
    qohtl::BasicString text;
    qoerr::Status error;
    translator_->translate(described, language, flags | kStaticDescription, &text, error);
    if (error.isError()) {
        qoerr::Status scratch;  // a fallback that cannot be allocated leaves the translator's text
        text.assign(kNoErrorDescription, scratch);
    }
    cursor.append(text.c_str());
}

void ErrorAccessor::errorMessage(std::uint32_t language, std::int32_t code, char* buffer, std::uint32_t flags) {
    if (buffer == nullptr) raiseNullParameter();
    TextCursor cursor(buffer, kMessageBuffer);
    appendErrorText(language, code, cursor, flags);
}

std::int32_t ErrorAccessor::getError(std::uint32_t language, IviWrapperInterface& facade,
                                     bool omitParameterPositionSecondary, std::int32_t* code, std::int32_t bufferSize,
                                     char* description, std::uint32_t flags) {
    // Checked before any engine read, so a refused call leaves the session's error information in
    // place.
    if (bufferSize != 0 && (code == nullptr || description == nullptr)) raiseNullParameter();

    ViChar elaboration[kElaborationBuffer] = {};
    // Read before the codes, because GetErrorInfo clears the error information, the elaboration
    // included. Only a negative status is a failure; a positive one can be a size.
    ViStatus status = facade.GetAttributeViString(nullptr, IVI_ATTR_ERROR_ELABORATION, 0, kElaborationBuffer,
                                                  elaboration, 1);
    if (status < 0) return status;
    elaboration[kElaborationBuffer - 1] = 0;

    ViStatus primary = 0;
    ViStatus secondary = 0;
    if (bufferSize != 0) {
        status = facade.GetErrorInfo(&primary, &secondary, nullptr, 1);
    } else {
        // The size query reads the error information without clearing it.
        status = facade.GetAttributeViInt32(nullptr, IVI_ATTR_PRIMARY_ERROR, 0, &primary, 1);
        if (status >= 0) status = facade.GetAttributeViInt32(nullptr, IVI_ATTR_SECONDARY_ERROR, 0, &secondary, 1);
    }
    if (status < 0) return status;

    // A negative size writes no more than the size query measures.
    std::unique_ptr<char[]> measured;
    char* target = description;
    // The sign is tested before the cast: -1 cast to 64 bits unsigned would give a practically
    // unlimited capacity.
    std::uint64_t capacity = bufferSize < 0 ? kErrorTextLimit : static_cast<std::uint64_t>(bufferSize);
    if (bufferSize == 0) {
        measured.reset(new char[kErrorTextLimit]);
        target = measured.get();
        capacity = kErrorTextLimit;
    }
    TextCursor cursor(target, capacity);

    if (primary != 0) appendErrorText(language, primary, cursor, flags);
    // The positions are queried only when the omission is requested and a secondary error exists.
    if (secondary != 0 && !(omitParameterPositionSecondary && isParameterPositionError(facade, secondary))) {
        if (cursor.length() != 0) cursor.append("\n\n");
        appendErrorText(language, secondary, cursor, flags);
    }
    // The separator depends on the text so far, not on the codes. Primary text "A", no secondary
    // and elaboration "B" give "A\n\nB", length 4, so a size query returns 5.
    if (elaboration[0] != 0) {
        if (cursor.length() != 0) cursor.append("\n\n");
        cursor.append(elaboration);
    }
    if (code != nullptr) *code = primary;
    if (bufferSize != 0) return 0;
    // A primary error whose text is empty still returns 1, room for the NUL; 0 is kept for no
    // primary error and no text.
    return primary == 0 && cursor.length() == 0 ? 0 : static_cast<std::int32_t>(cursor.length() + 1);
}

ErrorAccessor& ErrorAccessor::instance() {
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static ErrorAccessor* const accessor = new ErrorAccessor(VklWrapper::instance());
    return *accessor;
}

}  // namespace hxivi
