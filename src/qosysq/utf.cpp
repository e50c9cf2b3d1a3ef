#include "qosysq/utf.h"

#include <utf8.h>

#include <algorithm>
#include <iterator>

namespace qosysq {

std::u16string utf8ToUtf16(std::string_view text) {
    // End of the last sequence that the text holds completely.
    std::size_t complete = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = std::max<std::size_t>(utf8::internal::sequence_length(text.begin() + i), 1);
        if (i + length > text.size()) break;
        i += length;
        complete = i;
    }
    std::u16string result;
    result.reserve(complete);
    utf8::unchecked::utf8to16(text.begin(), text.begin() + complete, std::back_inserter(result));
    return result;
}

std::string utf16ToUtf8(std::u16string_view text) {
    // End of the last unit or pair that the text holds completely.
    std::size_t complete = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8::internal::is_lead_surrogate(text[i]) ? 2 : 1;
        if (i + length > text.size()) break;
        i += length;
        complete = i;
    }
    text = text.substr(0, complete);
    std::string result;
    result.reserve(text.size() * 3);
    utf8::unchecked::utf16to8(text.begin(), text.end(), std::back_inserter(result));
    return result;
}

}  // namespace qosysq
