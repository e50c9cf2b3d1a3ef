// Three-way comparisons used by ranges and by the attribute registry: -1, 0 or 1.
#pragma once

#include <cstdint>
#include <string>

namespace atat {

template <typename T>
struct DefaultComparison {
    static int compare(const T& a, const T& b) noexcept { return a == b ? 0 : (a < b ? -1 : 1); }
};

// Tolerant: values within a relative 1e-12 of each other are equal; a NaN on either side gives 1.
template <>
struct DefaultComparison<double> {
    static constexpr double kEpsilon = 1e-12;
    static int compare(double a, double b) noexcept;
};

// Case-insensitive over UTF-8 (Unicode case folding).
template <>
struct DefaultComparison<std::string> {
    static int compare(const std::string& a, const std::string& b) noexcept;
};

// The order of channel and topology names: UTF-8 aware, case-insensitive.
struct CaseInsensitiveComparison {
    static int compare(const std::string& a, const std::string& b) noexcept;
};

// Strict weak order for ordered containers built on a three-way comparison.
template <typename Comparison>
struct LessBy {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const noexcept {
        return Comparison::compare(a, b) < 0;
    }
};

}  // namespace atat
