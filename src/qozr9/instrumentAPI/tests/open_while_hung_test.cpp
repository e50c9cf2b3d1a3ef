// An open that waits on a device host that never answers must not hold up the process's other
// sessions: the registry lock is not held while a session is built.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <zr9/identity.h>

#include "device_database.h"
#include "qozr9/qozr9.h"
#include "socket_address.h"
#include "zr9test/machine_root.h"
#include "zr9test/topology_install.h"

namespace {

namespace devdb = standin::devdb;

constexpr int32_t kAlreadyOpen = static_cast<int32_t>(0xBFFA4001u);
const std::string kBridge = "PCI\\VEN_8086&DEV_1D10&SUBSYS_00000000&REV_01\\3&11583659&0&1C";
const std::string kModule = "PCI\\VEN_1A51&DEV_7A21&SUBSYS_7A211A51&REV_01\\5&1A510001&0&10";
const std::string kModulePath =
    "\\\\?\\PCI#VEN_1A51&DEV_7A21&SUBSYS_7A211A51&REV_01#5&1A510001&0&10#{5A7E3C91-2B4D-4F60-9A1C-7D2E8B3F4A51}\\00";

void setDword(const char* name, DWORD value) {
    const std::string key = "SYSTEM\\CurrentControlSet\\Enum\\" + kModule + "\\Device Parameters\\BusProperties";
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(opened, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
    RegCloseKey(opened);
}

devdb::Node node(const std::string& id, const std::string& parent, const std::string& enumerator) {
    devdb::Node n;
    n.instanceId = id;
    n.parent = parent;
    n.enumerator = enumerator;
    return n;
}

// Publishes one module and listens on the host socket: accepts every connection and answers
// none, until released (then every connection closes and the waiting opens fail). Takes the place
// of a device host on the machine root and leaves nothing of one behind.
class SilentHost {
public:
    SilentHost() {
        const auto root = zr9test::machineRoot();
        folder_ = devdb::hostFolder(root);
        std::filesystem::create_directories(folder_);
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
        lock_ = devdb::holdHostLock(root);
        if (lock_ < 0) throw std::runtime_error("another device host runs on the machine root");
        devdb::Database database;
        database.nodes = {node("HTREE\\ROOT\\0", "", "HTREE"), node("ACPI\\PNP0A08\\0", "HTREE\\ROOT\\0", "ACPI"),
                          node(kBridge, "ACPI\\PNP0A08\\0", "PCI"), node(kModule, kBridge, "PCI")};
        database.interfaces.push_back({kModule, zr9::kInterfaceClassGuidText, kModulePath, true});
        devdb::save(devdb::databasePath(root), database);
        setDword("pciSubsystemID", 0x7A21);

        const std::filesystem::path socketPath = devdb::socketPath(root);
        ::unlink(socketPath.c_str());  // a host that ended leaves its socket file
        listen_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        const int bound = listen_ < 0 ? errno : devdb::bindSocket(listen_, socketPath);
        if (bound != 0) {
            closeAll();
            throw std::runtime_error("cannot listen: " + devdb::socketFailureText(socketPath, bound));
        }
        if (::listen(listen_, 16) != 0 || ::pipe(wake_) != 0) {
            const std::string reason = std::strerror(errno);
            closeAll();
            throw std::runtime_error("cannot listen on " + socketPath.string() + ": " + reason);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~SilentHost() {
        release();
        thread_.join();
        closeAll();
    }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;
    std::size_t accepted() const { return accepted_.load(); }
    void release() { (void)!::write(wake_[1], "x", 1); }

private:
    void run() {
        std::vector<int> held;
        for (;;) {
            pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) break;
            const int socket = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket >= 0) {
                held.push_back(socket);
                accepted_++;
            }
        }
        for (int socket : held) ::close(socket);
    }
    void closeAll() {
        for (int fd : {listen_, wake_[0], wake_[1], lock_}) {
            if (fd >= 0) ::close(fd);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);  // socket, database and lock
    }
    std::filesystem::path folder_;
    int lock_ = -1;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<std::size_t> accepted_{0};
    std::thread thread_;
};

// The open that waits on the host, in a thread of its own; however the test ends, the host lets
// go of it first and the thread is joined.
class HungOpen {
public:
    explicit HungOpen(SilentHost& host)
        : host_(host), thread_([this] {
              uint64_t handle = 0;
              result_ = qozr9_openSession(kModulePath.c_str(), &handle, nullptr);
          }) {}
    ~HungOpen() { end(); }
    HungOpen(const HungOpen&) = delete;
    HungOpen& operator=(const HungOpen&) = delete;
    // Releases the host and answers the open's code.
    int32_t end() {
        host_.release();
        if (thread_.joinable()) thread_.join();
        return result_.load();
    }

private:
    SilentHost& host_;
    std::atomic<int32_t> result_{1};
    std::thread thread_;
};

TEST(OpenWhileHung, OtherSessionsAreServedWhileAnOpenWaitsOnTheDeviceHost) {
    zr9test::installTopologyData();
    SilentHost host;
    HungOpen hung(host);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (host.accepted() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(host.accepted(), 0u) << "the open never reached the host";

    // In another thread (so a regression fails here instead of hanging the test): an open, a
    // connect and a close of another session, and a second open of the waiting name.
    auto others = std::async(std::launch::async, [] {
        std::string name = "other";
        uint64_t handle = 0;
        int32_t codes[4] = {};
        codes[0] = qozr9_openSimulated(name.data(), "TK21/2-wire 4x64 matrix", &handle, nullptr);
        codes[1] = qozr9_connect(handle, "r0->c5", nullptr);
        codes[2] = qozr9_closeSession(handle, nullptr);
        uint64_t second = 0;
        codes[3] = qozr9_openSession(kModulePath.c_str(), &second, nullptr);
        return std::vector<int32_t>(std::begin(codes), std::end(codes));
    });
    const bool served = others.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const int32_t hungResult = hung.end();
    ASSERT_TRUE(served) << "calls on another session waited for the hung open";
    EXPECT_EQ(others.get(), (std::vector<int32_t>{0, 0, 0, kAlreadyOpen}));
    EXPECT_LT(hungResult, 0);  // the host went away without an answer
}

}  // namespace
