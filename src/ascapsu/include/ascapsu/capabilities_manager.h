// The process-wide owner of the capabilities objects, looked up by PCI subsystem id.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "ascapsu/capabilities_interface.h"

namespace ascapsu {

class CapabilitiesManager {
 public:
  CapabilitiesManager() = default;
  virtual ~CapabilitiesManager();
  CapabilitiesManager(const CapabilitiesManager&) = delete;
  CapabilitiesManager& operator=(const CapabilitiesManager&) = delete;

  // The one manager of this process (built at static initialisation, destroyed at exit).
  static CapabilitiesManager& instance();

  // Deletes every capabilities object and empties the map.
  virtual void releaseAll();

  // The model's capabilities, or null for a product id that is none of the nine models. The
  // object and all its records are built before it is returned; it stays valid until the
  // manager releases it. Throws std::bad_alloc, storing nothing.
  const CapabilitiesInterface* getCapabilities(std::uint32_t productId);

  // Number of capabilities objects created so far.
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::unique_ptr<CapabilitiesInterface>> capabilities_;
};

}  // namespace ascapsu
