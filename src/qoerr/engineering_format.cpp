// Float values of usage items in engineering notation.
#include <cmath>
#include <cstdio>

#include "qoerr/json_details.h"

namespace qoerr {

// Scales the magnitude to at least 1 and below 1000 in steps of 1000: 1500 gives "1.500000e3" and
// 0.5 gives "500.0e-3". Exactly 1 is first raised to 1000 with exponent -3, then brought back by
// the second loop, giving "1.0".
std::string formatEngineering(double value) {
    if (!std::isfinite(value)) return formatFloatUsage(value);  // the scaling loops need a finite value
    const char* sign = value >= 0 ? "" : "-";
    double x = std::fabs(value);
    int exponent = 0;
    if (x != 0) {
        while (x <= 1.0) {
            x *= 1000;
            exponent -= 3;
            if (x == 0) break;
        }
        while (x >= 1000) {
            x /= 1000;
            exponent += 3;
        }
    }
    const int digits = x == std::floor(x) ? 1 : 6;
    char text[101];
    if (exponent == 0) {
        std::snprintf(text, sizeof text, "%s%.*f", sign, digits, x);
    } else {
        std::snprintf(text, sizeof text, "%s%.*fe%d", sign, digits, x, exponent);
    }
    return text;
}

// Finite values go to formatEngineering, which sends non-finite ones back here; the two checks
// must stay complementary or the calls would never end.
std::string formatFloatUsage(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    return formatEngineering(value);
}

}  // namespace qoerr
