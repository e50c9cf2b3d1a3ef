/*
 * Converts between UTF-8 and UTF-16 for the rest of the library. Null or empty input gives an
 * empty string, and an error reported by the output sink is thrown as std::bad_alloc.
 */
#include "sysapicpp/text.h"

#include <new>

#include "qohtl/basic_string.h"
#include "qohtl/vector.h"
#include "qosstutf8/utf_convert.h"

namespace sysapicpp {

std::string toUtf8(const char16_t* first, const char16_t* last) {
    if (first == nullptr || first == last) return {};
    qoerr::Status status;
    qohtl::BasicString text;
    qohtl::StringSink sink{&text, &status};
    qosstutf8::utf16ToUtf8(first, last, sink);
    if (status.isError()) throw std::bad_alloc();
    return std::string(text.begin(), text.end());
}

std::string toUtf8(BSTR text) {
    if (text == nullptr) return {};
    // Uses the stored length, so zero units inside a BSTR are converted too, while the plain
    // pointer overload below ends at the first zero.
    return toUtf8(text, text + SysStringLen(text));
}

std::string toUtf8(const char16_t* text) {
    if (text == nullptr) return {};
    const char16_t* end = text;
    while (*end != 0) ++end;
    return toUtf8(text, end);
}

std::u16string toUtf16(std::string_view text) {
    if (text.empty()) return {};
    qoerr::Status status;
    qohtl::Vector<char16_t> units;
    qosstutf8::WideSink sink{&units, &status};
    qosstutf8::utf8ToUtf16(text.data(), text.data() + text.size(), sink);
    if (status.isError()) throw std::bad_alloc();
    return std::u16string(units.begin(), units.end());
}

}  // namespace sysapicpp
