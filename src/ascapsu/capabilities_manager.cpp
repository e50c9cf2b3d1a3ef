/*
 * Hands out one shared capabilities object per product id. The first request for a known id builds
 * the object and its records and stores them in a map; later requests return the same pointer. One
 * mutex guards the map throughout. The map owns the objects, so a returned pointer is valid only
 * until everything is released.
 */
#include "ascapsu/capabilities_manager.h"

#include "zr9/identity.h"

namespace ascapsu {
namespace {

// Returns null for an id that is not listed, which the caller passes on as an unknown product.
std::unique_ptr<CapabilitiesInterface> createCapabilities(std::uint32_t productId) {
  switch (productId) {
    case zr9::kSubsystemIdTK11: return std::make_unique<CapabilitiesTK11>();
    case zr9::kSubsystemIdTK12: return std::make_unique<CapabilitiesTK12>();
    case zr9::kSubsystemIdTK13: return std::make_unique<CapabilitiesTK13>();
    case zr9::kSubsystemIdTK21: return std::make_unique<CapabilitiesTK21>();
    case zr9::kSubsystemIdTK22: return std::make_unique<CapabilitiesTK22>();
    case zr9::kSubsystemIdTK23: return std::make_unique<CapabilitiesTK23>();
    case zr9::kSubsystemIdTK31: return std::make_unique<CapabilitiesTK31>();
    case zr9::kSubsystemIdTK32: return std::make_unique<CapabilitiesTK32>();
    case zr9::kSubsystemIdTK33: return std::make_unique<CapabilitiesTK33>();
    default: return nullptr;
  }
}

// Builds the process-wide manager during static initialisation.
[[maybe_unused]] CapabilitiesManager& gBuiltAtLoad = CapabilitiesManager::instance();

}  // namespace

CapabilitiesManager& CapabilitiesManager::instance() {
  static CapabilitiesManager& manager = *new CapabilitiesManager;  // lives until exit, for calls still running
  return manager;
}

CapabilitiesManager::~CapabilitiesManager() { CapabilitiesManager::releaseAll(); }

void CapabilitiesManager::releaseAll() {
  std::lock_guard lock(mutex_);
  // Destroys the objects, so no pointer obtained earlier may be used after this.
  capabilities_.clear();
}

const CapabilitiesInterface* CapabilitiesManager::getCapabilities(std::uint32_t productId) {
  std::lock_guard lock(mutex_);
  if (const auto found = capabilities_.find(productId); found != capabilities_.end()) {
    return found->second.get();
  }
  // Built while the lock is held, so two threads asking for the same new id cannot create two
  // objects.
  std::unique_ptr<CapabilitiesInterface> created = createCapabilities(productId);
  if (!created) {
    // Nothing is stored for an unknown id, so the map holds no null entries.
    return nullptr;
  }
  // Every record exists before the object is published, so readers never see one half-built.
  created->getDeviceCaps();
  created->getTimingCaps();
  created->getSignalCaps();
  created->getTopologyCaps();
  // Taken before the move below, which leaves the local pointer empty.
  const CapabilitiesInterface* result = created.get();
  capabilities_.emplace(productId, std::move(created));
  return result;
}

std::size_t CapabilitiesManager::size() const {
  std::lock_guard lock(mutex_);
  return capabilities_.size();
}

}  // namespace ascapsu
