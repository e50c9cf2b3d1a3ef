/*
 * Wraps a device interface iterator and turns its property calls into strings and integers for the
 * current device. The typed getters go through getU32 and getString, which differ only in the
 * property group they are given. Strings take two calls, one for the size and one for the text.
 * Each reading method has a status of its own, so no error state is carried from one call to the
 * next; callers move on with next() and test atEnd().
 */
#include "qojsonconfig/apal_device_iterator.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <qoapal/throwing_status.h>
#include <zr9/identity.h>

namespace qojsonconfig {

namespace {

using nQOAPALS100::tStatus;

}  // namespace

APALDeviceIterator::APALDeviceIterator() : APALDeviceIterator(zr9::interfaceClassAs<GUID>()) {}

APALDeviceIterator::APALDeviceIterator(const GUID& interfaceClass) {
  qoerr::ThrowingApalStatus status;  // an enumeration that cannot start leaves no adaptor behind
  iterator_ = std::make_unique<nQOAPAL000::tDeviceInterfaceIterator>(interfaceClass, status);
}

void APALDeviceIterator::getU32(const char* group, const char* name, std::uint32_t* value) {
  qoerr::ThrowingApalStatus status;
  iterator_->getProperty(group, name, value, sizeof *value, nullptr, status);
}

// Fills a local string first and moves it into value last, so a failure on the way leaves the
// caller's text unchanged.
void APALDeviceIterator::getString(const char* group, const char* name, std::string& value) {
  qoerr::ThrowingApalStatus status;
  std::uint32_t needed = 0;
  tStatus query;  // the expected -52019 of the size query stays here
  iterator_->getProperty(group, name, nullptr, 0, &needed, query);
  // Too small a buffer is the normal answer to a query without one; other results are merged so
  // that a real error is not lost.
  if (query.code != tStatus::kBufferTooSmall) status.merge(query);
  if (status.isFatal()) return;
  std::string text(needed, '\0');
  iterator_->getProperty(group, name, text.data(), needed, &needed, status);
  if (status.isFatal()) return;
  text.resize(::strnlen(text.data(), text.size()));  // drop the terminator
  value = std::move(text);
}

void APALDeviceIterator::getBusPropertyU32(const char* name, std::uint32_t* value) {
  getU32(nQOAPAL000::kBusPropertiesGroup, name, value);
}
void APALDeviceIterator::getBusPropertyString(const char* name, std::string& value) {
  getString(nQOAPAL000::kBusPropertiesGroup, name, value);
}
void APALDeviceIterator::getDevicePropertyU32(const char* name, std::uint32_t* value) {
  getU32(nQOAPAL000::kDevicePropertiesGroup, name, value);
}
void APALDeviceIterator::getDevicePropertyString(const char* name, std::string& value) {
  getString(nQOAPAL000::kDevicePropertiesGroup, name, value);
}

std::string APALDeviceIterator::getInterfacePath() {
  qoerr::ThrowingApalStatus status;
  // Starts zeroed, and the length search is bounded by the field size, so a path that fills the
  // field completely is not read past its end.
  nQOAPAL000::tInterfacePath path{};
  iterator_->getInterfacePath(path, status);
  if (status.isFatal()) return {};
  return std::string(path.path, ::strnlen(path.path, sizeof path.path));
}

// Joins the PCI identity and the slot path. Vendor 0x1234 and device 0xAB begin it as
// "PCI:VEN_1234&DEV_00AB"; in the SUBSYS part the subsystem vendor comes before the subsystem. A
// fatal status gives an empty string, not a partial one.
std::string APALDeviceIterator::getResourceString() {
  qoerr::ThrowingApalStatus status;
  const char* const group = nQOAPAL000::kBusPropertiesGroup;
  std::uint32_t vendor = 0, device = 0, subsystemVendor = 0, subsystem = 0, revision = 0;
  iterator_->getProperty(group, "pciVendorID", &vendor, sizeof vendor, nullptr, status);
  iterator_->getProperty(group, "pciDeviceID", &device, sizeof device, nullptr, status);
  iterator_->getProperty(group, "pciSubsystemVendorID", &subsystemVendor, sizeof subsystemVendor, nullptr, status);
  iterator_->getProperty(group, "pciSubsystemID", &subsystem, sizeof subsystem, nullptr, status);
  iterator_->getProperty(group, "pciRevision", &revision, sizeof revision, nullptr, status);
  std::uint32_t needed = 0;
  if (status.isFatal()) return {};
  tStatus query;  // a size query: its -52019 is expected
  iterator_->getProperty(group, nQOAPAL000::kPciSlotPathProperty, nullptr, 0, &needed, query);
  if (query.code != tStatus::kBufferTooSmall) status.merge(query);
  if (status.isFatal()) return {};
  std::string slotPath(needed, '\0');
  iterator_->getProperty(group, nQOAPAL000::kPciSlotPathProperty, slotPath.data(), needed, &needed, status);
  if (status.isFatal()) return {};
  slotPath.resize(::strnlen(slotPath.data(), slotPath.size()));

  // The widths in the format are minimums. Even with eight hex digits for each of the five values
  // the text takes 67 characters and a terminator, so it is not cut.
  char identity[96];
  std::snprintf(identity, sizeof identity, "PCI:VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X/", vendor, device,
                subsystemVendor, subsystem, revision);
  return identity + slotPath;
}

std::string APALDeviceIterator::getDeviceMatchingToken() {
  qoerr::ThrowingApalStatus status;
  nQOAPAL000::tBasicString token;
  iterator_->getDeviceMatchingToken(token, status);
  // The token records a failed allocation in itself, so it has to be carried into the status
  // before the check below; otherwise an incomplete token could be returned.
  if (token.allocationFailed()) status.setCodeIfMoreSevere(tStatus::kMemoryFull, ZR9_COMPONENT_NAME, __FILE__, __LINE__);
  if (status.isFatal()) return {};
  return std::string(token.c_str(), token.length());
}

void APALDeviceIterator::next() { iterator_->next(); }

bool APALDeviceIterator::atEnd() { return !iterator_->hasCurrent(); }

}  // namespace qojsonconfig
