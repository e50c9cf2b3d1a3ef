#include "standin/pxie/factory_flash.h"

#include <zr9/identity.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "qozr9_storagemaps/layout_fields.h"
#include "standin/pxie/fpga_image.h"
#include "standin/pxie/sim_module.h"

namespace standin::pxie {
namespace {

namespace layouts = qozr9_storagemaps;

std::uint64_t placeOf(const char* name) {
  for (const auto& place : layouts::kQuillFlashWindowMaps) {
    if (std::strcmp(place.name, name) == 0) return place.offset;
  }
  throw SimModuleError(std::string("no record ") + name);
}

template <class Layout>
std::uint64_t fieldOffset(const char* name) {
  for (const auto& field : Layout::kFields) {
    if (std::strcmp(field.name, name) == 0) return field.offset;
  }
  throw SimModuleError(std::string("no field ") + name);
}

void putU32(std::vector<std::uint8_t>& image, std::uint64_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::filesystem::path defaultFactoryFlashDir() { return ZR9_FACTORY_FLASH_DIR; }

std::string factoryModelName(std::uint16_t subsystemId) {
  if (subsystemId == zr9::kSubsystemIdUnconfigured) return "unconfigured";
  for (const auto& model : zr9::kModels) {
    if (model.subsystemId == subsystemId) return model.name;
  }
  throw SimModuleError("no factory flash for product id " + std::to_string(subsystemId));
}

std::vector<std::uint8_t> readFlashImage(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw SimModuleError("cannot read the flash image " + file.string());
  std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (image.size() != kFlashFileSize) {
    throw SimModuleError("the flash image " + file.string() + " holds " + std::to_string(image.size()) +
                         " bytes, not " + std::to_string(kFlashFileSize));
  }
  return image;
}

void stampSerialNumber(std::vector<std::uint8_t>& image, std::uint32_t serial) {
  const std::uint64_t caps = fieldOffset<layouts::CapabilitiesListStorageMapLayout>("serialNumber");
  putU32(image, placeOf("CapabilitiesListA") + caps, serial);
  putU32(image, placeOf("CapabilitiesListB") + caps, serial);
  using Manufacturing = layouts::ManufacturingStorageMapLayout;
  const std::uint64_t record = placeOf("Manufacturing");
  putU32(image, record + fieldOffset<Manufacturing>("serialNumber"), serial);
  const std::uint64_t covered = Manufacturing::kSize - 4;
  putU32(image, record + covered, crc32(image.data() + record, covered));
}

std::vector<std::uint8_t> factoryQuillImage(std::uint16_t subsystemId, std::uint32_t serial,
                                            const std::filesystem::path& dir) {
  std::vector<std::uint8_t> image = readFlashImage(dir / (factoryModelName(subsystemId) + "-quill.bin"));
  stampSerialNumber(image, serial);
  return image;
}

std::vector<std::uint8_t> factoryFpgaImage(std::uint16_t subsystemId, const std::filesystem::path& dir) {
  return readFlashImage(dir / (factoryModelName(subsystemId) + "-fpga.bin"));
}

std::optional<std::uint32_t> parseSerialNumber(const std::string& text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    int digit = 0;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

}  // namespace standin::pxie
