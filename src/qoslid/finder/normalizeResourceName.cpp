/*
 * Copies a resource name into the caller's buffer, optionally without a leading "DAQ::" and a
 * trailing "::INSTR", both matched without regard to case.
 */
#include "qoslid/normalizeResourceName.h"

#include <cstring>

#include "finder_reports.h"
#include "qosstutf8/utf8_compare.h"

namespace qoslid {
namespace {

bool equalsNoCase(const char* first, const char* last, const char* text) {
    return utf8_compareNoCase(first, last, text, text + std::strlen(text)) == 0;
}

}  // namespace

void normalizeResourceName(const char* name, char* buffer, bool stripPrefix, bool cutSuffix, qoerr::Status& status) {
    if (status.isError()) return;
    if (name == nullptr || buffer == nullptr) {
        detail::reportInvalidResourceName(status, "kSidlInvalidResourceName");
        return;
    }
    std::size_t length = std::strlen(name);
    const char* begin = name;
    // The length check comes first so that the five compared bytes lie within the name.
    if (stripPrefix && length > 4 && equalsNoCase(begin, begin + 5, "DAQ::")) {
        begin += 5;
        length -= 5;
    }
    // memmove allows buffer and name to overlap; the buffer needs room for length + 1 bytes.
    std::memmove(buffer, begin, length);
    buffer[length] = '\0';
    if (!cutSuffix) return;
    const char* end = buffer + length;
    // Each colon's whole tail is compared, so only a suffix matches: "PXI1::3::INSTR" fails at its
    // first two colons and is cut at the third, giving "PXI1::3".
    for (char* colon = std::strchr(buffer, ':'); colon != nullptr; colon = std::strchr(colon + 1, ':')) {
        if (equalsNoCase(colon, end, "::INSTR")) {
            *colon = '\0';
            return;
        }
    }
}

}  // namespace qoslid
