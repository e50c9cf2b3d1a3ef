// Every model through the whole stack: libqozr9 in this process, the built driver in a device
// host, one simulated module of each model. Each module is served on a thread of its own, so the
// latching models' relay initialisations run side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client_calls.h"
#include "module_host.h"
#include "module_proxy.h"

namespace e2e {
namespace {

struct Model {
  const char* name;
  const char* topology;
  const char* from;
  const char* to;
  bool latching;
};

const std::vector<Model> kModels = {
    {"TK11", "TK11/1-Wire 128x1 Mux", "ch0", "com0", false},
    {"TK12", "TK12/2-Wire 64x1 Mux", "ch0", "com0", false},
    {"TK13", "TK13/1-Wire 158x1 Mux", "ch0", "com0", false},
    {"TK21", "TK21/2-Wire 4x64 Matrix", "r0", "c5", false},
    {"TK22", "TK22/2-Wire 8x32 Matrix", "r0", "c5", false},
    {"TK23", "TK23/2-Wire 16x16 Matrix", "r0", "c5", false},
    {"TK31", "TK31/Quad 4x1 Mux", "ch1", "com0", true},
    {"TK32", "TK32/Dual 8x1 Mux", "ch1", "com0", true},
    {"TK33", "TK33/16x1 Mux", "ch1", "com0", true},
};

std::string serialOf(std::size_t index) { return "e2e0" + std::to_string(index); }

std::vector<ModuleSpec> everyModel() {
  std::vector<ModuleSpec> modules;
  for (std::size_t i = 0; i < kModels.size(); ++i) {
    modules.push_back({kModels[i].name, static_cast<std::uint32_t>(2 + i), serialOf(i), "", "", "", ""});
  }
  return modules;
}

// The factory baselines (contact 0) of the relays, in ohms: what the module measures for them.
double baselineSum(std::uint64_t session, const std::vector<std::string>& relays) {
  if (relays.empty()) return 0;
  std::vector<std::uint32_t> contacts(relays.size(), 0), counts(relays.size(), 0);
  std::vector<double> baselines(relays.size(), 0);
  std::string list;
  for (const auto& relay : relays) list += (list.empty() ? "" : ",") + relay;
  float temperature = 0;
  EXPECT_EQ(qozr9_readResistanceBaselines(session, list.c_str(), contacts.data(), &temperature, counts.data(),
                                          baselines.data(), nullptr),
            0)
      << lastError(session);
  double sum = 0;
  for (double ohms : baselines) {
    EXPECT_GE(ohms, 0.040);
    EXPECT_LE(ohms, 0.071);
    sum += ohms;
  }
  return sum;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The relays an in-process simulated session of the model's topology keeps closed after a
// connect and disconnect of the route.
std::vector<std::string> simulatedClosedAfter(const Model& model, const std::string& route) {
  std::uint64_t session = 0;
  EXPECT_EQ(qozr9_openSimulated(nullptr, model.topology, &session, nullptr), 0) << lastError();
  EXPECT_EQ(qozr9_connect(session, route.c_str(), nullptr), 0) << lastError(session);
  EXPECT_EQ(qozr9_disconnect(session, route.c_str(), nullptr), 0) << lastError(session);
  auto closed = closedRelays(session);
  qozr9_closeSession(session, nullptr);
  return closed;
}

constexpr double kReferenceOhms = 5.3126;
constexpr double kCountsPerOhm = 4000 / kReferenceOhms;

// One module's whole job; failures are recorded by gtest from this thread.
void exercise(const Model& model, const std::string& interfacePath) {
  SCOPED_TRACE(model.name);
  const char* path = interfacePath.c_str();
  ASSERT_EQ(qozr9_sessionless_selfTest(path, nullptr), 0) << lastError();
  ASSERT_EQ(qozr9_sessionless_reset(path, model.topology, nullptr), 0) << lastError();

  std::uint64_t session = 0;
  ASSERT_EQ(qozr9_openSession(path, &session, nullptr), 0) << lastError();
  const auto names = relayNames(session);
  ASSERT_FALSE(names.empty());
  std::map<std::string, std::uint32_t> before;
  for (const auto& relay : names) before[relay] = count(session, relay);
  // Some topologies keep relays closed from the reset on (their initially connected channels).
  const auto initiallyClosed = closedRelays(session);

  double temperature = 0;
  EXPECT_EQ(qozr9_getAttributeDouble(session, "", kTemperatureAttribute, &temperature, nullptr), 0);
  EXPECT_EQ(temperature, 25.0);

  // Calibration: the reference port against the closed relays of now. The raw readings, through
  // the requests on a handle of their own, give the difference the library divides by.
  ASSERT_EQ(qozr9_initializeResistanceMeasurements(session, nullptr), 0) << lastError(session);
  auto proxy = openModule(interfacePath);
  ASSERT_NE(proxy, nullptr);
  nQOAPALS100::tStatus status;
  proxy->configureResistanceMeasurement(1, status);
  const std::uint32_t reference = proxy->measureResistance(status);
  proxy->configureResistanceMeasurement(2, status);
  const std::uint32_t zero = proxy->measureResistance(status);
  EXPECT_EQ(status.code, 0);
  const double difference = static_cast<double>(reference) - static_cast<double>(zero);
  EXPECT_NEAR(difference, 4000.0 - baselineSum(session, initiallyClosed) * kCountsPerOhm, 3.0);

  const std::string route = std::string(model.from) + "->" + model.to;
  ASSERT_EQ(qozr9_connect(session, route.c_str(), nullptr), 0) << lastError(session);
  ASSERT_EQ(qozr9_waitForSettle(session, 5000, nullptr), 0) << lastError(session);
  EXPECT_EQ(e2e::path(session, model.from, model.to), route);
  const auto closed = closedRelays(session);
  std::vector<std::string> routeRelays;
  for (const auto& relay : closed) {
    if (!contains(initiallyClosed, relay)) routeRelays.push_back(relay);
  }
  ASSERT_FALSE(routeRelays.empty());

  // The module measures every closed relay; the scale is the reference over the difference.
  double measured = 0;
  ASSERT_EQ(qozr9_measureResistance(session, &measured, nullptr), 0) << lastError(session);
  const double ohmsPerCount = kReferenceOhms / difference;
  EXPECT_NEAR(measured, baselineSum(session, closed) * kCountsPerOhm * ohmsPerCount, 2 * ohmsPerCount);

  // Each relay of the route counts its close; no other relay moves.
  for (const auto& relay : names) {
    EXPECT_EQ(count(session, relay), before[relay] + (contains(routeRelays, relay) ? 1 : 0)) << relay;
  }
  ASSERT_EQ(qozr9_disconnect(session, route.c_str(), nullptr), 0) << lastError(session);
  ASSERT_EQ(qozr9_waitForSettle(session, 5000, nullptr), 0) << lastError(session);
  // The module ends as an in-process simulated module of the same topology does (a disconnect
  // may keep a shared bus relay closed), and every relay counted each change of its contacts.
  const auto closedAfter = closedRelays(session);
  EXPECT_EQ(closedAfter, simulatedClosedAfter(model, route));
  for (const auto& relay : names) {
    const int changes = (contains(routeRelays, relay) ? 1 : 0) +
                        (contains(closed, relay) != contains(closedAfter, relay) ? 1 : 0);
    EXPECT_EQ(count(session, relay), before[relay] + static_cast<std::uint32_t>(changes)) << relay;
  }
  EXPECT_EQ(qozr9_closeSession(session, nullptr), 0) << lastError();
}

TEST(EveryModel, ReachesCompleteAndServesSelfTestResetSessionRouteCountsTemperatureAndResistance) {
  ModuleHost host(everyModel(), 60);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kModels.size(); ++i) {
    const std::string interfacePath = host.pathOf(serialOf(i));
    threads.emplace_back([&, i, interfacePath] { exercise(kModels[i], interfacePath); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(host.stop(), 0) << "the device host reported a leak";
}

}  // namespace
}  // namespace e2e
