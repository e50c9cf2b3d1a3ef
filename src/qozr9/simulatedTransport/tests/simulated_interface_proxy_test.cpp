/*
 * Checks the simulated transport by running its four refused requests from one table, first with a
 * fresh status and then with one that already holds an error. Two further tests cover a warning
 * being replaced by the refusal, and close and unmap leaving the transport usable.
 */
#include "qoregitools/simulated_interface_proxy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "qoapal/device_interface_proxy.h"

namespace {

using nQOAPALS100::tStatus;
using qoregitools::SimulatedInterfaceProxy;

// The name labels a failure in the trace; the call takes the status as an argument so that each
// test can prepare its own.
struct RefusedRequest {
  const char* name;
  std::function<std::uint64_t(SimulatedInterfaceProxy&, tStatus&)> call;
};

class SimulatedTransport : public ::testing::Test {
 protected:
  SimulatedInterfaceProxy transport;
  nQOAPAL000::tMemoryMapping mapping;
  // Distinct bytes other than zero, so that a write by a refused request would show.
  char buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};

  // The lambdas capture the fixture, so the rows may be used only while it exists.
  std::vector<RefusedRequest> refusedRequests() {
    return {
        {"ioctl", [this](SimulatedInterfaceProxy& t, tStatus& s) { return t.ioctl(0x80012018, buffer, 4, buffer, 8, s); }},
        {"read", [this](SimulatedInterfaceProxy& t, tStatus& s) { return t.read(buffer, 8, s); }},
        {"write", [this](SimulatedInterfaceProxy& t, tStatus& s) { return t.write(buffer, 8, s); }},
        {"mapMemory", [this](SimulatedInterfaceProxy& t, tStatus& s) { return t.mapMemory(1, 8, 1, mapping, s); }},
    };
  }
};

TEST_F(SimulatedTransport, RawRequestsAndMappingsAreRefusedWithoutTouchingTheCallersBuffers) {
  for (const auto& request : refusedRequests()) {
    SCOPED_TRACE(request.name);
    tStatus status;
    EXPECT_EQ(request.call(transport, status), 0u);
    EXPECT_EQ(status.code, -52002);
    EXPECT_STREQ(status.component, "qozr9");
    EXPECT_STREQ(status.file, "SimulatedInterfaceProxy");
    // Only checked for being set, because the value comes from __LINE__ and moves with edits.
    EXPECT_NE(status.line, 0u);
  }
  const char expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0);
  EXPECT_EQ(mapping.mappedAddress, 0u);
}

TEST_F(SimulatedTransport, AnEarlierErrorStaysInTheStatus) {
  for (const auto& request : refusedRequests()) {
    SCOPED_TRACE(request.name);
    tStatus status;
    // Component and line are given too, so that the test sees the whole record survive and not
    // just the code.
    status.setCodeIfMoreSevere(-7, "caller", "earlier.cpp", 12);
    EXPECT_EQ(request.call(transport, status), 0u);
    EXPECT_EQ(status.code, -7);
    EXPECT_STREQ(status.component, "caller");
    EXPECT_EQ(status.line, 12u);
  }
}

TEST_F(SimulatedTransport, AWarningGivesWayToTheRefusal) {
  tStatus status;
  // A pending status is not fatal, so the helper lets the refusal through.
  status.setCodeIfMoreSevere(nQOAPALS100::tStatus::kIoPending, "caller", "earlier.cpp", 12);
  EXPECT_EQ(transport.read(buffer, 8, status), 0u);
  EXPECT_EQ(status.code, -52002);
}

TEST_F(SimulatedTransport, CloseAndUnmapHaveNothingToRelease) {
  transport.unmapMemory(mapping);
  transport.close();
  // Closing twice must be as harmless as closing once.
  transport.close();
  // Still usable afterwards, and still refusing.
  tStatus status;
  EXPECT_EQ(transport.write(buffer, 1, status), 0u);
  EXPECT_EQ(status.code, -52002);
}

}  // namespace
