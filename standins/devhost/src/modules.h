// Simulated modules and where they sit in the device tree.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device_database.h"

namespace devhost {

struct ModuleSpec {
  std::string model;  // "TK11" ...
  std::uint16_t deviceId = 0;
  std::uint16_t subsystemId = 0;
  std::uint8_t revision = 1;
  std::uint32_t chassis = 1;  // 1 .. 8
  std::uint32_t slot = 2;     // 1 .. 31
  std::string serial;              // 1 to 8 hexadecimal digits, or empty
  std::uint32_t serialNumber = 0;  // its value (0 without one)
  std::string faults;     // fault knobs of the simulated module, "KNOB+KNOB"
  // Files that fill new flash files instead of the model's factory contents.
  std::string quillSeed;  // the timing chip's flash
  std::string fpgaSeed;   // the module FPGA's flash
  bool publishesPxi = true;  // "pxi=none": no chassis or slot for the PXI query library
};

// "model=TK11,chassis=1,slot=2,serial=1234" (model or device=0xDDDD required). Nullopt with the
// reason in error when the text is not a valid module.
std::optional<ModuleSpec> parseModuleSpec(const std::string& text, std::string& error);

std::string hardwareId(const ModuleSpec& module);
std::string instanceId(const ModuleSpec& module);
std::string bridgeInstanceId(std::uint32_t chassis);
std::uint32_t moduleAddress(const ModuleSpec& module);  // device << 16 | function
std::uint32_t moduleBusNumber(const ModuleSpec& module);
// The number the module's folder under the machine root is named by: its serial number, or
// chassis × 256 + slot without one. Two running modules with one number would share that folder
// and its files, so a host runs at most one module per number.
std::uint32_t folderNumber(const ModuleSpec& module);

// The fixed part of the tree: root, ACPI, host bridges (with a non-bridge ACPI sibling first).
void addPlatformNodes(standin::devdb::Database& database);
// The chassis bridge (once) and the module node.
void addModuleNodes(standin::devdb::Database& database, const ModuleSpec& module);

}  // namespace devhost
