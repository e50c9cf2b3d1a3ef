// Control commands of the plug-and-play manager and the power manager: "rebalance KEY" (query-stop,
// stop, start with fresh resource lists, or cancel-stop when the query is refused) and
// "power sleep|wake" (a system set-power to every started stack).
#include <cstdio>

#include <standin/kernel_power.h>

#include "host.h"

namespace devhost {

namespace kernel = standin::kernel;

namespace {
std::string statusText(NTSTATUS status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}
}  // namespace

// The caller holds pnpLock_; opens read the flag under lock_ alone.
void DeviceHost::setStarted(Device& device, bool started) {
  // Takes lock_ itself, so a caller already holding it would deadlock: std::mutex is not
  // recursive.
  std::lock_guard guard(lock_);
  device.started = started;
}

NTSTATUS DeviceHost::startDevice(Device& device) {
  // Windows asks for the capabilities before every start.
  const NTSTATUS capabilities = kernel::sendPnp(device.pdo, IRP_MN_QUERY_CAPABILITIES);
  // A failed capabilities query is only logged; the start is still sent, and its status alone
  // decides the `started` flag.
  if (!NT_SUCCESS(capabilities)) {
    kernel::log("capabilities of " + device.instanceId + " answered " + statusText(capabilities));
  }
  const NTSTATUS status = kernel::sendPnp(device.pdo, IRP_MN_START_DEVICE);
  setStarted(device, NT_SUCCESS(status));
  kernel::log((NT_SUCCESS(status) ? "started " : "start failed with " + statusText(status) + ": ") + device.instanceId);
  return status;
}

// Holds pnpLock_ to the end but lock_ just for the lookup, so the driver is never called from here
// with lock_ held. Take the two in this order.
std::string DeviceHost::rebalance(const std::string& key) {
  std::lock_guard pnp(pnpLock_);
  Device* device = nullptr;
  {
    std::lock_guard guard(lock_);
    device = findDevice(key);
    if (device == nullptr || device->removing) return "error: no such module: " + key;
  }
  // A device that is not started has nothing to stop and goes straight to the start request.
  if (device->started) {
    const NTSTATUS query = kernel::sendPnp(device->pdo, IRP_MN_QUERY_STOP_DEVICE);
    if (!NT_SUCCESS(query)) {
      // After a refused query the device stays started, with its flag untouched; the cancel tells
      // the stack that no stop will follow.
      kernel::sendPnp(device->pdo, IRP_MN_CANCEL_STOP_DEVICE);
      return "error: rebalance refused: " + statusText(query);
    }
    const NTSTATUS stop = kernel::sendPnp(device->pdo, IRP_MN_STOP_DEVICE);
    // A failed stop does not end the rebalance: the device is marked stopped and started again.
    if (!NT_SUCCESS(stop)) kernel::log("stop of " + device->instanceId + " answered " + statusText(stop));
    setStarted(*device, false);
  }
  const NTSTATUS status = startDevice(*device);
  publish();
  return NT_SUCCESS(status) ? "rebalanced " + device->instanceId : "error: restart failed with " + statusText(status);
}

std::string DeviceHost::power(const std::string& verb) {
  if (verb != "sleep" && verb != "wake") return "error: power needs sleep or wake";
  const bool sleep = verb == "sleep";
  std::lock_guard pnp(pnpLock_);
  // Collected under lock_ and used after its release, so power requests do not block opens that
  // need lock_. Pointers into the std::list stay valid when other devices are added.
  std::vector<Device*> started;
  {
    std::lock_guard guard(lock_);
    for (auto& device : devices_) {
      if (device.started && !device.removing) started.push_back(&device);
    }
  }
  std::string answer = sleep ? "sleeping" : "working";
  bool failed = false;
  for (Device* device : started) {
    const NTSTATUS status = kernel::sendSystemPower(device->pdo, sleep ? PowerSystemSleeping3 : PowerSystemWorking);
    const DEVICE_POWER_STATE reported = kernel::reportedDevicePowerState(device->pdo);
    // PowerDeviceD0 has the value 1, so subtracting one gives the usual name: 1 prints as D0 and 4
    // as D3.
    answer += "\n" + device->instanceId + " D" + std::to_string(static_cast<int>(reported) - 1) + " " +
              statusText(status);
    // One failure does not stop the round. The remaining stacks still get the request, and the
    // answer lists every result behind "error: ".
    failed = failed || !NT_SUCCESS(status);
  }
  kernel::log("power " + verb + ": " + answer);
  return failed ? "error: " + answer : answer;
}

}  // namespace devhost
