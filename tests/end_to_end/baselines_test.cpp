// Resistance baselines live in the module's flash: what a client writes reads back equal, also
// from a new session after the device host restarted on the same machine root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_calls.h"
#include "module_host.h"

namespace e2e {
namespace {

constexpr const char* kTopology = "TK21/2-Wire 4x64 Matrix";

Baselines baselinesOf(std::uint64_t session, const char* relays, std::size_t count) {
  Baselines b;
  EXPECT_EQ(readBaselines(session, relays, count, b), 0) << lastError(session);
  return b;
}

TEST(Baselines, WrittenValuesReadBackAlsoAfterTheDeviceHostRestarts) {
  // A fresh machine root: the module's flash starts from its factory images.
  ModuleHost host({{"TK21", 2, "ba21", "", "", "", ""}});
  std::uint64_t session = resetAndOpen(host.path(2), kTopology);

  const Baselines factory = baselinesOf(session, "K0,K1,K2,K40", 4);
  for (double ohms : factory.ohms) {
    EXPECT_GE(ohms, 0.040);
    EXPECT_LE(ohms, 0.071);
  }

  const std::vector<std::uint32_t> contacts = {0, 0, 0};
  const std::vector<std::uint32_t> counts = {7, 80000, 9};
  const std::vector<double> written = {0.1, 1.2345, 0.05};
  ASSERT_EQ(qozr9_writeResistanceBaselines(session, "K0,K1,K2", contacts.data(), 30.5f, counts.data(), written.data(),
                                           nullptr),
            0)
      << lastError(session);
  const auto check = [&](const Baselines& b) {
    EXPECT_EQ(b.temperature, 30.5f);
    EXPECT_EQ(b.counts, (std::vector<std::uint32_t>{7, 80000, 9, factory.counts[3]}));
    // Stored in whole milliohms.
    EXPECT_DOUBLE_EQ(b.ohms[0], 0.1);
    EXPECT_DOUBLE_EQ(b.ohms[1], 1.234);
    EXPECT_DOUBLE_EQ(b.ohms[2], 0.05);
    EXPECT_DOUBLE_EQ(b.ohms[3], factory.ohms[3]) << "a relay not written keeps its factory value";
  };
  check(baselinesOf(session, "K0,K1,K2,K40", 4));
  EXPECT_EQ(qozr9_closeSession(session, nullptr), 0) << lastError();

  EXPECT_EQ(host.restart(), 0) << "the device host reported a leak";
  session = resetAndOpen(host.path(2), kTopology);
  check(baselinesOf(session, "K0,K1,K2,K40", 4));
  EXPECT_EQ(qozr9_closeSession(session, nullptr), 0) << lastError();
  EXPECT_EQ(host.stop(), 0) << "the device host reported a leak";
}

}  // namespace
}  // namespace e2e
