// Copies between the driver and a client's memory: straight into the verified client process,
// or as round trips over its connection that a silent client cannot hold up for ever.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>

#include <zr9test/machine_root.h>

#include "devhost_wire.h"
#include "device_database.h"
#include "device_test_support.h"
#include "socket_address.h"
#include "test_driver_protocol.h"

namespace devhost_test {
namespace {

namespace wire = standin::devwire;

const std::string kModule = "model=TK11,chassis=1,slot=2,serial=A1";
constexpr std::int32_t kInvalidParameter = static_cast<std::int32_t>(0xC000000D);

int connectRaw() {
  const int socket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const auto path = standin::devdb::socketPath(zr9test::machineRoot());
  if (socket < 0 || standin::devdb::connectSocket(socket, path) != 0) {
    if (socket >= 0) ::close(socket);
    return -1;
  }
  return socket;
}

// A client speaking the wire protocol itself, so the test decides whether it answers callbacks.
class RawClient {
 public:
  explicit RawClient(const std::string& path) {
    handle_ = connectRaw();
    wire::Message reply;
    if (handle_ < 0 || !wire::send(handle_, wire::header(wire::Type::Open), path.data(), path.size()) ||
        !wire::receive(handle_, reply) || reply.header.status != 0) {
      return;
    }
    channel_ = connectRaw();
    wire::Message attached;
    if (channel_ < 0 || !wire::send(channel_, wire::header(wire::Type::Attach, 0, reply.header.a, reply.header.b)) ||
        !wire::receive(channel_, attached) || attached.header.status != 0) {
      ::close(channel_);
      channel_ = -1;
    }
  }
  ~RawClient() {
    if (channel_ >= 0) ::close(channel_);
    if (handle_ >= 0) ::close(handle_);
  }
  bool ready() const { return channel_ >= 0; }
  bool sendIoctl(std::uint32_t code, const void* in, std::size_t size, std::uint64_t outputLength) {
    return wire::send(channel_, wire::header(wire::Type::Ioctl, 0, code, outputLength), in, size);
  }
  // The next packet of the host within five seconds; nullopt when the connection ended.
  std::optional<wire::Message> next() {
    pollfd ready = {channel_, POLLIN, 0};
    wire::Message message;
    if (::poll(&ready, 1, 5000) <= 0 || !wire::receive(channel_, message)) return std::nullopt;
    return message;
  }
  // Whether the host ends the connection, sending nothing more, within a minute.
  bool ends() {
    pollfd ready = {channel_, POLLIN, 0};
    wire::Message message;
    return ::poll(&ready, 1, 60000) > 0 && !wire::receive(channel_, message);
  }

 private:
  int handle_ = -1;
  int channel_ = -1;
};

// With direct copies the driver reaches this process's memory without asking it: the raw client
// answers no callback, and every copy still completes with the semantics of the round trip.
TEST(DeviceHostClientMemory, DirectCopiesNeedNoAnswerOfTheClient) {
  HostProcess host({kModule}, {"--limits", "callback-ms=200"});
  RawClient client(interfacePaths().at(0));
  ASSERT_TRUE(client.ready());

  const char name[] = "quillFlashWindow";
  const NameRequest request{reinterpret_cast<std::uint64_t>(name), sizeof name - 1, 0};
  ASSERT_TRUE(client.sendIoctl(kCopyName, &request, sizeof request, 64));
  auto answer = client.next();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->header.type, static_cast<std::uint32_t>(wire::Type::Complete));
  EXPECT_EQ(answer->header.status, 0);
  EXPECT_EQ(std::string(answer->payload.begin(), answer->payload.end()), "quillFlashWindow");

  std::vector<unsigned char> target(70000, 0);
  const FillRequest fill{reinterpret_cast<std::uint64_t>(target.data()), 70000, 0x5A, {}};
  ASSERT_TRUE(client.sendIoctl(kFillCaller, &fill, sizeof fill, 0));
  answer = client.next();
  ASSERT_TRUE(answer) << host.log();
  EXPECT_EQ(answer->header.status, 0);
  EXPECT_EQ(std::count(target.begin(), target.end(), 0x5A), 70000);

  // A range that runs into an unmapped page fails whole, as does one that is not mapped at all.
  const long page = ::sysconf(_SC_PAGESIZE);
  auto* pages = static_cast<char*>(::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(::mprotect(pages + page, page, PROT_NONE), 0);
  const NameRequest straddling{reinterpret_cast<std::uint64_t>(pages + page - 4), 8, 0};
  const NameRequest unmapped{0x10, 8, 0};
  const FillRequest unwritable{reinterpret_cast<std::uint64_t>(pages + page - 4), 8, 0x11, {}};
  for (const auto* bad : {&straddling, &unmapped}) {
    ASSERT_TRUE(client.sendIoctl(kCopyName, bad, sizeof *bad, 64));
    answer = client.next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->header.status, kInvalidParameter);
  }
  ASSERT_TRUE(client.sendIoctl(kFillCaller, &unwritable, sizeof unwritable, 0));
  answer = client.next();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->header.status, kInvalidParameter);
  ::munmap(pages, 2 * page);
  EXPECT_EQ(host.log().find("did not answer"), std::string::npos);
  EXPECT_EQ(host.stop(), 0) << host.log();
}

// Without direct copies a copy is a callback: a client that never answers it loses its
// connection after the callback limit, and the host serves everybody else on. The limit is one
// that a client that answers meets on a loaded machine too.
TEST(DeviceHostClientMemory, AnUnansweredCopyEndsTheClientsConnectionAfterTheLimit) {
  HostProcess host({kModule}, {"--limits", "callback-ms=3000,direct-copies=0"});
  const std::string path = interfacePaths().at(0);
  RawClient silent(path);
  ASSERT_TRUE(silent.ready());
  const char name[] = "slotRam";
  const NameRequest request{reinterpret_cast<std::uint64_t>(name), sizeof name - 1, 0};
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(silent.sendIoctl(kCopyName, &request, sizeof request, 64));
  const auto callback = silent.next();
  ASSERT_TRUE(callback);
  EXPECT_EQ(callback->header.type, static_cast<std::uint32_t>(wire::Type::CopyFromUser));
  EXPECT_TRUE(silent.ends()) << "never answered, the callback must end the connection";
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(3000));
  EXPECT_TRUE(eventually([&] { return host.log().find("did not answer a callback within 3000 ms") != std::string::npos; }))
      << host.log();

  // A client that answers is served over the round trip with the same results.
  HANDLE device = openDevice(path);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  char copied[64] = {};
  DWORD bytes = 0;
  EXPECT_TRUE(DeviceIoControl(device, kCopyName, const_cast<NameRequest*>(&request), sizeof request, copied,
                              sizeof copied, &bytes, nullptr));
  EXPECT_EQ(std::string(copied, bytes), "slotRam");
  const NameRequest unmapped{0x10, 8, 0};
  EXPECT_FALSE(DeviceIoControl(device, kCopyName, const_cast<NameRequest*>(&unmapped), sizeof unmapped, copied,
                               sizeof copied, &bytes, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(device);
  EXPECT_EQ(host.stop(), 0) << host.log();
}

}  // namespace
}  // namespace devhost_test
