/*
 * Builds and tears down one module's helper for plug and play, and lets reads, writes and mappings
 * through only when the setup got far enough. Start and resume create the helper, whose
 * constructor runs the whole setup; stop, quiesce and the destructor delete it again. The setup
 * level, the saved setup status and the helper pointer are the shared state. Quiesce must first
 * bar new operations, then drain the open ones, and only then delete the helper they use.
 */
#include "qozr9_driver/zr9_device.h"

#include <cstdio>

#include "qoapal/kernel/component.h"
#include "qoapal/kernel/debug_print.h"
#include "qoapal/kernel/memory.h"

namespace qozr9_driver {

namespace {

using nQOAPAL000::tProperty;
using nQOAPAL000::tRequest;
using nQOAPALS100::tStatus;

constexpr const char* kSource = "qozr9_driver/ZR9Device";
constexpr std::int32_t kTraceLevel = 0x4000;

// Indexed by the level itself, so the order must match the level values: 0 gives MustResetDevice
// and 13 gives Complete. A new level needs its name at the same position.
constexpr const char* kLevelNames[] = {
    "MustResetDevice",
    "None",
    "HelperCreated",
    "QuillRegisterMapsCreated",
    "QuillControllersCreated",
    "QuillStorageMapsCreated",
    "BrakmoSignatureRead",
    "ZR9FPGADownloaded",
    "ZR9RegisterMapsCreated",
    "ZR9ControllersCreated",
    "ZR9StorageMapsCreated",
    "ZR9CapabilitiesFound",
    "ZR9ProductSpecificControllersCreated",
    "Complete",
};

}  // namespace

ZR9Device::ZR9Device(const nQOAPAL000::tPCIDeviceInfo& info, tStatus& status) noexcept
    : tPCIDevice(info, status), interface_(this) {
  // The records get only name and type here; their values stay 0 until publishProperties fills
  // them in.
  geographicAddress_ = {"pxiGeographicAddress", nQOAPAL000::kTypeUnsigned32, 0, nullptr};
  serialNumber_ = {"serialNumber", nQOAPAL000::kTypeText, 0, nullptr};
  manufacturerName_ = {"manufacturerName", nQOAPAL000::kTypeText, 0, nullptr};
  modelName_ = {"modelName", nQOAPAL000::kTypeText, 0, nullptr};
  helperMutex_.create(status);
  savedSetupStatus_.merge(status);
  interfaces_[0] = &interface_;
  interfaces_[1] = nullptr;
  interfaceCount_ = 1;
}

ZR9Device::~ZR9Device() { destroyHelper(); }

const char* ZR9Device::setupLevelName(std::int32_t level) noexcept {
  // Guards the array index: -1 and 14 both answer "Invalid".
  if (level < kMustResetDevice || level > kSetupComplete) return "Invalid";
  return kLevelNames[level];
}

// ---- helper ----

void ZR9Device::createHelper(tRequest* request, const nQOAPAL000::tUserBuffer* bitstream, tStatus& status) noexcept {
  if (status.isFatal()) return;
  // Drops what an earlier setup or teardown left. destroyHelper leaves kHelperDestroyed in the
  // saved status, and without this it would still be there while the new setup runs.
  replaceSavedSetupStatus(tStatus());
  // Kept even when the setup stopped early: what it built stays reachable by name.
  tStatus setup;
  // The level goes in by reference and rises while the constructor runs, but helper_ is set only
  // when createObject returns. That is why currentResourceLock and publishProperties test the
  // pointer as well as the level.
  helper_ = nQOAPAL000::createObject<ZR9Helper>(setup, *this, request, bitstream, setupLevel_, setup);
  replaceSavedSetupStatus(setup);
  status.merge(setup);
}

// Also runs when the helper is already gone, for instance in the destructor after a quiesce. The
// level drops last, after the object is deleted, so operations that use the helper must have ended
// before; quiesce sees to that with its drain.
void ZR9Device::destroyHelper() noexcept {
  generation_.fetch_add(1, std::memory_order_acq_rel);
  nQOAPAL000::destroyObject(helper_);
  helper_ = nullptr;
  tStatus destroyed;
  nQOAPAL000::recordFailure(destroyed, kHelperDestroyed, kSource, __LINE__);
  // Gives reportSetupIncomplete a code for requests that arrive between this teardown and the next
  // setup.
  mergeSavedSetupStatus(destroyed);
  setSetupLevel(kMustResetDevice);
}

// The lock is part of the helper's controllers, so the pointer is good only until destroyHelper
// runs. Null means that the setup did not get as far as the controllers.
sass::kernel::KernelResourceLock* ZR9Device::currentResourceLock() noexcept {
  if (setupLevel() < kZR9ControllersCreated || helper_ == nullptr || helper_->zr9Controllers() == nullptr) {
    return nullptr;
  }
  return &helper_->zr9Controllers()->switchStateBuffers().resourceLock();
}

// ---- plug and play and power ----

void ZR9Device::start(tRequest& request, tStatus& status) {
  if (status.isFatal()) return;
  tStatus setup;
  // The setup reports into a local status, so a failure does not fail the start request;
  // createHelper has already saved the code for later requests. The properties come after it
  // because they read the level and the helper, and kRunning comes last.
  createHelper(&request, nullptr, setup);
  publishProperties();
  setRunState(kRunning);
}

void ZR9Device::stop(tRequest&) { destroyHelper(); }

bool ZR9Device::quiesce(tRequest&, std::uint32_t kind, bool refuseIfOpen) {
  // Refused before anything changes, so a device with open handles simply runs on.
  if (refuseIfOpen && openCount() != 0) return false;
  nQOAPAL000::tMutexLock hold(helperMutex_.get());
  // Set before the drain, so that no new operations join while it waits. A removal ends in
  // kStopped; other kinds use kBusy, which resume turns back into kRunning.
  setRunState(kind == kQuiesceRemove || kind == kQuiesceSurpriseRemove ? kStopped : kBusy);
  quiesceSessions();
  // Waiters for the switch-state lock wake and fail before the drain waits for them.
  if (setupLevel() >= kZR9ControllersCreated) {
    sass::kernel::KernelResourceLock* lock = currentResourceLock();
    if (lock != nullptr) lock->invalidate();
  }
  tStatus drained;
  drain(drained);
  // Must come before destroyHelper: the controllers have to know that the hardware is gone by the
  // time they are destroyed.
  if (!present() && helper_ != nullptr) helper_->hardwareRemoved();
  destroyHelper();
  return true;
}

void ZR9Device::resume(tRequest& request) {
  tStatus setup;
  createHelper(&request, nullptr, setup);
  setRunState(kRunning);
}

// The list is rebuilt at every start, so it never holds more than the four records and always
// shows the current setup's values.
void ZR9Device::publishProperties() noexcept {
  std::int32_t geographicAddress = -1;
  if (setupLevel() >= kHelperCreated && helper_ != nullptr) {
    tStatus own;
    geographicAddress = helper_->readGeographicAddress(own);
  }
  // The cast through 32 bits makes an unknown address 4294967295; a direct widening of -1 would
  // fill all 64 bits.
  geographicAddress_.value = static_cast<std::uint32_t>(geographicAddress);

  // The record holds the address of this text, so it is printed into a member buffer and not a
  // local one. The digits are not padded: 0xABCDEF00 gives "ABCDEF00".
  std::snprintf(serialNumberText_, sizeof serialNumberText_, "%X", readSerialNumber());
  serialNumber_.value = reinterpret_cast<std::uint64_t>(serialNumberText_);
  manufacturerName_.value = reinterpret_cast<std::uint64_t>(kManufacturerName);

  const char* model = kUnconfiguredModelName;
  // The name needs only the model record, so a setup that stops at level 11 or 12 still shows the
  // real model; below 11 it stays the unconfigured name.
  if (setupLevel() >= kZR9CapabilitiesFound && helper_ != nullptr && helper_->modelRecord() != nullptr) {
    tStatus own;
    const ZR9DeviceCaps* caps = helper_->modelRecord()->getDeviceCaps(own);
    if (caps != nullptr && caps->modelName != nullptr) model = caps->modelName;
  }
  modelName_.value = reinterpret_cast<std::uint64_t>(model);

  propertyCount_ = 0;
  for (tProperty* record : {&geographicAddress_, &serialNumber_, &manufacturerName_, &modelName_}) {
    properties_[propertyCount_++] = record;
  }
  // The list ends with a null, so the array needs room for five entries: four records and the end
  // mark.
  properties_[propertyCount_] = nullptr;
}

std::uint32_t ZR9Device::readSerialNumber() noexcept {
  if (setupLevel() < kQuillStorageMapsCreated || helper_ == nullptr || helper_->quillStorageMaps() == nullptr) {
    return kUnknownSerialNumber;
  }
  tStatus own;
  const std::uint32_t serial = helper_->quillStorageMaps()->serialNumber(own);
  // A failed flash read gives the same value as a setup that stopped below level 5, and its code
  // stays out of the saved setup status.
  return own.isFatal() ? kUnknownSerialNumber : serial;
}

// ---- sessions ----

nQOAPAL000::tDeviceSession* ZR9Device::createSession(tRequest&, nQOAPAL000::tInterface* chosen, tStatus& status) {
  return sass::kernel::createSession(*this, *this, chosen, status);
}

void ZR9Device::destroySession(tRequest&, nQOAPAL000::tDeviceSession* session) {
  sass::kernel::destroySession(static_cast<sass::kernel::KernelSession*>(session));
}

void ZR9Device::reportSetupIncomplete(ZR9SetupLevel required, tStatus& status) noexcept {
  // Merges the saved failure, so that the request fails with the reason the setup stopped.
  status.merge(savedSetupStatusCopy());
  // A setup still running in another thread has no failure to report yet.
  if (status.isNotFatal()) nQOAPAL000::recordFailure(status, kHelperDestroyed, kSource, __LINE__);
  const std::int32_t actual = setupLevel();
  qosdbg_printfAtLevel(kTraceLevel, "Operation failed because the driver setup did not complete.\n");
  // The trace prints levels one higher than their values: Complete, 13, appears as 14.
  qosdbg_printfAtLevel(kTraceLevel, "Required setup level: %s (%d)\n", setupLevelName(required), required + 1);
  qosdbg_printfAtLevel(kTraceLevel, "Actual setup level:   %s (%d)\n", setupLevelName(actual), actual + 1);
}

// True means that an operation is open and the caller must close it with endGuarded. False means
// that none is left open and the status tells why. The level is tested before the wait, to refuse
// at once, and again after it.
bool ZR9Device::beginGuarded(tRequest& request, ZR9SetupLevel required, tStatus& status) noexcept {
  if (status.isFatal()) return false;
  if (setupLevel() < required) {
    reportSetupIncomplete(required, status);
    return false;
  }
  if (!beginOperation(request.session, status, nQOAPAL000::kWaitForever)) return false;
  // A reset may have run while this request waited for the run state.
  if (setupLevel() < required) {
    reportSetupIncomplete(required, status);
  } else if (request.session == nullptr) {
    nQOAPAL000::recordFailure(status, tStatus::kInvalidParameter, kSource, __LINE__);
  } else {
    sass::kernel::KernelSession::of(request)->checkValid(status);
  }
  if (status.isFatal()) {
    // Balances the beginOperation above; an operation left open here would hold up a later drain.
    endOperation(request.session);
    return false;
  }
  return true;
}

// Reads and writes move nothing: they only answer whether the module is complete and the handle valid.
std::uint64_t ZR9Device::read(tRequest& request, nQOAPAL000::tUserBuffer&, tStatus& status) {
  if (beginGuarded(request, kSetupComplete, status)) endGuarded(request);
  return 0;
}

std::uint64_t ZR9Device::write(tRequest& request, nQOAPAL000::tUserBuffer&, tStatus& status) {
  if (beginGuarded(request, kSetupComplete, status)) endGuarded(request);
  return 0;
}

void ZR9Device::mapMemory(tRequest& request, nQOAPAL000::tUserMemoryMap& mapping, tStatus& status) {
  if (!beginGuarded(request, kSetupComplete, status)) return;
  // Only the lock's holder maps: its copy is what the next release commits.
  sass::kernel::KernelSession::of(request)->checkLocked(status);
  // The helper needs no null test: Complete is reached only after the controllers were built, and
  // start and resume set kRunning only after createHelper has returned.
  helper_->zr9Controllers()->switchStateBuffers().mapSessionBuffer(request, mapping, status);
  endGuarded(request);
}

}  // namespace qozr9_driver
