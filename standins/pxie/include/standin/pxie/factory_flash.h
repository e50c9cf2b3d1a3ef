// The factory contents of a simulated module's two flashes: the templates the build writes for
// each model (tools/gen_factory_flash.py), with the module's serial number stamped into the
// timing chip's flash. Used when a module's flash files are created on a machine root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace standin::pxie {

// The build's folder of templates.
std::filesystem::path defaultFactoryFlashDir();

// The templates' name of a product id: the model ("TK11"), or "unconfigured" for 0x7A00.
// Throws SimModuleError for another id.
std::string factoryModelName(std::uint16_t subsystemId);

// A whole 128 KiB image file; throws SimModuleError when it cannot be read, is not a regular file
// (a device, a named pipe, a folder) or has another size. Neither the open nor a read can block
// on a special file, and no more than 128 KiB + 1 bytes are read.
std::vector<std::uint8_t> readFlashImage(const std::filesystem::path& file);

// The model's timing-chip flash with the serial in the three serial fields, and its FPGA flash as
// the template holds it.
std::vector<std::uint8_t> factoryQuillImage(std::uint16_t subsystemId, std::uint32_t serial,
                                            const std::filesystem::path& dir = defaultFactoryFlashDir());
std::vector<std::uint8_t> factoryFpgaImage(std::uint16_t subsystemId,
                                           const std::filesystem::path& dir = defaultFactoryFlashDir());

// Writes the serial into "CapabilitiesListA", "CapabilitiesListB" and "Manufacturing" and
// recomputes the checksum of "Manufacturing" (the only one of the three that has one).
void stampSerialNumber(std::vector<std::uint8_t>& quillImage, std::uint32_t serial);

// A module's serial number text: 1 to 8 hexadecimal digits.
std::optional<std::uint32_t> parseSerialNumber(const std::string& text);

}  // namespace standin::pxie
