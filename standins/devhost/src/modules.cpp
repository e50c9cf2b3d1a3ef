/*
 * Turns a module's text description into a ModuleSpec and places that module in the simulated
 * device tree. Identity strings, address and bus number are all computed from the spec alone, so
 * the same spec gives the same node each time. The tree is built from the top down: platform
 * nodes, then the chassis bridge, then the module, each naming its parent by instance id. Adding a
 * module again finds its earlier entries by that id instead of duplicating them.
 */
#include "modules.h"

#include <cstdio>
#include <sstream>

#include <zr9/identity.h>

#include "standin/pxie/factory_flash.h"

namespace devhost {

namespace {
// These ids serve both as a node's own id and as the parent link of the nodes below it, so both
// uses must stay the same string.
constexpr const char* kRootId = "HTREE\\ROOT\\0";
constexpr const char* kAcpiId = "ACPI_HAL\\PNP0C08\\0";
constexpr const char* kHostBridgeId = "ACPI\\PNP0A08\\0";

bool parseNumber(const std::string& text, std::uint32_t& value) {
  try {
    std::size_t used = 0;
    // Base 0 lets the prefix choose: "0x10" is 16, "010" is octal 8 and "10" is ten.
    const unsigned long parsed = std::stoul(text, &used, 0);
    if (used != text.size() || parsed > 0xFFFFFFFFul) return false;
    value = static_cast<std::uint32_t>(parsed);
    return true;
  } catch (...) {
    return false;
  }
}

// `digits` is a minimum width, padded with zeros; longer values are not cut.
std::string hex(int digits, unsigned value) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}
}  // namespace

// Items may come in any order, so checks that involve several of them or the defaults wait until
// the loop is done. A repeated key overwrites the earlier value.
std::optional<ModuleSpec> parseModuleSpec(const std::string& text, std::string& error) {
  ModuleSpec spec;
  std::istringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) {
    const auto equals = item.find('=');
    if (equals == std::string::npos) {
      error = "expected key=value: " + item;
      return std::nullopt;
    }
    const std::string key = item.substr(0, equals);
    const std::string value = item.substr(equals + 1);
    std::uint32_t number = 0;
    if (key == "model") {
      spec.model = value;
    } else if (key == "serial") {
      // The number the module's flash records hold; it also names the module's folder.
      const auto parsed = standin::pxie::parseSerialNumber(value);
      if (!parsed) {
        error = "serial numbers are 1 to 8 hexadecimal digits: " + value;
        return std::nullopt;
      }
      spec.serial = value;
      spec.serialNumber = *parsed;
    } else if (key == "faults") {
      spec.faults = value;
    } else if (key == "quill" || key == "fpga") {
      if (value.empty()) {
        error = "an image file name is needed: " + item;
        return std::nullopt;
      }
      (key == "quill" ? spec.quillSeed : spec.fpgaSeed) = value;
    } else if (key == "pxi" && value == "none") {
      // Only "none" is accepted; another value falls through to the malformed-item error, as does
      // a number that does not parse, such as "slot=x".
      spec.publishesPxi = false;
    } else if ((key == "chassis" || key == "slot" || key == "device" || key == "revision") && parseNumber(value, number)) {
      if (key == "chassis") spec.chassis = number;
      if (key == "slot") spec.slot = number;
      if (key == "device") spec.deviceId = static_cast<std::uint16_t>(number);
      if (key == "revision") spec.revision = static_cast<std::uint8_t>(number);
      // Tests the full 32-bit number, because the narrowed fields above have already lost the high
      // bits: 0x10001 would look like device 1.
      if ((key == "device" && number > 0xFFFF) || (key == "revision" && number > 0xFF)) {
        error = "value out of range: " + item;
        return std::nullopt;
      }
    } else {
      error = "unknown or malformed item: " + item;
      return std::nullopt;
    }
  }
  if (!spec.model.empty()) {
    for (const auto& model : zr9::kModels) {
      // A known model name sets the device id even when `device=` is given too, whichever comes
      // first.
      if (spec.model == model.name) spec.deviceId = model.subsystemId;
    }
    if (spec.deviceId == 0) {
      error = "unknown model " + spec.model;
      return std::nullopt;
    }
  }
  if (spec.deviceId == 0) {
    error = "a module needs model= or device=";
    return std::nullopt;
  }
  if (spec.chassis < 1 || spec.chassis > 8 || spec.slot < 1 || spec.slot > 31) {
    error = "chassis must be 1..8 and slot 1..31";
    return std::nullopt;
  }
  spec.subsystemId = spec.deviceId;
  return spec;
}

std::string hardwareId(const ModuleSpec& m) {
  return "PCI\\VEN_" + hex(4, zr9::kPciVendorId) + "&DEV_" + hex(4, m.deviceId) + "&SUBSYS_" +
         hex(4, m.subsystemId) + hex(4, zr9::kPciVendorId) + "&REV_" + hex(2, m.revision);
}

std::string instanceId(const ModuleSpec& m) {
  // The last part is slot × 8, the device number above three function bits: slot 2 gives "10" and
  // slot 31 gives "F8", so two digits suffice. Chassis 1 makes the middle part "1A510001".
  return hardwareId(m) + "\\" + "5&" + hex(1, 0x1A510000u + m.chassis) + "&0&" + hex(2, m.slot * 8);
}

std::string bridgeInstanceId(std::uint32_t chassis) {
  // Chassis 1 gives "1C" at the end; each chassis in range gets a different id.
  return "PCI\\VEN_8086&DEV_1D10&SUBSYS_00000000&REV_01\\3&11583659&0&" + hex(2, 0x18 + 3 + chassis);
}

std::uint32_t moduleAddress(const ModuleSpec& m) { return m.slot << 16; }
std::uint32_t moduleBusNumber(const ModuleSpec& m) { return m.chassis; }
// Slots stay below 256, so two modules without serials share a number only when chassis and slot
// both match. A serial can still coincide: "102" is also 258.
std::uint32_t folderNumber(const ModuleSpec& m) { return m.serial.empty() ? m.chassis * 256 + m.slot : m.serialNumber; }

void addPlatformNodes(standin::devdb::Database& database) {
  // The root stands for the whole fixed part: the four nodes are added together or not at all.
  if (database.find(kRootId)) return;
  database.nodes.push_back({kRootId, "", "HTREE", false, 0, true, {}});
  database.nodes.push_back({kAcpiId, kRootId, "ACPI_HAL", false, 0, true, {"ACPI_HAL\\PNP0C08"}});
  database.nodes.push_back({"ACPI\\PNP0C0C\\0", kAcpiId, "ACPI", false, 0, true, {"ACPI\\PNP0C0C"}});
  database.nodes.push_back({kHostBridgeId, kAcpiId, "ACPI", false, 0, true, {"ACPI\\PNP0A08", "ACPI\\PNP0A03"}});
}

void addModuleNodes(standin::devdb::Database& database, const ModuleSpec& module) {
  addPlatformNodes(database);
  const std::string bridge = bridgeInstanceId(module.chassis);
  if (!database.find(bridge)) {
    // The chassis bridge sits at device 3, function 3 + chassis of host bridge 0.
    database.nodes.push_back({bridge, kHostBridgeId, "PCI", true, (3u << 16) | (3u + module.chassis), true,
                              {"PCI\\VEN_8086&DEV_1D10&SUBSYS_00000000&REV_01"}});
  }
  const std::string id = instanceId(module);
  if (module.publishesPxi) {
    bool published = false;
    // Checked apart from the node, so a location is listed once even when the module returns to a
    // database that already knows it.
    for (const auto& location : database.pxi) published = published || standin::devdb::equalNoCase(location.instanceId, id);
    if (!published) {
      database.pxi.push_back({id, moduleBusNumber(module), moduleAddress(module), module.chassis, module.slot});
    }
  }
  // A module that was here before keeps its node and is only marked present again.
  if (auto* node = database.find(id)) {
    node->present = true;
    return;
  }
  database.nodes.push_back({id, bridge, "PCI", true, moduleAddress(module), true, {hardwareId(module)}});
}

}  // namespace devhost
