// Relay counts are the module's lifetime counts: what a client set and what the relays added since
// read the same after a reset and after the device host restarted on the same machine root.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client_calls.h"
#include "module_host.h"

namespace e2e {
namespace {

constexpr const char* kTopology = "TK21/2-Wire 4x64 Matrix";
constexpr std::uint32_t kOpenAction = 20, kCloseAction = 21;

TEST(RelayCounts, SurviveAResetAndADeviceHostRestart) {
  ModuleHost host({{"TK21", 2, "c0a1", "", "", "", ""}});
  std::uint64_t session = resetAndOpen(host.path(2), kTopology);
  const std::vector<std::uint32_t> set = {123456, 4000000000u};
  ASSERT_EQ(qozr9_setRelayCounts(session, "K0,K1", set.data(), nullptr), 0) << lastError(session);
  // Counting goes on from the value set: a close and an open are two changes.
  ASSERT_EQ(qozr9_relayControl(session, "K1", kCloseAction, nullptr), 0) << lastError(session);
  ASSERT_EQ(qozr9_relayControl(session, "K1", kOpenAction, nullptr), 0) << lastError(session);
  ASSERT_EQ(qozr9_waitForSettle(session, 5000, nullptr), 0) << lastError(session);

  const auto check = [&](const char* when) {
    EXPECT_EQ(count(session, "K0"), 123456u) << when;
    EXPECT_EQ(count(session, "K1"), 4000000002u) << when;
  };
  check("as set and counted");
  EXPECT_EQ(qozr9_closeSession(session, nullptr), 0) << lastError();

  session = resetAndOpen(host.path(2), kTopology);
  check("after a reset");
  EXPECT_EQ(qozr9_closeSession(session, nullptr), 0) << lastError();

  EXPECT_EQ(host.restart(), 0) << "the device host reported a leak";
  session = resetAndOpen(host.path(2), kTopology);
  check("after a device-host restart");
  EXPECT_EQ(qozr9_closeSession(session, nullptr), 0) << lastError();
  EXPECT_EQ(host.stop(), 0) << "the device host reported a leak";
}

}  // namespace
}  // namespace e2e
