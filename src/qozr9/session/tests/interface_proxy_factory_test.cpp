// The proxy factory and the reset to a topology, on simulated modules standing in for real ones;
// the details of a refused open, on a module published by a device host of the test's own.
#include <sys/socket.h>
#include <unistd.h>

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ascapsu/capabilities_manager.h"
#include "device_database.h"
#include "socket_address.h"
#include "qoapal/device_interface_proxy.h"
#include "qoapal/status.h"
#include "qoerr/exception.h"
#include "qozr9/interface_proxy_factory.h"
#include "qozr9/sessionless_reset.h"
#include "qozr9_driver_codegen/simulated_interface_proxy_qozr9.h"
#include "sass/simulated_interface_proxy_switch.h"
#include "zr9/identity.h"
#include "zr9test/listen_as_user.h"
#include "zr9test/machine_root.h"
#include "zr9test/topology_install.h"

// The next non-throwing array allocation of this thread fails when asked: the platform's module
// enumeration allocates through it, so an open can be refused without any system call failing.
namespace {
thread_local bool failNextNothrowArray = false;
}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (failNextNothrowArray) {
        failNextNothrowArray = false;
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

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

namespace devdb = standin::devdb;

// One module published as the device host publishes it, and a host socket that takes
// connections, where the device open refuses it before a word is sent: a host of another user, or
// a socket in a host folder that other users may write (so it may not be the host's).
enum class Untrusted { kFolderOthersMayWrite, kAnotherUsersHost };

class UntrustedHost {
public:
    static constexpr const char* kPath =
        "\\\\?\\PCI#VEN_1A51&DEV_7A21&SUBSYS_7A211A51&REV_01#5&1A510001&0&10#{5A7E3C91-2B4D-4F60-9A1C-7D2E8B3F4A51}\\00";

    explicit UntrustedHost(Untrusted kind) : folder_(devdb::hostFolder(zr9test::machineRoot())) {
        const auto root = zr9test::machineRoot();
        std::filesystem::create_directories(folder_);
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
        lock_ = devdb::holdHostLock(root);
        const std::string bridge = "PCI\\VEN_8086&DEV_1D10&SUBSYS_00000000&REV_01\\3&11583659&0&1C";
        const std::string module = "PCI\\VEN_1A51&DEV_7A21&SUBSYS_7A211A51&REV_01\\5&1A510001&0&10";
        devdb::Database database;
        database.nodes = {node("HTREE\\ROOT\\0", "", "HTREE"), node("ACPI\\PNP0A08\\0", "HTREE\\ROOT\\0", "ACPI"),
                          node(bridge, "ACPI\\PNP0A08\\0", "PCI"), node(module, bridge, "PCI")};
        database.interfaces.push_back({module, zr9::kInterfaceClassGuidText, kPath, true});
        published_ = devdb::save(devdb::databasePath(root), database);
        // A root of any length: the socket is bound as the host binds it.
        listen_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        const std::filesystem::path socketPath = devdb::socketPath(root);
        const int bound = listen_ < 0 ? errno : devdb::bindSocket(listen_, socketPath);
        if (bound != 0) failure_ = devdb::socketFailureText(socketPath, bound);
        if (kind == Untrusted::kAnotherUsersHost) {
            listening_ = bound == 0 && zr9test::listenAsUser(listen_, zr9test::kNobodyUser, 4);
            if (bound == 0 && !listening_) failure_ = "this process may not listen as another user";
        } else {
            listening_ = bound == 0 && ::listen(listen_, 4) == 0;
            std::filesystem::permissions(folder_, std::filesystem::perms::group_write,
                                         std::filesystem::perm_options::add);
        }
    }
    ~UntrustedHost() {
        if (listen_ >= 0) ::close(listen_);
        if (lock_ >= 0) ::close(lock_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    UntrustedHost(const UntrustedHost&) = delete;
    UntrustedHost& operator=(const UntrustedHost&) = delete;

    bool ready() const { return lock_ >= 0 && published_ && listening_; }
    const std::string& failure() const { return failure_; }

private:
    static devdb::Node node(const std::string& id, const std::string& parent, const std::string& enumerator) {
        devdb::Node made;
        made.instanceId = id;
        made.parent = parent;
        made.enumerator = enumerator;
        return made;
    }

    std::filesystem::path folder_;
    int lock_ = -1;
    int listen_ = -1;
    bool published_ = false;
    bool listening_ = false;
    std::string failure_;
};

// A refused open of a module's path says what the system answered: the Win32 error item is
// there only when a system call failed, and then carries that call's error, which tells why a
// host was refused.
TEST_F(InterfaceProxyFactoryTest, ARefusedOpenCarriesTheErrorOfTheSystemCallThatFailedAndNoOther) {
    struct Case {
        const char* what;
        Untrusted host;
        bool noMemory;
        const char* platformStatus;
        const char* win32Item;  // nullptr: none
    };
    const Case cases[] = {
        {"the enumeration runs out of memory", Untrusted::kFolderOthersMayWrite, true,
         "\"-52000 qoapalerr_memoryFull\"", nullptr},
        {"a host whose folder others may write", Untrusted::kFolderOthersMayWrite, false,
         ": The path cannot be traversed because it contains an untrusted mount point.",
         R"("api":"win32","code":448,)"},
        {"a host of another user", Untrusted::kAnotherUsersHost, false, "\"-52009: Access is denied.",
         R"("api":"win32","code":5,)"},
    };
    for (const Case& c : cases) {
        UntrustedHost host(c.host);
        if (c.host == Untrusted::kAnotherUsersHost && ::geteuid() != 0) {
            std::printf("skipped (needs root to stand in for another user): %s\n", c.what);
            continue;
        }
        ASSERT_TRUE(host.ready()) << c.what << ": " << host.failure();
        SetLastError(ERROR_INVALID_DATA);  // an earlier call's error, which must not show
        failNextNothrowArray = c.noMemory;
        const auto refused = raised([] { InterfaceProxyFactory::create(UntrustedHost::kPath); });
        failNextNothrowArray = false;
        EXPECT_EQ(refused.first, static_cast<std::int32_t>(0xBFFA4002u)) << c.what;
        EXPECT_NE(refused.second.find("kUsageTypeInvalidIdentifier"), std::string::npos) << c.what;
        EXPECT_NE(refused.second.find(c.platformStatus), std::string::npos) << c.what << ": " << refused.second;
        if (c.win32Item != nullptr) {
            EXPECT_NE(refused.second.find(c.win32Item), std::string::npos) << c.what << ": " << refused.second;
        } else {
            EXPECT_EQ(refused.second.find("\"win32\""), std::string::npos) << c.what << ": " << refused.second;
        }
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
