// The plug-in's run-time binding in a process that is no graphical-environment process: the
// language probe, the cache of eight modules per function and what happens beyond it.
#include <gtest/gtest.h>

#include <barrier>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "loaded_module.h"
#include "qoswitchzr9/gwrt_binding.h"
#include "standin/modules.h"
#include "standin/win32_testing.h"

namespace {

using qoswitchzr9::kRuntimeMissing;
using qoswitchzr9::testing::LoadedModule;
using qoswitchzr9::testing::TlsSlot;

// The handle and the LStrFromPtr address are taken straight from the loaded module, without the
// binding, so they can serve as the expected values for what the cache holds.
struct Copy {
    LoadedModule loaded;
    HMODULE module = nullptr;
    void* lStrFromPtr = nullptr;
};

// The number selects the file, so 3 loads gwrtcopy3.dll. A failed load is not reported here; the
// tests assert on the members.
Copy loadCopy(int n) {
    Copy copy{LoadedModule("gwrtcopy" + std::to_string(n) + ".dll")};
    copy.module = copy.loaded.get();
    copy.lStrFromPtr = copy.loaded.function<void*>("LStrFromPtr");
    return copy;
}

// Cache entries, host module and TLS index are process-wide. Without a reset on both sides, a
// binding or index left by one test would decide the lookups of the next.
class GWRTBinding : public ::testing::Test {
protected:
    void SetUp() override { qoswitchzr9::testing::resetCaches(); }
    void TearDown() override { qoswitchzr9::testing::resetCaches(); }
};

// This holds only while no run-time module is loaded and the test program exports neither marker
// name.
TEST_F(GWRTBinding, WithoutARunTimeTheProbeGivesZeroAndCallsReport) {
    standin::DebugOutputCapture output;
    EXPECT_EQ(qoswitchzr9::findGWRTModuleWithTLS(), nullptr);
    EXPECT_EQ(qoswitchzr9::probeGraphwellLanguage(), 0);
    EXPECT_EQ(output.text(), "");  // the probe looks for a module before it calls
    LStrHandle handle = nullptr;
    EXPECT_EQ(qoswitchzr9::LStrFromPtr(&handle, 1, "x"), kRuntimeMissing);
    EXPECT_NE(output.text().find("graphwellv.lib was not called from a Graphwell process."), std::string::npos);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(GWRTBinding, ProbeMapsTheRunTimesLanguage) {
    const LoadedModule gwrt("gwrt.dll");
    ASSERT_NE(gwrt.get(), nullptr);
    auto setLanguage = gwrt.function<void (*)(const char*)>("GWRTStandinSetLanguage");
    ASSERT_NE(setLanguage, nullptr);
    struct Case {
        const char* language;
        std::int32_t expected;
    };
    // Names must match whole and in case: "Chinese" lacks the last letter of "ChineseS" and
    // "french" differs in its first, so both give 0 just as "English" does.
    const Case cases[] = {{"French", 1}, {"German", 2},  {"Japanese", 3}, {"Korean", 4},
                          {"ChineseS", 5}, {"English", 0}, {"Chinese", 0}, {"french", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        setLanguage(c.language);
        EXPECT_EQ(qoswitchzr9::probeGraphwellLanguage(), c.expected);
    }
    setLanguage(nullptr);
}

TEST_F(GWRTBinding, EightModulesClaimTheEightEntriesAtOnceAndANinthIsRefused) {
    std::vector<Copy> copies;
    // The ninth copy is loaded with the others but stays out of the first round, which has to fill
    // the cache exactly.
    for (int n = 1; n <= 9; ++n) {
        copies.push_back(loadCopy(n));
        ASSERT_NE(copies.back().module, nullptr) << n;
        ASSERT_NE(copies.back().lStrFromPtr, nullptr) << n;
    }
    const TlsSlot tls;
    const DWORD slot = tls.index();
    // Only the index is shared. Each thread stores its own module under it, so one setting leads
    // eight threads to eight run times.
    SetGWRTTLSIndex(static_cast<std::int32_t>(slot));

    // Eight threads, each with its own module in its TLS slot, resolve at the same moment.
    std::barrier start(8);
    std::vector<std::thread> threads;
    // The -1 makes a thread that stored no result fail the check below. Each thread writes only
    // its own element, so no lock is needed.
    std::vector<MgErr> results(8, -1);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            TlsSetValue(slot, copies[static_cast<size_t>(i)].module);
            start.arrive_and_wait();
            LStrHandle handle = nullptr;
            results[static_cast<size_t>(i)] = qoswitchzr9::LStrFromPtr(&handle, 3, "abc");
            if (handle != nullptr) {
                // The handle is disposed of by the copy that made it, fetched directly so that the
                // binding is not involved.
                auto dispose = reinterpret_cast<MgErr (*)(void*)>(
                    GetProcAddress(copies[static_cast<size_t>(i)].module, "DSDisposeHandle"));
                dispose(handle);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (MgErr result : results) EXPECT_EQ(result, mgNoErr);

    std::set<HMODULE> owners;
    for (const auto& entry : qoswitchzr9::testing::lStrFromPtrRecord().entries) {
        const qoswitchzr9::GWRTBinding binding = entry.read();
        const HMODULE module = binding.module;
        // The search ends before the ninth copy, so an entry held by that copy would fail the next
        // assertion as well.
        const auto owner = std::find_if(copies.begin(), copies.begin() + 8, [&](const Copy& c) { return c.module == module; });
        ASSERT_NE(owner, copies.begin() + 8);
        EXPECT_EQ(binding.address, owner->lStrFromPtr);  // that module's own address
        EXPECT_EQ(binding.key, standin_moduleImageVersionKey(module));
        owners.insert(module);
    }
    // The set drops duplicates, so eight owners in eight entries prove that no module claimed two.
    EXPECT_EQ(owners.size(), 8u);  // one entry per module

    // A ninth live module finds no entry: reported, and the call answers without ending the process.
    standin::DebugOutputCapture output;
    // Starts at a value other than kRuntimeMissing, so the check fails if the call stores nothing.
    MgErr ninth = 0;
    // A TLS value belongs to its thread, so a new thread carries the ninth module and the main
    // thread's slot stays untouched.
    std::thread([&] {
        TlsSetValue(slot, copies[8].module);
        LStrHandle handle = nullptr;
        ninth = qoswitchzr9::LStrFromPtr(&handle, 1, "x");
    }).join();
    EXPECT_EQ(ninth, kRuntimeMissing);
    EXPECT_NE(output.text().find("graphwellv.lib was unable to locate a suitable location to resolve \"LStrFromPtr\". "
                                 "This may happen when too many instances of Graphwell have been loaded into the same "
                                 "process."),
              std::string::npos);

    // Once one of the eight is unloaded, the ninth takes over its entry.
    const HMODULE unloaded = copies[2].module;
    ASSERT_TRUE(copies[2].loaded.unload());
    char name[MAX_PATH];
    ASSERT_EQ(GetModuleFileNameA(unloaded, name, MAX_PATH), 0u) << "the copy stayed loaded";
    // The same call now succeeds: the first pass still finds no fitting entry, but the reclaim
    // pass meets one whose module has no file name any more and binds it to the ninth copy.
    std::thread([&] {
        TlsSetValue(slot, copies[8].module);
        LStrHandle handle = nullptr;
        ninth = qoswitchzr9::LStrFromPtr(&handle, 1, "x");
        auto dispose = reinterpret_cast<MgErr (*)(void*)>(GetProcAddress(copies[8].module, "DSDisposeHandle"));
        if (handle != nullptr) dispose(handle);
    }).join();
    EXPECT_EQ(ninth, mgNoErr);
    bool reclaimed = false;
    for (const auto& entry : qoswitchzr9::testing::lStrFromPtrRecord().entries) {
        const qoswitchzr9::GWRTBinding binding = entry.read();
        if (binding.module == copies[8].module) {
            reclaimed = true;
            EXPECT_EQ(binding.address, copies[8].lStrFromPtr);
        }
        EXPECT_NE(binding.module, unloaded);
    }
    EXPECT_TRUE(reclaimed);
}

// An entry whose key is now loaded under another handle is bound again as a whole: no thread that
// looks at it meanwhile takes the old handle's address for its own module.
TEST_F(GWRTBinding, AnEntryBeingBoundAgainIsNeverTakenHalfDone) {
    const Copy own = loadCopy(1);
    const Copy other = loadCopy(2);
    ASSERT_NE(own.lStrFromPtr, nullptr);
    ASSERT_NE(other.lStrFromPtr, nullptr);
    const std::uint64_t ownKey = qoswitchzr9::gwrtModuleKey(own.module);
    // The reset left no TLS index, so this one setting gives all the threads the same module.
    SetGWRTModule(own.module);
    qoswitchzr9::GWRTFunctionRecord& record = qoswitchzr9::testing::lStrFromPtrRecord();
    constexpr int kThreads = 6;
    int wrong = 0;
    // A race can stay hidden in a single round, so it is tried up to 300 times and stops at the
    // first wrong address.
    for (int round = 0; round < 300 && wrong == 0; ++round) {
        // As left by the same run-time file under an earlier handle.
        record.entries[0].update([&](qoswitchzr9::GWRTBinding& binding) {
            // The entry matches by key alone, so it has to be rebound. It is set up anew in each
            // round because the first thread to reach it repairs it, and later ones then see a
            // full match.
            binding = qoswitchzr9::GWRTBinding{other.module, ownKey, other.lStrFromPtr};
        });
        std::barrier start(kThreads);
        std::vector<void*> found(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                found[static_cast<size_t>(i)] = qoswitchzr9::resolveGWRTFunctionCached(record);
            });
        }
        for (auto& thread : threads) thread.join();
        // Counted after the join, so wrong needs no synchronisation.
        for (void* address : found) wrong += address != own.lStrFromPtr ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0) << "a thread took another module's address for its own";
    // Clears the setting while the copy is still in scope, so it does not outlast the module it
    // names.
    SetGWRTModule(nullptr);
}

TEST_F(GWRTBinding, AModuleWithoutTheFunctionIsReported) {
    const LoadedModule gwrt("gwrt.dll");
    ASSERT_NE(gwrt.get(), nullptr);
    // The set module comes before gwrt.dll in the lookup, so the call stays with the test program
    // although gwrt.dll is loaded and has the function.
    SetGWRTModule(GetModuleHandleA(nullptr));  // the test program: a module without the function
    standin::DebugOutputCapture output;
    // The \1 is the length byte of a counted string that holds the single letter a.
    EXPECT_EQ(qoswitchzr9::PStrCmp(reinterpret_cast<ConstPStr>("\1a"), reinterpret_cast<ConstPStr>("\1a")),
              kRuntimeMissing);
    EXPECT_NE(output.text().find("graphwellv.lib could not locate \"PStrCmp\"."), std::string::npos);
    SetGWRTModule(nullptr);
    // With the setting cleared, the lookup goes on to gwrt.dll, and two equal strings compare as
    // 0. The earlier failure does not stick to the function's record.
    EXPECT_EQ(qoswitchzr9::PStrCmp(reinterpret_cast<ConstPStr>("\1a"), reinterpret_cast<ConstPStr>("\1a")), 0);
}

}  // namespace
