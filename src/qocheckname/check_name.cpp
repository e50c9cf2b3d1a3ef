/*
 * Checks a name against its rules in a fixed order and reports just the first one broken: null,
 * empty, refused byte, space, leading underscore, length. A failure builds an ErrorReport, adds
 * its members and items, and moves the result into the caller's status instead of throwing. A
 * status that already holds an error ends the check before the name is read.
 */
#include "qocheckname/check_name.h"

#include <cstring>

#include "qoerr/exception.h"

#ifndef ZR9_COMPONENT_NAME
#error "the name check is built per deliverable (zr9_component_copies)"
#endif

namespace qocheckname {

namespace {

// The refused bytes; the closing 0 never matches because the scan stops at the string's end.
constexpr unsigned char kInvalidCharacters[] = {
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
    0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, '!',
    '"',  '#',  '$',  '%',  '&',  '\'', '(',  ')',  '*',  '+',  ',',  '.',  '/',  ':',  ';',  '<',
    '=',  '>',  '?',  '@',  '[',  '\\', ']',  '^',  '`',  '{',  '|',  '}',  '~',  0x7F, 0x00};
// That is 62 refused bytes and the closing 0. Space, '-' and '_' are not in the table, nor are
// bytes from 0x80 up, so multi-byte UTF-8 letters pass.
static_assert(sizeof kInvalidCharacters == 63);

// Starts a report with the members in the order readers expect: location, then the constant.
struct NameReport {
    explicit NameReport(std::int32_t code, const char* errorConstant, int line)
        : report(code, nullptr, ZR9_COMPONENT_NAME, __FILE__, line) {
        report.member("error_constant", errorConstant);
        qoerr::getOrderedData(report.status(), qoerr::kTranslatorName);  // present even without items
    }
    qoerr::ErrorReport report;
};

// position is a zero-based byte offset, not a character count. The items are appended in call
// order, and the tests read them by index.
void invalidCharacter(const char* name, std::size_t position, bool whitespace, int line, qoerr::Status& status) {
    NameReport failure(kErrorInvalidCharacter, "qovkl::kErrorInvalidCharInString", line);
    failure.report.usage("kUsageTypePositionOfInvalidCharacter", static_cast<std::uint64_t>(position))
        .usage("kUsageTypeInvalidString", name);
    if (whitespace) failure.report.comment("whitespace is not allowed.");
    failure.report.moveInto(status);
}

}  // namespace

bool isInvalidCharacter(unsigned char byte) noexcept {
    return byte != 0 && std::memchr(kInvalidCharacters, byte, sizeof kInvalidCharacters - 1) != nullptr;
}

void checkName(const char* name, qoerr::Status& status) noexcept {
    if (status.isError()) return;
    if (name == nullptr) {
        NameReport(kErrorNullPointer, "qovkl::kErrorNULLPtr", __LINE__).report.moveInto(status);
        return;
    }
    if (name[0] == '\0') {
        NameReport(kErrorEmptyString, "qovkl::kErrorEmptyString", __LINE__).report.moveInto(status);
        return;
    }
    const std::size_t length = std::strlen(name);
    // The whole name is scanned before spaces are looked for, so "a b.c" reports the '.' at 3 and
    // not the space at 1.
    for (std::size_t i = 0; i < length; ++i) {
        if (isInvalidCharacter(static_cast<unsigned char>(name[i]))) {
            invalidCharacter(name, i, false, __LINE__, status);
            return;
        }
    }
    if (const char* space = std::strchr(name, ' '); space != nullptr) {
        invalidCharacter(name, static_cast<std::size_t>(space - name), true, __LINE__, status);
        return;
    }
    if (name[0] == '_') {
        NameReport failure(kErrorLeadingUnderscore, "qovkl::kErrorLeadingUnderscoreInString", __LINE__);
        failure.report.usage("kUsageTypeInvalidString", name).moveInto(status);
        return;
    }
    // 254 bytes pass and 255 fail. As the last rule, it is reached only by names that break no
    // other.
    if (length > kMaximumNameLength) {
        NameReport failure(kErrorNameTooLong, "qovkl::kErrorNameTooLong", __LINE__);
        failure.report.usage("kUsageTypeMaxLength", static_cast<std::uint64_t>(kMaximumNameLength)).moveInto(status);
    }
}

}  // namespace qocheckname
