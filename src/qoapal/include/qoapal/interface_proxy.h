// The transport to a module's kernel driver: device-control requests, reads, writes and mapped views
// of driver-owned buffers. Implemented over device handles, and in memory by simulated modules.
#pragma once

#include <cstdint>

namespace nQOAPALS100 {
struct tStatus;
}

namespace nQOAPAL000 {

// One mapped view of a driver-owned buffer; defined with the device transport.
struct tMemoryMapping;

class iInterfaceProxy {
 public:
  virtual ~iInterfaceProxy() = default;

  virtual void close() = 0;

  // Sends one device-control request; returns the bytes the driver wrote to the output.
  virtual std::uint64_t ioctl(std::uint32_t requestCode, const void* input, std::uint32_t inputLength,
                              void* output, std::uint32_t outputLength, nQOAPALS100::tStatus& status) = 0;

  virtual std::uint64_t read(void* buffer, std::uint32_t length, nQOAPALS100::tStatus& status) = 0;

  virtual std::uint64_t write(const void* buffer, std::uint32_t length, nQOAPALS100::tStatus& status) = 0;

  // Maps a driver-owned buffer into this process; returns its address, 0 on failure.
  virtual std::uint64_t mapMemory(std::uint16_t kind, std::uint32_t size, std::uint8_t flag, tMemoryMapping& mapping,
                                  nQOAPALS100::tStatus& status) = 0;

  // Releases a view made by mapMemory; nothing is reported.
  virtual void unmapMemory(tMemoryMapping& mapping) = 0;

 protected:
  iInterfaceProxy() = default;
  iInterfaceProxy(const iInterfaceProxy&) = default;
  iInterfaceProxy& operator=(const iInterfaceProxy&) = default;
};

}  // namespace nQOAPAL000
