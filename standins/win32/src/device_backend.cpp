/*
 * Keeps one process-wide hook in an atomic pointer and passes each open request to it; with no
 * hook set, a default-constructed result reports the path as NotADevice.
 */
#include "device_backend.h"

#include <atomic>

namespace standin {
namespace {
std::atomic<DeviceOpenHook> deviceOpenHook{nullptr};  // constant-initialised: safe from static initialisers
}

void setDeviceOpenHook(DeviceOpenHook hook) { deviceOpenHook.store(hook); }

DeviceOpenResult tryOpenDevice(std::u16string_view path, DWORD access, DWORD shareMode, DWORD disposition,
                               DWORD flagsAndAttributes) {
  const DeviceOpenHook hook = deviceOpenHook.load();
  if (hook == nullptr) return {};
  return hook(path, access, shareMode, disposition, flagsAndAttributes);
}

}  // namespace standin
