// The plug-in's copy of the run time's string conversions: it reports as the plug-in and finds
// the run time through the plug-in's binding (the thread's TLS slot, then SetGWRTModule), never
// through qozr9's.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "gwdataconv/auto_lstr_handle.h"
#include "gwdataconv/string_conversion.h"
#include "loaded_module.h"
#include "qoerr/exception.h"
#include "qoerr/json_details.h"
#include "qoswitchzr9/gwrt_binding.h"
#include "standin/win32_testing.h"

namespace {

std::string member(const char* json, const char* key) {
    const char* value = json != nullptr ? qoerr::jsonFindKey(json, key) : nullptr;
    qoerr::JsonValue parsed;
    if (value == nullptr || qoerr::jsonParseValue(value, &parsed) == nullptr) return "";
    return parsed.kind == qoerr::JsonKind::String ? std::string(parsed.begin + 1, parsed.end - 1)
                                                  : std::string(parsed.begin, parsed.end);
}

using qoswitchzr9::testing::LoadedModule;
using qoswitchzr9::testing::TlsSlot;

struct Copy {
    LoadedModule loaded;
    HMODULE module = nullptr;
    std::uint64_t (*liveHandles)() = nullptr;
};

Copy loadCopy(int n) {
    Copy copy{LoadedModule("gwrtcopy" + std::to_string(n) + ".dll")};
    copy.module = copy.loaded.get();
    copy.liveHandles = copy.loaded.function<std::uint64_t (*)()>("GWRTStandinLiveHandleCount");
    return copy;
}

// The bytes of a counted string.
std::string bytesOf(LStrHandle handle) {
    if (handle == nullptr || *handle == nullptr) return "<none>";
    return std::string(reinterpret_cast<const char*>((*handle)->str), static_cast<std::size_t>((*handle)->cnt));
}

// Each test starts without a host module or TLS slot set; the copies it loads go with it.
class PluginStringConversion : public ::testing::Test {
protected:
    void SetUp() override { qoswitchzr9::testing::resetCaches(); }
    void TearDown() override { qoswitchzr9::testing::resetCaches(); }
};

TEST_F(PluginStringConversion, WithoutARunTimeFailsAsThePluginAndTheProcessGoesOn) {
    standin::DebugOutputCapture output;
    LStrHandle out = nullptr;
    try {
        gwdataconv::fromStdString("x", out);
        FAIL() << "no exception";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -52004);
        EXPECT_EQ(member(e.status().text(), "error_constant"), "qoapalerr_dynamicCastFailed");
        EXPECT_EQ(member(e.status().text(), "component"), "qoswitchZR9");
    }
    EXPECT_EQ(out, nullptr);
    // The plug-in's binding reported it, not qozr9's.
    EXPECT_NE(output.text().find("graphwellv.lib was not called from a Graphwell process."), std::string::npos);
}

TEST_F(PluginStringConversion, EachThreadConvertsInItsOwnRunTimeModule) {
    const Copy hostCopy = loadCopy(1);
    const Copy threadCopy = loadCopy(2);
    ASSERT_NE(hostCopy.liveHandles, nullptr);
    ASSERT_NE(threadCopy.liveHandles, nullptr);
    SetGWRTModule(hostCopy.module);
    const TlsSlot tls;
    const DWORD slot = tls.index();
    SetGWRTTLSIndex(static_cast<std::int32_t>(slot));

    const auto hostBefore = hostCopy.liveHandles();
    const auto threadBefore = threadCopy.liveHandles();
    std::string threadBytes, threadBack;
    std::uint64_t threadModuleHandles = 0, hostModuleHandles = 0;
    std::thread worker([&] {
        TlsSetValue(slot, threadCopy.module);
        gwdataconv::AutoLStrHandle handle;
        gwdataconv::fromStdString("Kan\xC3\xA4l", *handle.address());
        threadBytes = bytesOf(handle.get());
        gwdataconv::toStdString(handle.get(), threadBack);
        threadModuleHandles = threadCopy.liveHandles();
        hostModuleHandles = hostCopy.liveHandles();
    });
    worker.join();
    EXPECT_EQ(threadBytes, "Kan\xE4l");  // the system code page of the run time
    EXPECT_EQ(threadBack, "Kan\xC3\xA4l");
    EXPECT_EQ(threadModuleHandles, threadBefore + 1);  // the handle lived in the thread's module
    EXPECT_EQ(hostModuleHandles, hostBefore);
    EXPECT_EQ(threadCopy.liveHandles(), threadBefore);  // and was disposed there

    // This thread has no TLS value: the module of SetGWRTModule.
    {
        gwdataconv::AutoLStrHandle handle;
        gwdataconv::fromStdString("ok", *handle.address());
        EXPECT_EQ(bytesOf(handle.get()), "ok");
        EXPECT_EQ(hostCopy.liveHandles(), hostBefore + 1);
    }
    EXPECT_EQ(hostCopy.liveHandles(), hostBefore);
}

}  // namespace
