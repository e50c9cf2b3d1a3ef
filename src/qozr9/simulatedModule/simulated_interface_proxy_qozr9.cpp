/*
 * Answers a simulated module's requests in one of three ways: most switch requests and both
 * mapping calls go to the owned switch simulator, board readings are constants made here, and a
 * few calls do nothing at all. The forwarders add no check or conversion, so the status and result
 * are whatever the simulator gives. The constructor refuses a missing simulator, which lets each
 * forwarder dereference the pointer without testing it.
 */
#include "qozr9_driver_codegen/simulated_interface_proxy_qozr9.h"

#include <stdexcept>

#include "qoapal/status.h"

namespace qozr9_driver_codegen {
// The two registries can be handed to the storage-map base because they live in a private base
// listed before it, and non-virtual bases are built in declaration order. Moved into this class as
// members, they would not exist yet at this point.
SimulatedInterfaceProxy_qozr9::SimulatedInterfaceProxy_qozr9(std::unique_ptr<qozr9::iInterfaceProxy_switch> switchPart)
    : SimulatedInterfaceProxy_storageMap(windows, storageMaps), switch_(std::move(switchPart)) {
  // Tests the member, not the parameter: the parameter has been moved from and is null by now.
  if (!switch_) throw std::invalid_argument("a simulated module needs its switch simulator");
}

// The registries hold no objects of their own; the switch simulator goes with the module.
SimulatedInterfaceProxy_qozr9::~SimulatedInterfaceProxy_qozr9() = default;

// Replaces the transport's refusal with -52002: the address returned is the simulator's own.
std::uint64_t SimulatedInterfaceProxy_qozr9::mapMemory(std::uint16_t kind, std::uint32_t size, std::uint8_t flag,
                                                       nQOAPAL000::tMemoryMapping& mapping,
                                                       nQOAPALS100::tStatus& status) {
  return switch_->mapMemory(kind, size, flag, mapping, status);
}

// The switch simulator keeps its copy in place while a view exists, so it must hear of the release.
void SimulatedInterfaceProxy_qozr9::unmapMemory(nQOAPAL000::tMemoryMapping& mapping) { switch_->unmapMemory(mapping); }

// The port selector is dropped, so later measurements read the same whichever port was chosen.
void SimulatedInterfaceProxy_qozr9::configureResistanceMeasurement(std::uint32_t, nQOAPALS100::tStatus&) {}

std::uint32_t SimulatedInterfaceProxy_qozr9::measureResistance(nQOAPALS100::tStatus& status) {
  // An earlier error yields 0 and any other status the reading: code -1 gives 0, code 0 gives
  // 4095. The status itself is not changed.
  return status.code < 0 ? 0 : kOverrangeReading;
}

// Unlike measureResistance, this ignores the status, since the reading is 0 either way.
std::uint32_t SimulatedInterfaceProxy_qozr9::readTemperature(nQOAPALS100::tStatus&) { return 0; }

void SimulatedInterfaceProxy_qozr9::reset(nQOAPALS100::tStatus& status) { switch_->reset(status); }

void SimulatedInterfaceProxy_qozr9::resetWithBitstream(const std::uint8_t* bitstream, std::uint32_t bitstreamSize,
                                                       bool keepLock, nQOAPALS100::tStatus& status) {
  switch_->resetWithBitstream(bitstream, bitstreamSize, keepLock, status);
}

// Ends here without reaching the simulator, and leaves the status as it came.
void SimulatedInterfaceProxy_qozr9::selfTest(nQOAPALS100::tStatus&) {}

void SimulatedInterfaceProxy_qozr9::acquireSwitchStateBuffer(nQOAPALS100::tStatus& status) {
  switch_->acquireSwitchStateBuffer(status);
}

std::uint32_t SimulatedInterfaceProxy_qozr9::getSwitchStateBufferSize(nQOAPALS100::tStatus& status) {
  return switch_->getSwitchStateBufferSize(status);
}

void SimulatedInterfaceProxy_qozr9::allocateSwitchStateBuffer(std::uint32_t size, nQOAPALS100::tStatus& status) {
  switch_->allocateSwitchStateBuffer(size, status);
}

void SimulatedInterfaceProxy_qozr9::releaseSwitchStateBuffer(const std::uint32_t* commandWords, std::uint32_t wordCount,
                                                             bool commit, nQOAPALS100::tStatus& status) {
  switch_->releaseSwitchStateBuffer(commandWords, wordCount, commit, status);
}

// Returns at once whatever the timeout, without asking the simulator whether it is busy.
std::uint32_t SimulatedInterfaceProxy_qozr9::waitForCommandCompletion(std::uint32_t, nQOAPALS100::tStatus&) {
  return 0;
}

std::uint32_t SimulatedInterfaceProxy_qozr9::getSettlingTime(nQOAPALS100::tStatus& status) {
  return switch_->getSettlingTime(status);
}

void SimulatedInterfaceProxy_qozr9::setSettlingTime(std::uint32_t microseconds, nQOAPALS100::tStatus& status) {
  switch_->setSettlingTime(microseconds, status);
}

std::uint32_t SimulatedInterfaceProxy_qozr9::getSecondaryTime(nQOAPALS100::tStatus& status) {
  return switch_->getSecondaryTime(status);
}

void SimulatedInterfaceProxy_qozr9::setSecondaryTime(std::uint32_t microseconds, nQOAPALS100::tStatus& status) {
  switch_->setSecondaryTime(microseconds, status);
}

std::uint32_t SimulatedInterfaceProxy_qozr9::getRelayCount(std::uint32_t relayHardwareId,
                                                           nQOAPALS100::tStatus& status) {
  return switch_->getRelayCount(relayHardwareId, status);
}

void SimulatedInterfaceProxy_qozr9::setRelayCount(std::uint32_t relayHardwareId, std::uint32_t actuationCount,
                                                  nQOAPALS100::tStatus& status) {
  switch_->setRelayCount(relayHardwareId, actuationCount, status);
}

bool SimulatedInterfaceProxy_qozr9::isBusy(nQOAPALS100::tStatus& status) { return switch_->isBusy(status); }

}  // namespace qozr9_driver_codegen
