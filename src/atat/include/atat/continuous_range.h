// A closed interval of f64 values, optionally clamping values outside it to the nearer limit.
#pragma once

#include <cstdint>

#include "atat/range.h"

namespace atat {

template <typename T, typename Comparison = DefaultComparison<T>>
class ContinuousRange;

template <typename Comparison>
class ContinuousRange<double, Comparison> : public Range<double> {
public:
    // reportFile: the "file" of the out-of-range report; some attributes' texts are keyed on
    // another spelling than the default.
    ContinuousRange(std::uint32_t errorCode, double minimum, double maximum, bool coerceBelowMinimum = false,
                    bool coerceAboveMaximum = false, const char* reportFile = kDefaultReportFile) noexcept
        : errorCode_(errorCode),
          minimum_(minimum),
          maximum_(maximum),
          coerceBelow_(coerceBelowMinimum),
          coerceAbove_(coerceAboveMaximum),
          reportFile_(reportFile) {}

    static constexpr const char* kDefaultReportFile = "ContinuousRange";

    double coerce(const double& value) const override {
        const bool below = Comparison::compare(value, minimum_) == -1;
        if (below && coerceBelow_) {
            return minimum_;
        }
        const bool above = !std::isnan(value) && !std::isnan(maximum_) && Comparison::compare(value, maximum_) == 1;
        if (above && coerceAbove_) {
            return maximum_;
        }
        if (!below && !above && !std::isnan(value)) {
            // A value within the tolerance of a limit becomes the limit itself.
            if (Comparison::compare(value, minimum_) == 0) {
                return minimum_;
            }
            if (Comparison::compare(value, maximum_) == 0) {
                return maximum_;
            }
            return value;
        }
        detail::raiseOutOfContinuousRange(errorCode_, value, minimum_, maximum_, reportFile_);
    }
    bool equals(const double& a, const double& b) const override { return Comparison::compare(a, b) == 0; }

    virtual double getMinimum() const noexcept { return minimum_; }
    virtual double getMaximum() const noexcept { return maximum_; }

private:
    std::uint32_t errorCode_;
    double minimum_;
    double maximum_;
    bool coerceBelow_;
    bool coerceAbove_;
    const char* reportFile_;  // static text
};

}  // namespace atat
