#include "spi_flash.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace standin::pxie {

namespace {
constexpr std::uint8_t kBusy = 0x01;
constexpr std::uint8_t kWriteEnableLatch = 0x02;
constexpr std::uint8_t kBlockProtection = 0x1C;

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what) {
  throw std::runtime_error("flash file " + file.string() + ": " + what);
}

void create(const std::filesystem::path& file, const std::optional<std::vector<std::uint8_t>>& seed) {
  std::vector<std::uint8_t> contents(SpiFlash::kSize, 0xFF);
  if (seed) {
    if (seed->size() > SpiFlash::kSize) fail(file, "the seed is larger than the flash");
    std::memcpy(contents.data(), seed->data(), seed->size());
  }
  // Written beside it and renamed, so a half-written file never stands under the real name.
  const auto temporary = std::filesystem::path(file.string() + ".new");
  Fd out{open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  if (out.fd < 0) fail(file, std::strerror(errno));
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = write(out.fd, contents.data() + done, contents.size() - done);
    if (n <= 0) fail(file, std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  if (fsync(out.fd) != 0) fail(file, std::strerror(errno));
  std::filesystem::rename(temporary, file);
}
}  // namespace

SpiFlash::SpiFlash(const std::filesystem::path& file, const std::optional<std::vector<std::uint8_t>>& seed,
                   const ChipKnobs& knobs)
    : knobs_(knobs) {
  Fd in{open(file.c_str(), O_RDWR | O_CLOEXEC)};
  if (in.fd < 0 && errno == ENOENT) {
    create(file, seed);
    in.fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (in.fd < 0) fail(file, std::strerror(errno));
  struct stat info{};
  if (fstat(in.fd, &info) != 0) fail(file, std::strerror(errno));
  if (!S_ISREG(info.st_mode) || info.st_size != kSize) {
    fail(file, "has " + std::to_string(info.st_size) + " bytes, a flash has " + std::to_string(kSize) +
                   "; left as it is");
  }
  void* map = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, in.fd, 0);
  if (map == MAP_FAILED) fail(file, std::strerror(errno));
  array_ = static_cast<std::uint8_t*>(map);
}

SpiFlash::~SpiFlash() {
  if (array_ != nullptr) munmap(array_, kSize);
}

SpiFlash::Result SpiFlash::transaction(std::uint8_t command, std::uint32_t address, std::uint8_t data,
                                       bool writeProtectHigh) {
  Result result;
  const bool statusWriteEnabled = statusWriteEnabled_;
  statusWriteEnabled_ = false;
  if (command == 0x05) {
    const bool busy = knobs_.spiBusyReads > 0 && busyReads_ > 0;
    if (busyReads_ > 0) --busyReads_;
    result.data = static_cast<std::uint8_t>((status_ & ~kBusy) | (busy ? kBusy : 0));
    return result;
  }
  if (busyReads_ > 0) {
    result.note = "flash busy: command ignored";
    return result;
  }
  const bool writable = (status_ & kWriteEnableLatch) && (status_ & kBlockProtection) == 0 && writeProtectHigh;
  switch (command) {
    case 0x03:
      result.data = address < kSize ? array_[address] : 0xFF;
      break;
    case 0x06:
      if (!knobs_.spiWelStuckOff) status_ |= kWriteEnableLatch;
      break;
    case 0x02:
    case 0x20:
      if (!writable || address >= kSize) {
        result.note = std::string(command == 0x02 ? "program" : "erase") + " refused: " +
                      (!(status_ & kWriteEnableLatch) ? "write enable latch clear"
                       : (status_ & kBlockProtection) ? "block protection set"
                       : !writeProtectHigh            ? "write-protect line low"
                                                      : "address outside the flash");
      } else if (command == 0x02) {
        array_[address] &= data;
        busyReads_ = knobs_.spiBusyReads;
      } else {
        std::memset(array_ + (address & ~(kSectorSize - 1)), 0xFF, kSectorSize);
        busyReads_ = knobs_.spiBusyReads;
      }
      status_ &= static_cast<std::uint8_t>(~kWriteEnableLatch);
      break;
    case 0x50:
      statusWriteEnabled_ = true;
      break;
    case 0x01:
      if (statusWriteEnabled) {
        status_ = static_cast<std::uint8_t>((status_ & ~kBlockProtection) | (data & kBlockProtection));
      } else {
        result.note = "status write refused: not right after 0x50";
      }
      status_ &= static_cast<std::uint8_t>(~kWriteEnableLatch);
      break;
    default:
      result.note = "unknown flash command";
      break;
  }
  return result;
}

}  // namespace standin::pxie
