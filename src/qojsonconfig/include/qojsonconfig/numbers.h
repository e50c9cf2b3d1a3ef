// Conversions of JSON numbers: truncation toward zero, and a numeric-conversion error (a
// standard exception, not a status) when the value does not fit.
#pragma once

#include <cstdint>

namespace qojsonconfig {

// Throw boost::numeric::bad_numeric_cast (a std::bad_cast) when out of range or not a number.
std::uint32_t toU32(double value);
std::int32_t toI32(double value);
std::int32_t toI32(std::uint32_t value);

}  // namespace qojsonconfig
