// The registry of device windows of a simulated module, with each window operation addressed by the
// window's name (version suffix allowed).
#pragma once

#include <cstdint>

#include "devicewindow/device_window.h"
#include "qoregitools/dispatcher_base.h"

namespace devicewindow {

class UserModeDeviceWindowDispatcher : public qoregitools::DispatcherBase<DeviceWindow> {
 public:
  using DispatcherBase::DispatcherBase;

  virtual void read(const char* name, std::uint64_t offset, std::uint64_t length, std::uint8_t* destination,
                    nQOAPALS100::tStatus& status);
  virtual void write(const char* name, const std::uint8_t* source, std::uint64_t offset, std::uint64_t length,
                     nQOAPALS100::tStatus& status);
  virtual void flush(const char* name, std::uint64_t offset, std::uint64_t length, bool force,
                     nQOAPALS100::tStatus& status);
  virtual void refreshAndRead(const char* name, std::uint64_t offset, std::uint64_t length, std::uint8_t* destination,
                              nQOAPALS100::tStatus& status);
  virtual void writeAndFlush(const char* name, const std::uint8_t* source, std::uint64_t offset, std::uint64_t length,
                             bool force, nQOAPALS100::tStatus& status);
  virtual void refresh(const char* name, std::uint64_t offset, std::uint64_t length, nQOAPALS100::tStatus& status);
  // 0 when the window is not found.
  virtual std::uint64_t getSize(const char* name, nQOAPALS100::tStatus& status);
};

}  // namespace devicewindow
