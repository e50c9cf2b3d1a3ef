// The platform transport of a simulated module part: there is no device behind it, so raw
// requests and mappings are refused with -52002 (an earlier error in the status stays) and
// close/unmap have nothing to release. Simulators derive from it virtually, so that one copy
// answers the transport however many simulated groups a composite module combines; a part that
// does model a mapping (the switch simulator) overrides mapMemory and unmapMemory.
#pragma once

#include <cstdint>

#include "qoapal/interface_proxy.h"
#include "qoapal/status.h"

namespace qoregitools {

class SimulatedInterfaceProxy : public virtual nQOAPAL000::iInterfaceProxy {
 public:
  static constexpr std::int32_t kTransportNotSupported = nQOAPALS100::tStatus::kNotSupported;

  SimulatedInterfaceProxy() = default;
  ~SimulatedInterfaceProxy() override = default;
  SimulatedInterfaceProxy(const SimulatedInterfaceProxy&) = delete;
  SimulatedInterfaceProxy& operator=(const SimulatedInterfaceProxy&) = delete;

  void close() override;
  std::uint64_t ioctl(std::uint32_t requestCode, const void* input, std::uint32_t inputLength, void* output,
                      std::uint32_t outputLength, nQOAPALS100::tStatus& status) override;
  std::uint64_t read(void* buffer, std::uint32_t length, nQOAPALS100::tStatus& status) override;
  std::uint64_t write(const void* buffer, std::uint32_t length, nQOAPALS100::tStatus& status) override;
  std::uint64_t mapMemory(std::uint16_t kind, std::uint32_t size, std::uint8_t flag,
                          nQOAPAL000::tMemoryMapping& mapping, nQOAPALS100::tStatus& status) override;
  void unmapMemory(nQOAPAL000::tMemoryMapping& mapping) override;
};

}  // namespace qoregitools
