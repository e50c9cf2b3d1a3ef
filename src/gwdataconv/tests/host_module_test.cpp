// A host program that carries the run time itself (linked, so its names are the program's).
#include <gtest/gtest.h>

#include "gwdataconv/auto_lstr_handle.h"
#include "gwdataconv/runtime_module.h"
#include "gwdataconv/string_conversion.h"
#include "gwrt.h"

namespace {

TEST(HostRunTime, TheProgramsOwnRunTimeIsFoundWithoutAnythingLoaded) {
    // The executable answers only for its own exports: the linked run time is found as "gwrt.dll".
    EXPECT_EQ(gwdataconv::findRuntimeModule(), GetModuleHandleA("gwrt.dll"));
    const auto before = GWRTStandinLiveHandleCount();
    {
        gwdataconv::AutoLStrHandle handle;
        gwdataconv::fromStdString("caf\xC3\xA9", *handle.address());
        ASSERT_NE(handle.get(), nullptr);
        EXPECT_EQ((*handle.get())->cnt, 4);
        std::string back;
        gwdataconv::toStdString(handle.get(), back);
        EXPECT_EQ(back, "caf\xC3\xA9");
    }
    EXPECT_EQ(GWRTStandinLiveHandleCount(), before);
}

}  // namespace
