#include "dsc/absolute_time.h"

#include <windows.h>

namespace qotypes {
namespace {

constexpr std::int64_t kIntervalsPerSecond = 10'000'000;
// floor(2^64 / 10^7) and the first seven digits of its fraction: K * 10^7 + 9,551,616 == 2^64.
constexpr std::uint64_t kFractionPerInterval = 1'844'674'407'370;
constexpr std::uint64_t kFractionCarryPerSecond = 9'551'616;

}  // namespace

AbsoluteTime AbsoluteTime::fromFileTime(std::uint64_t fileTime) noexcept {
    // Computed in wrapping u64 arithmetic; the difference reinterpreted as signed covers file
    // times before 1904 too.
    const auto t = static_cast<std::int64_t>(fileTime - static_cast<std::uint64_t>(kFileTimeAt1904));
    // Floor division so that the fraction is always the non-negative remainder; for times
    // before 1904 truncation would put the result one second late.
    std::int64_t seconds = t / kIntervalsPerSecond;
    if (t % kIntervalsPerSecond < 0) {
        --seconds;
    }
    // (t * K + seconds * 9,551,616) mod 2^64 == (t - seconds * 10^7) * K, exactly.
    const std::uint64_t fraction = static_cast<std::uint64_t>(t) * kFractionPerInterval +
                                   static_cast<std::uint64_t>(seconds) * kFractionCarryPerSecond;
    return AbsoluteTime{fraction, seconds};
}

AbsoluteTime AbsoluteTime::now() {
    FILETIME fileTime{};
    GetSystemTimeAsFileTime(&fileTime);
    const std::uint64_t value =
        (static_cast<std::uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    return fromFileTime(value);
}

}  // namespace qotypes
