// A device host at its connection limit refuses an open: the caller gets the code of a path that
// cannot be opened, and the details say what the host answered, so that "busy, try again" reads
// differently from "no such module".
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "child_process.h"
#include "client_calls.h"
#include "module_host.h"
#include "socket_address.h"
#include "zr9test/machine_root.h"

namespace e2e {
namespace {

constexpr std::int32_t kInvalidResourceDescriptor = static_cast<std::int32_t>(0xBFFA4002u);

// A connection to the host that says nothing: it holds one of the host's connection slots.
int holdConnection() {
  const auto path = zr9test::machineRoot() / "devhost" / "devhost.sock";
  const int socket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (socket >= 0 && standin::devdb::connectSocket(socket, path) == 0) return socket;
  if (socket >= 0) ::close(socket);
  return -1;
}

// The code and the error details of an open of this path in a process of its own.
std::pair<std::string, std::string> openInAnotherProcess(const std::string& path) {
  ChildProcess client([&](ChildLink link) {
    std::uint64_t session = 0;
    const std::int32_t code = qozr9_openSession(path.c_str(), &session, nullptr);
    if (code == 0) qozr9_closeSession(session, nullptr);
    link.reportLine(std::to_string(code));
    std::string details = lastError();
    for (char& c : details) c = c == '\n' ? ' ' : c;
    link.reportLine(details);
    return 0;
  });
  std::pair<std::string, std::string> outcome;
  outcome.first = client.nextLine();
  outcome.second = client.nextLine();
  EXPECT_EQ(client.wait(), 0);
  return outcome;
}

TEST(BusyHost, AnOpenRefusedAtTheConnectionLimitSaysWhatTheHostAnswered) {
  ModuleHost host({{"TK21", 2, "b21", "", "", "", ""}}, 15, {"--limits", "connections=1,silent-ms=120000"});
  const std::string path = host.path(2);

  const int held = holdConnection();
  ASSERT_GE(held, 0);
  const auto [code, details] = openInAnotherProcess(path);
  ::close(held);
  EXPECT_EQ(code, std::to_string(kInvalidResourceDescriptor));
  EXPECT_NE(details.find("kUsageTypeInvalidIdentifier"), std::string::npos) << details;
  EXPECT_NE(details.find("kUsageTypePlatformStatus"), std::string::npos) << details;
  EXPECT_NE(details.find("Insufficient system resources"), std::string::npos) << details;

  EXPECT_EQ(host.stop(), 0) << "the device host reported a leak";
}

}  // namespace
}  // namespace e2e
