// The expert on a module of the built driver in a device host: a reset through the framework
// puts the module on its configured topology, and its self test passes.
#include <gtest/gtest.h>

#include <standin/expert_calls.h>
#include <standin/expert_install.h>
#include <standin/sysapi_control.h>

#include <memory>
#include <string>
#include <vector>

#include "module_host.h"
#include "qozr9/qozr9.h"

extern "C" HRESULT qosysInstantiateFramework3(ULONG, ULONG, ULONG, const OLECHAR*, IvkSysFramework**);

namespace {

constexpr ULONG kConfiguredTopology = 0x10004000u;
// Differs from the configured topology, so the reset through the expert has something to change.
constexpr const char* kOtherTopology = "TK11/1-Wire Dual 64x1 Mux";

// Asks the driver directly, not the expert, so the result of a reset is checked independently of
// the code that made it.
std::string currentTopology(const std::string& path) {
    // Zeroed, so that a call that fails without writing gives an empty string.
    char buffer[256] = {};
    std::uint64_t needed = 0;
    EXPECT_EQ(qozr9_sessionless_getCurrentTopology(path.c_str(), sizeof buffer, &needed, buffer, nullptr), 0);
    return buffer;
}

TEST(ExpertOnDeviceHostModules, AResetPutsTheModuleOnItsConfiguredTopologyAndItsSelfTestPasses) {
    standin::sysapi::installSwitchExpert();
    e2e::ModuleHost host({{"TK11", 2, "47b1", "", "", "", ""}});
    const std::string path = host.path(2);
    // Moves the module away from its configured topology first; otherwise the comparison after the
    // expert's reset could hold without the reset having done anything.
    ASSERT_EQ(qozr9_sessionless_reset(path.c_str(), kOtherTopology, nullptr), 0);
    ASSERT_EQ(currentTopology(path), kOtherTopology);

    IvkSysFramework* framework = nullptr;
    ASSERT_EQ(qosysInstantiateFramework3(1, 0, 2, u"ru-vezava", &framework), S_OK);
    const standin::sysapi::ExpertCalls calls;
    std::vector<std::string> names;
    ASSERT_EQ(calls.itemNames(names), S_OK);
    ASSERT_EQ(names.size(), 1u);
    // Read from the item's own properties and compared with the driver's answer after the reset.
    const std::string configured = calls.itemString(names[0], kConfiguredTopology);
    EXPECT_EQ(configured, "TK11/1-Wire 128x1 Mux");

    const auto reset = calls.reset(names[0], 0);
    EXPECT_EQ(reset.result, S_OK) << reset.text;
    EXPECT_EQ(currentTopology(path), configured);
    const auto selfTest = calls.selfTest(names[0], 0);
    EXPECT_EQ(selfTest.result, S_OK) << selfTest.text;

    // The framework is released first, then the expert unloaded, and the device host stopped last,
    // so that the expert is gone before its module is.
    framework->Release();
    standin_sysapi_unloadExpert(u"ru-vezava");
    EXPECT_EQ(host.stop(), 0) << host.log();
}

}  // namespace
