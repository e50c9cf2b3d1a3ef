// Control commands on a running module: "faults KEY KNOB+KNOB" and "log KEY [COUNT]".
#include <sstream>

#include "devhost_wire.h"
#include "host.h"

namespace devhost {

// Splits the argument into a key and the rest of the line, finds the module, then works on its
// hardware without holding lock_.
std::string DeviceHost::moduleControl(const std::string& verb, const std::string& argument) {
  std::istringstream stream(argument);
  std::string key, rest;
  stream >> key;
  std::getline(stream >> std::ws, rest);
  std::shared_ptr<standin::pxie::ModulePciFunction> hardware;
  {
    std::lock_guard guard(lock_);
    Device* device = findDevice(key);
    for (auto& d : devices_) {
      // Fallback: a key that findDevice() does not know may also be the module's folder name. The
      // null test keeps the first match.
      if (device == nullptr && standin::pxie::moduleFolderName(d.spec.serial, d.spec.chassis, d.spec.slot) == key) {
        device = &d;
      }
    }
    if (device == nullptr) return "error: no such module: " + key;
    // The shared pointer copy keeps the hardware alive after lock_ is released, even if the module
    // is removed meanwhile.
    hardware = device->hardware;
  }
  if (verb == "faults") {
    if (rest.empty()) return "error: faults needs KEY KNOB+KNOB";
    try {
      hardware->module().setFaults(rest);
    } catch (const standin::pxie::KnobError& error) {
      return std::string("error: ") + error.what();
    }
    return "faults set: " + rest;
  }
  std::size_t count = 100;
  if (!rest.empty()) {
    try {
      std::size_t used = 0;
      count = std::stoul(rest, &used);
      // stoul stops at the first non-digit, so "12x" gives 12 with used = 2 of 3 characters. This
      // throw lands in the same handler as stoul's own errors.
      if (used != rest.size() || count == 0) throw std::invalid_argument(rest);
    } catch (const std::exception&) {
      return "error: log needs KEY [COUNT] with a count from 1";
    }
  }
  return accessLogText(hardware->module(), count, standin::devwire::kMaxPayload);
}

}  // namespace devhost
