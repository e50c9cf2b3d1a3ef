// The scoped holder of one mapped view of a driver-owned buffer.
#pragma once

#include <cstdint>

#include <qoapal/device_interface_proxy.h>
#include <qoapal/interface_proxy.h>

namespace atut {

// Either holds a valid view or was never constructed: a failed mapping throws qoerr::Exception,
// also while another exception unwinds. The transport is not owned and must outlive the holder.
class AutoMemoryMap {
 public:
  AutoMemoryMap(nQOAPAL000::iInterfaceProxy& transport, std::uint16_t kind, std::uint32_t size, std::uint8_t flag);
  virtual ~AutoMemoryMap();
  AutoMemoryMap(const AutoMemoryMap&) = delete;
  AutoMemoryMap& operator=(const AutoMemoryMap&) = delete;

  std::uint64_t address() const noexcept { return address_; }
  void* data() const noexcept { return reinterpret_cast<void*>(address_); }
  const nQOAPAL000::tMemoryMapping& mapping() const noexcept { return mapping_; }

 private:
  nQOAPAL000::iInterfaceProxy& transport_;
  nQOAPAL000::tMemoryMapping mapping_;
  std::uint64_t address_ = 0;
};

}  // namespace atut
