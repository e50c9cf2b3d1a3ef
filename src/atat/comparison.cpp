/*
 * Reduces number and string comparisons to exactly -1, 0 or 1, because ranges test for those
 * values and not just for the sign.
 */
#include "atat/comparison.h"

#include <algorithm>
#include <cmath>

#include "qosstutf8/compare_no_case.h"
#include "qosstutf8/utf8_compare.h"

namespace atat {

namespace {
int sign(int value) noexcept { return (value > 0) - (value < 0); }
}  // namespace

int DefaultComparison<double>::compare(double a, double b) noexcept {
    // Equal infinities must leave here: the division below would give NaN for them, and the result
    // would be 1.
    if (a == b) {
        return 0;
    }
    double relative;
    // Relative to 0 every difference would be 1, so the other value's magnitude is tested instead:
    // 1e-13 equals 0, 1e-11 does not.
    if (a != 0.0 && b != 0.0) {
        relative = std::fabs(a - b) / std::max(std::fabs(a), std::fabs(b));
    } else if (a != 0.0) {
        relative = std::fabs(a);
    } else {
        relative = std::fabs(b);
    }
    if (relative < kEpsilon) {
        return 0;
    }
    return b > a ? -1 : 1;
}

int DefaultComparison<std::string>::compare(const std::string& a, const std::string& b) noexcept {
    return sign(compareNoCase(a, b));
}

int CaseInsensitiveComparison::compare(const std::string& a, const std::string& b) noexcept {
    return sign(utf8_compareNoCase(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()));
}

}  // namespace atat
