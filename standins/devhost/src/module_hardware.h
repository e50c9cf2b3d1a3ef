// The simulated hardware behind each module of the device host.
#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include <standin/pxie/module_pci.h>

#include "modules.h"

namespace devhost {

// Builds the module in its folder under the machine root and puts it on the bus. Null with the
// reason in error when the module is refused (bad knobs, a flash file of another size ...).
std::shared_ptr<standin::pxie::ModulePciFunction> makeModuleHardware(const std::filesystem::path& root,
                                                                     const ModuleSpec& spec, std::string& error);

// The last `count` events of a module's access log, one per line, newest last; as many as fit
// in a control answer.
std::string accessLogText(const standin::pxie::SimModule& module, std::size_t count, std::size_t limit);

}  // namespace devhost
