/*
 * Integer helpers that test for overflow before they change anything. The 32-bit ones throw
 * OutOfRange and leave the caller's value as it was, while the 64-bit add reports through a flag.
 * The atomic helpers use sequentially consistent order.
 */
#include "dsc/safe_integer.h"

#include "dsc/exceptions.h"

namespace qo::dsc {

using exception::OutOfRange;
using exception::throwAt;

void SafeInteger::add(std::uint32_t& value, std::uint32_t addend) {
    // Compares with the room left, because the sum itself could wrap: at 0xFFFFFFFF the room is 0
    // and an addend of 1 is refused.
    if (addend > 0xFFFFFFFFu - value) throwAt<OutOfRange>(kSafeIntegerFile, 125);
    value += addend;
}

void SafeInteger::doubled(std::uint32_t& value) {
    if (value > 0x7FFFFFFFu) throwAt<OutOfRange>(kSafeIntegerFile, 194);
    value *= 2;
}

void SafeInteger::multiply(std::uint32_t& value, std::uint32_t factor) {
    const std::uint64_t product = static_cast<std::uint64_t>(value) * factor;
    if (product > 0xFFFFFFFFu) throwAt<OutOfRange>(kSafeIntegerFile, 160);
    value = static_cast<std::uint32_t>(product);
}

std::uint32_t numericCastU32(std::uint64_t value) {
    if (value > 0xFFFFFFFFu) throwAt<OutOfRange>(kNumericCastFile, 67);
    return static_cast<std::uint32_t>(value);
}

std::uint64_t addWithOverflow(std::uint64_t a, std::uint64_t b, bool& overflow) noexcept {
    // ~a is the largest b that still fits. On overflow a comes back unchanged.
    overflow = b > ~a;
    return overflow ? a : a + b;
}

void atomicStore(std::uint32_t* target, std::uint32_t value) noexcept {
    __atomic_store_n(target, value, __ATOMIC_SEQ_CST);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

// Returns the new value, so the first increment from 0 gives 1.
std::uint32_t atomicIncrement(std::uint32_t* counter) noexcept { return __atomic_add_fetch(counter, 1u, __ATOMIC_SEQ_CST); }

std::uint32_t atomicDecrement(std::uint32_t* counter) noexcept { return __atomic_sub_fetch(counter, 1u, __ATOMIC_SEQ_CST); }

}  // namespace qo::dsc
