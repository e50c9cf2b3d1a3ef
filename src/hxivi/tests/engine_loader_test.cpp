// The engine loader and the binding functions' answers, with the engine stand-in and its
// variants found through LoadLibrary. Every case runs in a process of its own, since a loaded
// engine stays loaded.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "binding_calls.h"
#include "engine_test_support.h"
#include "hxivi/IviEngineBinding.h"
#include "hxivi/IviWrapper.h"
#include "ivi.h"
#include "qoerr/exception.h"

namespace {

using hxivi::IviEngineBinding;
using hxivitest::hideEngines;
using hxivitest::placeEngine;

// The value has its top bit set, so it needs the cast to become a signed ViStatus, and it is
// negative there, which marks it as an error and not a warning.
constexpr ViStatus kUnavailable = static_cast<ViStatus>(0xBFFA0000);
constexpr ViStatus kMissing = static_cast<ViStatus>(0xBFFA0009);

// GetModuleHandleA only looks up modules that are already loaded. It neither loads one nor adds a
// reference, so asking leaves the state under test as it was.
bool moduleLoaded(const char* name) { return GetModuleHandleA(name) != nullptr; }

// A sample of status functions, required and optional, with and without a session.
std::vector<std::pair<const char*, ViStatus>> statusAnswers() {
    // The outputs exist only to give the calls valid addresses. Only the returned statuses leave
    // this function.
    ViSession vi = 0;
    ViStatus primary = 0;
    ViChar resource[256];
    ViChar options[256];
    ViBoolean logical = 0;
    ViInt32 value = 0;
    // A braced list is evaluated from left to right, so one call of this function makes eight
    // binding calls in the order written. Tests that count library loads rely on that number, so
    // adding a row here changes their totals.
    return {
        {"Ivi_SpecificDriverNew", Ivi_SpecificDriverNew("toy", "", &vi)},
        {"Ivi_Dispose", Ivi_Dispose(1)},
        {"Ivi_GetAttributeViInt32", Ivi_GetAttributeViInt32(1, "", IVI_ATTR_PRIMARY_ERROR, 0, &value)},
        {"Ivi_GetErrorInfo", Ivi_GetErrorInfo(0, &primary, nullptr, nullptr)},
        {"Ivi_ParamPositionError", Ivi_ParamPositionError(1)},
        {"Ivi_ValidateAttribute", Ivi_ValidateAttribute(1, 1050005, 0)},
        {"Ivi_GetInfoFromResourceName", Ivi_GetInfoFromResourceName("r", "", resource, options, &logical)},
        {"Ivi_SetAttributeViInt64", Ivi_SetAttributeViInt64(1, "", 1, 0, 5)},
    };
}

// Calls every binding function (or only the optional ones) and checks its group's answer for an
// engine that could not be loaded (loadStatus) or that lacks the entry point (loadStatus 0).
void expectEveryGroupAnswer(ViStatus loadStatus, bool optionalOnly) {
    // Counted after the filter, so the total at the end covers the functions really called in this
    // mode.
    int called = 0;
    for (const auto& c : hxivitest::bindingCalls) {
        // Used with an engine that loaded: its required functions would really run and would not
        // give the fallback answers checked here.
        if (optionalOnly && c.required) continue;
        ++called;
        const std::string group = c.group;
        // The table hands back each answer as a 64-bit integer whatever the function returns, so
        // the group decides how to read it.
        const int64_t answer = c.call();
        if (group == "special") {
            // This group answers with a pointer packed into the integer. The ASSERT leaves this
            // helper on null, before the next line dereferences it.
            ASSERT_NE(answer, 0) << c.name;
            EXPECT_EQ(*reinterpret_cast<const ViReal64*>(static_cast<intptr_t>(answer)), 0.0) << c.name;
            continue;
        }
        // Groups not named below keep 0 as their expected answer.
        int64_t expected = 0;
        if (group == "status") {
            // With optionalOnly the load itself succeeded, so the status is the one for an absent
            // name and not loadStatus, which is 0 then.
            expected = optionalOnly ? kMissing : loadStatus;
        } else if (group == "message") {
            expected = loadStatus;  // code 0 is not the load message's code
        } else if (group == "avail") {
            // Without an engine nothing is available. With an engine that merely lacks the query,
            // the answer is 1.
            expected = optionalOnly ? 1 : 0;
        } else if (group == "specific") {
            // The status travels through the session type, which is unsigned. The inner cast
            // reproduces that: 0xBFFA0000 is expected as the positive 3220832256 and not as a
            // sign-extended negative number.
            expected = optionalOnly ? 0 : static_cast<int64_t>(static_cast<ViSession>(loadStatus));
        }
        EXPECT_EQ(answer, expected) << c.name;
    }
    // Pins the size of the table, so that an empty or shortened table cannot pass by checking
    // nothing. Of the 238 functions 75 are optional, which leaves 163 required ones. Both numbers
    // change with the table.
    EXPECT_EQ(called, optionalOnly ? 75 : 238);
}

TEST(IviEngineLoader, CompleteQoiviIsUsedAndIviIsNeverOpened) {
    zr9test::runInFreshProcess([] {
        // The engine has to be in place before the first binding call, because that call triggers
        // the load.
        placeEngine(IVI_ENGINE_FILE, "qoivi");
        ViSession vi = 0;
        EXPECT_EQ(Ivi_SpecificDriverNew("toy", "", &vi), 0);
        EXPECT_NE(vi, 0u);
        EXPECT_TRUE(moduleLoaded("qoivi.dll"));
        EXPECT_FALSE(moduleLoaded("ivi.dll"));
        EXPECT_EQ(IviEngineBinding::librariesOpened(), 1u);
    });
}

TEST(IviEngineLoader, WithoutQoiviTheLoadSucceedsOnIvi) {
    // Nothing is placed here, so no qoivi is found and the loader goes on to the ivi engine of the
    // build.
    zr9test::runInFreshProcess([] {
        ViSession vi = 0;
        EXPECT_EQ(Ivi_SpecificDriverNew("toy", "", &vi), 0);
        // The session is known only to the engine that created it, so this also shows that the
        // second call reaches the same loaded engine.
        EXPECT_EQ(Ivi_ValidateSession(vi), 0);
        EXPECT_TRUE(moduleLoaded("ivi.dll"));
        EXPECT_FALSE(moduleLoaded("qoivi.dll"));
    });
}

TEST(IviEngineLoader, QoiviLackingARequiredNameFailsEveryCallAndIviIsNotTried) {
    zr9test::runInFreshProcess([] {
        placeEngine(IVI_MISSING_REQUIRED_FILE, "qoivi");
        // Repeating the calls shows that a failed load is not remembered: each round gives the
        // same answers and makes new attempts.
        for (int round = 1; round <= 3; ++round) {
            for (const auto& [name, status] : statusAnswers()) EXPECT_EQ(status, kMissing) << name;
            EXPECT_EQ(Ivi_Simulating(1), 0);
            EXPECT_EQ(Ivi_SessionIsAvailable(1), 0);
            // Each call loaded the library and unloaded it again.
            EXPECT_FALSE(moduleLoaded("qoivi.dll"));
            EXPECT_FALSE(moduleLoaded("ivi.dll"));
        }
        // 3 rounds of 10 calls, one whole attempt each.
        EXPECT_EQ(IviEngineBinding::librariesOpened(), 30u);
        // Comes after the count was checked, since each of these calls opens the library again and
        // would raise it.
        expectEveryGroupAnswer(kMissing, false);
        EXPECT_FALSE(moduleLoaded("qoivi.dll"));
    });
}

TEST(IviEngineLoader, WithoutAnyEngineEveryGroupGivesItsAnswer) {
    zr9test::runInFreshProcess([] {
        // Hiding both names leaves the loader nothing to open, so the calls below get the
        // binding's own answers.
        hideEngines("qoivi,ivi");
        for (const auto& [name, status] : statusAnswers()) EXPECT_EQ(status, kUnavailable) << name;
        EXPECT_EQ(Ivi_Simulating(1), 0);
        EXPECT_EQ(Ivi_IOSession(1), 0u);
        EXPECT_EQ(Ivi_AttributeWasSetByUser(1, "", 1), 0);
        EXPECT_EQ(Ivi_SessionIsAvailable(1), 0);
        EXPECT_EQ(Ivi_AttributeIsAvailable(1, 1050005), 0);
        // The function returns a session and no status, so the load error arrives converted to the
        // session type.
        EXPECT_EQ(Ivi_SpecificDriverSession(1), static_cast<ViSession>(kUnavailable));

        ViChar text[64];
        // The filler shows what was written: the comparison below holds only if the text and its
        // terminator both reached the buffer.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(Ivi_GetErrorMessage(kUnavailable, text), 0);
        EXPECT_STREQ(text, "Unable to load IVI Engine (ivi.dll)");
        std::memset(text, 'x', sizeof text);
        // The binding knows a text for the load error only. For another code it needs the engine,
        // so it answers with the load error.
        EXPECT_EQ(Ivi_GetErrorMessage(kMissing, text), kUnavailable);
        EXPECT_EQ(text[0], 'x');  // untouched

        const ViReal64* zero = Ivi_GetPtrToSpecialViReal64Value(1);
        ASSERT_NE(zero, nullptr);
        EXPECT_EQ(*zero, 0.0);
        Ivi_DisposeInvalidationList(nullptr);  // nothing happens
        IviDmm_InterchangeCheck(1, 0);
        IviScope_DisableUnusedExtensions(1, 0);
        expectEveryGroupAnswer(kUnavailable, false);
        // The counter covers libraries that were really opened. All the calls above tried and
        // found none, so it is still 0, while a library that opens but lacks a required name does
        // count.
        EXPECT_EQ(IviEngineBinding::librariesOpened(), 0u);
    });
}

TEST(IviEngineLoader, EngineWithoutOptionalNamesLoadsAndAnswersForTheAbsentOnes) {
    zr9test::runInFreshProcess([] {
        hideEngines("qoivi");
        // The folder goes first on the search path, so this variant is found before the ivi engine
        // of the build.
        placeEngine(IVI_REQUIRED_ONLY_FILE, "ivi");
        ViChar resource[256];
        ViChar options[256];
        ViBoolean logical = 0;
        EXPECT_EQ(Ivi_SetAttributeViInt64(1, "", 1, 0, 5), kMissing);
        EXPECT_EQ(Ivi_SetRangeTableEntryViInt64(nullptr, 0, 0, 0, 0, "", 0), kMissing);
        EXPECT_EQ(Ivi_GetInfoFromResourceName("r", "", resource, options, &logical), kMissing);
        // The engine would answer 0 for an unknown session: these answers are the binding's.
        EXPECT_EQ(Ivi_SessionIsAvailable(12345), 1);
        EXPECT_EQ(Ivi_AttributeIsAvailable(12345, 1), 1);
        EXPECT_EQ(Ivi_SpecificDriverSession(12345), 0u);
        EXPECT_EQ(*Ivi_GetPtrToSpecialViReal64Value(0), 0.0);
        IviDmm_InterchangeCheck(1, 0);
        IviSwtch_InterchangeCheck(1, 0);
        // Load status 0 says that the engine itself loaded, and true restricts the check to the
        // optional functions, which this variant lacks.
        expectEveryGroupAnswer(0, true);

        // The required functions work.
        ViSession vi = 0;
        // Stops the case on failure, because the facade below is built on this session.
        ASSERT_EQ(Ivi_SpecificDriverNew("toy", "Simulate=True", &vi), 0);
        EXPECT_EQ(Ivi_Simulating(vi), 1);

        // Through the facade: the absent function's code is thrown, or returned with noThrow.
        hxivi::IviWrapper facade(vi);
        ViChar buffer[16];
        EXPECT_EQ(facade.GetNextInterchangeCheckString(sizeof buffer, buffer, 1), kMissing);
        try {
            facade.GetNextInterchangeCheckString(sizeof buffer, buffer, 0);
            ADD_FAILURE() << "no exception";
        } catch (const qoerr::Exception& error) {
            EXPECT_EQ(error.status().code, kMissing);
        }
        facade.IviDmm_InterchangeCheck(0);  // returns without effect
        // This is the binding's answer for an absent function, the same 1 that session 12345 got
        // above, so it says nothing about the session itself.
        EXPECT_EQ(facade.SessionIsAvailable(), 1);
        EXPECT_FALSE(moduleLoaded("qoivi.dll"));
    });
}

TEST(IviEngineLoader, EngineMadeAvailableAfterAFailedCallIsUsedByTheNextCall) {
    zr9test::runInFreshProcess([] {
        hideEngines("qoivi,ivi");
        ViSession vi = 0;
        EXPECT_EQ(Ivi_SpecificDriverNew("toy", "", &vi), kUnavailable);
        EXPECT_EQ(Ivi_SpecificDriverNew("toy", "", &vi), kUnavailable);
        ::unsetenv("STANDIN_HIDDEN_LIBRARIES");
        // Same process, same function: the two failures left nothing behind that keeps the loader
        // from trying again.
        EXPECT_EQ(Ivi_SpecificDriverNew("toy", "", &vi), 0);
        EXPECT_EQ(Ivi_ValidateSession(vi), 0);
        // The two failed attempts opened nothing, so only the successful load counts.
        EXPECT_EQ(IviEngineBinding::librariesOpened(), 1u);
    });
}

TEST(IviEngineLoader, ThreadsWhoseFirstCallsRunTogetherLoadOnce) {
    zr9test::runInFreshProcess([] {
        constexpr int kThreads = 8;
        std::atomic<int> ready{0};
        std::atomic<int> succeeded{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
                // Each thread reports in and then spins until all eight have done so, which makes
                // their first binding calls overlap as closely as possible.
                ++ready;
                while (ready.load() < kThreads) std::this_thread::yield();
                ViSession vi = 0;
                // Threads only count their success. The expectation is checked once on the main
                // thread.
                if (Ivi_SpecificDriverNew("toy", "", &vi) == 0 && vi != 0) ++succeeded;
            });
        }
        // The threads use the counters by reference, so they must end before the counters are read
        // and go out of scope.
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(succeeded.load(), kThreads);
        EXPECT_EQ(IviEngineBinding::librariesOpened(), 1u);
    });
}

TEST(IviEngineLoader, LockAbandonedByAnEndedThreadIsTakenOver) {
    zr9test::runInFreshProcess([] {
        // The name includes the process ID and must equal the one the loader builds, or this case
        // would work on an unrelated mutex.
        const std::string name = "Tarvek Benchloom IVI Engine Library " + std::to_string(GetCurrentProcessId());
        // FALSE creates the mutex without owning it. Keeping this handle open keeps the mutex
        // alive after the thread below has ended.
        HANDLE lock = CreateMutexA(nullptr, FALSE, name.c_str());
        ASSERT_NE(lock, nullptr);
        // A thread that ends while owning a mutex leaves it abandoned, and the next successful
        // wait returns WAIT_ABANDONED in place of WAIT_OBJECT_0. The loader has to accept that
        // result as ownership too.
        std::thread([&] { EXPECT_EQ(WaitForSingleObject(lock, 0), WAIT_OBJECT_0); }).join();  // ends owning it
        ViSession vi = 0;
        EXPECT_EQ(Ivi_SpecificDriverNew("toy", "", &vi), 0);
        // WAIT_OBJECT_0 and not WAIT_ABANDONED: the loader's own wait has already used up the
        // abandoned state.
        EXPECT_EQ(WaitForSingleObject(lock, 0), WAIT_OBJECT_0);  // released again by the loader
        // Balances the wait just above, before the handle is closed.
        ReleaseMutex(lock);
        CloseHandle(lock);
    });
}

}  // namespace
