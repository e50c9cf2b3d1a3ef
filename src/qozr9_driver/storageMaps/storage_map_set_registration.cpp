/*
 * Enters a set's window, maps and checks in the module's registries and takes them out again in
 * reverse. The flag and the two counters are raised only after a step succeeded, so they describe
 * exactly what has to be undone.
 */
#include "qozr9_driver/storage_map_set_registration.h"

namespace qozr9_driver {

void StorageMapSetRegistration::registerAll(const char* windowName, devicewindow::DeviceWindow& window,
                                            KMUTEX* windowMutex, const NamedStorageMap* maps, std::size_t mapCount,
                                            atut::DeviceCheck* const* checks, std::size_t checkCount,
                                            nQOAPALS100::tStatus& status) noexcept {
  windowName_ = windowName;
  namedMaps_ = maps;
  addedChecks_ = checks;
  if (status.isFatal()) return;
  windows_->registerObject(windowName, &window, status);
  if (status.isFatal()) return;
  windowRegistered_ = true;
  // A failure at index 2 leaves the counter at 2, so the undo removes entries 1 and 0 and leaves
  // the failed one alone.
  for (std::size_t i = 0; i < mapCount; ++i) {
    maps_->addStorageMap(maps[i].name, *maps[i].map, windowMutex, status);
    if (status.isFatal()) return;
    ++mapsRegistered_;
  }
  for (std::size_t i = 0; i < checkCount; ++i) {
    checks_->add(checks[i], status);
    if (status.isFatal()) return;
    ++checksAdded_;
  }
}

// Counting down to zero also makes a second call, or one after nothing was registered, do nothing.
void StorageMapSetRegistration::unregisterAll() noexcept {
  // Only what this set registered: after a registration that stopped half-way, the names it never
  // reached are not looked for.
  for (; checksAdded_ != 0; --checksAdded_) checks_->remove(addedChecks_[checksAdded_ - 1]);
  for (; mapsRegistered_ != 0; --mapsRegistered_) {
    nQOAPALS100::tStatus ignored;
    maps_->removeStorageMap(namedMaps_[mapsRegistered_ - 1].name, ignored);
  }
  if (windowRegistered_) {
    nQOAPALS100::tStatus ignored;
    windows_->unregister(windowName_, ignored);
    windowRegistered_ = false;
  }
}

}  // namespace qozr9_driver
