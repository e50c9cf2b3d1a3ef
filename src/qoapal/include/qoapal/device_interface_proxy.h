// The device transport over a module's device handle: synchronous device-control requests, reads,
// writes, and views of driver-owned buffers served by one mapping thread each.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "qoapal/interface_proxy.h"
#include "qoapal/status.h"

namespace nQOAPAL000 {

inline constexpr std::uint32_t kMapMemoryRequest = 0x22FC00;
inline constexpr std::uint32_t kUnmapMemoryRequest = 0x22FC04;

// Input of request 0x22FC00.
struct tMapRequest {
  std::uint64_t resultAddress;  // where the driver writes the mapped address
  std::uint64_t eventHandle;    // set by the driver once the view exists
  std::uint32_t size;           // rounded up to whole pages by the driver
  std::uint16_t kind;           // 1: the handle's copy of the switch state
  std::uint8_t flag;            // 0 or 1
  std::uint8_t padding;
};
static_assert(sizeof(tMapRequest) == 24);
static_assert(offsetof(tMapRequest, eventHandle) == 8 && offsetof(tMapRequest, size) == 16);
static_assert(offsetof(tMapRequest, kind) == 20 && offsetof(tMapRequest, flag) == 22);

// One mapped view. The mapping thread never touches this record: it works on a context of its own,
// so the record may go away while the thread still waits in the driver.
struct tMemoryMapping {
  HANDLE thread = nullptr;
  iInterfaceProxy* transport = nullptr;
  nQOAPALS100::tStatus status;  // the mapping thread's record when the mapping failed
  tMapRequest request{};
  std::uint64_t mappedAddress = 0;
};

class tDeviceInterfaceProxy : public virtual iInterfaceProxy {
 public:
  tDeviceInterfaceProxy() noexcept = default;
  ~tDeviceInterfaceProxy() override;
  tDeviceInterfaceProxy(const tDeviceInterfaceProxy&) = delete;
  tDeviceInterfaceProxy& operator=(const tDeviceInterfaceProxy&) = delete;

  // Virtual, after the transport's own operations: module proxies built on this one may refine them.
  virtual bool isOpen() const noexcept;
  // Opens an enabled interface path of the modules' interface class; any other path is refused
  // with -52006 without being opened. An open proxy refuses a second open with -52005.
  // A refused open leaves the thread's last error at the error of the system call that failed,
  // or at ERROR_SUCCESS when none did (no such module, no memory, already open).
  virtual void open(const char* interfacePath, nQOAPALS100::tStatus& status);

  void close() override;
  std::uint64_t ioctl(std::uint32_t requestCode, const void* input, std::uint32_t inputLength, void* output,
                      std::uint32_t outputLength, nQOAPALS100::tStatus& status) override;
  std::uint64_t read(void* buffer, std::uint32_t length, nQOAPALS100::tStatus& status) override;
  std::uint64_t write(const void* buffer, std::uint32_t length, nQOAPALS100::tStatus& status) override;
  std::uint64_t mapMemory(std::uint16_t kind, std::uint32_t size, std::uint8_t flag, tMemoryMapping& mapping,
                          nQOAPALS100::tStatus& status) override;
  void unmapMemory(tMemoryMapping& mapping) override;

 private:
  std::atomic<HANDLE> handle_{INVALID_HANDLE_VALUE};
};

// Whether the path names an enabled interface of the modules' class (letter case ignored).
// A failing enumeration is recorded. When it answers false, the thread's last error is that of
// the SetupAPI call that failed, or ERROR_SUCCESS when none did.
bool isEnabledModuleInterface(const char* interfacePath, nQOAPALS100::tStatus& status);

}  // namespace nQOAPAL000
