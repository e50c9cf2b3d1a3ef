// The proxy factory and the reset to a topology, on simulated modules standing in for real ones.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ascapsu/capabilities_manager.h"
#include "qoapal/device_interface_proxy.h"
#include "qoapal/status.h"
#include "qoerr/exception.h"
#include "qozr9/interface_proxy_factory.h"
#include "qozr9/sessionless_reset.h"
#include "qozr9_driver_codegen/simulated_interface_proxy_qozr9.h"
#include "sass/simulated_interface_proxy_switch.h"
#include "zr9/identity.h"
#include "zr9test/topology_install.h"

namespace {

using qozr9::InterfaceProxyFactory;

const ascapsu::CapabilitiesInterface& caps(std::uint16_t productId) {
    const ascapsu::CapabilitiesInterface* found = ascapsu::CapabilitiesManager::instance().getCapabilities(productId);
    EXPECT_NE(found, nullptr);
    return *found;
}

// The code and details of what operation throws.
template <typename Operation>
std::pair<std::int32_t, std::string> raised(Operation&& operation) {
    try {
        operation();
    } catch (const qoerr::Exception& error) {
        return {error.status().code, error.what()};
    }
    return {0, ""};
}

// The bytes of a module's committed switch state, read as a session maps them.
std::vector<std::uint8_t> stateOf(qozr9::iInterfaceProxy_qozr9& proxy) {
    nQOAPALS100::tStatus status;
    proxy.acquireSwitchStateBuffer(status);
    const std::uint32_t size = proxy.getSwitchStateBufferSize(status);
    nQOAPAL000::tMemoryMapping mapping;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(proxy.mapMemory(1, size, 1, mapping, status));
    std::vector<std::uint8_t> copy(bytes, bytes + size);
    proxy.unmapMemory(mapping);
    proxy.releaseSwitchStateBuffer(nullptr, 0, false, status);
    EXPECT_FALSE(status.isFatal());
    return copy;
}

// A module that was never reset to a topology: no switch-state buffer.
qozr9::AutoInterfaceProxyPtr emptyModule() {
    nQOAPALS100::tStatus status;
    auto switchPart = std::make_unique<sass::SimulatedInterfaceProxy_switch>(nullptr, 0, 100, 200, status);
    return qozr9::AutoInterfaceProxyPtr(new qozr9_driver_codegen::SimulatedInterfaceProxy_qozr9(std::move(switchPart)));
}

class InterfaceProxyFactoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { zr9test::installTopologyData(); }
};

TEST_F(InterfaceProxyFactoryTest, CreateRefusesBadPathsWithTheirReports) {
    const auto null = raised([] { InterfaceProxyFactory::create(nullptr); });
    EXPECT_EQ(null.first, static_cast<std::int32_t>(0xBFFA0058u));
    EXPECT_NE(null.second.find("Null Pointer - variable name: interfacePath"), std::string::npos);

    const std::string tooLong(257, 'a');
    const auto longPath = raised([&] { InterfaceProxyFactory::create(tooLong.c_str()); });
    EXPECT_EQ(longPath.first, static_cast<std::int32_t>(0xBFFA4002u));
    EXPECT_NE(longPath.second.find("kUsageTypeMaxIdentifierLength"), std::string::npos);
    EXPECT_NE(longPath.second.find("256"), std::string::npos);

    // Exactly 256 characters and the empty path reach the open, which finds no module.
    for (const std::string& path : {std::string(256, 'a'), std::string()}) {
        const auto unopened = raised([&] { InterfaceProxyFactory::create(path.c_str()); });
        EXPECT_EQ(unopened.first, static_cast<std::int32_t>(0xBFFA4002u));
        EXPECT_NE(unopened.second.find("kUsageTypeInvalidIdentifier"), std::string::npos);
        // No module of that name: nothing more to say (a refused open of a module's path says
        // what the system answered).
        EXPECT_EQ(unopened.second.find("kUsageTypePlatformStatus"), std::string::npos);
    }
}

TEST_F(InterfaceProxyFactoryTest, SimulatedModuleIsResetToTheTopologyWithTheModelsTimes) {
    const auto& tk21 = caps(zr9::kSubsystemIdTK21);
    auto proxy = InterfaceProxyFactory::createSimulated(tk21, "tk21/2-wire 4x64 matrix");
    nQOAPALS100::tStatus status;
    EXPECT_EQ(proxy->getSettlingTime(status), tk21.getTimingCaps().settlingTimeUs);
    EXPECT_EQ(proxy->getSecondaryTime(status), tk21.getTimingCaps().secondaryTimeUs);
    const std::vector<std::uint8_t> state = stateOf(*proxy);
    ASSERT_GE(state.size(), 32u);
    EXPECT_STREQ(reinterpret_cast<const char*>(state.data()), "TK21/2-Wire 4x64 Matrix");  // stored spelling
}

TEST_F(InterfaceProxyFactoryTest, ResetToAnotherModelsTopologyChangesNothing) {
    auto proxy = InterfaceProxyFactory::createSimulated(caps(zr9::kSubsystemIdTK21), "TK21/2-Wire 4x64 Matrix");
    const std::vector<std::uint8_t> before = stateOf(*proxy);
    const auto refused = raised(
        [&] { qozr9::sessionlessResetToTopology(*proxy, caps(zr9::kSubsystemIdTK21), "TK31/Quad 4x1 Mux"); });
    EXPECT_EQ(refused.first, static_cast<std::int32_t>(0xBFFA400Du));
    EXPECT_EQ(stateOf(*proxy), before);
    EXPECT_EQ(raised([&] { qozr9::sessionlessResetToTopology(*proxy, caps(zr9::kSubsystemIdTK21), nullptr); }).first,
              static_cast<std::int32_t>(0xBFFA0058u));
}

TEST_F(InterfaceProxyFactoryTest, CopyOfADeviceStartsFromItsStateAndTimes) {
    auto device = InterfaceProxyFactory::createSimulated(caps(zr9::kSubsystemIdTK31), "TK31/Quad 4x1 Mux");
    nQOAPALS100::tStatus status;
    device->setSettlingTime(1234, status);
    auto copy = InterfaceProxyFactory::createSimulatedFromDevice(*device);
    EXPECT_EQ(stateOf(*copy), stateOf(*device));
    EXPECT_EQ(copy->getSettlingTime(status), 1234u);
    // The device's lock is free again and the copy is independent of it.
    device->acquireSwitchStateBuffer(status);
    EXPECT_FALSE(status.isFatal());
    device->releaseSwitchStateBuffer(nullptr, 0, false, status);
    const std::vector<std::uint8_t> deviceState = stateOf(*device);
    copy->acquireSwitchStateBuffer(status);
    nQOAPAL000::tMemoryMapping mapping;
    auto* bytes = reinterpret_cast<std::uint8_t*>(copy->mapMemory(1, 64, 1, mapping, status));
    bytes[40] ^= 0xFF;
    copy->unmapMemory(mapping);
    copy->releaseSwitchStateBuffer(nullptr, 0, true, status);
    ASSERT_FALSE(status.isFatal());
    EXPECT_NE(stateOf(*copy), deviceState);
    EXPECT_EQ(stateOf(*device), deviceState);
}

TEST_F(InterfaceProxyFactoryTest, CopyOfANeverResetDeviceFailsAndLeavesItsLockFree) {
    auto device = emptyModule();
    const auto refused = raised([&] { InterfaceProxyFactory::createSimulatedFromDevice(*device); });
    EXPECT_EQ(refused.first, static_cast<std::int32_t>(0xBFFA001Du));
    EXPECT_NE(refused.second.find("SwitchState should be allocated before opening a simulated session"),
              std::string::npos);
    nQOAPALS100::tStatus status;
    device->acquireSwitchStateBuffer(status);
    EXPECT_FALSE(status.isFatal());
}

}  // namespace
