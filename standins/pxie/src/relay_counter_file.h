// The relay counters of the slot RAM's high block (BAR0 0x28000-0x28FFF), kept in
// `relay-counters.bin` in the module's folder: one little-endian 32-bit count per hardware id, at
// 4 × id, mapped shared like the flashes, so the counts are lifetime counts that outlive the host.
#pragma once
#include <cstdint>
#include <filesystem>

#include "flash_file.h"

namespace standin::pxie {

inline constexpr const char* kRelayCounterFileName = "relay-counters.bin";

class RelayCounterFile {
 public:
  static constexpr std::uint32_t kCounters = 1024;
  static constexpr std::uint32_t kSize = kCounters * 4;

  // Opens the folder's file, or creates it with every count 0. Throws std::runtime_error naming
  // the file when it has another size (it is left as it is) or cannot be made.
  explicit RelayCounterFile(const std::filesystem::path& folder);

  // Ids from kCounters on are not counters: they read 0 and take no writes.
  std::uint32_t get(std::uint32_t hardwareId) const;
  void set(std::uint32_t hardwareId, std::uint32_t count);

 private:
  MappedFlashFile file_;
};

}  // namespace standin::pxie
