/*
 * Pins the exact text of the debug printing, trace and number formatting functions. The print
 * tests capture the debug output and compare it byte for byte, including truncation and padding.
 * The trace tests also use a destination that records each write separately, which shows where a
 * line is split and what is dropped. Hooks, output function and depth are process-wide state, so
 * the tests that change them put them back.
 */
#include <windows.h>

#include <gtest/gtest.h>
#include <standin/win32_testing.h>

#include <cstring>
#include <string>
#include <vector>

#include "qoapal/debug_print.h"
#include "qoapal/number_format.h"
#include "qoapal/trace.h"

namespace {

using nQOAPAL000::tSourceLocation;

TEST(DebugPrint, LocatedLineByteForByte) {
    standin::DebugOutputCapture capture;
    // Relative to the repository root, as the build makes every source path.
    const std::string path = "src/qozr9/transport/device_interface_proxy.cpp";
    qosdbg_printLocated(tSourceLocation{path.c_str(), 109, "\n"}, "%s", "ASSERT(lastError != ERROR_IO_PENDING)");
    // The file column keeps the last 32 characters. This path has 46, so the first 14 are cut and
    // the column starts with "sport/".
    EXPECT_EQ(capture.text(), "[     qozr9|" + path.substr(path.size() - 32) + "|0109] ASSERT(lastError != ERROR_IO_PENDING)\n");
}

TEST(DebugPrint, LineAndPathColumns) {
    struct Case {
        const char* file;
        int32_t line;
        const char* expected;
    };
    // Short paths are right-aligned in 32 columns. The line number shows its last four digits,
    // padded with zeros: 7 becomes 0007 and 123456 becomes 3456.
    for (const Case c : {Case{"a.cpp", 7, "[     qozr9|                           a.cpp|0007] m\n"},
                         Case{"a.cpp", 123456, "[     qozr9|                           a.cpp|3456] m\n"},
                         Case{"a.cpp", 12345, "[     qozr9|                           a.cpp|2345] m\n"}}) {
        standin::DebugOutputCapture capture;
        qosdbg_printLocated(tSourceLocation{c.file, c.line, "\n"}, "m");
        EXPECT_EQ(capture.text(), c.expected);
    }
}

TEST(DebugPrint, LongMessageKeepsItsLineBreak) {
    standin::DebugOutputCapture capture;
    const std::string message(2000, 'x');
    qosdbg_printLocated(tSourceLocation{"a.cpp", 1, "\n"}, "%s", message.c_str());
    const std::string text = capture.text();
    // The prefix takes 51 characters and the line break one, so 459 of the 2000 x remain. The
    // message is cut and not the break, which keeps the next output on its own line.
    EXPECT_EQ(text.size(), 511u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text[text.size() - 2], 'x');
}

TEST(DebugPrint, LevelFilter) {
    standin::DebugOutputCapture capture;
    // The two levels are neighbours, so the pair fixes the exact border: 0xFFF prints nothing and
    // 0x1000 prints.
    qosdbg_printLocatedAtLevel(0xFFF, tSourceLocation{"a.cpp", 1, "\n"}, "hidden");
    EXPECT_EQ(capture.text(), "");
    qosdbg_printLocatedAtLevel(0x1000, tSourceLocation{"a.cpp", 1, "\n"}, "shown %d", 1);
    EXPECT_EQ(capture.text(), "[     qozr9|                           a.cpp|0001] shown 1\n");
}

TEST(DebugPrint, PrintfTruncatesAt511) {
    standin::DebugOutputCapture capture;
    const std::string message(1000, 'y');
    qosdbg_printf("%s", message.c_str());
    // Same limit as for located lines, but here no line break is kept or added.
    EXPECT_EQ(capture.text(), std::string(511, 'y'));
}

// The replaceable functions are plain function pointers and cannot capture locals, so what they
// receive is kept in globals.
std::string gHookAssertion;
void recordingHook(const tSourceLocation&, const char* assertion) { gHookAssertion = assertion; }

std::string gReplacedOutput;
void replacedOutput(const char* text) { gReplacedOutput += text; }

TEST(DebugPrint, AssertionPatternAndReplaceableFunctions) {
    // replacedOutput appends, so text left from an earlier run in the same process would break the
    // comparison.
    gHookAssertion.clear();
    gReplacedOutput.clear();
    standin::DebugOutputCapture capture;
    auto previousHook = nQOAPAL000::setAssertionHook(&recordingHook);
    qosdbg_reportAssertion(tSourceLocation{"p.cpp", 109, "\n"}, "ASSERT(x)", "Windows asynchronous I/O is not supported.");
    // The setter returned the previous hook; putting it back keeps later tests from calling this
    // one.
    nQOAPAL000::setAssertionHook(previousHook);
    // An assertion prints three lines: an unpadded banner with the full line number, then the
    // assertion and the message in the usual columns.
    EXPECT_EQ(capture.text(),
              "[qozr9|p.cpp|109] !!!ASSERT!!!\n"
              "[     qozr9|                           p.cpp|0109] ASSERT(x)\n"
              "[     qozr9|                           p.cpp|0109] Windows asynchronous I/O is not supported.\n");
    EXPECT_EQ(gHookAssertion, "ASSERT(x)");

    auto previousOutput = nQOAPAL000::setDebugOutput(&replacedOutput);
    qosdbg_printf("to %s", "replacement");
    nQOAPAL000::setDebugOutput(previousOutput);
    EXPECT_EQ(gReplacedOutput, "to replacement");
}

TEST(Trace, GlobalTraceLineFormat) {
    standin::DebugOutputCapture capture;
    auto& trace = nQOAPAL000::globalTrace();
    trace.beginLine("qozr9", 123, "C:\\src\\maps\\storage_map.cpp");
    trace.writeText("value ");
    trace.writeUnsigned(42);
    trace.endLine();
    std::string header = "[qozr9--123--storage_map.cpp";
    // The header text is 28 characters long here and is filled with dashes to 49 before the
    // closing bracket. Only the file name is left of the path, whether it uses backslashes or
    // slashes.
    header.resize(49, '-');
    EXPECT_EQ(capture.text(), header + "] value 42\n");

    capture.clear();
    trace.setDepth(2);
    trace.beginLine("qozr9", 1, "a/b.cpp");
    trace.endLine();
    // A negative depth acts as 0: the second line has no indentation and depth() reads 0, which
    // also restores the global trace for other tests.
    trace.setDepth(-1);
    trace.beginLine("qozr9", 1, "a/b.cpp");
    trace.endLine();
    std::string shortHeader = "[qozr9--1--b.cpp";
    shortHeader.resize(49, '-');
    // Each depth level adds two spaces after the bracket and its space, so depth 2 gives five
    // spaces in total.
    EXPECT_EQ(capture.text(), shortHeader + "]     \n" + shortHeader + "] \n");
    EXPECT_EQ(trace.depth(), 0);
}

// Keeps one element per call, so a test can check how the text was divided and not only what was
// written.
struct RecordingDestination : nQOAPAL000::iTraceDestination {
    std::vector<std::string> writes;
    void writeLimited(const char* text, uint64_t count) override { writes.emplace_back(text, count); }
    void write(const char* text) override { writes.emplace_back(text); }
    void flush() override {}
    void getDescription(char*, int32_t, uint32_t*) override {}
    bool isReady() override { return true; }
    void close() override {}
    const char* getName() override { return "recording"; }
};

TEST(Trace, LineBufferMuteAndLimits) {
    RecordingDestination destination;
    nQOAPAL000::tTrace trace(&destination, nQOAPAL000::tTraceFlags{.enabled = true, .hasLock = true}, 0);
    trace.beginLine("c", 1, "f");
    trace.writeText(std::string(300, 'a').c_str());
    trace.endLine();
    ASSERT_EQ(destination.writes.size(), 2u);
    // With no header parts switched on, the line starts with two spaces. The first write carries
    // 252 characters, these two and 250 of the 300; the other 50 follow with the line break.
    EXPECT_EQ(destination.writes[0], "  " + std::string(250, 'a'));
    EXPECT_EQ(destination.writes[1], std::string(50, 'a') + "\n");

    destination.writes.clear();
    trace.beginLine("c", 1, "f");
    // Muting in the middle of a line also drops the start already buffered. endLine lifts the
    // mute, so it covers one line only.
    trace.setMuted(true);
    trace.writeText("hidden");
    trace.endLine();
    EXPECT_TRUE(destination.writes.empty());
    EXPECT_FALSE(trace.flags().muted);

    trace.beginLine("c", 1, "f");
    uint64_t written = 0;
    // The counter runs across the calls and each limit is compared with the total. "abcd" brings
    // it to 4, so the range call with limit 4 adds nothing, and limit 5 leaves room for just "m".
    // writeChar does not count.
    trace.writeTextLimited("abcdef", 4, &written);
    trace.writeRangeLimited("ghijkl", 6, 4, &written);
    trace.writeTextLimited("mn", 5, &written);
    trace.writeChar('!');
    trace.endLine();
    EXPECT_EQ(written, 5u);
    ASSERT_EQ(destination.writes.size(), 1u);
    EXPECT_EQ(destination.writes[0], "  abcdm!\n");
}

TEST(Trace, TickCountIsInSystemTicks) {
    // Milliseconds since start-up in nanoseconds, divided (rounding up) by the system time
    // increment in nanoseconds: GetSystemTimeAdjustment's 100-ns units times 100.
    DWORD adjustment = 0;
    DWORD increment100ns = 0;
    BOOL disabled = FALSE;
    ASSERT_TRUE(GetSystemTimeAdjustment(&adjustment, &increment100ns, &disabled));
    ASSERT_GT(increment100ns, 0u);
    const uint64_t incrementNs = uint64_t{increment100ns} * 100;
    // Adding the increment minus one rounds up. With an increment of 15625000 ns, 100 ms is 6.4
    // ticks and gives 7.
    const auto ticks = [&](uint64_t milliseconds) { return (milliseconds * 1000000 + incrementNs - 1) / incrementNs; };

    RecordingDestination destination;
    nQOAPAL000::tTrace trace(&destination, nQOAPAL000::tTraceFlags{.enabled = true, .showTickCount = true}, 0);
    // The trace reads the clock itself, so its value is bracketed by one reading before and one
    // after instead of being compared exactly.
    const uint64_t before = ticks(GetTickCount64());
    trace.beginLine("c", 1, "f");
    const uint64_t after = ticks(GetTickCount64());
    trace.endLine();
    ASSERT_EQ(destination.writes.size(), 1u);
    const std::string& line = destination.writes[0];
    ASSERT_EQ(line.rfind("[", 0), 0u) << line;
    // The number follows the bracket directly, and stoull stops at the first character that is not
    // a digit.
    const uint64_t shown = std::stoull(line.substr(1));
    EXPECT_GE(shown, before) << line;
    EXPECT_LE(shown, after) << line;
}

TEST(Trace, ConsoleDestination) {
    nQOAPAL000::tConsoleTraceDestination console;
    standin::DebugOutputCapture capture;
    console.writeLimited("abcdef", 3);
    // The text must go out as data and not as a format string, so the %d has to appear unchanged.
    console.write("%d");
    EXPECT_EQ(capture.text(), "abc%d");
    char buffer[8];
    uint32_t needed = 0;
    console.getDescription(buffer, sizeof buffer, &needed);
    // The description is cut to seven characters and a NUL to fit the buffer, while needed reports
    // 20 so a caller can see it was too small.
    EXPECT_STREQ(buffer, " --dest");
    EXPECT_EQ(needed, 20u);
    EXPECT_STREQ(console.getName(), "qosdbg_printf");
}

TEST(NumberFormat, Formatters) {
    struct Case {
        uint64_t value;
        uint32_t base;
        const char* text;
    };
    // Base 16 gets 0x, base 10 no prefix, and the others their base and a #. Bases 0 and 1 cannot
    // be used for dividing into digits, so these cases pin that 7 still comes out.
    for (const Case c : {Case{255, 16, "0xFF"}, Case{255, 10, "255"}, Case{255, 8, "8#377"}, Case{0, 16, "0x0"},
                         Case{35, 36, "36#Z"}, Case{5, 2, "2#101"}, Case{18446744073709551615ull, 10, "18446744073709551615"},
                         Case{7, 0, "0#7"}, Case{7, 1, "1#7"}}) {
        char buffer[nQOAPAL000::kFormatUnsignedBufferSize];
        char* end = nQOAPAL000::formatUnsigned(buffer, c.value, c.base);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(*end, 0);
        // The result points at the terminating NUL, so a caller can go on writing there.
        EXPECT_EQ(end, buffer + std::strlen(c.text));
    }
    // Filled with # to show that formatDecimal writes no NUL: the ten digits end at index 10,
    // where the # is still there.
    char digits[16] = "###############";
    char* end = nQOAPAL000::formatDecimal(4294967295u, digits);
    EXPECT_EQ(std::string(digits, end), "4294967295");
    EXPECT_EQ(*end, '#');
}

TEST(NumberFormat, ParseDecimal) {
    struct Case {
        const char* text;
        uint32_t value;
    };
    // Leading white space and an 0x are skipped, but digits are still read as decimal: 0x12 gives
    // 12, and 0x1F stops at F and gives 1. A minus sign ends the number at once. Overflow wraps at
    // 32 bits, so 4294967297 gives 1.
    for (const Case c : {Case{"  0x1F", 1}, Case{"0x12", 12}, Case{"\t\n\v\f\r 42z", 42}, Case{"0X9", 9}, Case{"", 0},
                         Case{"-5", 0}, Case{"4294967296", 0}, Case{"4294967297", 1}}) {
        EXPECT_EQ(nQOAPAL000::parseDecimal(c.text), c.value) << c.text;
    }
    EXPECT_EQ(nQOAPAL000::parseDecimal(nullptr), 0u);
}

}  // namespace
