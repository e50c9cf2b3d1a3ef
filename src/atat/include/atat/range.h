// Range strategies: check and coerce a value before it becomes an attribute's coerced value.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "atat/comparison.h"

namespace atat {

// Default code of the shared NaN-refusing range.
inline constexpr std::uint32_t kNullRangeNotANumberCode = 0xBFFA9126u;

template <typename T>
class Range {
public:
    Range() = default;
    Range(const Range&) = delete;
    Range& operator=(const Range&) = delete;
    virtual ~Range() = default;
    virtual T coerce(const T& value) const = 0;
    virtual bool equals(const T& a, const T& b) const = 0;
};

namespace detail {
[[noreturn]] void raiseNotANumber(std::uint32_t code, double value);
[[noreturn]] void raiseOutOfContinuousRange(std::uint32_t code, double value, double minimum, double maximum,
                                            const char* file);
}

// Accepts every value unchanged, except a NaN for f64.
template <typename T, typename Comparison = DefaultComparison<T>>
class NullRange : public Range<T> {
public:
    explicit NullRange(std::uint32_t errorCode = kNullRangeNotANumberCode) noexcept : errorCode_(errorCode) {}

    T coerce(const T& value) const override {
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(value)) {
                detail::raiseNotANumber(errorCode_, static_cast<double>(value));
            }
        }
        return value;
    }
    bool equals(const T& a, const T& b) const override { return Comparison::compare(a, b) == 0; }
    std::uint32_t getErrorCode() const noexcept { return errorCode_; }

    // The process-wide instance for this value type (no state beyond its code).
    static NullRange& instance() {
        static NullRange& shared = *new NullRange;  // lives until exit, for calls still running
        return shared;
    }

private:
    std::uint32_t errorCode_;
};

}  // namespace atat
