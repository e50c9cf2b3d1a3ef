// Absolute time in the 1904-epoch format stored in resistance baselines and attributes.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

namespace qotypes {

// 16 bytes, little-endian: fraction of a second (units of 2^-64 s), then whole seconds since
// 1904-01-01 00:00:00 UTC. Storage maps and the C interface copy it byte for byte.
struct AbsoluteTime {
    std::uint64_t fraction = 0;
    std::int64_t seconds = 0;

    // The current system time (GetSystemTimeAsFileTime).
    static AbsoluteTime now();

    // A Windows file time (100-ns intervals since 1601-01-01 UTC) in this format.
    static AbsoluteTime fromFileTime(std::uint64_t fileTime) noexcept;

    friend constexpr bool operator==(const AbsoluteTime&, const AbsoluteTime&) = default;
    friend constexpr std::strong_ordering operator<=>(const AbsoluteTime& a, const AbsoluteTime& b) noexcept {
        if (auto order = a.seconds <=> b.seconds; order != 0) {
            return order;
        }
        return a.fraction <=> b.fraction;
    }
};

static_assert(sizeof(AbsoluteTime) == 16);
static_assert(offsetof(AbsoluteTime, fraction) == 0);
static_assert(offsetof(AbsoluteTime, seconds) == 8);

// 100-ns intervals from 1601-01-01 to 1904-01-01.
inline constexpr std::int64_t kFileTimeAt1904 = 95'616'288'000'000'000;

}  // namespace qotypes
