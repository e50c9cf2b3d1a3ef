// Factory baselines of relay contact resistances, read from and written to the baseline storage
// map in the session's flash window. One per session; the session serialises its calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "devicewindow/device_window.h"
#include "qozr9_storagemaps/manufacturing_resistance_baseline_storage_map.h"
#include "sass/relay_api_input_processor.h"
#include "sass/relay_index_map.h"

namespace qozr9 {

class ResistanceBaselinesAPI {
 public:
  static constexpr std::uint32_t kContactCount = 4;

  // The relay map and the window are not owned and must outlive this object; a failure while the
  // map is built is thrown.
  ResistanceBaselinesAPI(const sass::RelayIndexMap& relays, devicewindow::DeviceWindow& window,
                         nQOAPALS100::tStatus& status);
  virtual ~ResistanceBaselinesAPI() = default;
  ResistanceBaselinesAPI(const ResistanceBaselinesAPI&) = delete;
  ResistanceBaselinesAPI& operator=(const ResistanceBaselinesAPI&) = delete;

  // One entry per relay of the list, in list order. The stored record is checked (checksum and
  // version) before anything is returned.
  void readResistanceBaselines(const char* relayList, const std::uint32_t* relayContacts,
                               float* temperatureInDegCelsius, std::uint32_t* relayCounts,
                               double* resistancesInOhms);
  // Validates the whole request before it touches the window; then writes the records, the
  // temperature, the time and the version header and flushes the map to the module.
  void writeResistanceBaselines(const char* relayList, const std::uint32_t* relayContacts,
                                float temperatureInDegCelsius, const std::uint32_t* relayCounts,
                                const double* resistancesInOhms);

  qozr9_storagemaps::ManufacturingResistanceBaselineStorageMap& storageMap() noexcept { return map_; }

  // Ohms to stored milliohms, truncated: a value that is not finite, negative, or 65.536 ohms or
  // more fails with 0xBFFA0010 and the value as its usage item.
  static std::uint16_t toMilliohms(double ohms);

 private:
  struct Entry {
    std::uint16_t hardwareId;
    std::uint32_t contact;
  };
  std::vector<Entry> resolve(const char* relayList, const std::uint32_t* relayContacts) const;
  void checkStoredRecord();

  qozr9_storagemaps::ManufacturingResistanceBaselineStorageMap map_;
  const sass::RelayIndexMap& relays_;
  sass::RelayAPIInputProcessor input_;
};

}  // namespace qozr9
