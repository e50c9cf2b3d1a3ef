// The simulated hardware behind each module of the device host.
#pragma once
#include <cstddef>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <standin/pxie/module_pci.h>

#include "modules.h"

namespace devhost {

// What fills the module's flash files where they are new: the named images (`quill=`, `fpga=`) or
// the model's factory contents with the module's serial.
struct FlashSeeds {
  std::vector<std::uint8_t> quill;
  std::vector<std::uint8_t> fpga;
};

// Reads them; nullopt with the reason in error when an image is refused (not a regular file of the
// flash's size). Called before the host takes its locks: a slow file stalls only its own module.
std::optional<FlashSeeds> readFlashSeeds(const ModuleSpec& spec, std::string& error);

// Builds the module in its folder under the machine root and puts it on the bus. Null with the
// reason in error when the module is refused (bad knobs, a flash or counter file of another size ...).
std::shared_ptr<standin::pxie::ModulePciFunction> makeModuleHardware(const std::filesystem::path& root,
                                                                     const ModuleSpec& spec, FlashSeeds seeds,
                                                                     std::string& error);

// The last `count` events of a module's access log, one per line, newest last; as many as fit
// in a control answer.
std::string accessLogText(const standin::pxie::SimModule& module, std::size_t count, std::size_t limit);

}  // namespace devhost
