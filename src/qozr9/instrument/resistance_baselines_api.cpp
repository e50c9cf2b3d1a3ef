#include "qozr9/resistance_baselines_api.h"

#include <cmath>

#include "dsc/absolute_time.h"
#include "qoapal/throwing_status.h"
#include "qoerr/exception.h"
#include "qozr9/instrument_errors.h"
#include "sass/auto_switch_state_buffer_lock.h"
#include "storagemap/codes.h"

namespace qozr9 {
namespace {

using Map = qozr9_storagemaps::ManufacturingResistanceBaselineStorageMap;

[[noreturn]] void raiseInvalidContact(std::uint32_t contact) {
  qoerr::ErrorReport report(instrument::asStatus(instrument::kInvalidValue), instrument::kInvalidValueConstant);
  report.usage("kUsageTypeInvalidValue", static_cast<std::int32_t>(contact));
  report.raise();
}

// A value that is not finite, or one the record cannot hold as it is.
[[noreturn]] void raiseInvalidNumber(double value) {
  qoerr::ErrorReport report(instrument::asStatus(instrument::kInvalidValue), instrument::kInvalidValueConstant);
  report.usage("kUsageTypeInvalidValue", value);
  report.raise();
}

[[noreturn]] void raiseInvalidRecord(const char* why) {
  qoerr::ErrorReport report(instrument::asStatus(instrument::kNotInitialized), instrument::kNotInitializedConstant);
  report.comment(why);
  report.raise();
}

// Hardware ids without a record fail as the map itself would, before anything is written.
void checkHardwareId(std::uint16_t hardwareId) {
  if (hardwareId >= Map::kRelayRecords) {
    qoerr::ThrowingApalStatus status;
    status.setCodeIfMoreSevere(storagemap::kOutOfRange, "qozr9", __FILE__, __LINE__);
  }
}

}  // namespace

ResistanceBaselinesAPI::ResistanceBaselinesAPI(const sass::RelayIndexMap& relays, devicewindow::DeviceWindow& window,
                                               qozr9::iInterfaceProxy_switch& module, nQOAPALS100::tStatus& status)
    : map_(Map::kWindowOffset, window, status), relays_(relays), input_(&relays), module_(module) {
  qoerr::throwIfApalError(status);
}

std::uint16_t ResistanceBaselinesAPI::toMilliohms(double ohms) {
  if (!std::isfinite(ohms)) raiseInvalidNumber(ohms);
  // A negative resistance or one above 65.535 ohms cannot be stored: refused rather than stored
  // as 0 or reported as an internal failure.
  const double milliohms = ohms * 1000.0;
  if (ohms < 0.0 || milliohms >= 65536.0) raiseInvalidNumber(ohms);
  return static_cast<std::uint16_t>(milliohms);  // truncated toward zero
}

std::vector<ResistanceBaselinesAPI::Entry> ResistanceBaselinesAPI::resolve(const char* relayList,
                                                                           const std::uint32_t* relayContacts) const {
  const std::vector<std::size_t> indices = input_.parseRelayList(relayList);
  std::vector<Entry> entries;
  entries.reserve(indices.size());
  for (std::size_t i = 0; i < indices.size(); ++i) {
    entries.push_back(Entry{relays_.getHardwareId(indices[i]), relayContacts[i]});
  }
  return entries;
}

void ResistanceBaselinesAPI::checkStoredRecord() {
  qoerr::ThrowingApalStatus status;
  const bool valid = map_.isChecksumValid(status);
  if (status.code < 0) return;  // thrown at the end of this scope
  if (!valid) raiseInvalidRecord("Resistance baselines in flash are not valid: checksum mismatch.");
  const std::uint32_t writtenBy = map_.getStorageMapVersion(status);
  const std::uint32_t oldestReader = map_.getOldestCompatibleStorageMapVersion(status);
  if (status.code < 0) return;
  if (writtenBy < map_.getOldestCompatibleVersion().words[0] || oldestReader > map_.getVersion().words[0]) {
    raiseInvalidRecord("Resistance baselines in flash have a storage-map version this library cannot read.");
  }
}

void ResistanceBaselinesAPI::readResistanceBaselines(const char* relayList, const std::uint32_t* relayContacts,
                                                     float* temperatureInDegCelsius, std::uint32_t* relayCounts,
                                                     double* resistancesInOhms) {
  if (relayContacts == nullptr) instrument::raiseNullPointer("relayContacts", __FILE__, __LINE__);
  if (temperatureInDegCelsius == nullptr) instrument::raiseNullPointer("temperatureInDegCelsius", __FILE__, __LINE__);
  if (relayCounts == nullptr) instrument::raiseNullPointer("relayCounts", __FILE__, __LINE__);
  if (resistancesInOhms == nullptr) instrument::raiseNullPointer("resistancesInOhms", __FILE__, __LINE__);
  const std::vector<Entry> entries = resolve(relayList, relayContacts);
  // Per relay in the order its reads would fail: the count's record first, then the contact.
  for (const Entry& entry : entries) {
    checkHardwareId(entry.hardwareId);
    if (entry.contact >= kContactCount) raiseInvalidContact(entry.contact);
  }
  std::lock_guard turn(turn_);
  {
    // What the module stores now, also what another process wrote since this session last looked.
    qoerr::ThrowingApalStatus status;
    map_.refresh(status);
  }
  checkStoredRecord();

  // Read into locals first, so the caller's arrays are filled only by a complete read.
  std::vector<std::uint32_t> counts(entries.size());
  std::vector<double> ohms(entries.size());
  float temperature = 0.0f;
  {
    qoerr::ThrowingApalStatus status;
    for (std::size_t i = 0; i < entries.size() && status.code >= 0; ++i) {
      const std::uint16_t h = entries[i].hardwareId;
      counts[i] = map_.getRelayCount(h, status);
      std::uint16_t milliohms = 0;
      switch (entries[i].contact) {
        case 0: milliohms = map_.getContact0Resistance(h, status); break;
        case 1: milliohms = map_.getContact1Resistance(h, status); break;
        case 2: milliohms = map_.getContact2Resistance(h, status); break;
        default: milliohms = map_.getContact3Resistance(h, status); break;
      }
      ohms[i] = static_cast<double>(milliohms) / 1000.0;
    }
    temperature = map_.getTemperature(status);
    if (status.code < 0) return;  // thrown at the end of this scope
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    relayCounts[i] = counts[i];
    resistancesInOhms[i] = ohms[i];
  }
  *temperatureInDegCelsius = temperature;
}

void ResistanceBaselinesAPI::writeResistanceBaselines(const char* relayList, const std::uint32_t* relayContacts,
                                                      float temperatureInDegCelsius, const std::uint32_t* relayCounts,
                                                      const double* resistancesInOhms) {
  if (relayContacts == nullptr) instrument::raiseNullPointer("relayContacts", __FILE__, __LINE__);
  if (relayCounts == nullptr) instrument::raiseNullPointer("relayCounts", __FILE__, __LINE__);
  if (resistancesInOhms == nullptr) instrument::raiseNullPointer("resistancesInOhms", __FILE__, __LINE__);
  if (!std::isfinite(temperatureInDegCelsius)) raiseInvalidNumber(static_cast<double>(temperatureInDegCelsius));
  const std::vector<Entry> entries = resolve(relayList, relayContacts);

  // Everything is checked before the window cache is touched, so a refused request changes nothing.
  std::vector<std::uint16_t> milliohms(entries.size());
  // Per relay in the order its writes would fail: the count's record, the value, then the contact.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    checkHardwareId(entries[i].hardwareId);
    milliohms[i] = toMilliohms(resistancesInOhms[i]);
    if (entries[i].contact >= kContactCount) raiseInvalidContact(entries[i].contact);
  }

  std::lock_guard turn(turn_);
  // Every writer of the map holds the module's lock from its reload to its flush, so the bytes
  // flushed are the module's current ones with this write's fields set. The lock is given back
  // without words and without commit: the switch state is not touched.
  sass::AutoSwitchStateBufferLock moduleLock(module_, false);
  qoerr::ThrowingApalStatus status;
  map_.refresh(status);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint16_t h = entries[i].hardwareId;
    map_.setRelayCount(relayCounts[i], h, status);
    switch (entries[i].contact) {
      case 0: map_.setContact0Resistance(milliohms[i], h, status); break;
      case 1: map_.setContact1Resistance(milliohms[i], h, status); break;
      case 2: map_.setContact2Resistance(milliohms[i], h, status); break;
      default: map_.setContact3Resistance(milliohms[i], h, status); break;
    }
  }
  map_.setTemperature(temperatureInDegCelsius, status);
  map_.setTime(qotypes::AbsoluteTime::now(), status);
  // Reads check the header, so the writer states the layout it wrote.
  map_.setStorageMapVersion(map_.getVersion().words[0], status);
  map_.setOldestCompatibleStorageMapVersion(map_.getOldestCompatibleVersion().words[0], status);
  map_.flush(1, status);
  // A failure is thrown when the status leaves its scope, before the lock is given back.
}

}  // namespace qozr9
