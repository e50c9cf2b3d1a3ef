// A whole flash device as a named device window: byte ranges are split into sector pieces, each
// sector is read once on first use and cached, and nothing reaches the flash before a flush. One
// mutex serialises every operation and so every flash transaction of the device. A flush that
// fails leaves the flash, and the cache's range, with what the range held before it; where the
// flash cannot take that back, the sector keeps it and writes it at its next flush.
#pragma once

#include <wdm.h>

#include <cstdint>

#include "devicewindow/device_window.h"
#include "flashwindow/flash_sector.h"
#include "qoapal/kernel/synchronization.h"
#include "flashwindow/flash_controller.h"

namespace flashwindow {

class FlashWindow final : public devicewindow::DeviceWindow {
 public:
  // The controller is borrowed and must outlive the window. A device size that is not a multiple
  // of the sector size gives -240030; the window then keeps no table and must not be used.
  FlashWindow(FlashController& controller, nQOAPALS100::tStatus& status) noexcept;
  ~FlashWindow() override;
  FlashWindow(const FlashWindow&) = delete;
  FlashWindow& operator=(const FlashWindow&) = delete;

  // Beyond the device: -240029; no buffer: -240031.
  void read(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination, nQOAPALS100::tStatus& status) override;
  void write(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) override;
  void flush(std::uint64_t offset, std::uint64_t size, bool force, nQOAPALS100::tStatus& status) override;
  void refreshAndRead(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
                      nQOAPALS100::tStatus& status) override;
  void writeAndFlush(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size, bool force,
                     nQOAPALS100::tStatus& status) override;
  void refresh(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) override;
  std::uint64_t getSize() const override { return controller_->size(); }

  // The window mutex (recursive): callers that need several window operations to stay together,
  // such as a storage map's checksum and flush, hold it around them.
  KMUTEX* mutex() const noexcept { return mutex_.get(); }
  // Whether the sector has been read and is cached (for tests and diagnostics).
  bool sectorCached(std::uint64_t index) const noexcept;

 private:
  enum class Op { Read, Write, Flush, RefreshAndRead, WriteAndFlush, Refresh };
  bool rangeFits(std::uint64_t offset, std::uint64_t size, const void* buffer, bool needsBuffer,
                 nQOAPALS100::tStatus& status) const noexcept;
  // Walks the range in sector pieces, creating sectors on first use; stops at the first error. A
  // flush that failed part-way puts back every sector it wrote.
  void walk(Op op, std::uint64_t offset, std::uint64_t size, std::uint8_t* buffer, bool force,
            nQOAPALS100::tStatus& status) noexcept;
  FlashSector* sector(std::uint64_t index, nQOAPALS100::tStatus& status) noexcept;

  FlashController* controller_;
  FlashSector** sectors_ = nullptr;
  std::uint64_t sectorCount_ = 0;
  nQOAPAL000::tMutexOwner mutex_;
};

}  // namespace flashwindow
