// Factory baselines of relay contact resistances, read from and written to the baseline storage
// map in the session's flash window. One per session; its reads and writes take turns.
//
// The module's flash is the one truth: a read reloads the map's range from the module first, and a
// write reloads it, sets its own fields and flushes, all under the module's lock (the one every
// switch transaction and every baseline writer of any process takes), so no other writer's bytes
// are overwritten with a stale copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "devicewindow/device_window.h"
#include "qozr9_driver_codegen/interfaces.h"
#include "qozr9_storagemaps/manufacturing_resistance_baseline_storage_map.h"
#include "sass/relay_api_input_processor.h"
#include "sass/relay_index_map.h"

namespace qozr9 {

class ResistanceBaselinesAPI {
 public:
  static constexpr std::uint32_t kContactCount = 4;

  // The relay map, the window and the module (whose lock guards every write) are not owned and
  // must outlive this object; a failure while the map is built is thrown.
  ResistanceBaselinesAPI(const sass::RelayIndexMap& relays, devicewindow::DeviceWindow& window,
                         qozr9::iInterfaceProxy_switch& module, nQOAPALS100::tStatus& status);
  virtual ~ResistanceBaselinesAPI() = default;
  ResistanceBaselinesAPI(const ResistanceBaselinesAPI&) = delete;
  ResistanceBaselinesAPI& operator=(const ResistanceBaselinesAPI&) = delete;

  // One entry per relay of the list, in list order. The map's range is reloaded from the module,
  // and the stored record is checked (checksum and version) before anything is returned.
  void readResistanceBaselines(const char* relayList, const std::uint32_t* relayContacts,
                               float* temperatureInDegCelsius, std::uint32_t* relayCounts,
                               double* resistancesInOhms);
  // Validates the whole request before it touches the window; then, holding the module's lock,
  // reloads the map's range, writes the records, the temperature, the time and the version header
  // and flushes the map to the module.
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
  qozr9::iInterfaceProxy_switch& module_;
  std::mutex turn_;  // a thread never sees another's write half done
};

}  // namespace qozr9
