// Overflow-checked unsigned arithmetic and interlocked counters of the shared code.
#pragma once

#include <cstdint>

namespace qo::dsc {

// Source names that appear in the thrown locations.
inline constexpr const char* kSafeIntegerFile = "qo/dsc/SafeInteger";
inline constexpr const char* kNumericCastFile = "qo/dsc/NumericCast";

namespace SafeInteger {
// value += addend; a sum past 0xFFFFFFFF throws OutOfRange (line 125) and leaves value alone.
void add(std::uint32_t& value, std::uint32_t addend);
// value *= 2; a value above 0x7FFFFFFF throws OutOfRange (line 194).
void doubled(std::uint32_t& value);
// value *= factor; a product past 0xFFFFFFFF throws OutOfRange (line 160).
void multiply(std::uint32_t& value, std::uint32_t factor);
}  // namespace SafeInteger

// value as u32; above 0xFFFFFFFF throws OutOfRange (NumericCast line 67).
std::uint32_t numericCastU32(std::uint64_t value);

// a + b; on overflow returns a and sets overflow (otherwise overflow is cleared).
std::uint64_t addWithOverflow(std::uint64_t a, std::uint64_t b, bool& overflow) noexcept;

// Sequentially consistent counters (reference counts of component objects).
void atomicStore(std::uint32_t* target, std::uint32_t value) noexcept;
std::uint32_t atomicIncrement(std::uint32_t* counter) noexcept;
std::uint32_t atomicDecrement(std::uint32_t* counter) noexcept;

}  // namespace qo::dsc
