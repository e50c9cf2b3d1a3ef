// The sessionless reads by device path and the simulation seeded from a module, through libqozr9
// against a module of the device host: each answers what a session on the module answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client_calls.h"
#include "module_host.h"

namespace e2e {
namespace {

constexpr const char* kTopology = "TK21/2-Wire 4x64 Matrix";
constexpr std::uint32_t kChannelCount = 1050203;

// One device host and one module serve the whole suite, while each test gets a session of its own.
// Module state outlives a test: SetUp drops the routes, but nothing here puts back an attribute
// that a test has set, so a new test must not count on its earlier value.
class SessionlessReads : public ::testing::Test {
 protected:
  // The reset gives the module its topology before any session opens; the counts and route names
  // in the tests below hold only for it. A failed assertion here leaves host_ set, so
  // TearDownTestSuite still stops the host.
  static void SetUpTestSuite() {
    host_ = new ModuleHost({{"TK21", 2, "5121", "", "", "", ""}});
    path_ = host_->path(2);
    ASSERT_EQ(qozr9_sessionless_reset(path_.c_str(), kTopology, nullptr), 0) << lastError();
  }
  // host_ is still null when constructing the host threw. The host is stopped explicitly before
  // the delete because stop() returns the result that the leak check needs.
  static void TearDownTestSuite() {
    if (host_ == nullptr) return;
    EXPECT_EQ(host_->stop(), 0) << "the device host reported a leak";
    delete host_;
    host_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(host_, nullptr);
    ASSERT_EQ(qozr9_openSession(path_.c_str(), &session_, nullptr), 0) << lastError();
    ASSERT_EQ(qozr9_disconnectAll(session_, nullptr), 0) << lastError(session_);
  }
  // A zero handle means SetUp ended before it had a session, so there is nothing to close.
  void TearDown() override {
    if (session_ != 0) {
      EXPECT_EQ(qozr9_closeSession(session_, nullptr), 0);
    }
  }

  static const char* modulePath() { return path_.c_str(); }

  static ModuleHost* host_;
  static std::string path_;
  std::uint64_t session_ = 0;
};

ModuleHost* SessionlessReads::host_ = nullptr;
std::string SessionlessReads::path_;

TEST_F(SessionlessReads, DoubleAttributesAreTheSessionsValues) {
  // A settling time the session set is the module's, so the sessionless read sees it too.
  ASSERT_EQ(qozr9_setAttributeDouble(session_, "", kSettlingTimeAttribute, 0.125, nullptr), 0) << lastError(session_);
  // expected and value start from different numbers, -1 and -2, so a read that reports success
  // without writing its result cannot pass as equal.
  for (const std::uint32_t id : {kSettlingTimeAttribute, 1250005u, 1250006u, 1250016u, kTemperatureAttribute}) {
    double expected = -1;
    ASSERT_EQ(qozr9_getAttributeDouble(session_, "", id, &expected, nullptr), 0) << id << lastError(session_);
    double value = -2;
    EXPECT_EQ(qozr9_sessionless_getAttributeDouble(modulePath(), "", id, &value, nullptr), 0) << id << lastError();
    EXPECT_EQ(value, expected) << id;
  }
  // A null string in place of the empty one must reach the same attribute; settling starts at 0,
  // so 0.125 can only come from the call.
  double settling = 0;
  ASSERT_EQ(qozr9_sessionless_getAttributeDouble(modulePath(), nullptr, kSettlingTimeAttribute, &settling, nullptr), 0);
  EXPECT_EQ(settling, 0.125);
  // Another type, or a path with no module, fails and writes nothing.
  double untouched = 7.5;
  // The channel count is an Int32 attribute, so reading it as a double must give this exact code.
  // For the path without a module any negative status will do.
  EXPECT_EQ(qozr9_sessionless_getAttributeDouble(modulePath(), "", kChannelCount, &untouched, nullptr), code(0xBFFA0015));
  EXPECT_LT(qozr9_sessionless_getAttributeDouble("\\\\?\\nothing#here", "", kSettlingTimeAttribute, &untouched, nullptr), 0);
  EXPECT_EQ(untouched, 7.5);
  lastError();
}

TEST_F(SessionlessReads, Int32AttributesAreTheTopologysCounts) {
  struct Case {
    std::uint32_t id;
    std::int32_t expected;  // of the 4x64 matrix
  };
  // The 68 channels are the 4 and the 64 of the next two cases added together. Each value is
  // checked against the literal and against the session, so both reads being wrong in the same way
  // would still show.
  for (const Case c : {Case{kChannelCount, 68}, Case{1250018, 4}, Case{1250019, 64}, Case{1250017, 2}}) {
    std::int32_t fromSession = -1;
    ASSERT_EQ(qozr9_getAttributeInt32(session_, "", c.id, &fromSession, nullptr), 0) << c.id;
    std::int32_t value = -2;
    EXPECT_EQ(qozr9_sessionless_getAttributeInt32(modulePath(), "", c.id, &value, nullptr), 0) << c.id << lastError();
    EXPECT_EQ(value, c.expected) << c.id;
    EXPECT_EQ(value, fromSession) << c.id;
  }
  std::int32_t relays = -1;
  ASSERT_EQ(qozr9_sessionless_getAttributeInt32(modulePath(), "", kRelayCountAttribute, &relays, nullptr), 0);
  // No literal stands for the relay count: it has to match the number of names the session lists.
  EXPECT_EQ(static_cast<std::size_t>(relays), relayNames(session_).size());
  std::int32_t untouched = 9;
  EXPECT_EQ(qozr9_sessionless_getAttributeInt32(modulePath(), "", kSettlingTimeAttribute, &untouched, nullptr),
            code(0xBFFA0015));
  EXPECT_EQ(untouched, 9);
  lastError();
}

// A name by index through the size protocol: the size first, then the text.
template <typename Read>
std::string nameAt(Read read, std::uint64_t index, std::int32_t& status) {
  std::uint64_t needed = 0;
  // Size 0 with a null buffer asks only for the length. A negative status returns here with an
  // empty string, so callers must look at status before they trust the name; a positive one goes
  // on to the second call.
  status = read(index, 0, &needed, nullptr);
  if (status < 0) return {};
  std::string text(static_cast<std::size_t>(needed), '\0');
  status = read(index, needed, &needed, text.data());
  // Going through c_str() cuts the string at its first NUL, so a terminator counted in needed does
  // not end up in the result. With needed at 3 for "c1" and its NUL, the returned string has
  // length 2 and compares equal to "c1".
  return text.c_str();
}

TEST_F(SessionlessReads, ChannelNamesByIndexAreTheSessions) {
  std::int32_t count = 0;
  ASSERT_EQ(qozr9_getAttributeInt32(session_, "", kChannelCount, &count, nullptr), 0);
  ASSERT_EQ(count, 68);
  // This lambda and the next share one signature, which lets nameAt drive the sessionless and the
  // session call through the same two steps.
  const auto sessionless = [&](std::uint64_t i, std::uint64_t size, std::uint64_t* needed, char* buffer) {
    return qozr9_sessionless_getChannelName(modulePath(), i, size, needed, buffer, nullptr);
  };
  const auto sessioned = [&](std::uint64_t i, std::uint64_t size, std::uint64_t* needed, char* buffer) {
    return qozr9_getChannelName(session_, i, size, needed, buffer, nullptr);
  };
  // Channel indexes count from 1, so the valid ones are 1 to 68 and the loop includes count
  // itself.
  for (std::uint64_t i = 1; i <= static_cast<std::uint64_t>(count); ++i) {
    std::int32_t status = 0, expectedStatus = 0;
    const std::string expected = nameAt(sessioned, i, expectedStatus);
    // nameAt gives an empty string on failure, so without this check two failing reads would
    // compare as equal names.
    ASSERT_EQ(expectedStatus, 0) << i;
    EXPECT_EQ(nameAt(sessionless, i, status), expected) << i;
    EXPECT_EQ(status, 0) << i << lastError();
  }
  // Past the last channel, both refuse alike.
  std::int32_t status = 0, expectedStatus = 0;
  // Index 69 is the first one out of range. The status must be negative and the same from both
  // calls, so a caller can handle either alike.
  nameAt(sessioned, static_cast<std::uint64_t>(count) + 1, expectedStatus);
  nameAt(sessionless, static_cast<std::uint64_t>(count) + 1, status);
  EXPECT_LT(status, 0);
  EXPECT_EQ(status, expectedStatus);
  lastError(session_);
  lastError();
}

TEST_F(SessionlessReads, RelayNamesByIndexAreTheSessions) {
  const std::vector<std::string> expected = relayNames(session_);
  ASSERT_FALSE(expected.empty());
  const auto sessionless = [&](std::uint64_t i, std::uint64_t size, std::uint64_t* needed, char* buffer) {
    return qozr9_sessionless_getRelayName(modulePath(), i, size, needed, buffer, nullptr);
  };
  // Every call opens the module anew: a spread of indexes, both ends included.
  std::vector<std::size_t> indexes;
  // With 40 relays this would pick 0, 17 and 34, and the line after the loop adds 39. When the
  // last index is itself a multiple of 17 it is read twice, which does no harm.
  for (std::size_t i = 0; i < expected.size(); i += 17) indexes.push_back(i);
  indexes.push_back(expected.size() - 1);
  for (const std::size_t i : indexes) {
    std::int32_t status = 0;
    // The vector counts from 0 and the library from 1, hence i + 1 in the call and in the
    // messages.
    EXPECT_EQ(nameAt(sessionless, i + 1, status), expected[i]) << i + 1;
    EXPECT_EQ(status, 0) << i + 1 << lastError();
  }
  std::int32_t status = 0;
  nameAt(sessionless, expected.size() + 1, status);
  EXPECT_LT(status, 0);
  lastError();
}

TEST_F(SessionlessReads, ASimulationSeededFromTheModuleStartsFromItsStateAndNeverReachesIt) {
  // The route has to be connected and settled before the simulation opens, because the test
  // expects to find r1->c2 in it from the start.
  ASSERT_EQ(qozr9_connect(session_, "r1->c2", nullptr), 0) << lastError(session_);
  ASSERT_EQ(qozr9_waitForSettle(session_, 5000, nullptr), 0) << lastError(session_);
  std::uint64_t simulated = 0;
  ASSERT_EQ(qozr9_openSimulatedWithDeviceState(modulePath(), &simulated, nullptr), 0) << lastError();
  EXPECT_NE(simulated, session_);
  EXPECT_EQ(path(simulated, "r1", "c2"), "r1->c2");  // the module's route
  // The second route uses another row and another column, so it can stand beside the first without
  // sharing a channel with it.
  ASSERT_EQ(qozr9_connect(simulated, "r3->c7", nullptr), 0) << lastError(simulated);
  EXPECT_EQ(path(simulated, "r3", "c7"), "r3->c7");
  const std::vector<std::string> onModule = closedRelays(session_);
  const std::vector<std::string> inSimulation = closedRelays(simulated);
  // More relays than the module, and each of the module's among them: the simulation holds a
  // strict superset, so its new route added to the seeded state and did not replace it.
  EXPECT_GT(inSimulation.size(), onModule.size());
  for (const auto& relay : onModule) {
    EXPECT_NE(std::find(inSimulation.begin(), inSimulation.end(), relay), inSimulation.end()) << relay;
  }
  // This separates the two states in the other direction: the simulation drops a route that the
  // module must still have afterwards. Together with r3->c7, both an added and a removed route are
  // shown to stay inside the simulation.
  ASSERT_EQ(qozr9_disconnect(simulated, "r1->c2", nullptr), 0) << lastError(simulated);
  EXPECT_EQ(qozr9_closeSession(simulated, nullptr), 0);
  // The module kept its own route and never saw the simulated ones.
  EXPECT_EQ(path(session_, "r1", "c2"), "r1->c2");
  // "(failed)" is the text the path helper yields here for channels without a route between them.
  EXPECT_EQ(path(session_, "r3", "c7"), "(failed)");
  lastError(session_);

  // No module behind the path: refused, no handle.
  std::uint64_t none = 99;
  // none starts at 99, so reading 0 afterwards proves that the failing call cleared the handle.
  // The attribute reads differ: on failure they leave the caller's variable as it was.
  EXPECT_LT(qozr9_openSimulatedWithDeviceState("\\\\?\\nothing#here", &none, nullptr), 0);
  EXPECT_EQ(none, 0u);
  // The path is a valid one here, so the code can only be about the null handle pointer.
  EXPECT_EQ(qozr9_openSimulatedWithDeviceState(modulePath(), nullptr, nullptr), code(0xBFFA0058));
  lastError();
}

}  // namespace
}  // namespace e2e
