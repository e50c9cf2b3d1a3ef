// A module's device window seen through the driver: the whole window is cached in the process on
// first use; only flush writes back, with one writeDeviceWindowBlock request for the range. A
// flush that fails reads the range back from the driver; when that fails too, the range is loaded
// again before its next use.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devicewindow/device_window.h"
#include "qozr9_driver_codegen/interfaces.h"

namespace devicewindow {

class UserModeDeviceWindow : public DeviceWindow {
 public:
  static constexpr std::int32_t kInvalidParameter = -52005;
  static constexpr std::int32_t kNotSupported = -52002;
  static constexpr std::int32_t kNameTooLong = -240036;

  // The proxy is not owned and must outlive the window. Asks the driver for the window size; on
  // failure the size stays 0 and the error in the status.
  UserModeDeviceWindow(qozr9::iInterfaceProxy_deviceWindow& proxy, const char* name, nQOAPALS100::tStatus& status);

  void read(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
            nQOAPALS100::tStatus& status) override;
  void write(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size,
             nQOAPALS100::tStatus& status) override;
  void flush(std::uint64_t offset, std::uint64_t size, bool force, nQOAPALS100::tStatus& status) override;
  // Not supported here: -52002.
  void refreshAndRead(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
                      nQOAPALS100::tStatus& status) override;
  void writeAndFlush(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size, bool force,
                     nQOAPALS100::tStatus& status) override;
  void refresh(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) override;
  std::uint64_t getSize() const override { return size_; }

 private:
  bool checkRange(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) const;
  bool checkBuffer(const void* buffer, nQOAPALS100::tStatus& status) const;
  // With the lock held: loads the whole window once; a failed load leaves the cache unloaded.
  bool ensureLoaded(nQOAPALS100::tStatus& status);
  // With the lock held and the cache loaded: reads the range from the driver into the cache; a
  // failed read leaves the cached bytes as they were.
  bool reload(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status);
  // With the lock held: loads the cache and every stale range that the given range touches.
  bool ensureUsable(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status);

  struct Range {
    std::uint64_t offset;
    std::uint64_t size;
  };

  qozr9::iInterfaceProxy_deviceWindow& proxy_;
  std::string name_;
  std::uint64_t size_ = 0;
  std::unique_ptr<std::uint8_t[]> cache_;  // null until loaded
  std::vector<Range> stale_;               // cached ranges whose bytes are unknown
  std::mutex mutex_;
};

}  // namespace devicewindow
