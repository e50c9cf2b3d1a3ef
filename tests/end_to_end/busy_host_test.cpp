// A device host at its connection limit refuses an open: the caller gets the code of a path that
// cannot be opened, and the details say what the host answered, so that "busy, try again" reads
// differently from "no such module".
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "client_calls.h"
#include "device_test_support.h"
#include "module_host.h"
#include "zr9test/child_process.h"

namespace e2e {
namespace {

constexpr std::int32_t kInvalidResourceDescriptor = static_cast<std::int32_t>(0xBFFA4002u);

// Opens a session on the path (its first argument) and reports the code and the error details.
const zr9test::ChildBody kOpenAndReport("BusyHost.openAndReport", [](const zr9test::ChildLink& link) {
  std::uint64_t session = 0;
  const std::int32_t code = qozr9_openSession(link.argument(0).c_str(), &session, nullptr);
  if (code == 0) qozr9_closeSession(session, nullptr);
  link.reportLine(std::to_string(code));
  std::string details = lastError();
  for (char& c : details) c = c == '\n' ? ' ' : c;
  link.reportLine(details);
  return 0;
});

TEST(BusyHost, AnOpenRefusedAtTheConnectionLimitSaysWhatTheHostAnswered) {
  ModuleHost host({{"TK21", 2, "b21", "", "", "", ""}}, 60, {"--limits", "connections=1,silent-ms=120000"});
  const std::string path = host.path(2);

  // An open handle holds the host's one connection slot. The control connection of the host's
  // start-up may still be ending: opens are refused until it is gone.
  HANDLE held = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(devhost_test::eventually([&] { return (held = devhost_test::openDevice(path)) != INVALID_HANDLE_VALUE; }, 60))
      << "the host never accepted a connection";
  zr9test::ChildProcess client(kOpenAndReport, {path});
  const std::string code = client.nextLine();
  const std::string details = client.nextLine();
  EXPECT_EQ(client.wait(), 0);
  CloseHandle(held);
  EXPECT_EQ(code, std::to_string(kInvalidResourceDescriptor));
  EXPECT_NE(details.find("kUsageTypeInvalidIdentifier"), std::string::npos) << details;
  EXPECT_NE(details.find("kUsageTypePlatformStatus"), std::string::npos) << details;
  EXPECT_NE(details.find("Insufficient system resources"), std::string::npos) << details;

  EXPECT_EQ(host.stop(), 0) << "the device host reported a leak";
}

}  // namespace
}  // namespace e2e
