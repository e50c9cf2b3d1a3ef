/*
 * Converts a time value by walking from unit to neighbouring unit, dividing towards larger units
 * and multiplying towards smaller ones. Both units are checked first, and at most one of the two
 * loops runs.
 */
#include "sass/time_units.h"

#include <limits>

#include "qoerr/exception.h"

namespace sass {
namespace {

// Factor between unit and the next larger one.
constexpr std::uint64_t stepFactor(std::int32_t unit) noexcept { return unit >= kTimeSeconds ? 60u : 1000u; }

void checkUnit(std::int32_t unit, const char* parameter) {
    if (unit < kTimePicoseconds || unit > kTimeHours) {
        qoerr::ErrorReport(static_cast<std::int32_t>(0xBFFA0010u), "vori_constants::ERR_INVALID_VALUE")
            .usage("kUsageTypeParameterName", parameter)
            .usage("kUsageTypeInvalidValue", unit)
            .raise();
    }
}

}  // namespace

std::uint64_t convertTimeUnits(std::uint64_t value, std::int32_t fromUnit, std::int32_t toUnit) {
    checkUnit(fromUnit, "fromUnit");
    checkUnit(toUnit, "toUnit");
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Cutting at each step gives the same result as one division by the whole factor.
    for (std::int32_t unit = fromUnit; unit < toUnit; ++unit) {
        value /= stepFactor(unit);
    }
    for (std::int32_t unit = fromUnit; unit > toUnit; --unit) {
        // The factor belongs to the smaller unit of the step: hours to minutes uses that of
        // minutes, 60.
        const std::uint64_t factor = stepFactor(unit - 1);
        // Tested before multiplying, since the product would wrap; a value equal to the quotient
        // still fits.
        if (value > kMax / factor) return kMax;
        value *= factor;
    }
    return value;
}

}  // namespace sass
