/*
 * Answers driver-style requests by passing them to the registry of windows, which finds the target
 * by name. The length that comes with a name is ignored, so the name must end in a zero. Plain
 * requests map to the registry's separate read, write, flush and refresh, while the block requests
 * map to its combined calls. Errors travel back through the caller's status.
 */
#include "devicewindow/simulated_interface_proxy_device_window.h"

#include "qoapal/status.h"

namespace devicewindow {

void SimulatedInterfaceProxy_deviceWindow::flushDeviceWindow(const char* name, std::uint64_t, std::uint64_t offset,
                                                             std::uint64_t size, bool force,
                                                             nQOAPALS100::tStatus& status) {
  windows_.flush(name, offset, size, force, status);
}

std::uint64_t SimulatedInterfaceProxy_deviceWindow::getDeviceWindowCount(nQOAPALS100::tStatus& status) {
  // getCount takes no status, so an earlier error is checked here and gives 0.
  return status.code < 0 ? 0 : windows_.getCount();
}

void SimulatedInterfaceProxy_deviceWindow::getDeviceWindowNames(char* buffer, nQOAPALS100::tStatus& status) {
  windows_.copyNames(buffer, status);
}

std::uint64_t SimulatedInterfaceProxy_deviceWindow::getDeviceWindowSize(const char* name, std::uint64_t,
                                                                        nQOAPALS100::tStatus& status) {
  // With an earlier error the registry is not asked at all; otherwise 0 can also mean that the
  // name was not found.
  return status.code < 0 ? 0 : windows_.getSize(name, status);
}

void SimulatedInterfaceProxy_deviceWindow::writeDeviceWindowBlock(const char* name, std::uint64_t,
                                                                  const std::uint8_t* buffer, std::uint64_t offset,
                                                                  std::uint64_t size, bool force,
                                                                  nQOAPALS100::tStatus& status) {
  // Write and flush go down as one call. For a MemoryWindow both then happen under one lock, so no
  // other call can get in between them.
  windows_.writeAndFlush(name, buffer, offset, size, force, status);
}

void SimulatedInterfaceProxy_deviceWindow::readDeviceWindowBlock(const char* name, std::uint64_t, std::uint64_t offset,
                                                                 std::uint64_t size, std::uint8_t* buffer,
                                                                 nQOAPALS100::tStatus& status) {
  // Takes the refreshing read, which in a MemoryWindow replaces cached bytes, unflushed ones
  // included, before copying them out.
  windows_.refreshAndRead(name, offset, size, buffer, status);
}

void SimulatedInterfaceProxy_deviceWindow::writeDeviceWindow(const char* name, std::uint64_t,
                                                             const std::uint8_t* buffer, std::uint64_t offset,
                                                             std::uint64_t size, nQOAPALS100::tStatus& status) {
  // A MemoryWindow keeps these bytes in its cells until a flush request follows.
  windows_.write(name, buffer, offset, size, status);
}

void SimulatedInterfaceProxy_deviceWindow::readDeviceWindow(const char* name, std::uint64_t, std::uint64_t offset,
                                                            std::uint64_t size, std::uint8_t* buffer,
                                                            nQOAPALS100::tStatus& status) {
  // Unlike the block read, this may be answered from a MemoryWindow's cells without touching its
  // memory.
  windows_.read(name, offset, size, buffer, status);
}

void SimulatedInterfaceProxy_deviceWindow::refreshDeviceWindow(const char* name, std::uint64_t, std::uint64_t offset,
                                                               std::uint64_t size, nQOAPALS100::tStatus& status) {
  windows_.refresh(name, offset, size, status);
}

}  // namespace devicewindow
