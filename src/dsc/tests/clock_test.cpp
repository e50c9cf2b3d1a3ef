#include "dsc/clock.h"

#include <gtest/gtest.h>

namespace {

using nQOAPAL000::clockCalibrationFrom;

TEST(ClockCalibration, FromPlatformValues) {
    struct Case {
        std::uint32_t increment;
        std::uint64_t frequency;
        std::uint64_t incrementNs;
        std::uint64_t periodPs;
    } const cases[] = {
        {156'250, 10'000'000, 15'625'000, 100'000},  // 15.625 ms tick, 10 MHz counter
        {10'000, 1'000'000'000, 1'000'000, 1'000},   // 1 ms tick, 1 GHz counter
        {1, 3'000'000'000, 100, 333},                // integer division truncates
        {0xFFFFFFFF, 1, 429'496'729'500, 1'000'000'000'000},
        {1, 2'000'000'000'000, 100, 0},              // faster than 1 THz: period below 1 ps
        {1, 0, 100, 0},                              // never divides by zero
    };
    for (const Case& c : cases) {
        const auto got = clockCalibrationFrom(c.increment, c.frequency);
        EXPECT_EQ(got.systemTimeIncrement, c.incrementNs) << c.increment;
        EXPECT_EQ(got.counterPeriod, c.periodPs) << c.frequency;
    }
}

}  // namespace

#include <windows.h>

#include <thread>
#include <vector>

#include "zr9test/fresh_process.h"

namespace {

// In a process of its own: the calibration is made once per process.
TEST(ClockCalibration, CalibratesFromThePlatformOnFirstUse) {
    zr9test::runInFreshProcess([] {
        DWORD adjustment = 0;
        DWORD increment = 0;
        BOOL disabled = FALSE;
        LARGE_INTEGER frequency{};
        ASSERT_TRUE(GetSystemTimeAdjustment(&adjustment, &increment, &disabled));
        ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
        const auto expected = clockCalibrationFrom(increment, static_cast<std::uint64_t>(frequency.QuadPart));
        ASSERT_GT(expected.counterPeriod, 0u);
        EXPECT_FALSE(nQOAPAL000::isClockCalibrated());

        // Concurrent first users all see the calibrated values (no torn or zero reads).
        std::vector<nQOAPAL000::ClockCalibration> seen(8);
        std::vector<std::thread> threads;
        for (auto& slot : seen) {
            threads.emplace_back([&slot] { slot = nQOAPAL000::clockCalibration(); });
        }
        for (auto& t : threads) {
            t.join();
        }
        EXPECT_TRUE(nQOAPAL000::isClockCalibrated());
        for (const auto& c : seen) {
            EXPECT_EQ(c.systemTimeIncrement, expected.systemTimeIncrement);
            EXPECT_EQ(c.counterPeriod, expected.counterPeriod);
        }
        EXPECT_TRUE(nQOAPAL000::calibrateClock());  // repeating stores the same values
        EXPECT_EQ(nQOAPAL000::clockCalibration().counterPeriod, expected.counterPeriod);
    });
}

}  // namespace
