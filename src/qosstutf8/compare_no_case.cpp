/*
 * Bounds the comparison by the string sizes, so an embedded NUL is compared too.
 */
#include "qosstutf8/compare_no_case.h"

#include "qosstutf8/utf8_compare.h"

namespace atat {

std::int32_t compareNoCase(const std::string& a, const std::string& b) noexcept {
    return utf8_compareNoCase(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
}

}  // namespace atat
