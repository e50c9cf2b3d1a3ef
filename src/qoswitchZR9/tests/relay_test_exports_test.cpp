// The relay-test operations over a recording core, and the relay-test and route-manager exports
// on simulated plug-in sessions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plugin_test_support.h"
#include "qoswitchzr9/relay_test.h"
#include "recording_doubles.h"

namespace {

using qoswitchzr9test::SessionedRecorder;
using qoswitchzr9test::thrownCode;
using Calls = std::vector<std::string>;

// Both codes are cast from unsigned hex to the signed type that thrownCode and the exports give
// back, so 0xBFFA0013 is compared as -1074135021.
constexpr int32_t kValueNotSupported = static_cast<int32_t>(0xBFFA0013u);
constexpr int32_t kNullPointer = static_cast<int32_t>(0xBFFA0058u);

TEST(RelayTest, OnlyTheSelectorsOfTheTableReachTheCore) {
    struct Case {
        uint32_t selector;
        bool reaches;
    };
    // The accepted selectors have gaps: 1 lies between 0 and 2 and is still refused, so a plain
    // range check would not pass. 256 has a low byte of 0 and would slip through as 0 if the
    // selector were narrowed to eight bits.
    const Case cases[] = {{0, true},  {1, false}, {2, true}, {5, true},           {7, true},
                          {8, true},  {9, false}, {256, false}, {0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        SessionedRecorder core;
        const int32_t code = thrownCode([&] { qoswitchzr9::configureTestPorts(core, c.selector); });
        if (c.reaches) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(core.calls, Calls{"configureTestPorts " + std::to_string(c.selector)});
        } else {
            EXPECT_EQ(code, kValueNotSupported);
            EXPECT_TRUE(core.calls.empty());
        }
    }
}

TEST(RelayTest, APathIsDetectedUnlessTheMeasurementStaysAtPlusInfinity) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double measured;
        bool writes;
        uint16_t detected;
    };
    // Only plus infinity after the measurement means no path. In "nothing written" the core leaves
    // the output alone and 0 is still expected, so detectPath must start from a value that counts
    // as no path; the 0.0 of that row is never delivered, while the written 0.0 counts as a path.
    // NaN must give 1, which a test such as measured < infinity would miss, because that
    // comparison is false for NaN.
    const Case cases[] = {{"plus infinity", kInfinity, true, 0},
                          {"nothing written", 0.0, false, 0},
                          {"finite", 0.0455, true, 1},
                          {"zero", 0.0, true, 1},
                          {"NaN", std::nan(""), true, 1},
                          {"minus infinity", -kInfinity, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionedRecorder core;
        core.measured = c.measured;
        core.measurementWrites = c.writes;
        // 7 is neither answer, so an output left unwritten would show.
        uint16_t detected = 7;
        qoswitchzr9::detectPath(core, &detected);
        EXPECT_EQ(detected, c.detected);
        EXPECT_EQ(core.calls, Calls{"measureResistance"});
    }
    SessionedRecorder core;
    EXPECT_EQ(thrownCode([&] { qoswitchzr9::detectPath(core, nullptr); }), kNullPointer);
    EXPECT_TRUE(core.calls.empty());
}

TEST(RelayTest, InitializingOpensEveryPathBeforeTheMeasurementAndStopsAtAFailure) {
    SessionedRecorder core;
    qoswitchzr9::initializeForRelayTest(core);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    // The comparison is ordered, so swapping the two calls would fail.
    EXPECT_EQ(core.calls, (Calls{"disconnectAll", "initializeResistanceMeasurements"}));

    SessionedRecorder failing;
    failing.failing = "disconnectAll";
    EXPECT_EQ(thrownCode([&] { qoswitchzr9::initializeForRelayTest(failing); }), qoswitchzr9test::kPlannedFailure);
    EXPECT_EQ(failing.calls, Calls{"disconnectAll"});  // the measurement stays unprepared
}

class RelayTestExports : public qoswitchzr9test::PluginSessions {};

TEST_F(RelayTestExports, ARefusedSelectorIsReportedForTheSessionAndAnAcceptedOneReachesQozr9) {
    const ViSession vi = open();
    for (const ViUInt32 selector : {1u, 9u}) {
        EXPECT_EQ(qoSwitchZR9_RelayTest_ConfigureTestPorts(vi, selector), kValueNotSupported);
        ViStatus code = 0;
        qoswitchzr9test::lastErrorText(vi, &code);
        EXPECT_EQ(code, kValueNotSupported);
    }
    // qozr9 answers for 0 and 8 itself: before the measurement is prepared it refuses them with its
    // own code, afterwards it takes them.
    for (const ViUInt32 selector : {0u, 8u}) {
        // No fixed code is expected here: for 0 the measurement is still unprepared, while for 8
        // the first pass of the loop has prepared it already. In both cases the answer must differ
        // from the refusal that 1 and 9 get.
        const ViStatus before = qoSwitchZR9_RelayTest_ConfigureTestPorts(vi, selector);
        EXPECT_NE(before, kValueNotSupported);
        EXPECT_EQ(qoSwitchZR9_RelayTest_InitializeForRelayTest(vi), 0) << qoswitchzr9test::lastErrorText(vi);
        EXPECT_EQ(qoSwitchZR9_RelayTest_ConfigureTestPorts(vi, selector), 0) << qoswitchzr9test::lastErrorText(vi);
    }
}

TEST_F(RelayTestExports, InitializingOpensThePathsOfTheSimulatedModule) {
    const ViSession vi = open();
    ASSERT_EQ(qoSwitchZR9_Connect(vi, "c0", "r3"), 0) << qoswitchzr9test::lastErrorText(vi);
    // The path must be seen to exist first; otherwise finding it empty after the initialization
    // would prove nothing.
    ASSERT_FALSE(corePath(vi, "c0", "r3").empty());
    ASSERT_EQ(qoSwitchZR9_RelayTest_InitializeForRelayTest(vi), 0) << qoswitchzr9test::lastErrorText(vi);
    EXPECT_EQ(corePath(vi, "c0", "r3"), "");

    // The in-process simulated module measures no path.
    ViReal64 ohms = 0;
    ASSERT_EQ(qoSwitchZR9_RelayTest_MeasureResistance(vi, &ohms), 0) << qoswitchzr9test::lastErrorText(vi);
    EXPECT_EQ(ohms, std::numeric_limits<double>::infinity());
    ViBoolean detected = 7;
    ASSERT_EQ(qoSwitchZR9_RelayTest_IsPathDetected(vi, &detected), 0) << qoswitchzr9test::lastErrorText(vi);
    EXPECT_EQ(detected, 0);
    EXPECT_EQ(qoSwitchZR9_RelayTest_IsPathDetected(vi, nullptr), kNullPointer);
}

TEST_F(RelayTestExports, TheConnectedChannelStateAnswersTheSizeNeeded) {
    const ViSession vi = open("TK31/Quad 4x1 Mux");
    uint64_t needed = 0;
    // The expected value is read straight from the core in two steps: a null buffer of size 0 asks
    // for the size, and the second call fills a string of that size.
    session(vi).core().getAttributeString("", 1151001, nullptr, 0, &needed);
    std::string expected(static_cast<std::size_t>(needed), '\0');
    session(vi).core().getAttributeString("", 1151001, expected.data(), needed, &needed);

    char untouched[8];
    std::memset(untouched, '#', sizeof untouched);
    EXPECT_EQ(qoSwitchZR9_GetInitiallyConnectedChannelStateForQOSE(vi, 0, untouched), static_cast<ViStatus>(needed));
    // The array has no terminator, so its length is given explicitly; a call with size 0 must
    // return the size and write none of the eight bytes.
    EXPECT_EQ(std::string(untouched, sizeof untouched), std::string(sizeof untouched, '#'));

    std::string state(static_cast<std::size_t>(needed), '#');
    EXPECT_EQ(qoSwitchZR9_GetInitiallyConnectedChannelStateForQOSE(vi, static_cast<ViInt32>(state.size()),
                                                                    state.data()),
              static_cast<ViStatus>(needed));
    EXPECT_EQ(state, expected);

    // qozr9's own rule: a null buffer with a size is refused, and the export returns that error.
    EXPECT_LT(qoSwitchZR9_GetInitiallyConnectedChannelStateForQOSE(vi, 10, nullptr), 0);
}

}  // namespace
