// A module's stored array (a flash, the relay counters) kept in a file of the module's folder,
// mapped shared: a completed write is in the file even if the host dies, and the contents survive
// the module.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace standin::pxie {

class MappedFlashFile {
 public:
  // Opens the file, or creates it from the seed (erased, 0xFF, without one). Throws
  // std::runtime_error naming the file (as `kind`, e.g. "flash file") when it has another size
  // (the file is left as it is) or cannot be made.
  MappedFlashFile(const std::filesystem::path& file, std::uint32_t size,
                  const std::optional<std::vector<std::uint8_t>>& seed, const std::string& kind = "flash file");
  ~MappedFlashFile();
  MappedFlashFile(const MappedFlashFile&) = delete;
  MappedFlashFile& operator=(const MappedFlashFile&) = delete;

  std::uint8_t* data() { return array_; }
  const std::uint8_t* data() const { return array_; }
  std::uint32_t size() const { return size_; }

 private:
  std::uint32_t size_;
  std::uint8_t* array_ = nullptr;
};

}  // namespace standin::pxie
