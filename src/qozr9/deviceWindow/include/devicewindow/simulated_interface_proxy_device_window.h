// The device-window group of a simulated module: every request is answered by the module's window
// registry, the window addressed by the name's characters up to its terminating zero.
#pragma once

#include "devicewindow/user_mode_device_window_dispatcher.h"
#include "qozr9_driver_codegen/interfaces.h"

namespace devicewindow {

class SimulatedInterfaceProxy_deviceWindow : public virtual qozr9::iInterfaceProxy_deviceWindow {
 public:
  // The registry is not owned and must outlive this object.
  explicit SimulatedInterfaceProxy_deviceWindow(UserModeDeviceWindowDispatcher& windows) : windows_(windows) {}

  void flushDeviceWindow(const char* name, std::uint64_t nameLength, std::uint64_t offset, std::uint64_t size,
                         bool force, nQOAPALS100::tStatus& status) override;
  std::uint64_t getDeviceWindowCount(nQOAPALS100::tStatus& status) override;
  void getDeviceWindowNames(char* buffer, nQOAPALS100::tStatus& status) override;
  std::uint64_t getDeviceWindowSize(const char* name, std::uint64_t nameLength, nQOAPALS100::tStatus& status) override;
  void writeDeviceWindowBlock(const char* name, std::uint64_t nameLength, const std::uint8_t* buffer,
                              std::uint64_t offset, std::uint64_t size, bool force,
                              nQOAPALS100::tStatus& status) override;
  void readDeviceWindowBlock(const char* name, std::uint64_t nameLength, std::uint64_t offset, std::uint64_t size,
                             std::uint8_t* buffer, nQOAPALS100::tStatus& status) override;
  void writeDeviceWindow(const char* name, std::uint64_t nameLength, const std::uint8_t* buffer, std::uint64_t offset,
                         std::uint64_t size, nQOAPALS100::tStatus& status) override;
  void readDeviceWindow(const char* name, std::uint64_t nameLength, std::uint64_t offset, std::uint64_t size,
                        std::uint8_t* buffer, nQOAPALS100::tStatus& status) override;
  void refreshDeviceWindow(const char* name, std::uint64_t nameLength, std::uint64_t offset, std::uint64_t size,
                           nQOAPALS100::tStatus& status) override;

 private:
  UserModeDeviceWindowDispatcher& windows_;
};

}  // namespace devicewindow
