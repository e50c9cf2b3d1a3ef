// A process that starts without any run time: the library's own bindings are exercised end to end.
// One scenario, in order, because the bindings are filled once per process.
#include <gtest/gtest.h>

#include "gwdataconv/auto_lstr_handle.h"
#include "gwdataconv/runtime_module.h"
#include "gwdataconv/string_conversion.h"
#include "runtime_fixture.h"
#include "zr9test/fresh_process.h"

namespace {

using gwtest::DebugCapture;
using gwtest::member;

void expectConversionFailure(const std::string& text, const DebugCapture& debug, const std::string& message) {
    LStrHandle out = nullptr;
    try {
        gwdataconv::fromStdString(text, out);
        FAIL() << "no exception";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -52004);
        EXPECT_EQ(member(e.status().text(), "error_constant"), "qoapalerr_dynamicCastFailed");
    }
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(debug.contains(message));
}

// In a process of its own, as the bindings are filled once per process.
TEST(WithoutRunTime, ConversionsFailUntilARunTimeIsNamed) {
    zr9test::runInFreshProcess([] {
        ASSERT_EQ(GetModuleHandleA("gwrt.dll"), nullptr);
        {
            DebugCapture debug;
            expectConversionFailure("x", debug, "graphwell.lib was not called from a Graphwell process.");
        }
        {
            // A host that names a module lacking the string functions.
            const HMODULE partial = LoadLibraryA("gwpartialrt.dll");
            ASSERT_NE(partial, nullptr);
            SetGWRTModule(partial);
            DebugCapture debug;
            expectConversionFailure("x", debug, "graphwell.lib could not locate \"LStrFromPtr\".");
        }
        {
            // Nothing was bound by the failures: naming the real run time makes the same calls work.
            const HMODULE runtime = LoadLibraryA("gwrt.dll");
            ASSERT_NE(runtime, nullptr);
            SetGWRTModule(runtime);
            gwdataconv::AutoLStrHandle handle;
            gwdataconv::fromStdString("Gr\xC3\xBC\xC3\x9F" "e", *handle.address());
            EXPECT_EQ(gwtest::bytesOf(handle.get()), "Gr\xFC\xDF" "e");
            std::string back;
            gwdataconv::toStdString(handle.get(), back);
            EXPECT_EQ(back, "Gr\xC3\xBC\xC3\x9F" "e");
        }
    });
}

}  // namespace
