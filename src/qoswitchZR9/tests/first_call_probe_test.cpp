// The first exported call of a process probes the graphical environment's language before it does
// anything else; later calls leave the process language to the setter (an init). One process per
// scenario: the probe runs once per process.
#include <gtest/gtest.h>
#include <windows.h>

#include "hxivi/IviWrapper.h"
#include "hxivi/session/LanguageAccessor.h"
#include "qoSwitchZR9.h"
#include "zr9test/fresh_process.h"

namespace {

TEST(FirstExportedCall, ProbesTheGraphicalLanguageOnce) {
    zr9test::runInFreshProcess([] {
        const HMODULE gwrt = LoadLibraryA("gwrt.dll");
        ASSERT_NE(gwrt, nullptr);
        auto setUiLanguage = reinterpret_cast<void (*)(const char*)>(GetProcAddress(gwrt, "GWRTStandinSetLanguage"));
        ASSERT_NE(setUiLanguage, nullptr);
        setUiLanguage("Korean");
        auto& accessor = hxivi::LanguageAccessor::instance();
        hxivi::IviWrapper none(0);
        EXPECT_EQ(accessor.getLanguage(none), 0);  // loading probed nothing

        EXPECT_EQ(qoSwitchZR9_ClearError(0), 0);
        EXPECT_EQ(accessor.getLanguage(none), 4);

        accessor.setLanguage(1);  // what an init does
        setUiLanguage("German");
        ViInt32 code = -1;
        ViChar message[256];
        EXPECT_EQ(qoSwitchZR9_error_query(0, &code, message), static_cast<ViStatus>(0x3FFC0104u));
        EXPECT_EQ(qoSwitchZR9_ClearError(0), 0);
        EXPECT_EQ(accessor.getLanguage(none), 1);
        setUiLanguage(nullptr);
    });
}

}  // namespace
