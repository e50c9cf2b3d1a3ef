/*
 * Gives the sink-based converters of qosstutf8 a std::string interface: the converter writes into
 * a local container through a sink, and the result is copied out only if the status shared with
 * the sink stayed free of errors; otherwise std::bad_alloc is thrown.
 */
#include "qosysq/utf.h"

#include <new>

#include "qosstutf8/utf_convert.h"

namespace qosysq {

std::u16string utf8ToUtf16(std::string_view text) {
    qoerr::Status status;
    qohtl::Vector<char16_t> units;
    qosstutf8::WideSink sink{&units, &status};
    qosstutf8::utf8ToUtf16(text.data(), text.data() + text.size(), sink);
    if (status.isError()) throw std::bad_alloc();
    return std::u16string(units.begin(), units.end());
}

std::string utf16ToUtf8(std::u16string_view text) {
    qoerr::Status status;
    qohtl::BasicString out;
    qohtl::StringSink sink{&out, &status};
    qosstutf8::utf16ToUtf8(text.data(), text.data() + text.size(), sink);
    if (status.isError()) throw std::bad_alloc();
    return std::string(out.begin(), out.end());
}

}  // namespace qosysq
