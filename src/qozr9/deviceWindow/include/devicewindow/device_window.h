// A named range of module memory read and written through a cache and written back on request.
// Offsets and sizes are bytes within the window; every operation does nothing when the status
// already holds an error.
#pragma once

#include <cstdint>

#include "qoregitools/registration.h"

namespace devicewindow {

class DeviceWindow : public qoregitools::Registration {
 public:
  using Registration::Registration;

  virtual void read(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
                    nQOAPALS100::tStatus& status) = 0;
  virtual void write(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size,
                     nQOAPALS100::tStatus& status) = 0;
  virtual void flush(std::uint64_t offset, std::uint64_t size, bool force, nQOAPALS100::tStatus& status) = 0;
  virtual void refreshAndRead(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination,
                              nQOAPALS100::tStatus& status) = 0;
  virtual void writeAndFlush(const std::uint8_t* source, std::uint64_t offset, std::uint64_t size, bool force,
                             nQOAPALS100::tStatus& status) = 0;
  virtual void refresh(std::uint64_t offset, std::uint64_t size, nQOAPALS100::tStatus& status) = 0;
  virtual std::uint64_t getSize() const = 0;
};

// The window range [offset, offset + size) lies inside a window of windowSize bytes, without overflow.
constexpr bool rangeFits(std::uint64_t offset, std::uint64_t size, std::uint64_t windowSize) {
  return offset <= windowSize && size <= windowSize - offset;
}

}  // namespace devicewindow
