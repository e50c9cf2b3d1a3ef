/*
 * Tests the two steps from a user's topology name to a product id: coercion to the stored spelling
 * in any letter case, then an exact lookup by the resolver. The combined range, the per-model
 * ranges and the resolver are checked against each other for each model in the table. Further
 * tests cover the reports for unknown and null names, and first use from several threads.
 */
#include <gtest/gtest.h>
#include <qozr9/topology_names.h>
#include <zr9/identity.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "zr9_report.h"

namespace {

TEST(TopologyNames, AnyLetterCaseResolvesToTheStoredSpellingAndItsModel) {
  const std::string stored = qozr9::coerceTopologyName("tk21/2-wire 4X64 MATRIX");
  EXPECT_EQ(stored, "TK21/2-Wire 4x64 Matrix");
  EXPECT_EQ(qozr9::coerceTopologyName("tk21/2-wire 4X64 matrix"), "TK21/2-Wire 4x64 Matrix");
  EXPECT_EQ(qozr9::processTopologyToPIDResolver().resolve(stored.c_str()), zr9::kSubsystemIdTK21);

  // The resolver compares exactly, so a name that coercion would accept is refused here; callers
  // must coerce first.
  const auto report = zr9report::raised(
      [] { qozr9::processTopologyToPIDResolver().resolve("tk21/2-wire 4x64 matrix"); });
  EXPECT_EQ(report.code, zr9report::code(0xBFFA400Du));
  EXPECT_EQ(report.errorConstant, "QOZR9_ERR_INVALID_TOPOLOGY");
  EXPECT_EQ(report.items, std::vector<std::string>{"usage:kUsageTypeTopology=tk21/2-wire 4x64 matrix"});
}

TEST(TopologyNames, EveryModelsNamesAreInTheRangeAndResolveToTheirModel) {
  const auto& all = qozr9::allTopologyNamesRange();
  std::size_t total = 0;
  for (const zr9::ModelId& model : zr9::kModels) {
    const auto* range = qozr9::processTopologyNameRanges().get(model.subsystemId);
    ASSERT_NE(range, nullptr);
    // The same pointer on the second request shows that the range is kept and not built again.
    EXPECT_EQ(range, qozr9::processTopologyNameRanges().get(model.subsystemId));  // cached
    for (const std::string& name : range->getPossibleValues()) {
      EXPECT_EQ(all.coerce(name), name);
      EXPECT_EQ(qozr9::processTopologyToPIDResolver().resolve(name.c_str()), model.subsystemId) << name;
      ++total;
    }
  }
  // With each model's name already found in the combined range, equal counts show that it holds
  // nothing beyond them.
  EXPECT_EQ(all.getPossibleValues().size(), total);
}

TEST(TopologyNames, UnknownAndNullNamesAreRefused) {
  const auto unknown = zr9report::raised([] { qozr9::coerceTopologyName("TK21/2-Wire 4x65 Matrix"); });
  EXPECT_EQ(unknown.code, zr9report::code(0xBFFA400Du));
  // Coercion and the resolver share the code 0xBFFA400D but differ in the constant, which here is
  // "errorCode".
  EXPECT_EQ(unknown.errorConstant, "errorCode");

  for (int which = 0; which < 2; ++which) {
    const auto report = zr9report::raised([&] {
      if (which == 0) {
        qozr9::coerceTopologyName(nullptr);
      } else {
        qozr9::processTopologyToPIDResolver().resolve(nullptr);
      }
    });
    EXPECT_EQ(report.code, zr9report::code(0xBFFA0058u));
    EXPECT_EQ(report.errorConstant, "QOZR9_ERR_NULL_POINTER");
    EXPECT_TRUE(report.items.empty());
  }
}

TEST(TopologyNames, ModelRangeListsOnlyThatModelsTopologies) {
  auto* tk21 = qozr9::processTopologyNameRanges().get(zr9::kSubsystemIdTK21);
  const auto report = zr9report::raised([&] { tk21->coerce("TK22/2-Wire 8x32 Matrix"); });
  EXPECT_EQ(report.code, zr9report::code(0xBFFA400Du));
  const std::vector<std::string> possible = tk21->getPossibleValues();
  ASSERT_FALSE(possible.empty());
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // name begins with the prefix.
  for (const std::string& name : possible) EXPECT_EQ(name.rfind("TK21/", 0), 0u) << name;
  ASSERT_EQ(report.items.size(), 2u);
  // The second item lists the accepted names, and must offer this model's alone.
  EXPECT_NE(report.items[1].find("TK21/2-Wire 4x64 Matrix"), std::string::npos) << report.items[1];
  EXPECT_EQ(report.items[1].find("TK22"), std::string::npos) << report.items[1];

  // The per-model range is created on request, so an id of no model fails inside get.
  EXPECT_EQ(zr9report::raised([] { qozr9::processTopologyNameRanges().get(0x1234); }).code,
            zr9report::code(0xBFFA5045u));
}

TEST(TopologyNames, ConcurrentFirstResolvesAgree) {
  // A local resolver rather than the process-wide one, which other tests may have used already;
  // here the first use does fall to the threads.
  qozr9::TopologyToPIDResolver resolver;
  std::vector<std::uint32_t> results(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop changes it. Each thread writes its own
    // element of a vector that is already full size, so the results need no lock.
    threads.emplace_back([&, i] { results[i] = resolver.resolve("TK21/2-Wire 4x64 Matrix"); });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(std::all_of(results.begin(), results.end(), [](std::uint32_t id) { return id == zr9::kSubsystemIdTK21; }));
}

}  // namespace
