/*
 * Loads flash images from disk and writes a chosen serial number into them. factoryQuillImage
 * turns the product id into a file name, reads a file of exactly kFlashFileSize bytes, then stamps
 * the serial and renews the checksum that covers it. factoryFpgaImage reads its file the same way
 * but returns it unchanged. Unknown ids and unusable files throw SimModuleError, whereas
 * parseSerialNumber reports bad text with nullopt.
 */
#include "standin/pxie/factory_flash.h"

#include <zr9/identity.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qozr9_storagemaps/layout_fields.h"
#include "scoped_fd.h"
#include "standin/pxie/fpga_image.h"
#include "standin/pxie/sim_module.h"

namespace standin::pxie {
namespace {

namespace layouts = qozr9_storagemaps;

// Exact match on the name. A missing record throws instead of yielding an offset, so a stamp
// cannot land at the wrong place.
std::uint64_t placeOf(const char* name) {
  for (const auto& place : layouts::kQuillFlashWindowMaps) {
    if (std::strcmp(place.name, name) == 0) return place.offset;
  }
  throw SimModuleError(std::string("no record ") + name);
}

// The result counts from the start of the record, so callers add placeOf to get a position in the
// image.
template <class Layout>
std::uint64_t fieldOffset(const char* name) {
  for (const auto& field : Layout::kFields) {
    if (std::strcmp(field.name, name) == 0) return field.offset;
  }
  throw SimModuleError(std::string("no field ") + name);
}

std::string fileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// Little-endian: 0x12345678 is stored as 78 56 34 12. The index is not checked, so at + 3 must lie
// inside the image.
void putU32(std::vector<std::uint8_t>& image, std::uint64_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::filesystem::path defaultFactoryFlashDir() { return ZR9_FACTORY_FLASH_DIR; }

std::string factoryModelName(std::uint16_t subsystemId) {
  // Tested before the model table, so this id gets the file prefix "unconfigured".
  if (subsystemId == zr9::kSubsystemIdUnconfigured) return "unconfigured";
  for (const auto& model : zr9::kModels) {
    if (model.subsystemId == subsystemId) return model.name;
  }
  throw SimModuleError("no factory flash for product id " + std::to_string(subsystemId));
}

std::vector<std::uint8_t> readFlashImage(const std::filesystem::path& file) {
  // Non-blocking, so a named pipe cannot stall the open; its kind and size are checked before a
  // byte is read, and never more than one byte past the flash is read (a file that grew since).
  const ScopedFd opened{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  const int fd = opened.fd;
  if (fd < 0) throw SimModuleError("cannot read the flash image " + file.string() + ": " + std::strerror(errno));
  struct stat info {};
  // Asks the open descriptor, not the path, so the checks apply to the very file that is read even
  // if the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0) {
    throw SimModuleError("cannot read the flash image " + file.string() + ": " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    throw SimModuleError("the flash image " + file.string() + " is " + fileKind(info.st_mode) +
                         ", not a regular file of " + std::to_string(kFlashFileSize) + " bytes");
  }
  const auto wrongSize = [&](std::uint64_t held) {
    return SimModuleError("the flash image " + file.string() + " holds " + std::to_string(held) + " bytes, not " +
                          std::to_string(kFlashFileSize));
  };
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size != kFlashFileSize) throw wrongSize(size);
  // The spare byte tells an exact fit from a longer file: done ends at kFlashFileSize only when
  // the end of the file is met there.
  std::vector<std::uint8_t> image(kFlashFileSize + 1);
  std::size_t done = 0;
  // read may return fewer bytes than asked for, so it is repeated until the buffer is full or the
  // file ends. An interrupted call is simply tried again.
  while (done < image.size()) {
    const ssize_t n = ::read(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw SimModuleError("cannot read the flash image " + file.string() + ": " + std::strerror(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Catches a file that shrank after fstat as well as one that grew.
  if (done != kFlashFileSize) throw wrongSize(done);
  image.resize(kFlashFileSize);
  return image;
}

// The serial is kept in three places, and all must agree. The image must be large enough to hold
// these records, as readFlashImage ensures by its fixed size.
void stampSerialNumber(std::vector<std::uint8_t>& image, std::uint32_t serial) {
  const std::uint64_t caps = fieldOffset<layouts::CapabilitiesListStorageMapLayout>("serialNumber");
  putU32(image, placeOf("CapabilitiesListA") + caps, serial);
  putU32(image, placeOf("CapabilitiesListB") + caps, serial);
  using Manufacturing = layouts::ManufacturingStorageMapLayout;
  const std::uint64_t record = placeOf("Manufacturing");
  putU32(image, record + fieldOffset<Manufacturing>("serialNumber"), serial);
  // The last four bytes of the record hold the CRC of everything before them. It is computed after
  // the serial is written, or it would cover the old number.
  const std::uint64_t covered = Manufacturing::kSize - 4;
  putU32(image, record + covered, crc32(image.data() + record, covered));
}

std::vector<std::uint8_t> factoryQuillImage(std::uint16_t subsystemId, std::uint32_t serial,
                                            const std::filesystem::path& dir) {
  // The file is read anew on each call and only this copy in memory is stamped, so the file on
  // disk keeps its own serial.
  std::vector<std::uint8_t> image = readFlashImage(dir / (factoryModelName(subsystemId) + "-quill.bin"));
  stampSerialNumber(image, serial);
  return image;
}

std::vector<std::uint8_t> factoryFpgaImage(std::uint16_t subsystemId, const std::filesystem::path& dir) {
  return readFlashImage(dir / (factoryModelName(subsystemId) + "-fpga.bin"));
}

// Reads hexadecimal digits of either case, without a 0x prefix: "1f" gives 1, then 1 << 4 | 15 =
// 31.
std::optional<std::uint32_t> parseSerialNumber(const std::string& text) {
  // Eight digits fill 32 bits exactly, so the shift below cannot push out a digit.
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
