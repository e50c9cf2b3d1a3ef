/*
 * Checks a time kept as whole seconds from 1904-01-01 UTC plus a fraction in units of 2^-64 s,
 * made from Windows file times that count 100 ns steps from 1601. Conversion, memory layout and
 * ordering are tested on fixed values. The tests of now() first inject a system time to get exact
 * results and then read the host clock.
 */
#include "dsc/absolute_time.h"

#include <gtest/gtest.h>

#include <compare>
#include <cstdint>
#include <cstring>

namespace {

using qotypes::AbsoluteTime;
using qotypes::kFileTimeAt1904;

constexpr std::uint64_t kSecond = 10'000'000;  // file-time units
// 2^64 / 10^7 without its decimals, so a fraction built from it lies slightly below the exact one.
constexpr std::uint64_t kK = 1'844'674'407'370;  // fraction per 100 ns

struct TimeCase {
    const char* what;
    std::uint64_t fileTime;
    std::int64_t seconds;
    std::uint64_t fraction;
};

TEST(AbsoluteTime, FromFileTime) {
    const std::uint64_t epoch = static_cast<std::uint64_t>(kFileTimeAt1904);
    // Seconds round down before 1904 and the fraction still counts upwards: 1.5 s before the epoch
    // is -2 s plus 5,000,000 steps, and 100 ns before it is -1 s plus 9,999,999 steps.
    const TimeCase cases[] = {
        {"1904-01-01 00:00:00", epoch, 0, 0},
        {"1904-01-01 00:00:01", epoch + kSecond, 1, 0},
        {"half a second", epoch + kSecond / 2, 0, 5'000'000 * kK},
        {"100 ns", epoch + 1, 0, kK},
        {"last interval of a second", epoch + 2 * kSecond - 1, 1, 9'999'999 * kK},
        // 2024-01-01 00:00:00 UTC: Unix 1704067200, 2082844800 s from 1904 to 1970.
        {"2024-01-01", (1'704'067'200ULL + 11'644'473'600ULL) * kSecond, 1'704'067'200LL + 2'082'844'800LL, 0},
        {"1601-01-01", 0, -9'561'628'800, 0},
        {"100 ns before 1904", epoch - 1, -1, 9'999'999 * kK},
        {"1.5 s before 1904", epoch - kSecond - kSecond / 2, -2, 5'000'000 * kK},
    };
    for (const TimeCase& c : cases) {
        const AbsoluteTime t = AbsoluteTime::fromFileTime(c.fileTime);
        EXPECT_EQ(t.seconds, c.seconds) << c.what;
        EXPECT_EQ(t.fraction, c.fraction) << c.what;
    }
}

TEST(AbsoluteTime, FractionStaysWithinRoundingOfExactValue) {
    // The exact (t mod 10^7) * 2^64 / 10^7, with 2^64 = K * 10^7 + 9,551,616, differs by less
    // than 10^7 units.
    for (std::uint64_t r : {1ULL, 12'345ULL, 3'333'333ULL, 9'999'999ULL}) {
        const AbsoluteTime t = AbsoluteTime::fromFileTime(static_cast<std::uint64_t>(kFileTimeAt1904) + 7 * kSecond + r);
        // The second term is what cutting kK short loses. It is 11,791 units for r = 12,345 and
        // 9,551,615 for the largest r, which stays under the limit of 10^7.
        const std::uint64_t exact = r * kK + r * 9'551'616 / kSecond;
        EXPECT_EQ(t.seconds, 7);
        // The fraction may not exceed the exact value, as the unsigned difference below would then
        // wrap to a huge number.
        EXPECT_LE(t.fraction, exact);
        EXPECT_LT(exact - t.fraction, 10'000'000u) << r;
    }
}

TEST(AbsoluteTime, BytesAreFractionThenSecondsLittleEndian) {
    // Each byte holds its position plus one, so swapped fields or another byte order show up at
    // the first index.
    const AbsoluteTime t{0x0807060504030201ULL, 0x100F0E0D0C0B0A09LL};
    unsigned char bytes[16];
    std::memcpy(bytes, &t, sizeof bytes);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(bytes[i], i + 1) << i;
    }
}

TEST(AbsoluteTime, OrdersBySecondsThenFraction) {
    // The earlier time has the larger fraction here, so a comparison that began with the fraction
    // would fail. The next pair needs signed seconds, since -1 read as unsigned would come after
    // 0.
    EXPECT_LT((AbsoluteTime{~0ULL, 1}), (AbsoluteTime{0, 2}));
    EXPECT_LT((AbsoluteTime{1, -1}), (AbsoluteTime{0, 0}));
    EXPECT_LT((AbsoluteTime{1, 5}), (AbsoluteTime{2, 5}));
    // Equal only when both fields are.
    EXPECT_EQ((AbsoluteTime{3, 4} <=> AbsoluteTime{3, 4}), std::strong_ordering::equal);
    EXPECT_TRUE((AbsoluteTime{3, 4} == AbsoluteTime{3, 4}));
    EXPECT_FALSE((AbsoluteTime{3, 4} == AbsoluteTime{3, 5}));
    EXPECT_FALSE((AbsoluteTime{3, 4} == AbsoluteTime{2, 4}));
}

}  // namespace

#include <standin/win32_testing.h>

namespace {

TEST(AbsoluteTimeNow, ReadsTheSystemTime) {
    // A quarter of a second is 2,500,000 steps of 100 ns, hence 2,500,000 x kK as the fraction.
    struct Case {
        std::uint64_t fileTime;
        std::int64_t seconds;
        std::uint64_t fraction;
    } const cases[] = {
        {static_cast<std::uint64_t>(kFileTimeAt1904) + kSecond, 1, 0},  // 1904-01-01 00:00:01
        {static_cast<std::uint64_t>(kFileTimeAt1904) + 3 * kSecond + kSecond / 4, 3, 2'500'000 * kK},
        // Both 32-bit halves of the file time matter.
        {0x01DA3C4A12345678ULL, static_cast<std::int64_t>((0x01DA3C4A12345678ULL - kFileTimeAt1904) / kSecond),
         ((0x01DA3C4A12345678ULL - kFileTimeAt1904) % kSecond) * kK},
    };
    for (const Case& c : cases) {
        // Has to be alive while now() reads the time, so each case creates its own.
        const standin::InjectedSystemTime injected(c.fileTime);
        const AbsoluteTime t = AbsoluteTime::now();
        EXPECT_EQ(t.seconds, c.seconds) << c.fileTime;
        EXPECT_EQ(t.fraction, c.fraction) << c.fileTime;
    }
}

TEST(AbsoluteTimeNow, FollowsTheHostClockWithoutInjection) {
    const AbsoluteTime before = AbsoluteTime::now();
    // 2020-01-01 is 3,786,825,600 s after 1904; the host clock is later than that.
    EXPECT_GT(before.seconds, 3'786'825'600);
    // Equality is allowed because both reads can fall into the same clock step.
    EXPECT_LE(before, AbsoluteTime::now());
}

}  // namespace
