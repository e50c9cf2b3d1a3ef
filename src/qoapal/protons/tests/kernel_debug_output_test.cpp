// Kernel debug print, located print, static trace, clock calibration and the kernel's formatting.
#include <gtest/gtest.h>
#include <standin/kernel_host.h>
#include <wdm.h>

#include <cstring>
#include <string>
#include <vector>

#include "dsc/clock.h"
#include "qoapal/kernel/debug_print.h"
#include "qoapal/kernel/trace.h"

namespace {

// Collects what reaches DbgPrint for the fixture's life.
class KernelDebugOutput : public ::testing::Test {
protected:
    // The sink captures this fixture, so TearDown must remove it before the vector of lines is
    // destroyed.
    void SetUp() override {
        standin::kernel::setLogSink([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override { standin::kernel::setLogSink(nullptr); }

    std::vector<std::string> lines;
};

TEST_F(KernelDebugOutput, PrintAtLevelStartsAtWarningLevel) {
    struct Case {
        int32_t level;
        bool printed;
    };
    // 0x0FFF and 0x1000 lie on either side of the warning level, which itself is printed.
    for (const Case c : {Case{0, false}, Case{0x0FFF, false}, Case{0x1000, true}, Case{0x4000, true}}) {
        lines.clear();
        qosdbg_printfAtLevel(c.level, "guard %d", 7);
        EXPECT_EQ(lines.size(), c.printed ? 1u : 0u) << c.level;
        if (c.printed && !lines.empty()) {
            EXPECT_EQ(lines[0], "guard 7");
        }
    }
}

// The line buffer has 256 bytes. The formatter fills it with the first 256 of the 300 characters
// and then overwrites the last one with the NUL, which leaves 255.
TEST_F(KernelDebugOutput, LongMessageKeepsItsFirst255Characters) {
    const std::string message(300, 'x');
    qosdbg_printf("%s", message.c_str());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(255, 'x'));
}

TEST_F(KernelDebugOutput, TextIsNeverTakenAsFormat) {
    qosdbg_writeDebugger("100%s %n %d");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "100%s %n %d");
}

TEST_F(KernelDebugOutput, LocatedLineShowsTheDriverComponentWithin256Bytes) {
    // The third member is put at the end of the line. The line number 12345 has five digits, so
    // its first is dropped.
    const nQOAPAL000::tSourceLocation location{"src/qoapal/protons/driver/win2000K/tDevice.cpp", 12345, "\n"};
    qosdbg_printLocated(location, "value %u", 5u);
    ASSERT_EQ(lines.size(), 1u);
    // Component "qozr9_driver" keeps its last 10 characters; the path its last 32; the line 4 digits.
    EXPECT_EQ(lines[0], "[zr9_driver|tons/driver/win2000K/tDevice.cpp|2345] value 5");

    lines.clear();
    const std::string message(400, 'm');
    qosdbg_printLocated(location, "%s", message.c_str());
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = "[zr9_driver|tons/driver/win2000K/tDevice.cpp|2345] ";
    // 255 characters in all, the line break (stripped by the log) included.
    EXPECT_EQ(lines[0], prefix + std::string(255 - prefix.size() - 1, 'm'));
}

TEST_F(KernelDebugOutput, TraceHeaderIsCutOrPaddedTo49Characters) {
    auto& trace = nQOAPAL000::kernelTrace();
    // The directories are dropped at a backslash as well as at a slash. "[qozr9_driver--123--"
    // takes 20 characters, so 29 characters of the file name remain before the closing bracket.
    trace.beginLine("qozr9_driver", 123, "C:\\build\\src\\storageMap\\a_rather_long_storage_map_file_name.cpp");
    trace.writeText("Failed: Input size does not match field size.");
    trace.endLine();
    trace.beginLine("qozr9_driver", 7, "src/x/short.cpp");
    trace.writeText("stringSize=");
    // The number is written apart from the text before it, yet both arrive in the one log line
    // that the begin and end calls enclose.
    trace.writeUnsigned(42);
    trace.endLine();
    ASSERT_EQ(lines.size(), 2u);
    const std::string cut = std::string("[qozr9_driver--123--a_rather_long_storage_map_file_name.cpp").substr(0, 49);
    EXPECT_EQ(lines[0], cut + "] Failed: Input size does not match field size.");
    const std::string padded = "[qozr9_driver--7--short.cpp";
    // The header text has 27 characters, so 22 dashes fill it up to 49.
    EXPECT_EQ(lines[1], padded + std::string(49 - padded.size(), '-') + "] stringSize=42");
}

TEST_F(KernelDebugOutput, ConsoleDestinationWritesRangesAndDescribesItself) {
    nQOAPAL000::tConsoleTraceDestination console;
    // The limit counts characters, so the range needs no terminator at its end.
    console.writeLimited("abcdef", 3);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "abc");
    char description[8];
    uint32_t needed = 0;
    // The 8-byte buffer takes 7 characters and a NUL, while needed reports the room for the whole
    // text: 19 characters and the terminator, 20. A caller can use it to size a second call.
    console.getDescription(description, sizeof description, &needed);
    EXPECT_STREQ(description, " --dest");
    EXPECT_EQ(needed, std::strlen(" --destination apal") + 1);
    EXPECT_STREQ(console.getName(), "qosdbg_printf");
    EXPECT_TRUE(console.isReady());
}

TEST(KernelFormatting, CutTextGivesMinusOneAndNoTerminator) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(_snprintf(buffer, 4, "%s", "abcdef"), -1);
    // Reading 5 bytes shows both facts: the four letters fill the allowed size without a NUL, and
    // the byte after it is untouched.
    EXPECT_EQ(std::string(buffer, 5), "abcd#");
    std::memset(buffer, '#', sizeof buffer);
    // A text that fills the buffer exactly is not terminated either, but answers its length.
    EXPECT_EQ(_snprintf(buffer, 4, "%d", 1234), 4);
    EXPECT_EQ(std::string(buffer, 5), "1234#");
    EXPECT_EQ(_snprintf(buffer, sizeof buffer, "%X", 0xABu), 2);
    EXPECT_STREQ(buffer, "AB");
}

TEST(KernelFormatting, SnprintfAlwaysTerminates) {
    char serial[9];
    std::memset(serial, '#', sizeof serial);
    // Unlike _snprintf, this ends a cut text with a NUL in the last byte: 8 characters fit in the
    // 9 bytes, and the result is still -1.
    EXPECT_EQ(qosdbg_snprintf(serial, sizeof serial, "%s", "ABCDEFGHIJKL"), -1);
    EXPECT_STREQ(serial, "ABCDEFGH");
    EXPECT_EQ(qosdbg_snprintf(serial, sizeof serial, "%X", 0x1A2B3C4Du), 8);
    EXPECT_STREQ(serial, "1A2B3C4D");
    char untouched = '#';
    // With size 0 there is no room even for a terminator, so nothing may be written.
    EXPECT_EQ(qosdbg_snprintf(&untouched, 0, "%s", "x"), -1);
    EXPECT_EQ(untouched, '#');
}

TEST(KernelClock, TickCountAgreesWithTimeIncrementAndCalibration) {
    LARGE_INTEGER frequency{};
    const LARGE_INTEGER before = KeQueryPerformanceCounter(&frequency);
    LARGE_INTEGER ticks{};
    KeQueryTickCount(&ticks);
    const LARGE_INTEGER after = KeQueryPerformanceCounter(nullptr);
    // Both count from the same start; a tick lasts KeQueryTimeIncrement() 100-ns units. The tick
    // count lies between the counter's readings around it, however long the thread waited there.
    const auto tickOf = [&](const LARGE_INTEGER& counter) {
        // Turns counts into 100-ns units first and then into ticks; at a frequency of 10 MHz one
        // count is one unit.
        return counter.QuadPart * (10'000'000 / frequency.QuadPart) / KeQueryTimeIncrement();
    };
    // One tick of slack on either side takes up the rounding of the division.
    EXPECT_GE(ticks.QuadPart, tickOf(before) - 1);
    EXPECT_LE(ticks.QuadPart, tickOf(after) + 1);

    ASSERT_TRUE(nQOAPAL000::calibrateClock());
    EXPECT_TRUE(nQOAPAL000::isClockCalibrated());
    const auto calibration = nQOAPAL000::clockCalibration();
    // The increment is kept in nanoseconds, hence the factor 100, and the counter period in
    // picoseconds: 10 MHz gives 100,000.
    EXPECT_EQ(calibration.systemTimeIncrement, uint64_t{KeQueryTimeIncrement()} * 100);
    EXPECT_EQ(calibration.counterPeriod, 1'000'000'000'000ull / static_cast<uint64_t>(frequency.QuadPart));
}

}  // namespace
