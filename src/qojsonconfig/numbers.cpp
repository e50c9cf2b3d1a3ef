#include "qojsonconfig/numbers.h"

#include <cmath>

#include <boost/numeric/conversion/cast.hpp>

namespace qojsonconfig {

namespace {

// NaN compares false with every bound, so it is refused before the cast.
template <typename T>
T truncate(double value) {
    if (std::isnan(value)) throw boost::numeric::bad_numeric_cast();
    return boost::numeric_cast<T>(std::trunc(value));
}

}  // namespace

std::uint32_t toU32(double value) { return truncate<std::uint32_t>(value); }
std::int32_t toI32(double value) { return truncate<std::int32_t>(value); }
std::int32_t toI32(std::uint32_t value) { return boost::numeric_cast<std::int32_t>(value); }

}  // namespace qojsonconfig
