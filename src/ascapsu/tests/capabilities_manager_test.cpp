/*
 * Checks how a CapabilitiesManager creates, shares and releases its objects. Each test builds
 * managers of its own, so counts start at zero whatever other tests did; the process-wide instance
 * serves only to show that two managers hand out the same records. Lookups go through
 * getCapabilities, and size() then tells whether an object was stored.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

#include "ascapsu/capabilities_manager.h"
#include "zr9/identity.h"

namespace {

using ascapsu::CapabilitiesManager;

TEST(CapabilitiesManager, SameObjectForTheSameProductId) {
  CapabilitiesManager manager;
  const auto* first = manager.getCapabilities(zr9::kSubsystemIdTK21);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(manager.getCapabilities(zr9::kSubsystemIdTK21), first);
  EXPECT_NE(manager.getCapabilities(zr9::kSubsystemIdTK22), first);
  EXPECT_EQ(manager.size(), 2u);
  // Records are per model and per process, shared by every object of that model.
  EXPECT_EQ(&first->getDeviceCaps(), &CapabilitiesManager::instance().getCapabilities(zr9::kSubsystemIdTK21)->getDeviceCaps());
}

TEST(CapabilitiesManager, UnknownProductIdsGiveNullAndStoreNothing) {
  CapabilitiesManager manager;
  // The id must be compared in full width: cut to sixteen bits, 0x10007A11 would become 0x7A11 and
  // could match a model.
  for (const std::uint32_t id : {0u, 0x7A14u, 0x7A30u, 0x1A51u, 0x10007A11u, 0xFFFFFFFFu}) {
    EXPECT_EQ(manager.getCapabilities(id), nullptr) << id;
  }
  EXPECT_EQ(manager.size(), 0u);
}

TEST(CapabilitiesManager, ConcurrentFirstCallsCreateOneObject) {
  constexpr int kThreads = 8;
  for (const auto& model : zr9::kModels) {
    CapabilitiesManager manager;
    std::barrier start(kThreads);
    std::vector<const ascapsu::CapabilitiesInterface*> results(kThreads, nullptr);
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        // Each thread writes its own element of a vector sized beforehand, so the writes need no
        // lock.
        results[static_cast<std::size_t>(i)] = manager.getCapabilities(model.subsystemId);
      });
    }
    threads.clear();  // joins
    ASSERT_NE(results[0], nullptr) << model.name;
    for (const auto* result : results) {
      EXPECT_EQ(result, results[0]) << model.name;
    }
    EXPECT_EQ(manager.size(), 1u);
    EXPECT_EQ(results[0]->getDeviceCaps().productId, model.subsystemId);
  }
}

TEST(CapabilitiesManager, ReleaseAllEmptiesTheMap) {
  CapabilitiesManager manager;
  ASSERT_NE(manager.getCapabilities(zr9::kSubsystemIdTK31), nullptr);
  ASSERT_NE(manager.getCapabilities(zr9::kSubsystemIdTK11), nullptr);
  manager.releaseAll();
  EXPECT_EQ(manager.size(), 0u);
  // Pointers obtained before releaseAll now dangle, so the test asks again and compares no
  // addresses, which the allocator may reuse.
  const auto* again = manager.getCapabilities(zr9::kSubsystemIdTK31);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->getDeviceCaps().latching(), 1u);
  EXPECT_EQ(manager.size(), 1u);
}

}  // namespace
