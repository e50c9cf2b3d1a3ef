#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gwdataconv/bound_function.h"
#include "gwdataconv/runtime_module.h"
#include "runtime_fixture.h"

namespace {

using gwtest::DebugCapture;
using gwtest::Runtime;

// Passing a finder explicitly keeps these tests independent of the module the process would find
// by itself.
HMODULE noModule() noexcept { return nullptr; }
HMODULE partialModule() noexcept { return GetModuleHandleA("gwpartialrt.dll"); }
HMODULE standInModule() noexcept { return GetModuleHandleA("gwrt.dll"); }

TEST(BoundFunction, MissingRunTimeIsReportedAndTheProcessGoesOn) {
    DebugCapture debug;
    const gwdataconv::BoundFunction<LStrHandle*, std::int32_t, const char*> lstrFromPtr("LStrFromPtr", &noModule);
    LStrHandle out = nullptr;
    EXPECT_EQ(lstrFromPtr(&out, 1, "x"), gwdataconv::kRuntimeMissing);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(lstrFromPtr.isBound());
    EXPECT_TRUE(debug.contains("graphwell.lib was not called from a Graphwell process.\n"));
}

TEST(BoundFunction, MissingFunctionNamesItAndStaysUnbound) {
    // partialModule only finds a module that is already loaded, so the load has to come first.
    ASSERT_NE(LoadLibraryA("gwpartialrt.dll"), nullptr);
    DebugCapture debug;
    const gwdataconv::BoundFunction<LStrHandle*, std::int32_t, const char*> lstrFromPtr("LStrFromPtr", &partialModule);
    LStrHandle out = nullptr;
    EXPECT_EQ(lstrFromPtr(&out, 1, "x"), gwdataconv::kRuntimeMissing);
    EXPECT_TRUE(debug.contains("graphwell.lib could not locate \"LStrFromPtr\".\n"));
    EXPECT_FALSE(lstrFromPtr.isBound());

    // The message stays within 256 bytes whatever the name.
    const std::string longName(400, 'n');
    // The binding keeps the pointer and not a copy, so longName must outlive it.
    const gwdataconv::BoundFunction<void*> missing(longName.c_str(), &partialModule);
    EXPECT_EQ(missing(nullptr), gwdataconv::kRuntimeMissing);
    const auto lines = debug.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("graphwell.lib could not locate \"nnn", 0), 0u);
    // The message buffer holds at most 255 characters, and the newline added when printing makes
    // 256.
    EXPECT_LE(lines.back().size(), 256u);
}

TEST(BoundFunction, BindsOnceAndCallsWithTheArgumentsUnchanged) {
    const Runtime& rt = Runtime::load();
    ASSERT_NE(rt.module, nullptr);
    const gwdataconv::BoundFunction<LStrHandle*, std::int32_t, const char*> lstrFromPtr("LStrFromPtr", &standInModule);
    LStrHandle out = nullptr;
    // Only 3 of the 6 bytes are asked for, so a length changed on the way would show in the text.
    ASSERT_EQ(lstrFromPtr(&out, 3, "abcdef"), mgNoErr);
    EXPECT_EQ(gwtest::bytesOf(out), "abc");
    EXPECT_EQ(reinterpret_cast<void*>(lstrFromPtr.address()), reinterpret_cast<void*>(rt.lstrFromPtr));
    EXPECT_EQ(lstrFromPtr(nullptr, 1, "x"), mgArgErr);  // the run time's own result comes back
    EXPECT_EQ(rt.disposeHandle(out), mgNoErr);
}

TEST(BoundFunction, ConcurrentFirstCallsAllReachTheSameFunction) {
    const Runtime& rt = Runtime::load();
    ASSERT_NE(rt.module, nullptr);
    // Taken before any handle is made, so the final count shows whether a racing call left one
    // behind.
    const auto before = rt.liveHandleCount();
    const gwdataconv::BoundFunction<LStrHandle*, std::int32_t, const char*> lstrFromPtr("LStrFromPtr", &standInModule);
    constexpr int kThreads = 8;
    std::atomic<bool> go{false};
    std::vector<LStrHandle> handles(kThreads, nullptr);
    std::vector<std::int32_t> results(kThreads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value because the loop changes it while the threads run; each thread
        // writes only its own elements.
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            results[i] = lstrFromPtr(&handles[i], 2, "ok");
        });
    }
    // Releases the waiting threads together, which makes their first calls likely to overlap while
    // the slot is still empty.
    go = true;
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i], mgNoErr);
        EXPECT_EQ(gwtest::bytesOf(handles[i]), "ok");
        rt.disposeHandle(handles[i]);
    }
    // Whichever thread stored the address first, the slot must hold the run time's own function.
    EXPECT_EQ(reinterpret_cast<void*>(lstrFromPtr.address()), reinterpret_cast<void*>(rt.lstrFromPtr));
    EXPECT_EQ(rt.liveHandleCount(), before);
}

// SetGWRTModule wins over the loaded run time; null goes back to the search.
TEST(RuntimeModule, TheHostsModuleComesFirst) {
    ASSERT_NE(Runtime::load().module, nullptr);
    const HMODULE partial = LoadLibraryA("gwpartialrt.dll");
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(gwdataconv::findRuntimeModule(), GetModuleHandleA("gwrt.dll"));
    SetGWRTModule(partial);
    EXPECT_EQ(gwdataconv::findRuntimeModule(), partial);
    // Also clears the process-wide setting, so later tests are not left with the partial module.
    SetGWRTModule(nullptr);
    EXPECT_EQ(gwdataconv::findRuntimeModule(), GetModuleHandleA("gwrt.dll"));
}

}  // namespace
