/*
 * Keeps a fixed-size byte array in a regular file and maps it shared, so that stores through
 * data() change the file itself. The constructor opens the file, first building it when it does
 * not exist, then checks its type and size before mapping it. The destructor unmaps. The seed
 * matters only at creation: an existing file keeps its contents.
 */
#include "flash_file.h"

#include "scoped_fd.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace standin::pxie {
namespace {

[[noreturn]] void fail(const std::string& kind, const std::filesystem::path& file, const std::string& what) {
  throw std::runtime_error(kind + " " + file.string() + ": " + what);
}

void create(const std::string& kind, const std::filesystem::path& file, std::uint32_t size,
            const std::optional<std::vector<std::uint8_t>>& seed) {
  // Starting from 0xFF leaves the tail erased when the seed is short: size 8 with a 3-byte seed
  // ends in five 0xFF bytes.
  std::vector<std::uint8_t> contents(size, 0xFF);
  if (seed) {
    if (seed->size() > size) fail(kind, file, "the seed is larger than the file");
    std::memcpy(contents.data(), seed->data(), seed->size());
  }
  // Written beside it and renamed, so a half-written file never stands under the real name.
  const auto temporary = std::filesystem::path(file.string() + ".new");
  // O_TRUNC lets a leftover temporary from an interrupted run be reused.
  ScopedFd out{open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  if (out.fd < 0) fail(kind, file, std::strerror(errno));
  std::size_t done = 0;
  // write may take fewer bytes than offered, so the loop continues from where it stopped.
  while (done < contents.size()) {
    const ssize_t n = write(out.fd, contents.data() + done, contents.size() - done);
    if (n <= 0) fail(kind, file, std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so the real name is not given to data still waiting to be written.
  if (fsync(out.fd) != 0) fail(kind, file, std::strerror(errno));
  std::filesystem::rename(temporary, file);
}

}  // namespace

MappedFlashFile::MappedFlashFile(const std::filesystem::path& file, std::uint32_t size,
                                 const std::optional<std::vector<std::uint8_t>>& seed, const std::string& kind)
    : size_(size) {
  ScopedFd in{open(file.c_str(), O_RDWR | O_CLOEXEC)};
  // Creation is limited to ENOENT; any other open error, such as missing permission, falls through
  // to the throw below.
  if (in.fd < 0 && errno == ENOENT) {
    create(kind, file, size, seed);
    in.fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (in.fd < 0) fail(kind, file, std::strerror(errno));
  struct stat info{};
  if (fstat(in.fd, &info) != 0) fail(kind, file, std::strerror(errno));
  if (!S_ISREG(info.st_mode)) fail(kind, file, "is not a regular file; left as it is");
  if (info.st_size != static_cast<off_t>(size)) {
    fail(kind, file, "has " + std::to_string(info.st_size) + " bytes, not " + std::to_string(size) + "; left as it is");
  }
  // A mapping stays valid after its descriptor is closed, so the descriptor need not be kept.
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, in.fd, 0);
  if (map == MAP_FAILED) fail(kind, file, std::strerror(errno));
  array_ = static_cast<std::uint8_t*>(map);
}

MappedFlashFile::~MappedFlashFile() {
  if (array_ != nullptr) munmap(array_, size_);
}

}  // namespace standin::pxie
