/*
 * Serves the counts from a mapped byte array, putting each value together and taking it apart byte
 * by byte so that the file's layout does not depend on the host's byte order.
 */
#include "relay_counter_file.h"

#include <vector>

namespace standin::pxie {

RelayCounterFile::RelayCounterFile(const std::filesystem::path& folder)
    : file_(folder / kRelayCounterFileName, kSize, std::vector<std::uint8_t>(kSize, 0), "relay-counter file") {}

std::uint32_t RelayCounterFile::get(std::uint32_t hardwareId) const {
  if (hardwareId >= kCounters) return 0;
  const std::uint8_t* at = file_.data() + 4 * hardwareId;
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

void RelayCounterFile::set(std::uint32_t hardwareId, std::uint32_t count) {
  if (hardwareId >= kCounters) return;
  std::uint8_t* at = file_.data() + 4 * hardwareId;
  // A count of 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(count >> (8 * i));
}

}  // namespace standin::pxie
