// The sessionless attribute reads over simulated modules standing in for opened real ones: typed
// reads reach the board and the switch attributes, string reads of the switch-state group reach
// the switch-state texts, and no read leaves the module lock behind.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ascapsu/capabilities_manager.h"
#include "qoapal/status.h"
#include "qoerr/exception.h"
#include "qozr9/interface_proxy_factory.h"
#include "qozr9/sessionless_attribute_read.h"
#include "qozr9/sessionless_bundle.h"
#include "qozr9_driver_codegen/simulated_interface_proxy_qozr9.h"
#include "sass/auto_switch_state_buffer_lock.h"
#include "sass/simulated_interface_proxy_switch.h"
#include "zr9/identity.h"
#include "zr9test/machine_root.h"
#include "zr9test/topology_install.h"

namespace {

using qozr9::InterfaceProxyFactory;
using qozr9::SessionlessBundle;

// The codes are written as unsigned hex, while a status holds a signed value: 0xBFFA0012 becomes
// -1074135022.
constexpr std::int32_t code(std::uint32_t value) { return static_cast<std::int32_t>(value); }
constexpr const char* kMatrix = "TK21/2-Wire 4x64 Matrix";
constexpr const char* kMux = "TK31/Quad 4x1 Mux";

const ascapsu::CapabilitiesInterface& caps(std::uint16_t productId) {
    return *ascapsu::CapabilitiesManager::instance().getCapabilities(productId);
}

// Returns the code of the raised qoerr::Exception, or 0 if the operation went through, so
// expecting an error code also fails when nothing was raised. Exceptions of other types pass on to
// the test framework.
template <typename Operation>
std::int32_t raisedCode(Operation&& operation) {
    try {
        operation();
    } catch (const qoerr::Exception& error) {
        return error.status().code;
    }
    return 0;
}

// The mux as installed, with two initially connected pairs added.
void installMuxWithInitialConnections() {
    const std::filesystem::path file = zr9test::machineRoot() / "C" / "Program Files (x86)" / "Tarvek" /
                                       "RU-Vezava" / "topology" / "TK31" / "Quad 4x1 Mux.top";
    std::string text;
    {
        std::ifstream source(file, std::ios::binary);
        // ASSERT_TRUE leaves the function with a plain return, which is why this helper has to
        // return void.
        ASSERT_TRUE(source.good()) << file;
        text.assign(std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>());
    }
    // The InitialChannelState test expects exactly these two pairs, in this order, as
    // "ch1->com0,ch6->com1".
    text += "\n[InitiallyConnectedChannelState]\nch1->com0 = \"\"\nch6->com1 = \"\"\n";
    // The reading stream was closed at the end of the block above, before the file is truncated
    // and written anew.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// A second lock request succeeds only when no read kept the lock.
bool lockIsFree(qozr9::iInterfaceProxy_switch& module) {
    nQOAPALS100::tStatus status;
    module.acquireSwitchStateBuffer(status);
    if (status.isFatal()) return false;
    // A successful probe now holds the lock itself and must give it back, or the reads that follow
    // would be refused.
    module.releaseSwitchStateBuffer(nullptr, 0, false, status);
    return !status.isFatal();
}

class SessionlessAttributeRead : public ::testing::Test {
protected:
    // The order matters: the second call rewrites a topology file that the first one installs.
    static void SetUpTestSuite() {
        zr9test::installTopologyData();
        installMuxWithInitialConnections();
    }

    // The simulated module already has the given topology, which the bundle requires. "4711" is
    // the serial number that attribute 1150015 must return.
    static std::unique_ptr<SessionlessBundle> bundleOf(std::uint16_t productId, const char* topology) {
        return std::make_unique<SessionlessBundle>(InterfaceProxyFactory::createSimulated(caps(productId), topology),
                                                   caps(productId), "4711");
    }
};

TEST_F(SessionlessAttributeRead, TypedReadsReachTheSwitchAndBoardAttributesAndLeaveTheLockFree) {
    auto bundle = bundleOf(zr9::kSubsystemIdTK21, kMatrix);
    double settling = 0;
    qozr9::readSessionlessAttribute(*bundle, "", 1250004, settling);
    EXPECT_DOUBLE_EQ(settling, 0.003);  // the model's default, read from the module
    bool flag = false;
    qozr9::readSessionlessAttribute(*bundle, "", 1250002, flag);
    EXPECT_TRUE(flag);  // an idle module is debounced
    // Set to true first, so that the false expected below can come from nowhere but the read.
    flag = true;
    qozr9::readSessionlessAttribute(*bundle, "", 1200247, flag);
    EXPECT_FALSE(flag);
    std::int32_t channels = 0;
    // The null channel name is deliberate: an attribute that takes no channel must accept it just
    // like the empty text.
    qozr9::readSessionlessAttribute(*bundle, nullptr, 1050203, channels);
    // The 4x64 matrix has 4 row and 64 column channels, 68 together.
    EXPECT_EQ(channels, 68);
    std::string serial;
    qozr9::readSessionlessAttribute(*bundle, "", 1150015, serial);
    EXPECT_EQ(serial, "4711");
    EXPECT_TRUE(lockIsFree(*bundle->proxy));

    // Per-channel marks follow the module's switch state.
    for (const std::uint32_t id : {1250001u, 1250003u}) {
        SCOPED_TRACE(id);
        qozr9::readSessionlessAttribute(*bundle, "R3", id, flag);
        EXPECT_FALSE(flag);
        {
            // The block ends the lock before the next read, which takes the lock itself and would
            // be refused otherwise.
            sass::AutoSwitchStateBufferLock lock(*bundle->proxy, false);
            // Index 3 is channel r3, the rows r0 to r3 coming first. Each id has its own mark:
            // Source for 1250001 and Configuration for 1250003.
            bundle->switchCore.switchState().channelStates[3].usage =
                id == 1250001u ? sass::ChannelUsage::Source : sass::ChannelUsage::Configuration;
            lock.setSend();
        }
        // Lower case here and upper case above show that the spelling of a channel name does not
        // matter.
        qozr9::readSessionlessAttribute(*bundle, "r3", id, flag);
        EXPECT_TRUE(flag);
        {
            sass::AutoSwitchStateBufferLock lock(*bundle->proxy, false);
            // Back to Normal, so that the first read of the next id again starts from an unmarked
            // channel.
            bundle->switchCore.switchState().channelStates[3].usage = sass::ChannelUsage::Normal;
            lock.setSend();
        }
        EXPECT_TRUE(lockIsFree(*bundle->proxy));
    }

    // Wrong type and unknown id are the registry's refusals.
    std::uint32_t wrongType = 0;
    // 1250004 was read as a double above; asking for it as uint32_t must fail and not convert.
    EXPECT_EQ(raisedCode([&] { qozr9::readSessionlessAttribute(*bundle, "", 1250004, wrongType); }),
              code(0xBFFA0015u));
    EXPECT_EQ(raisedCode([&] { qozr9::readSessionlessAttribute(*bundle, "", 999, flag); }), code(0xBFFA0012u));
    EXPECT_TRUE(lockIsFree(*bundle->proxy));
}

TEST_F(SessionlessAttributeRead, InitialChannelStateIsTheTopologysInitiallyConnectedPairs) {
    auto bundle = bundleOf(zr9::kSubsystemIdTK31, kMux);
    std::string typed;
    qozr9::readSessionlessAttribute(*bundle, "", 1151001, typed);
    EXPECT_EQ(typed, "ch1->com0,ch6->com1");
    // The registry read and the direct switch-state read must agree on this id, as both serve it.
    EXPECT_EQ(qozr9::readSwitchStringAttribute(*bundle->proxy, bundle->capabilities, 1151001, ""), typed);
}

TEST_F(SessionlessAttributeRead, SwitchStateTextsComeFromTheModulesSwitchCore) {
    auto bundle = bundleOf(zr9::kSubsystemIdTK21, kMatrix);
    // This connection shows up in two expected texts below: relay K5 is closed in 1151004, and
    // 1151011 lists the pair [0,9]. The 9 is c5, whose index follows the four rows: 4 + 5.
    bundle->channelAPI.connect("r0->c5");
    const auto read = [&](std::uint32_t id, const char* channel) {
        return qozr9::readSwitchStringAttribute(*bundle->proxy, bundle->capabilities, id, channel);
    };
    // The part field is a piece that the returned text must contain, as the full JSON covers all
    // channels or relays. For the last three ids the channel field holds a topology name. The mux
    // is not the module's current topology, so 1151012 reports no match and an empty list.
    struct Case {
        std::uint32_t id;
        const char* channel;
        const char* part;
    } cases[] = {
        {1151005, "", kMatrix},
        {1151007, "", "{\"r0\":{\"id\":0},\"r1\":{\"id\":1}"},
        {1151004, "", "\"K4\":{\"position\":\"open\"},\"K5\":{\"position\":\"closed\"},\"K6\""},
        {1151008, "", "{\"K0\":0,\"K1\":0"},
        {1151010, "tk21/2-wire 4x64 matrix", "[]"},
        {1151011, "tk21/2-wire 4x64 matrix",
         "{\"CurrentConnections\":{\"TopologyMatchesCurrentTopology\":true,\"Connections\":[[0,9]]}}"},
        {1151012, "TK31/Quad 4x1 Mux",
         "{\"CurrentLazyConnections\":{\"TopologyMatchesCurrentTopology\":false,\"Connections\":[]}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_TRUE(qozr9::isSwitchStringAttribute(c.id));
        EXPECT_NE(read(c.id, c.channel).find(c.part), std::string::npos) << read(c.id, c.channel);
        EXPECT_TRUE(lockIsFree(*bundle->proxy));
    }
    EXPECT_FALSE(qozr9::isSwitchStringAttribute(1151002));  // a device attribute of the capability tables
    // The read function does not check the id itself; an id outside the switch-state group travels
    // on to the container, which refuses it with 0xBFFA000C.
    EXPECT_EQ(raisedCode([&] { read(1151002, ""); }), code(0xBFFA000Cu));
    EXPECT_EQ(raisedCode([&] { read(1151007, "r0"); }), code(0xBFFA0010u));  // takes no channel
    EXPECT_TRUE(lockIsFree(*bundle->proxy));
}

// The module is put together by hand here, since bundleOf passes a topology to createSimulated and
// this test needs a module without one. Then 1151005 must give the empty text while the other
// switch-state ids tried raise 0xBFFA001D.
TEST_F(SessionlessAttributeRead, AModuleNeverResetHasNoTopologyAndNoSwitchStateTexts) {
    nQOAPALS100::tStatus status;
    auto switchPart = std::make_unique<sass::SimulatedInterfaceProxy_switch>(nullptr, 0, 100, 200, status);
    const qozr9::AutoInterfaceProxyPtr module(
        new qozr9_driver_codegen::SimulatedInterfaceProxy_qozr9(std::move(switchPart)));
    const auto& tk21 = caps(zr9::kSubsystemIdTK21);
    EXPECT_EQ(qozr9::readSwitchStringAttribute(*module, tk21, 1151005, ""), "");
    for (const std::uint32_t id : {1151001u, 1151004u, 1151007u, 1151008u, 1151011u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(raisedCode([&] { qozr9::readSwitchStringAttribute(*module, tk21, id, ""); }), code(0xBFFA001Du));
    }
    // The failed reads must have released the lock as well, not just the successful one.
    EXPECT_TRUE(lockIsFree(*module));
}

}  // namespace
