// The process language is probed once, on the first call, and an init may still set its own.
#include <gtest/gtest.h>

#include "hxivi/IviWrapper.h"
#include "hxivi/session/LanguageAccessor.h"
#include "qoswitchzr9/gwrt_binding.h"
#include "qoswitchzr9/process_language.h"
#include "zr9test/fresh_process.h"

namespace {

// In a process of its own: the probe runs once per process.
TEST(ProcessLanguage, ProbedOnceThenLeftToTheSetter) {
    zr9test::runInFreshProcess([] {
        HMODULE gwrt = LoadLibraryA("gwrt.dll");
        ASSERT_NE(gwrt, nullptr);
        auto setLanguage = reinterpret_cast<void (*)(const char*)>(GetProcAddress(gwrt, "GWRTStandinSetLanguage"));
        setLanguage("German");
        auto& accessor = hxivi::LanguageAccessor::instance();
        hxivi::IviWrapper none(0);  // no session: the accessor answers the process language
        EXPECT_EQ(accessor.getLanguage(none), 0);  // nothing probed while loading
        qoswitchzr9::probeProcessLanguageOnce();
        EXPECT_EQ(accessor.getLanguage(none), 2);
        setLanguage("Japanese");
        qoswitchzr9::probeProcessLanguageOnce();  // does nothing the second time
        EXPECT_EQ(accessor.getLanguage(none), 2);
        accessor.setLanguage(4);  // an init sets its own
        EXPECT_EQ(accessor.getLanguage(none), 4);
        setLanguage(nullptr);
        FreeLibrary(gwrt);
    });
}

}  // namespace
