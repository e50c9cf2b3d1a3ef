// The registry of device windows by name (flash windows), with the block operations of the
// device-window requests. The windows belong to their owners.
#pragma once

#include <cstdint>

#include "armki/named_lookup.h"
#include "armki/requestor.h"
#include "devicewindow/device_window.h"
#include "qoregitools/dispatcher_base.h"

namespace armki {

inline constexpr std::int32_t kOutsideWindow = -240029;

class DeviceWindowDispatcher final : public qoregitools::DispatcherBase<devicewindow::DeviceWindow> {
 public:
  DeviceWindowDispatcher() noexcept : DispatcherBase(nQOAPAL000::kDriverComponent) {}

  devicewindow::DeviceWindow* lookupFromRequestor(Requestor& requestor, std::uint64_t nameAddress,
                                                  std::uint64_t nameLength, nQOAPALS100::tStatus& status) noexcept {
    return armki::lookupFromRequestor(*this, requestor, nameAddress, nameLength, status);
  }

  // Ranges outside the window are refused with -240029 before anything is allocated.
  void read(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength, std::uint64_t offset,
            std::uint64_t size, std::uint64_t destination, nQOAPALS100::tStatus& status) noexcept;
  void refreshAndRead(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength, std::uint64_t offset,
                      std::uint64_t size, std::uint64_t destination, nQOAPALS100::tStatus& status) noexcept;
  void write(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength, std::uint64_t source,
             std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) noexcept;
  void writeAndFlush(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength, std::uint64_t source,
                     std::uint64_t offset, std::uint64_t size, std::uint8_t force,
                     nQOAPALS100::tStatus& status) noexcept;

 private:
  devicewindow::DeviceWindow* windowFor(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                        std::uint64_t offset, std::uint64_t size,
                                        nQOAPALS100::tStatus& status) noexcept;
  using WindowRead = void (devicewindow::DeviceWindow::*)(std::uint64_t, std::uint64_t, std::uint8_t*,
                                                          nQOAPALS100::tStatus&);
  // The range read by readStep into a buffer of the driver's, then copied to the caller.
  void readToUser(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength, std::uint64_t offset,
                  std::uint64_t size, std::uint64_t destination, WindowRead readStep,
                  nQOAPALS100::tStatus& status) noexcept;
};

}  // namespace armki
