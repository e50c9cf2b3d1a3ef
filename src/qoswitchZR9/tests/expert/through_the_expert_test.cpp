// The exports by device name on a module of the built driver, found through the switch expert that
// the framework stand-in loads (its alias "PXI<chassis>Slot<slot>"), in a graphical-environment process.
#include <gtest/gtest.h>

#include <standin/expert_install.h>
#include <standin/sysapi_control.h>

#include <string>

#include "gwrt.h"
#include "module_host.h"
#include "qoSwitchZR9.h"
#include "qozr9/qozr9.h"
#include "sass/system_api_helper.h"
#include "zr9test/error_texts_install.h"

namespace {

// Follows an alias from the expert to a module and back. The expert is asked for the configured
// topology, a call by name puts the module on it, and the result is read through qozr9 and through
// the exports. The expert must be installed before the first lookup by alias, and it is unloaded
// before the host stops.
constexpr uint32_t kCurrentTopology = 1151005;

// qozr9's own answer: "" for a module never reset.
std::string currentTopology(const std::string& path) {
    char text[64] = {};
    uint64_t needed = 0;
    EXPECT_EQ(qozr9_sessionless_getAttributeString(path.c_str(), nullptr, kCurrentTopology, sizeof text, &needed,
                                                   text, nullptr),
              0);
    return text;
}

TEST(ThroughTheExpert, AModulesAliasReachesItOnItsConfiguredTopology) {
    zr9test::installErrorTexts();
    standin::sysapi::installSwitchExpert();
    e2e::ModuleHost host({{"TK21", 2, "49e2", "", "", "", ""}});
    const std::string path = host.path(2);
    ASSERT_EQ(currentTopology(path), "");

    const HMODULE runTime = LoadLibraryA("gwrt.dll");
    ASSERT_NE(runTime, nullptr);
    const auto fromPtr =
        reinterpret_cast<MgErr (*)(LStrHandle*, int32_t, const char*)>(GetProcAddress(runTime, "LStrFromPtr"));
    const auto dispose = reinterpret_cast<MgErr (*)(void*)>(GetProcAddress(runTime, "DSDisposeHandle"));
    const auto textOf = [](LStrHandle h) {
        return std::string(reinterpret_cast<const char*>((*h)->str), static_cast<std::size_t>((*h)->cnt));
    };
    LStrHandle errorText = nullptr;
    LStrHandle value = nullptr;
    fromPtr(&errorText, 0, "");
    fromPtr(&value, 0, "");

    // Asking the expert keeps the test free of a fixed topology name. The name must not be empty,
    // because a module never reset reads "" as well and the comparison below would prove nothing.
    const std::string configured = sass::SystemAPIHelper("PXI1Slot2", sass::kSwitchExpertName).getConfiguredTopology();
    ASSERT_FALSE(configured.empty());
    // The module has no topology yet, so this call first has it reset to the configured one.
    EXPECT_EQ(GW_qoSwitchZR9_DisconnectAll("PXI1Slot2", 1, errorText), 0) << textOf(errorText);
    EXPECT_EQ(currentTopology(path), configured);
    // The alias is in lower case here: it is matched without regard to case.
    EXPECT_EQ(GW_qoSwitchZR9_GetAttributeString("pxi1slot2", kCurrentTopology, "", value, errorText), 0)
        << textOf(errorText);
    EXPECT_EQ(textOf(value), configured);
    char buffer[64] = {};
    uint32_t size = sizeof buffer;
    EXPECT_EQ(qoSwitchZR9_SessionlessGetAttributeString("PXI1Slot2", kCurrentTopology, "", &size, buffer), 0);
    EXPECT_EQ(std::string(buffer), configured);
    EXPECT_EQ(size, configured.size() + 1);
    EXPECT_EQ(GW_qoSwitchZR9_WaitForDebounce("PXI1Slot3", errorText), static_cast<int32_t>(0xBFFA4002u))
        << "no module in that slot";
    // The error text must name the device that was asked for, so a user can tell which name
    // failed.
    EXPECT_NE(textOf(errorText).find("PXI1Slot3"), std::string::npos) << textOf(errorText);

    dispose(value);
    dispose(errorText);
    standin_sysapi_unloadExpert(u"ru-vezava");
    EXPECT_EQ(host.stop(), 0) << host.log();
}

}  // namespace
