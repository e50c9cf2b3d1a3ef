/*
 * Refuses the four requests that would need a device, all through one helper that sets the status
 * and returns 0, while close and unmap do nothing.
 */
#include "qoregitools/simulated_interface_proxy.h"

namespace qoregitools {
namespace {

constexpr const char* kComponent = "qozr9";
constexpr const char* kFile = "SimulatedInterfaceProxy";

// Only a status without a fatal error takes the refusal, so the first failure keeps its code and
// origin. The caller passes its own __LINE__, which lets the status tell which request was
// refused.
std::uint64_t notSupported(nQOAPALS100::tStatus& status, std::uint32_t line) noexcept {
  if (status.isNotFatal()) {
    status.setCodeIfMoreSevere(SimulatedInterfaceProxy::kTransportNotSupported, kComponent, kFile, line);
  }
  return 0;
}

}  // namespace

void SimulatedInterfaceProxy::close() {}

std::uint64_t SimulatedInterfaceProxy::ioctl(std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t,
                                             nQOAPALS100::tStatus& status) {
  return notSupported(status, __LINE__);
}

std::uint64_t SimulatedInterfaceProxy::read(void*, std::uint32_t, nQOAPALS100::tStatus& status) {
  return notSupported(status, __LINE__);
}

std::uint64_t SimulatedInterfaceProxy::write(const void*, std::uint32_t, nQOAPALS100::tStatus& status) {
  return notSupported(status, __LINE__);
}

std::uint64_t SimulatedInterfaceProxy::mapMemory(std::uint16_t, std::uint32_t, std::uint8_t,
                                                 nQOAPAL000::tMemoryMapping&, nQOAPALS100::tStatus& status) {
  return notSupported(status, __LINE__);
}

void SimulatedInterfaceProxy::unmapMemory(nQOAPAL000::tMemoryMapping&) {}

}  // namespace qoregitools
