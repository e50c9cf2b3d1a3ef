// Two-word 128-bit two's-complement integer, also read as 64.64 fixed point (the layout of the
// absolute time: low word first, then the signed high word).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsc/absolute_time.h"

namespace qo::dsc {

struct Int128 {
    std::uint64_t low = 0;
    std::int64_t high = 0;

    static constexpr Int128 fromAbsTime(const qotypes::AbsoluteTime& time) noexcept { return {time.fraction, time.seconds}; }
    constexpr qotypes::AbsoluteTime toAbsTime() const noexcept { return {low, high}; }
    friend constexpr bool operator==(const Int128&, const Int128&) = default;

    static void negate(Int128& value) noexcept;
    // Positive counts shift right, negative counts left. Right shifts fill with the sign when
    // arithmetic is set and the value is negative, else with zeros; 128 or more gives all fill
    // bits, -128 or less gives 0.
    static void shift(Int128& value, std::int32_t count, bool arithmetic) noexcept;
    // a = (a x b) >> 64 of the unsigned 256-bit product, rounded up when bit 63 of the dropped
    // word is set.
    static void multiplyFixedUnsigned(Int128& a, const Int128& b) noexcept;
    // The same on magnitudes, the sign restored (ties round away from zero).
    static void multiplyFixed(Int128& a, const Int128& b) noexcept;
    // The 64.64 quotient a / b truncated to 128 bits; the remainder, when asked for, is
    // a - quotient x b (fixed-point product). A zero divisor gives quotient 0 and the dividend as
    // remainder.
    static Int128 divideFixedUnsigned(const Int128& a, const Int128& b, Int128* remainder) noexcept;
    // Signed: the quotient is negative when exactly one operand is; the remainder takes the sign
    // of the dividend.
    static Int128 divideFixed(const Int128& a, const Int128& b, Int128* remainder) noexcept;
};

static_assert(sizeof(Int128) == 16);
static_assert(offsetof(Int128, low) == 0 && offsetof(Int128, high) == 8);

}  // namespace qo::dsc
