/*
 * Arithmetic on a signed 64.64 fixed-point number held in two 64-bit words, the fraction in low
 * and the whole part in high. The local helpers join the words into one unsigned 128-bit integer
 * and split it again, so the operations work on plain bits that wrap instead of overflowing a
 * signed type. Signed multiply and divide take magnitudes, run the unsigned version and then put
 * the sign back.
 */
#include "dsc/int128.h"

namespace qo::dsc {
namespace {

__extension__ typedef unsigned __int128 U128;

constexpr U128 toU128(const Int128& value) noexcept {
    return (static_cast<U128>(static_cast<std::uint64_t>(value.high)) << 64) | value.low;
}
constexpr Int128 fromU128(U128 value) noexcept {
    return {static_cast<std::uint64_t>(value), static_cast<std::int64_t>(static_cast<std::uint64_t>(value >> 64))};
}
constexpr bool isNegative(const Int128& value) noexcept { return value.high < 0; }
// The most negative value, {0, INT64_MIN}, becomes 2^127, which fits because the result is
// unsigned.
constexpr U128 magnitude(const Int128& value) noexcept {
    const U128 bits = toU128(value);
    return isNegative(value) ? U128(0) - bits : bits;
}

}  // namespace

void Int128::negate(Int128& value) noexcept {
    value = fromU128(U128(0) - toU128(value));
}

void Int128::shift(Int128& value, std::int32_t count, bool arithmetic) noexcept {
    const bool fillOnes = arithmetic && isNegative(value);
    const U128 bits = toU128(value);
    // Positive counts shift right, negative ones left. Counts of 128 or more in either direction
    // are handled apart because shifting a 128-bit type by its full width is undefined.
    if (count >= 128) {
        value = fromU128(fillOnes ? ~U128(0) : U128(0));
    } else if (count <= -128) {
        value = fromU128(0);
    } else if (count > 0) {
        U128 shifted = bits >> count;
        if (fillOnes) {
            // count is 1 to 127 here, so this shift is in range too. {0, -2} by 64 gives {2^64 -
            // 2, 0}, and the mask turns the high word into -1.
            shifted |= ~U128(0) << (128 - count);
        }
        value = fromU128(shifted);
    } else if (count < 0) {
        value = fromU128(bits << -count);
    }
}

void Int128::multiplyFixedUnsigned(Int128& a, const Int128& b) noexcept {
    const std::uint64_t a0 = a.low;
    const auto a1 = static_cast<std::uint64_t>(a.high);
    const std::uint64_t b0 = b.low;
    const auto b1 = static_cast<std::uint64_t>(b.high);
    const U128 lowProduct = static_cast<U128>(a0) * b0;
    // Bits 64..191 of the 256-bit product; the higher bits fall off.
    U128 result = (lowProduct >> 64) + static_cast<U128>(a0) * b1 + static_cast<U128>(a1) * b0 +
                  (static_cast<U128>(a1 * b1) << 64);
    // Rounds by the highest dropped bit. For 2^-64 x 0.5 the low product is 2^63: the shift by 64
    // gives 0 and this adds 1.
    result += static_cast<std::uint64_t>(lowProduct >> 63) & 1U;
    a = fromU128(result);
}

void Int128::multiplyFixed(Int128& a, const Int128& b) noexcept {
    const bool negative = isNegative(a) != isNegative(b);
    Int128 product = fromU128(magnitude(a));
    multiplyFixedUnsigned(product, fromU128(magnitude(b)));
    if (negative) {
        negate(product);
    }
    // a is written only here, so a and b may be the same object.
    a = product;
}

Int128 Int128::divideFixedUnsigned(const Int128& a, const Int128& b, Int128* remainder) noexcept {
    const U128 dividend = toU128(a);
    const U128 divisor = toU128(b);
    if (dividend == 0 || divisor == 0) {
        if (remainder != nullptr) {
            *remainder = a;
        }
        return Int128{};
    }
    // Long division of dividend x 2^64 (192 bits), one bit at a time; the partial remainder
    // stays below the divisor, so one carry bit covers its doubling.
    U128 quotient = 0;
    U128 partial = 0;
    // The first 128 steps bring down the dividend's bits, the last 64 bring down zeros and yield
    // the fraction. Quotient bits beyond 128 are shifted out at the top.
    for (int bit = 191; bit >= 0; --bit) {
        const bool carry = (partial >> 127) != 0;
        const U128 next = bit >= 64 ? (dividend >> (bit - 64)) & 1U : U128(0);
        partial = (partial << 1) | next;
        quotient <<= 1;
        // With the carry set the true partial is 2^128 larger than the stored one, so it exceeds
        // any divisor, and the wrapping subtraction still gives the right difference.
        if (carry || partial >= divisor) {
            partial -= divisor;
            quotient |= 1U;
        }
    }
    const Int128 result = fromU128(quotient);
    if (remainder != nullptr) {
        Int128 product = result;
        multiplyFixedUnsigned(product, b);
        *remainder = fromU128(dividend - toU128(product));
    }
    return result;
}

Int128 Int128::divideFixed(const Int128& a, const Int128& b, Int128* remainder) noexcept {
    Int128 quotient = divideFixedUnsigned(fromU128(magnitude(a)), fromU128(magnitude(b)), remainder);
    if (isNegative(a) != isNegative(b)) {
        negate(quotient);
    }
    // The remainder follows the dividend's sign, so that quotient x divisor + remainder leads back
    // to it.
    if (remainder != nullptr && isNegative(a)) {
        negate(*remainder);
    }
    return quotient;
}

}  // namespace qo::dsc
