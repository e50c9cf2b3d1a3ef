// The lookup order of the run-time module in a host that exports the run time's marker.
#include <gtest/gtest.h>

#include <thread>

#include "qoswitchzr9/gwrt_binding.h"

extern "C" __attribute__((visibility("default"))) const std::uint32_t gGWRTVersion = 0x0100;

// The marker is defined twice on purpose, here and in the run time the test loads, as in the graphical
// environment's own process; AddressSanitizer's one-definition check would stop the program for it.
// This replaces the build's sanitizer defaults (cmake/sanitizer_defaults.c), whose option it keeps.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "detect_odr_violation=0:intercept_tls_get_addr=0";
}

namespace {

using qoswitchzr9::findGWRTModuleWithTLS;

TEST(GWRTHostLookup, TlsSlotThenSetModuleThenTheExecutableThenGwrt) {
    qoswitchzr9::testing::resetCaches();
    const HMODULE host = GetModuleHandleA(nullptr);
    EXPECT_EQ(findGWRTModuleWithTLS(), host);  // the executable exports the marker

    HMODULE gwrt = LoadLibraryA("gwrt.dll");
    ASSERT_NE(gwrt, nullptr);
    EXPECT_EQ(findGWRTModuleWithTLS(), host);  // ahead of a loaded gwrt.dll

    HMODULE first = LoadLibraryA("gwrtcopy1.dll");
    HMODULE second = LoadLibraryA("gwrtcopy2.dll");
    ASSERT_TRUE(first != nullptr && second != nullptr);
    SetGWRTModule(first);
    EXPECT_EQ(findGWRTModuleWithTLS(), first);

    const DWORD slot = TlsAlloc();
    SetGWRTTLSIndex(static_cast<std::int32_t>(slot));
    HMODULE seenWithSlot = nullptr;
    HMODULE seenWithoutSlot = nullptr;
    std::thread([&] {
        TlsSetValue(slot, second);
        seenWithSlot = findGWRTModuleWithTLS();
    }).join();
    std::thread([&] { seenWithoutSlot = findGWRTModuleWithTLS(); }).join();
    EXPECT_EQ(seenWithSlot, second);
    EXPECT_EQ(seenWithoutSlot, first);  // an empty slot falls back to SetGWRTModule

    SetGWRTModuleHook();  // does nothing
    SetGWRTTLSIndexHook();
    EXPECT_EQ(findGWRTModuleWithTLS(), first);
    qoswitchzr9::testing::resetCaches();
    TlsFree(slot);
}

TEST(GWRTHostLookup, TheExecutableAnswersOnlyForItsOwnExports) {
    qoswitchzr9::testing::resetCaches();
    HMODULE gwrt = LoadLibraryA("gwrt.dll");
    ASSERT_NE(gwrt, nullptr);
    // The host is the run-time module, but it has no string functions of its own: the call
    // reports and answers, and never reaches gwrt.dll's function through the executable's handle.
    EXPECT_EQ(GetProcAddress(GetModuleHandleA(nullptr), "LStrFromPtr"), nullptr);
    EXPECT_NE(GetProcAddress(GetModuleHandleA(nullptr), "gGWRTVersion"), nullptr);
    EXPECT_EQ(qoswitchzr9::LStrFromPtr(nullptr, 0, ""), qoswitchzr9::kRuntimeMissing);
    EXPECT_EQ(qoswitchzr9::probeGraphwellLanguage(), 0);
}

}  // namespace
