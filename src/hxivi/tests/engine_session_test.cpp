// The engine stand-in's sessions, through the facade, as a toy driver and the plug-in use them:
// option strings, inherent attributes and their callbacks, channels, error information, locks,
// disposal, resource names and null pointers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "engine_test_support.h"
#include "hxivi/IviWrapper.h"
#include "ivi_standin.h"
#include "qoerr/exception.h"
#include "zr9test/engine_configuration.h"

namespace {

using hxivi::IviWrapper;

// Opens a toy session through a facade on session 0, since no session exists yet. The final 0
// makes the facade throw on an error. The helper returns a value, so it can use EXPECT but not
// ASSERT, and the caller disposes of the session.
ViSession openSession(const char* options) {
    ViSession vi = 0;
    EXPECT_EQ(IviWrapper(0).SpecificDriverNew("toy", options, &vi, 0), 0);
    return vi;
}

// Reads a string attribute and expects status 0, which also means that the text fitted: a buffer
// that is too small gives a positive size. 2048 characters exceed the longest text read here, the
// 1,023 of a cut elaboration.
std::string stringAttribute(IviWrapper& w, ViAttr id, ViInt32 optionFlags = 0, ViConstString channel = "") {
    ViChar buffer[2048] = {};
    EXPECT_EQ(w.GetAttributeViString(channel, id, optionFlags, sizeof buffer, buffer, 1), 0) << id;
    return buffer;
}

// A toy driver's callbacks on the inherent attributes, as the plug-in installs them.
struct ToyCallbacks {
    // The status the write callback returns. Nonzero makes it refuse the new value.
    ViStatus simulateAnswer = 0;
    int simulateWrites = 0;
    int simulateReads = 0;
    int revisionReads = 0;
};
// The engine calls plain functions without a context argument, so the callbacks share their state
// through this global. A test that uses it resets it first.
ToyCallbacks toy;

// Counts the call and answers with the status set by the test. A write without a channel must
// arrive as the empty string and not as null.
ViStatus writeSimulate(ViSession, ViSession, ViConstString channel, ViAttr, ViBoolean) {
    EXPECT_STREQ(channel, "");
    ++toy.simulateWrites;
    return toy.simulateAnswer;
}
// Installed to show that it is not called: the test expects its counter to stay 0.
ViStatus readSimulate(ViSession, ViSession, ViConstString, ViAttr, ViBoolean* value) {
    ++toy.simulateReads;
    *value = VI_TRUE;
    return 0;
}
// Returns its text by calling back into the engine on the same session and not through the last
// parameter. The running number makes each call visible in the value: "toy 1.1", then "toy 1.2".
ViStatus readRevision(ViSession vi, ViSession, ViConstString, ViAttr id, const ViConstString*) {
    ++toy.revisionReads;
    const std::string revision = "toy 1." + std::to_string(toy.revisionReads);
    return IviWrapper(vi).SetValInStringCallback(id, revision.c_str(), 0);
}

TEST(EngineSessions, OptionStringSetsTheInherentAttributes) {
    IviWrapper w(openSession("Simulate=True,DriverSetup=Topology:x"));
    EXPECT_EQ(w.Simulating(), 1);
    EXPECT_EQ(stringAttribute(w, IVI_ATTR_DRIVER_SETUP), "Topology:x");
    ViBoolean flag = 0;
    EXPECT_EQ(w.GetAttributeViBoolean("", IVI_ATTR_SIMULATE, IVI_VAL_DIRECT_USER_CALL, &flag, 0), 0);
    EXPECT_EQ(flag, VI_TRUE);
    w.Dispose(0);

    // One string covers the tolerated forms: spaces around names and values, names and values in
    // any case, 0 and 1 beside true and false, and empty entries at the end.
    IviWrapper other(openSession(" simulate = 0 , rangecheck=FALSE,Cache=1, RecordCoercions=true,,"));
    EXPECT_EQ(other.Simulating(), 0);
    EXPECT_EQ(other.RangeChecking(), 0);
    other.Dispose(0);

    struct Case {
        const char* options;
        ViStatus expected;
    };
    // The first two have a known name with a value that cannot be read, empty included. The other
    // two count as unknown names, and a known name without an equals sign falls under that as
    // well.
    const Case refused[] = {
        {"Simulate=yes", IVI_STANDIN_BAD_OPTION_VALUE},
        {"Simulate=", IVI_STANDIN_BAD_OPTION_VALUE},
        {"Simulated=True", IVI_STANDIN_UNKNOWN_OPTION_NAME},
        {"Simulate", IVI_STANDIN_UNKNOWN_OPTION_NAME},
    };
    for (const auto& c : refused) {
        // Starts at a value that is no answer, so the 0 below proves that a refused open clears
        // the output.
        ViSession vi = 99;
        EXPECT_EQ(IviWrapper(0).SpecificDriverNew("toy", c.options, &vi, 1), c.expected) << c.options;
        EXPECT_EQ(vi, 0u) << c.options;
    }
}

TEST(EngineSessions, InherentAttributesServeThePluginsCallbacks) {
    // Clears counts and answers that an earlier test in this process may have left behind.
    toy = ToyCallbacks();
    const ViSession vi = openSession("Simulate=True,DriverSetup=Topology:x");
    IviWrapper w(vi);
    // From here on writes of the simulation attribute pass through the toy callbacks. The session
    // was opened with Simulate=True, so its value was set before they existed.
    ASSERT_EQ(w.SetAttrWriteCallbackViBoolean(IVI_ATTR_SIMULATE, writeSimulate, 0), 0);
    ASSERT_EQ(w.SetAttrReadCallbackViBoolean(IVI_ATTR_SIMULATE, readSimulate, 0), 0);
    ASSERT_EQ(w.SetAttrReadCallbackViString(IVI_ATTR_SPECIFIC_DRIVER_REVISION, readRevision, 0), 0);

    // A refusing write callback leaves the simulation state as it was, although the session simulates.
    toy.simulateAnswer = static_cast<ViStatus>(0xBFFA5004);
    // With noThrow set, the callback's own status comes back unchanged as the result of the write.
    EXPECT_EQ(w.SetAttributeViBoolean("", IVI_ATTR_SIMULATE, IVI_VAL_DIRECT_USER_CALL, VI_FALSE, 1),
              toy.simulateAnswer);
    EXPECT_EQ(toy.simulateWrites, 1);
    EXPECT_EQ(w.Simulating(), 1);
    ViBoolean flag = 0;
    EXPECT_EQ(w.GetAttributeViBoolean("", IVI_ATTR_SIMULATE, IVI_VAL_DIRECT_USER_CALL, &flag, 0), 0);
    EXPECT_EQ(flag, VI_TRUE);
    // An accepting one switches it off, and back on.
    toy.simulateAnswer = 0;
    EXPECT_EQ(w.SetAttributeViBoolean("", IVI_ATTR_SIMULATE, IVI_VAL_DIRECT_USER_CALL, VI_FALSE, 0), 0);
    EXPECT_EQ(w.Simulating(), 0);
    EXPECT_EQ(w.SetAttributeViBoolean("", IVI_ATTR_SIMULATE, IVI_VAL_DIRECT_USER_CALL, VI_TRUE, 0), 0);
    EXPECT_EQ(w.Simulating(), 1);
    // One refused write and two accepted ones: the callback runs for each attempt, whatever it
    // answers.
    EXPECT_EQ(toy.simulateWrites, 3);
    EXPECT_EQ(toy.simulateReads, 0);  // Simulating and cached reads never call it

    // The driver revision is never cached: every read runs the callback, also while simulating.
    EXPECT_EQ(stringAttribute(w, IVI_ATTR_SPECIFIC_DRIVER_REVISION, IVI_VAL_DIRECT_USER_CALL), "toy 1.1");
    EXPECT_EQ(stringAttribute(w, IVI_ATTR_SPECIFIC_DRIVER_REVISION, IVI_VAL_DIRECT_USER_CALL), "toy 1.2");

    // What a user may not write; what a user may read.
    EXPECT_EQ(w.SetAttributeViString("", IVI_ATTR_DRIVER_SETUP, IVI_VAL_DIRECT_USER_CALL, "x", 1),
              IVI_STANDIN_NOT_USER_WRITABLE);
    EXPECT_EQ(w.SetAttributeViString("", IVI_ATTR_SPECIFIC_DRIVER_REVISION, IVI_VAL_DIRECT_USER_CALL, "x", 1),
              IVI_STANDIN_NOT_USER_WRITABLE);
    // VI_TRUE overwrites, so the record holds exactly these three parts for the single reads
    // below.
    ASSERT_EQ(w.SetErrorInfo(VI_TRUE, static_cast<ViStatus>(0xBFFA5005), 3, "elaborated", 1), 0);
    ViInt32 code = 0;
    EXPECT_EQ(w.GetAttributeViInt32("", IVI_ATTR_PRIMARY_ERROR, IVI_VAL_DIRECT_USER_CALL, &code, 0), 0);
    EXPECT_EQ(code, static_cast<ViStatus>(0xBFFA5005));
    EXPECT_EQ(w.GetAttributeViInt32("", IVI_ATTR_SECONDARY_ERROR, IVI_VAL_DIRECT_USER_CALL, &code, 0), 0);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(stringAttribute(w, IVI_ATTR_ERROR_ELABORATION, IVI_VAL_DIRECT_USER_CALL), "elaborated");

    // Invalidation keeps the inherent values.
    EXPECT_EQ(w.InvalidateAllAttributes(0), 0);
    EXPECT_EQ(w.Simulating(), 1);
    EXPECT_EQ(stringAttribute(w, IVI_ATTR_DRIVER_SETUP), "Topology:x");
    w.Dispose(0);
}

TEST(EngineSessions, ChannelNamesWithConfiguredVirtualNames) {
    // Two virtual names lead to c0, and "other" leads to c9, which the table built below does not
    // contain.
    const zr9test::EngineConfiguration configuration(R"({"virtualChannels": {"src": "c0", "other": "c9", "also": "c0"}})");
    IviWrapper w(openSession(""));
    ASSERT_EQ(w.BuildChannelTable("c0,c1", VI_FALSE, nullptr, 0), 0);
    struct Case {
        const char* name;
        ViStatus expected;
        const char* coerced;
    };
    // A virtual or physical name coerces to the physical one, while null and the empty string both
    // mean no channel. "other" is refused because its target c9 is not in the table, and "C0"
    // because names are case-sensitive.
    const Case cases[] = {
        {"src", 0, "c0"}, {"also", 0, "c0"}, {"c0", 0, "c0"}, {"c1", 0, "c1"}, {"", 0, ""}, {nullptr, 0, ""},
        {"zz", IVI_STANDIN_UNKNOWN_CHANNEL_NAME, nullptr}, {"other", IVI_STANDIN_UNKNOWN_CHANNEL_NAME, nullptr},
        {"C0", IVI_STANDIN_UNKNOWN_CHANNEL_NAME, nullptr},
    };
    for (const auto& c : cases) {
        ViConstString coerced = nullptr;
        EXPECT_EQ(w.CoerceChannelName(c.name, &coerced, 1), c.expected) << (c.name ? c.name : "null");
        // A refused name has no result, so the output is compared only where one is expected.
        if (c.coerced != nullptr) {
            EXPECT_STREQ(coerced, c.coerced);
        }
    }
    ViConstString user = nullptr;
    EXPECT_EQ(w.GetUserChannelName("c0", &user, 0), 0);
    EXPECT_STREQ(user, "src");  // the first virtual name in the file's order
    // No virtual name leads to c1, so it comes back as its own user name.
    EXPECT_EQ(w.GetUserChannelName("c1", &user, 0), 0);
    EXPECT_STREQ(user, "c1");
    EXPECT_EQ(w.GetUserChannelName("", &user, 0), 0);
    EXPECT_STREQ(user, "");
    // This direction starts from physical names: the virtual name "src" is refused although
    // CoerceChannelName accepts it.
    EXPECT_EQ(w.GetUserChannelName("src", &user, 1), IVI_STANDIN_UNKNOWN_CHANNEL_NAME);

    ViConstString nth = nullptr;
    // Channels are numbered from 1, so 2 gives the second name of "c0,c1".
    EXPECT_EQ(w.GetNthChannelString(2, &nth, 0), 0);
    EXPECT_STREQ(nth, "c1");
    // With two channels only 1 and 2 are valid. 0 and 3 are the nearest indexes outside, and -1
    // covers negative numbers.
    for (const ViInt32 index : {0, 3, -1}) EXPECT_EQ(w.GetNthChannelString(index, &nth, 1), IVI_STANDIN_VALUE_OUT_OF_RANGE);
    // A rebuilt table replaces the old one; texts handed out before stay readable.
    ASSERT_EQ(w.BuildChannelTable("", VI_FALSE, nullptr, 0), 0);
    EXPECT_STREQ(user, "");
    EXPECT_EQ(w.GetNthChannelString(1, &nth, 1), IVI_STANDIN_VALUE_OUT_OF_RANGE);
    EXPECT_EQ(w.CoerceChannelName("c0", &user, 1), IVI_STANDIN_UNKNOWN_CHANNEL_NAME);

    // A malformed configuration is refused by the calls that read it.
    configuration.write(R"({"virtualChannels": ["src"]})");
    EXPECT_EQ(w.BuildChannelTable("c0", VI_FALSE, nullptr, 1), IVI_STANDIN_BAD_OPTION_VALUE);
    configuration.write("{not json");
    EXPECT_EQ(w.BuildChannelTable("c0", VI_FALSE, nullptr, 1), IVI_STANDIN_BAD_OPTION_VALUE);
    w.Dispose(0);
}

TEST(EngineSessions, TheChannelCountFollowsTheChannelTable) {
    IviWrapper w(openSession(""));
    const auto count = [&] {
        // Starts at -1, so that a count of 0 must have been written by the engine.
        ViInt32 value = -1;
        EXPECT_EQ(w.GetAttributeViInt32("", IVI_ATTR_CHANNEL_COUNT, IVI_VAL_DIRECT_USER_CALL, &value, 1), 0);
        return value;
    };
    EXPECT_EQ(count(), 0);  // no table yet
    struct Step {
        const char* what;
        bool rebuild;
        const char* list;
        ViInt32 expected;
    };
    // The steps build on each other, so their order matters. Adding "d,a" to a, b and c gives 4
    // because a is already there, each rebuild starts from nothing, and ",p,,q," leaves just p and
    // q.
    const Step steps[] = {
        {"built", true, "a,b,c", 3},          {"added, a known name once", false, "d,a", 4},
        {"rebuilt smaller", true, "x, y", 2}, {"rebuilt empty", true, "", 0},
        {"empty names skipped", true, ",p,,q,", 2},
    };
    for (const auto& step : steps) {
        // Both calls take the list with noThrow set, so a failure is reported with the name of its
        // step and not as an exception.
        ASSERT_EQ(step.rebuild ? w.BuildChannelTable(step.list, VI_FALSE, nullptr, 1) : w.AddToChannelTable(step.list, 1), 0)
            << step.what;
        EXPECT_EQ(count(), step.expected) << step.what;
    }
    // Invalidation keeps it: the engine, not an instrument, owns the value.
    EXPECT_EQ(w.InvalidateAllAttributes(1), 0);
    EXPECT_EQ(count(), 2);
    // A caller cannot write it: the table alone sets it.
    EXPECT_EQ(w.SetAttributeViInt32("", IVI_ATTR_CHANNEL_COUNT, IVI_VAL_DIRECT_USER_CALL, 7, 1),
              IVI_STANDIN_NOT_USER_WRITABLE);
    // The check gives the same refusal as the write, so a caller can learn of it without trying to
    // write.
    EXPECT_EQ(w.CheckAttributeViInt32("", IVI_ATTR_CHANNEL_COUNT, IVI_VAL_DIRECT_USER_CALL, 7, 1),
              IVI_STANDIN_NOT_USER_WRITABLE);
    EXPECT_EQ(count(), 2);
    // The table held p and q, so r makes 3: the refused writes disturbed neither the table nor its
    // count.
    ASSERT_EQ(w.AddToChannelTable("r", 1), 0);
    EXPECT_EQ(count(), 3);
    w.Dispose(0);
}

TEST(EngineSessions, ResourceNamesFromTheConfigurationAreBounded) {
    // Longer than the 255 characters a result may have, so the second lookup must cut it.
    const std::string longResource(300, 'r');
    const zr9test::EngineConfiguration configuration(
        R"({"logicalNames": {"bench": {"resource": "PXI1::5", "options": "Simulate=True"},
        "long": {"resource": ")" + longResource + R"("}}})");
    // One element more than the 256 the engine may fill. The last one, index 256, is a guard that
    // shows a write past the end.
    ViChar resource[257];
    ViChar options[257];
    ViBoolean logical = VI_FALSE;
    IviWrapper w(0);
    resource[256] = options[256] = '#';
    // For a logical name the configured options come first and the caller's follow after a comma.
    EXPECT_EQ(w.GetInfoFromResourceName("bench", "Cache=False", resource, options, &logical, 0), 0);
    EXPECT_STREQ(resource, "PXI1::5");
    EXPECT_STREQ(options, "Simulate=True,Cache=False");
    EXPECT_EQ(logical, VI_TRUE);
    EXPECT_EQ(w.GetInfoFromResourceName("long", "", resource, options, &logical, 0), 0);
    // 255 characters and the terminator at index 255 fill the 256 elements exactly, so the guard
    // at index 256 must be unchanged.
    EXPECT_EQ(std::strlen(resource), 255u);
    EXPECT_EQ(resource[256], '#');
    // A name that is not configured is taken as the resource itself: name and options pass through
    // unchanged and the flag is false.
    EXPECT_EQ(w.GetInfoFromResourceName("PXI2::3", "Simulate=False", resource, options, &logical, 0), 0);
    EXPECT_STREQ(resource, "PXI2::3");
    EXPECT_STREQ(options, "Simulate=False");
    EXPECT_EQ(logical, VI_FALSE);
}

TEST(EngineSessions, ErrorInformationPerSessionAndPerThreadForSessionZero) {
    const ViSession first = openSession("");
    const ViSession second = openSession("");
    IviWrapper a(first);
    IviWrapper zero(0);
    // A positive code is a warning and a negative one an error. With overwrite false the more
    // serious entry wins: the error on the next line replaces this warning, and the later warning
    // does not replace the error.
    ASSERT_EQ(a.SetErrorInfo(VI_FALSE, 0x3FFA0001, 0, "warned", 0), 0);
    ASSERT_EQ(a.SetErrorInfo(VI_FALSE, static_cast<ViStatus>(0xBFFA5006), 7, std::string(1500, 'e').c_str(), 1), 0);  // replaces the warning
    ASSERT_EQ(a.SetErrorInfo(VI_FALSE, 0x3FFA0002, 0, "later warning", 1), 0);  // the error stays

    // The attributes read it without clearing it, the session's own only.
    for (int read = 0; read < 2; ++read) {
        ViInt32 code = 0;
        EXPECT_EQ(a.GetAttributeViInt32("", IVI_ATTR_PRIMARY_ERROR, 0, &code, 0), 0);
        EXPECT_EQ(code, static_cast<ViStatus>(0xBFFA5006));
        EXPECT_EQ(stringAttribute(a, IVI_ATTR_ERROR_ELABORATION).size(), 1023u);
    }
    ViStatus primary = -1;
    // The other session has a record of its own, still empty. Starting primary at -1 shows that
    // the 0 was really written.
    EXPECT_EQ(Ivi_GetErrorInfo(second, &primary, nullptr, nullptr), 0);
    EXPECT_EQ(primary, 0);

    // GetErrorInfo returns it, the elaboration cut to 1,023 characters, and clears it.
    ViChar elaboration[1100];
    // The filler marks the end of what is written: 1,023 characters, the terminator at index 1023,
    // and index 1024 still holding the filler.
    std::memset(elaboration, '#', sizeof elaboration);
    ViStatus secondary = 0;
    EXPECT_EQ(a.GetErrorInfo(&primary, &secondary, elaboration, 0), 0);
    EXPECT_EQ(primary, static_cast<ViStatus>(0xBFFA5006));
    EXPECT_EQ(secondary, 7);
    EXPECT_EQ(std::strlen(elaboration), 1023u);
    EXPECT_EQ(elaboration[1024], '#');
    // The call before cleared the record, so this one finds no error and an empty text.
    EXPECT_EQ(a.GetErrorInfo(&primary, &secondary, elaboration, 0), 0);
    EXPECT_EQ(primary, 0);
    EXPECT_STREQ(elaboration, "");

    // Session 0: one record per thread, also through the attributes.
    ASSERT_EQ(zero.SetErrorInfo(VI_TRUE, static_cast<ViStatus>(0xBFFA5007), 0, "here", 1), 0);
    ViInt32 otherThreadCode = -1;
    // The new thread has its own record for session 0 and must read 0, not the error set by this
    // thread. It calls the binding directly, which returns a status, since an exception leaving a
    // thread would end the process.
    std::thread([&] { Ivi_GetAttributeViInt32(0, "", IVI_ATTR_PRIMARY_ERROR, 0, &otherThreadCode); }).join();
    EXPECT_EQ(otherThreadCode, 0);
    ViInt32 code = 0;
    EXPECT_EQ(zero.GetAttributeViInt32("", IVI_ATTR_PRIMARY_ERROR, 0, &code, 0), 0);
    EXPECT_EQ(code, static_cast<ViStatus>(0xBFFA5007));
    EXPECT_EQ(stringAttribute(zero, IVI_ATTR_ERROR_ELABORATION), "here");
    EXPECT_EQ(zero.ClearErrorInfo(0), 0);
    EXPECT_EQ(zero.GetAttributeViInt32("", IVI_ATTR_PRIMARY_ERROR, 0, &code, 0), 0);
    EXPECT_EQ(code, 0);
    // Session 0 has nothing but its error information.
    EXPECT_EQ(zero.GetAttributeViInt32("", IVI_ATTR_CACHE, 0, &code, 1), IVI_STANDIN_INVALID_SESSION);

    // Each position from 1 to 9 has its own code with the position in its lowest digit, so
    // position 9 gives 0xBFFB0009. Position 10 lies outside the range and is refused with another
    // code.
    for (ViInt32 position = 1; position <= 9; ++position) {
        EXPECT_EQ(zero.ParamPositionError(position, 1), IVI_STANDIN_PARAMETER_POSITION(position));
    }
    EXPECT_EQ(static_cast<uint32_t>(IVI_STANDIN_PARAMETER_POSITION(9)), 0xBFFB0009u);
    EXPECT_EQ(zero.ParamPositionError(10, 1), IVI_STANDIN_VALUE_OUT_OF_RANGE);
    a.Dispose(0);
    IviWrapper(second).Dispose(0);
}

// Runs as a write callback, while the engine already holds the session's lock for the same thread.
// A lock that is not recursive would block here forever. If locking fails, the flag stays false,
// so the unlock has nothing to release. The first failure becomes the result of the write.
ViStatus lockAgainInCallback(ViSession vi, ViSession, ViConstString, ViAttr, ViInt32) {
    ViBoolean hasLock = VI_FALSE;
    const ViStatus locked = Ivi_LockSession(vi, &hasLock);
    const ViStatus unlocked = Ivi_UnlockSession(vi, &hasLock);
    return locked != 0 ? locked : unlocked;
}

TEST(EngineSessions, LocksAreRecursiveFollowTheCallersFlagAndSerialiseThreads) {
    const ViSession vi = openSession("");
    IviWrapper w(vi);
    ASSERT_EQ(w.AddAttributeViInt32(1200201, "LOCKING", 0, 0, nullptr, lockAgainInCallback, nullptr, 0), 0);
    EXPECT_EQ(w.SetAttributeViInt32("", 1200201, 0, 1, 0), 0);  // the callback locks again

    // The flag: locked only when it is 0, unlocked only when it is 1.
    ViBoolean hasLock = VI_FALSE;
    // The level after each call below is 1, 1, 2, 1, 0 and 0. The flag records whether this caller
    // holds its one level, while calls with null change the level each time.
    EXPECT_EQ(w.LockSession(&hasLock, 0), 0);
    EXPECT_EQ(hasLock, VI_TRUE);
    EXPECT_EQ(w.LockSession(&hasLock, 0), 0);  // no second level
    EXPECT_EQ(w.LockSession(nullptr, 0), 0);   // one more level
    EXPECT_EQ(w.UnlockSession(nullptr, 0), 0);
    EXPECT_EQ(w.UnlockSession(&hasLock, 0), 0);
    EXPECT_EQ(hasLock, VI_FALSE);
    EXPECT_EQ(w.UnlockSession(&hasLock, 0), 0);  // flag 0: nothing to unlock
    EXPECT_EQ(w.UnlockSession(nullptr, 1), IVI_STANDIN_VALUE_OUT_OF_RANGE);  // not held

    // A second thread waits for the lock: it sees everything done under it.
    std::atomic<int> marker{0};
    std::atomic<bool> started{false};
    // Taken before the thread starts, so the thread cannot get the lock first.
    ASSERT_EQ(w.LockSession(nullptr, 0), 0);
    std::thread other([&] {
        started = true;
        ViInt32 value = 0;
        // Blocks until this session is unlocked below, by which time the marker is 2. A read that
        // did not wait could see 0 or 1.
        Ivi_GetAttributeViInt32(vi, "", 1200201, 0, &value);  // takes the session lock
        EXPECT_EQ(marker.load(), 2);
    });
    while (!started) std::this_thread::yield();
    marker = 1;
    // Gives the other thread a chance to run between the two values, where a missing wait would
    // show.
    std::this_thread::yield();
    marker = 2;
    // Must come before the join, because the other thread cannot end until it gets the lock.
    ASSERT_EQ(w.UnlockSession(nullptr, 0), 0);
    other.join();
    w.Dispose(0);
}

TEST(EngineSessions, DisposedSessionsAndNullPointersAreRefused) {
    const ViSession vi = openSession("");
    // The facade keeps the session number after Dispose, which is what lets the calls below use a
    // session that no longer exists.
    IviWrapper w(vi);
    ASSERT_EQ(w.Dispose(0), 0);
    ViInt32 value = 0;
    ViConstString text = nullptr;
    // Each call runs with noThrow set, so one refusal does not keep the others from being tried.
    const ViStatus afterDispose[] = {
        w.ValidateSession(1),
        w.Dispose(1),
        w.GetAttributeViInt32("", IVI_ATTR_CACHE, 0, &value, 1),
        w.LockSession(nullptr, 1),
        w.BuildChannelTable("c0", VI_FALSE, nullptr, 1),
        w.CoerceChannelName("c0", &text, 1),
        w.SetErrorInfo(VI_TRUE, -1, 0, "", 1),
    };
    for (const ViStatus status : afterDispose) EXPECT_EQ(status, IVI_STANDIN_INVALID_SESSION);
    EXPECT_EQ(w.SessionIsAvailable(), 0);
    // The same refusal without noThrow arrives as an exception.
    EXPECT_THROW(w.ValidateSession(0), qoerr::Exception);

    // A live session, so that a null pointer is the only thing wrong in each call below.
    IviWrapper live(openSession(""));
    ViChar buffer[256];
    ViBoolean flag = 0;
    const ViStatus nulls[] = {
        live.GetAttributeViInt32("", IVI_ATTR_PRIMARY_ERROR, 0, nullptr, 1),
        live.GetAttributeViBoolean("", IVI_ATTR_CACHE, 0, nullptr, 1),
        live.SetAttributeViString("", 1050324, 0, nullptr, 1),
        live.CoerceChannelName("c0", nullptr, 1),
        live.GetNthChannelString(1, nullptr, 1),
        live.GetUserChannelName("c0", nullptr, 1),
        live.GetAttributeFlags(IVI_ATTR_CACHE, nullptr, 1),
        live.SetValInStringCallback(IVI_ATTR_DRIVER_SETUP, nullptr, 1),
        live.BuildChannelTable(nullptr, VI_FALSE, nullptr, 1),
        IviWrapper(0).SpecificDriverNew("toy", "", nullptr, 1),
        live.GetInfoFromResourceName(nullptr, "", buffer, buffer, &flag, 1),
        live.GetInfoFromResourceName("r", "", nullptr, buffer, &flag, 1),
        live.GetInfoFromResourceName("r", "", buffer, buffer, nullptr, 1),
    };
    // The number printed on failure is the zero-based row of the list above, since the rows have
    // no names.
    for (std::size_t i = 0; i < std::size(nulls); ++i) EXPECT_EQ(nulls[i], IVI_STANDIN_NULL_POINTER) << i;
    // A function the stand-in does not provide answers "not supported" and touches nothing.
    value = 5;
    // The 5 must survive: an unsupported function leaves its output alone, so a caller cannot take
    // it for a count.
    EXPECT_EQ(live.GetNumAttributes(&value, 1), IVI_STANDIN_NOT_SUPPORTED);
    EXPECT_EQ(value, 5);
    live.Dispose(0);
}

}  // namespace
