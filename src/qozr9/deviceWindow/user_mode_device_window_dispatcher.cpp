/*
 * Routes window requests that carry a name to the window registered under it. Each method looks
 * the name up on every call, passes the remaining arguments on unchanged and lets the window
 * report through the same status. When the lookup gives no window, nothing is forwarded.
 */
#include "devicewindow/user_mode_device_window_dispatcher.h"

namespace devicewindow {

void UserModeDeviceWindowDispatcher::read(const char* name, std::uint64_t offset, std::uint64_t length,
                                          std::uint8_t* destination, nQOAPALS100::tStatus& status) {
  if (DeviceWindow* window = lookup(name, status)) window->read(offset, length, destination, status);
}

// Source comes before the offset here, while read has its destination last; the window's own
// methods use the same order.
void UserModeDeviceWindowDispatcher::write(const char* name, const std::uint8_t* source, std::uint64_t offset,
                                           std::uint64_t length, nQOAPALS100::tStatus& status) {
  if (DeviceWindow* window = lookup(name, status)) window->write(source, offset, length, status);
}

void UserModeDeviceWindowDispatcher::flush(const char* name, std::uint64_t offset, std::uint64_t length, bool force,
                                           nQOAPALS100::tStatus& status) {
  if (DeviceWindow* window = lookup(name, status)) window->flush(offset, length, force, status);
}

// Forwarded as a single request instead of a refresh followed by a read, so the window decides
// whether it supports the pair; UserModeDeviceWindow answers kNotSupported.
void UserModeDeviceWindowDispatcher::refreshAndRead(const char* name, std::uint64_t offset, std::uint64_t length,
                                                    std::uint8_t* destination, nQOAPALS100::tStatus& status) {
  if (DeviceWindow* window = lookup(name, status)) window->refreshAndRead(offset, length, destination, status);
}

void UserModeDeviceWindowDispatcher::writeAndFlush(const char* name, const std::uint8_t* source, std::uint64_t offset,
                                                   std::uint64_t length, bool force, nQOAPALS100::tStatus& status) {
  if (DeviceWindow* window = lookup(name, status)) window->writeAndFlush(source, offset, length, force, status);
}

void UserModeDeviceWindowDispatcher::refresh(const char* name, std::uint64_t offset, std::uint64_t length,
                                             nQOAPALS100::tStatus& status) {
  if (DeviceWindow* window = lookup(name, status)) window->refresh(offset, length, status);
}

// The window's getSize takes no status, so only the lookup can report an error here. A result of 0
// may mean an empty window or a failed lookup; the status tells them apart.
std::uint64_t UserModeDeviceWindowDispatcher::getSize(const char* name, nQOAPALS100::tStatus& status) {
  DeviceWindow* window = lookup(name, status);
  return window != nullptr ? window->getSize() : 0;
}

}  // namespace devicewindow
