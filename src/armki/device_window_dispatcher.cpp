/*
 * Moves blocks of bytes between a requestor's memory and a named device window, by way of a
 * temporary PoolBuffer. Every transfer first goes through windowFor, which finds the window and
 * checks the range, and then allocates the buffer. Reads fill the buffer from the window and copy
 * it out, while writes copy it in and pass it to the window. The two reads share readToUser and
 * differ in the window method they give it.
 */
#include "armki/device_window_dispatcher.h"

namespace armki {

devicewindow::DeviceWindow* DeviceWindowDispatcher::windowFor(Requestor& requestor, std::uint64_t nameAddress,
                                                              std::uint64_t nameLength, std::uint64_t offset,
                                                              std::uint64_t size,
                                                              nQOAPALS100::tStatus& status) noexcept {
  devicewindow::DeviceWindow* window = lookupFromRequestor(requestor, nameAddress, nameLength, status);
  if (window == nullptr) return nullptr;
  // This check comes before the callers allocate their buffers, so a requested size that does not
  // fit the window is turned down before it can drive an allocation.
  if (!devicewindow::rangeFits(offset, size, window->getSize())) {
    nQOAPAL000::recordFailure(status, kOutsideWindow, "armki/DeviceWindowDispatcher", __LINE__);
    return nullptr;
  }
  return window;
}

// readStep is a pointer to the DeviceWindow method that fills the buffer, so lookup, range check,
// allocation and copy are written once for both reads.
void DeviceWindowDispatcher::readToUser(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                        std::uint64_t offset, std::uint64_t size, std::uint64_t destination,
                                        WindowRead readStep, nQOAPALS100::tStatus& status) noexcept {
  devicewindow::DeviceWindow* window = windowFor(requestor, nameAddress, nameLength, offset, size, status);
  if (window == nullptr) return;
  PoolBuffer buffer(size, status);
  if (status.isFatal()) return;
  (window->*readStep)(offset, size, buffer.data(), status);
  // Copied only after the window read succeeded, so a failed read does not hand the requestor the
  // buffer's contents.
  if (status.isNotFatal()) requestor.copyToUser(destination, buffer.data(), size, status);
}

void DeviceWindowDispatcher::read(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                  std::uint64_t offset, std::uint64_t size, std::uint64_t destination,
                                  nQOAPALS100::tStatus& status) noexcept {
  readToUser(requestor, nameAddress, nameLength, offset, size, destination, &devicewindow::DeviceWindow::read, status);
}

void DeviceWindowDispatcher::refreshAndRead(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                            std::uint64_t offset, std::uint64_t size, std::uint64_t destination,
                                            nQOAPALS100::tStatus& status) noexcept {
  readToUser(requestor, nameAddress, nameLength, offset, size, destination,
             &devicewindow::DeviceWindow::refreshAndRead, status);
}

void DeviceWindowDispatcher::write(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                   std::uint64_t source, std::uint64_t offset, std::uint64_t size,
                                   nQOAPALS100::tStatus& status) noexcept {
  // The range is checked before any of the requestor's data is copied in. Mind the parameter
  // order: source comes before offset and size here, while the reads take their destination after
  // them.
  devicewindow::DeviceWindow* window = windowFor(requestor, nameAddress, nameLength, offset, size, status);
  if (window == nullptr) return;
  PoolBuffer buffer(size, status);
  if (status.isFatal()) return;
  requestor.copyFromUser(source, buffer.data(), size, status);
  window->write(buffer.data(), offset, size, status);
}

void DeviceWindowDispatcher::writeAndFlush(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                           std::uint64_t source, std::uint64_t offset, std::uint64_t size,
                                           std::uint8_t force, nQOAPALS100::tStatus& status) noexcept {
  devicewindow::DeviceWindow* window = windowFor(requestor, nameAddress, nameLength, offset, size, status);
  if (window == nullptr) return;
  PoolBuffer buffer(size, status);
  if (status.isFatal()) return;
  requestor.copyFromUser(source, buffer.data(), size, status);
  // The force byte becomes a bool: 0 is false and any other value, such as 2, is true.
  window->writeAndFlush(buffer.data(), offset, size, force != 0, status);
}

}  // namespace armki
