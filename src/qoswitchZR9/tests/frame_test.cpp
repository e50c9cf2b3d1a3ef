// The export frame and the error road: sessions that are not the plug-in's, long texts, the
// simulation switch, paths and names, and the inherent operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ivi_standin.h"
#include "plugin_test_support.h"
#include "qoerr/exception.h"
#include "qoswitchzr9/core_call.h"
#include "zr9test/owned_file.h"

namespace {

using qoswitchzr9test::lastErrorText;
using qoswitchzr9test::PluginSessions;

// Calls the exports on sessions from the fixture's open() and compares what the caller gets with
// what the engine or the core holds underneath. Failures are followed from the core's status,
// through the exception callCore throws, to the engine's error information and GetError. The other
// tests cover names and sizes, simulation, locking, revision texts and resets. Only the CoreCalls
// test needs no session.
constexpr ViStatus kSessionNotFound = static_cast<ViStatus>(0xBFFA1190u);

// The frame can fail in two ways: the engine cannot lock the handle, or the handle is good but has
// no plug-in session. The first error is recorded for session 0, the second on the foreign session
// itself.
TEST_F(PluginSessions, SessionZeroAndForeignSessionsFailInTheFrame) {
    ViChar message[256] = {};
    // vi 0 cannot be locked: the engine's invalid-session error, in the information of no session.
    EXPECT_EQ(qoSwitchZR9_Connect(0, "c0", "r3"), IVI_STANDIN_INVALID_SESSION);
    ViStatus code = 0;
    lastErrorText(0, &code);
    EXPECT_EQ(code, IVI_STANDIN_INVALID_SESSION);
    EXPECT_EQ(qoSwitchZR9_error_message(0, 0, message), IVI_STANDIN_INVALID_SESSION);
    lastErrorText(0, &code);
    EXPECT_EQ(code, IVI_STANDIN_INVALID_SESSION);

    // An engine session of another driver carries no plug-in session.
    ViSession foreign = 0;
    ASSERT_EQ(hxivi::IviWrapper(0).SpecificDriverNew("other", "Simulate=True", &foreign, 0), 0);
    EXPECT_EQ(qoSwitchZR9_DisconnectAll(foreign), kSessionNotFound);
    // The null value pointer is not what fails here. The session is looked up first, so the answer
    // is still kSessionNotFound.
    EXPECT_EQ(qoSwitchZR9_GetAttributeViInt32(foreign, "", 1050203, nullptr), kSessionNotFound);
    ViStatus primary = 0, secondary = 0;
    ViChar elaboration[1024] = {};
    // Read through the engine, because the plug-in's own GetError fails on this handle too, as the
    // call below shows.
    EXPECT_EQ(hxivi::IviWrapper(foreign).GetErrorInfo(&primary, &secondary, elaboration, 1), 0);
    EXPECT_EQ(primary, kSessionNotFound);
    EXPECT_EQ(qoSwitchZR9_GetError(foreign, &code, 0, nullptr), kSessionNotFound);  // GetError has a frame too
    hxivi::IviWrapper(foreign).Dispose(0);
}

// The engine keeps at most 1,023 characters. A longer text ends there with full stops in its last
// three places, so 1,020 characters of the text itself remain.
TEST_F(PluginSessions, LongTranslationsEndInFullStopsWhereTheEngineCutsThem) {
    const ViSession vi = open();
    // The list reaches qozr9 unchanged; its unknown-channel report carries the name.
    const auto elaborationOf = [&](std::size_t nameLength) {
        // No channel has this name, so the call fails, and the error text grows by one character
        // for each one in the name. The sum for the exact length below depends on that.
        const std::string list(nameLength, 'z');
        EXPECT_LT(qoSwitchZR9_DisconnectMultiple(vi, (list + "->r3").c_str()), 0);
        // The buffer is larger than the engine's limit, so a cut seen in the text was made before
        // this read.
        ViChar text[2048] = {};
        EXPECT_EQ(hxivi::IviWrapper(vi).GetAttributeViString("", 1050103, 0, sizeof text, text, 1), 0);
        // Clears the recorded error, so the next use of the lambda reads the text of its own
        // failure.
        qoSwitchZR9_ClearError(vi);
        return std::string(text);
    };
    const std::string shortText = elaborationOf(100);
    ASSERT_LT(shortText.size(), 1000u);
    const std::string longText = elaborationOf(1500);
    ASSERT_EQ(longText.size(), 1023u);
    EXPECT_EQ(longText.substr(1020), "...");
    EXPECT_EQ(longText.substr(1000, 20), std::string(20, 'z'));

    // A text of exactly 1,022 characters is kept as it is.
    const std::size_t exact = 100 + 1022 - shortText.size();
    // For example, if the name of 100 characters gave a text of 300, the name would need 100 +
    // 1022 - 300 = 822 characters to make it 1,022.
    const std::string exactText = elaborationOf(exact);
    ASSERT_EQ(exactText.size(), 1022u) << exactText;
    EXPECT_EQ(exactText.find("..."), std::string::npos);
}

// callCore passes a status to the callable and judges it afterwards: a positive code is dropped, a
// negative one is thrown as a qoerr::Exception whose what() is the JSON text that was set.
TEST(CoreCalls, AWarningIsDroppedAndAnErrorIsThrownWithTheCoresDetails) {
    EXPECT_NO_THROW(qoswitchzr9::callCore([](qoerr::Status* s) { s->setCodeIfMoreSevere(0x3FFA0001); }));
    const char* details = R"({"error_constant":"x","component":"qozr9"})";
    try {
        qoswitchzr9::callCore([&](qoerr::Status* s) {
            s->setCodeIfMoreSevere(-7);
            s->setJson(details);
        });
        FAIL() << "no exception";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -7);
        EXPECT_STREQ(e.what(), details);
    }
}

TEST_F(PluginSessions, ASessionOpenedSimulatedStaysSimulated) {
    const ViSession vi = open();
    // The switch is refused with an error and not quietly ignored. Afterwards the attribute and
    // the engine's own flag must both still say simulating.
    EXPECT_EQ(qoSwitchZR9_SetAttributeViBoolean(vi, "", 1050005, VI_FALSE), static_cast<ViStatus>(0xBFFA0062u));
    ViBoolean simulating = VI_FALSE;
    EXPECT_EQ(qoSwitchZR9_GetAttributeViBoolean(vi, "", 1050005, &simulating), 0);
    EXPECT_EQ(simulating, VI_TRUE);
    EXPECT_EQ(hxivi::IviWrapper(vi).Simulating(), VI_TRUE);
    // Asking for the state the session is already in succeeds, and the Connect after it shows that
    // the session still works.
    EXPECT_EQ(qoSwitchZR9_SetAttributeViBoolean(vi, "", 1050005, VI_TRUE), 0);
    EXPECT_EQ(qoSwitchZR9_Connect(vi, "c0", "r3"), 0);
}

// GetPath answers in the names it was asked with: the one connected route reads "src->dst" or
// "c0->r3", depending on the caller's arguments.
TEST_F(PluginSessions, PathsAnswerInTheUsersNamesAndNamesFollowTheSizeProtocol) {
    // Made before open(), so the session is opened with the two virtual names already configured.
    const zr9test::EngineConfiguration configuration(R"({"virtualChannels": {"src": "c0", "dst": "r3"}})");
    const ViSession vi = open();
    ASSERT_EQ(qoSwitchZR9_Connect(vi, "src", "dst"), 0);
    ViChar path[64] = {};
    // The blank before dst is removed when the name is coerced, and the answer carries the bare
    // name.
    EXPECT_EQ(qoSwitchZR9_GetPath(vi, "src", " dst", sizeof path, path), 0) << lastErrorText(vi);
    EXPECT_STREQ(path, "src->dst");
    // Names that coercion leaves as they are get qozr9's answer as it is.
    EXPECT_EQ(qoSwitchZR9_GetPath(vi, "c0", "r3", sizeof path, path), 0);
    EXPECT_STREQ(path, "c0->r3");
    // Four bytes hold "src" and the NUL. The result is the size the whole path needs: 8 characters
    // and the NUL, 9.
    EXPECT_EQ(qoSwitchZR9_GetPath(vi, "src", "dst", 4, path), 9);
    EXPECT_STREQ(path, "src");

    ViChar name[16];
    std::memset(name, '#', sizeof name);
    EXPECT_EQ(qoSwitchZR9_GetRelayName(vi, 1, 0, name), 3);  // "K0" and its NUL
    EXPECT_EQ(name[0], '#');
    EXPECT_EQ(qoSwitchZR9_GetRelayName(vi, 1, sizeof name, name), 0);
    EXPECT_STREQ(name, "K0");

    std::memset(name, '#', sizeof name);
    // Names count from 1 and the rows come first, so index 5 is c0, shown by its virtual name.
    // Unlike GetPath, which fills a short buffer with cut text, this call leaves the buffer alone.
    EXPECT_EQ(qoSwitchZR9_GetChannelName(vi, 5, 3, name), 4);  // "src" (c0) and its NUL
    EXPECT_EQ(name[0], '#');
    EXPECT_EQ(qoSwitchZR9_GetChannelName(vi, 5, 4, name), 0);
    EXPECT_STREQ(name, "src");
    EXPECT_EQ(qoSwitchZR9_GetChannelName(vi, 1, sizeof name, name), 0);
    EXPECT_STREQ(name, "r0");
    // 69 and 0 lie just outside the two ends of the index range, and both give the same error.
    EXPECT_EQ(qoSwitchZR9_GetChannelName(vi, 69, sizeof name, name), static_cast<ViStatus>(0xBFFA0010u));
    EXPECT_EQ(qoSwitchZR9_GetChannelName(vi, 0, sizeof name, name), static_cast<ViStatus>(0xBFFA0010u));

    ViInt32 capability = -1;
    EXPECT_EQ(qoSwitchZR9_CanConnect(vi, "src", "r2", &capability), 0) << lastErrorText(vi);
    EXPECT_GT(capability, 0);
    // 7 is neither VI_TRUE nor VI_FALSE, so the check below proves that the call wrote a value.
    // Either answer is accepted, because the relays may or may not have settled by then.
    ViBoolean debounced = 7;
    EXPECT_EQ(qoSwitchZR9_IsDebounced(vi, &debounced), 0);
    EXPECT_TRUE(debounced == VI_TRUE || debounced == VI_FALSE);
    EXPECT_EQ(qoSwitchZR9_IsDebounced(vi, nullptr), static_cast<ViStatus>(0xBFFA000Fu));
    EXPECT_EQ(qoSwitchZR9_WaitForDebounce(vi, 1000), 0);
}

TEST_F(PluginSessions, InvalidationKeepsTheValueOfAnAttributeWithoutReadCallback) {
    const ViSession vi = open();
    hxivi::IviWrapper engine(vi);
    // The attribute has no callbacks, so the value stored in the engine is the only copy. If
    // invalidation dropped it, nothing could bring the 42 back.
    ASSERT_EQ(engine.AddAttributeViInt32(1299999, "TEST_PLAIN", 0, 0, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(engine.SetAttributeViInt32("", 1299999, 0, 42, 0), 0);
    EXPECT_EQ(qoSwitchZR9_InvalidateAllAttributes(vi), 0);
    ViInt32 value = 0;
    EXPECT_EQ(engine.GetAttributeViInt32("", 1299999, 0, &value, 0), 0);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(qoSwitchZR9_DisconnectAll(vi), 0);  // the session pointer survived as well
}

// The same variable goes through both calls: locking sets it and unlocking clears it, so it always
// tells the caller whether the lock is held.
TEST_F(PluginSessions, LockAndUnlockLeaveTheCallersLock) {
    const ViSession vi = open();
    ViBoolean hasLock = VI_FALSE;
    EXPECT_EQ(qoSwitchZR9_LockSession(vi, &hasLock), 0);
    EXPECT_EQ(hasLock, VI_TRUE);
    EXPECT_EQ(qoSwitchZR9_UnlockSession(vi, &hasLock), 0);
    EXPECT_EQ(hasLock, VI_FALSE);
}

TEST_F(PluginSessions, ErrorQuerySelfTestAndErrorMessage) {
    const ViSession vi = open();
    ViInt32 code = -1;
    // Starts as "old", so the empty text must come from the call.
    ViChar text[256] = "old";
    // The status is positive, a warning, and both outputs are filled in all the same.
    EXPECT_EQ(qoSwitchZR9_error_query(vi, &code, text), static_cast<ViStatus>(0x3FFC0104u));
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(qoSwitchZR9_error_query(vi, nullptr, text), static_cast<ViStatus>(0xBFFA000Fu));

    ViInt16 result = -1;
    ViChar message[256] = {};
    EXPECT_EQ(qoSwitchZR9_self_test(vi, &result, message), 0) << lastErrorText(vi);
    EXPECT_EQ(result, 0);
    ViChar simulated[256] = {};
    // A simulated self test answers with the text of code 3025. The test fetches that text by its
    // code, so the wording is not repeated here.
    EXPECT_EQ(qoSwitchZR9_error_message(vi, 3025, simulated), 0);
    EXPECT_GT(std::strlen(simulated), 0u);
    EXPECT_STREQ(message, simulated);
    // Null pointers do not give one code everywhere: error_query above answers with another value
    // than self_test and error_message.
    EXPECT_EQ(qoSwitchZR9_self_test(vi, nullptr, message), static_cast<ViStatus>(0xBFFA0058u));
    EXPECT_EQ(qoSwitchZR9_error_message(vi, 3025, nullptr), static_cast<ViStatus>(0xBFFA0058u));
}

// With no version file the query still succeeds and puts a failure note where the version would
// stand.
TEST_F(PluginSessions, TheDriverRevisionComesFromTheVersionFile) {
    const ViSession vi = open();
    ViChar driver[256] = {};
    ViChar instrument[256] = {};
    EXPECT_EQ(qoSwitchZR9_revision_query(vi, driver, instrument), 0) << lastErrorText(vi);
    EXPECT_STREQ(driver,
                 "Driver: RU-VEZAVA for SwitchZR9 Device Support <Failed to get driver specific revision.>, "
                 "Compiler: MSVC 14.00");
    // The instrument part of a simulated session is the text of code 3040, fetched here by its
    // code.
    ViChar revision3040[256] = {};
    EXPECT_EQ(qoSwitchZR9_error_message(vi, 3040, revision3040), 0);
    EXPECT_STREQ(instrument, revision3040);

    // The file appears only after the session was opened and its text still shows up, so it is
    // read at the query and not kept from the open.
    const zr9test::OwnedFile version(zr9test::machineRoot() / "C" / "Program Files (x86)" / "Tarvek" / "Shared" /
                                         "qoHexaline" / "version" / "qoSwitchZR9.txt",
                                     "19.2.0\r\n");
    EXPECT_EQ(qoSwitchZR9_revision_query(vi, driver, instrument), 0);
    // The "\r\n" at the end of the file comes back as one "\n" in the middle of the text: the line
    // end is not stripped.
    EXPECT_STREQ(driver, "Driver: RU-VEZAVA for SwitchZR9 Device Support 19.2.0\n, Compiler: MSVC 14.00");

    // A version text too long for the revision buffer is cut, never written past it.
    version.write(std::string(600, 'v'));
    // With every byte set to '#', a length of 255 can only come from a NUL that the call wrote in
    // the last of the 256 places.
    std::memset(driver, '#', sizeof driver);
    EXPECT_EQ(qoSwitchZR9_revision_query(vi, driver, instrument), 0);
    EXPECT_EQ(std::strlen(driver), 255u);
    EXPECT_EQ(qoSwitchZR9_revision_query(vi, nullptr, instrument), static_cast<ViStatus>(0xBFFA0058u));
}

TEST_F(PluginSessions, GetErrorAsksTheSizeThenReadsAndClearsForASessionAndForNone) {
    const ViSession vi = open();
    // Session 0 goes through the same cycle, since it holds the errors of calls that found no
    // session.
    for (ViSession target : {vi, ViSession{0}}) {
        // An unknown channel is recorded for its session; no such session is recorded for none.
        const ViStatus failure =
            target == vi ? qoSwitchZR9_Connect(vi, "c0", "nowhere") : qoSwitchZR9_ClearError(12345);
        ASSERT_EQ(failure, target == vi ? IVI_STANDIN_UNKNOWN_CHANNEL_NAME : kSessionNotFound);
        ViStatus code = 0;
        // With size 0 the result is the size needed, NUL included, and the error stays recorded.
        // Reading it into a buffer with enough room is what clears it.
        const ViStatus size = qoSwitchZR9_GetError(target, &code, 0, nullptr);
        ASSERT_GT(size, 1);
        EXPECT_EQ(code, failure);
        EXPECT_EQ(qoSwitchZR9_GetError(target, &code, 0, nullptr), size);  // still there
        // size counts the NUL, so a string of this length has room for it and strlen gives size -
        // 1 after the read.
        std::string text(static_cast<std::size_t>(size), '#');
        EXPECT_EQ(qoSwitchZR9_GetError(target, &code, size, text.data()), 0);
        EXPECT_EQ(std::strlen(text.c_str()), static_cast<std::size_t>(size - 1));
        EXPECT_EQ(qoSwitchZR9_GetError(target, &code, 0, nullptr), 0);  // read and cleared
        EXPECT_EQ(qoSwitchZR9_GetError(target, nullptr, 10, text.data()), static_cast<ViStatus>(0xBFFA0058u));
        EXPECT_EQ(qoSwitchZR9_ClearError(target), 0);
    }
}

TEST_F(PluginSessions, ResetOpensEveryPathAndRestoresTheSettlingTimeOfTheOpen) {
    const ViSession vi = open();
    // Taken before anything changes. The attribute is then set 0.01 higher, so the reset has a
    // difference to undo.
    const double atOpen = session(vi).defaultSettlingTime();
    ASSERT_EQ(qoSwitchZR9_Connect(vi, "c0", "r3"), 0);
    ASSERT_EQ(qoSwitchZR9_SetAttributeViReal64(vi, "", QOSWITCH_ATTR_SETTLING_TIME, atOpen + 0.01), 0);
    EXPECT_EQ(qoSwitchZR9_reset(vi), 0) << lastErrorText(vi);
    EXPECT_EQ(corePath(vi, "c0", "r3"), "");
    ViReal64 settling = 0;
    EXPECT_EQ(qoSwitchZR9_GetAttributeViReal64(vi, "", QOSWITCH_ATTR_SETTLING_TIME, &settling), 0);
    EXPECT_DOUBLE_EQ(settling, atOpen);

    // The first reset has already opened all paths, so a new one is connected to give
    // ResetWithDefaults something to open.
    ASSERT_EQ(qoSwitchZR9_Connect(vi, "c1", "r2"), 0);
    EXPECT_EQ(qoSwitchZR9_ResetWithDefaults(vi), 0) << lastErrorText(vi);
    EXPECT_EQ(corePath(vi, "c1", "r2"), "");
    EXPECT_EQ(qoSwitchZR9_InvalidateAllAttributes(vi), 0);
    EXPECT_EQ(qoSwitchZR9_ResetInterchangeCheck(vi), 0);
    EXPECT_EQ(qoSwitchZR9_ClearInterchangeWarnings(vi), 0);
    // Starts as "x", so the empty record at the end must have been written by the calls.
    ViChar record[8] = "x";
    EXPECT_EQ(qoSwitchZR9_GetNextInterchangeWarning(vi, sizeof record, record), 0);
    EXPECT_EQ(qoSwitchZR9_GetNextCoercionRecord(vi, sizeof record, record), 0);
    EXPECT_STREQ(record, "");
}

}  // namespace
