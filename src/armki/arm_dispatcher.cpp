/*
 * Gives requestors access to register maps by name, one operation at a time for each map. Adding a
 * map wraps it in a RegisteredRegisterMap, which brings its own mutex, and registers the wrapper
 * with the base dispatcher. Each register call then goes through underMapMutex, which looks the
 * wrapper up from the requestor's name address and length, locks it, turns the selector into an
 * element index and runs the call's lambda on the map. Errors travel in the status passed along.
 * The dispatcher owns the wrappers and destroys them on removal or in its destructor, while the
 * maps stay with whoever added them.
 */
#include "armki/arm_dispatcher.h"

#include "qoapal/kernel/memory.h"
#include "qoapal/kernel/synchronization.h"

namespace armki {
namespace {

constexpr const char* kSource = "armki/ARMDispatcher";

// Runs op(map, elementIndex) under the map's mutex; nothing when the lookup fails.
template <class Op>
void underMapMutex(ARMDispatcher& dispatcher, Requestor& requestor, std::uint64_t nameAddress,
                   std::uint64_t nameLength, std::uint64_t selector, nQOAPALS100::tStatus& status, Op op) noexcept {
  RegisteredRegisterMap* entry = dispatcher.lookupFromRequestor(requestor, nameAddress, nameLength, status);
  if (entry == nullptr) return;
  // Held until op returns, so everything a lambda does, including copies to the requestor, happens
  // under this map's lock. Other maps have their own mutexes and are not held up.
  nQOAPAL000::tMutexLock lock(entry->mutex());
  // A selector out of range does not end the call here: op still runs, with the masked index and
  // the status that carries the failure.
  const std::uint32_t index = ARMDispatcher::elementIndex(selector, status);
  op(entry->map(), index);
}

}  // namespace

// Keeps the address of the caller's map, so the map must outlive this wrapper. The version pair
// handed to the base comes from the map itself.
RegisteredRegisterMap::RegisteredRegisterMap(armgen::RegisterMap& map, nQOAPALS100::tStatus& status) noexcept
    : Registration(map.getVersion(), map.getOldestCompatibleVersion(), status, nQOAPAL000::kDriverComponent),
      map_(&map) {
  if (status.isNotFatal()) nQOAPAL000::createMutex(mutex_, status);
}

RegisteredRegisterMap::~RegisteredRegisterMap() { nQOAPAL000::destroyMutex(mutex_); }

ARMDispatcher::~ARMDispatcher() {
  // Takes the first name afresh on each pass, since removing an entry changes the list. The base
  // version is called by its qualified name because it hands back the wrapper, which is still to
  // be destroyed here.
  while (getCount() != 0) {
    // The base frees the names; the wrappers are ours.
    RegisteredRegisterMap* entry = DispatcherBase::tryUnregister(nameAt(0));
    nQOAPAL000::destroyObject(entry);
  }
}

void ARMDispatcher::addRegisterMap(const char* name, armgen::RegisterMap& map, nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return;
  // The first status is for the creation itself; the map and the second status go to the wrapper's
  // constructor.
  RegisteredRegisterMap* entry = nQOAPAL000::createObject<RegisteredRegisterMap>(status, map, status);
  if (entry == nullptr) return;
  if (status.isNotFatal()) registerObject(name, entry, status);
  // Reached with a fatal status when the constructor or the registration failed. In both cases the
  // dispatcher did not take the wrapper, so it is destroyed here.
  if (status.isFatal()) nQOAPAL000::destroyObject(entry);
}

// The result is null whether or not the name was registered, because the wrapper is gone by then
// and its pointer must not get out. Callers that need to know whether the name existed use
// unregister, which reports it in the status.
RegisteredRegisterMap* ARMDispatcher::tryUnregister(const char* name) noexcept {
  nQOAPAL000::destroyObject(DispatcherBase::tryUnregister(name));
  return nullptr;
}

RegisteredRegisterMap* ARMDispatcher::unregister(const char* name, nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return nullptr;
  if (name == nullptr) {
    nQOAPAL000::recordFailure(status, qoregitools::kNullNameOrBuffer, kSource, __LINE__);
    return nullptr;
  }
  // Calls the base directly: this class's own tryUnregister returns null even on success, which
  // would look like an unregistered name in the test below.
  RegisteredRegisterMap* entry = DispatcherBase::tryUnregister(name);
  if (entry == nullptr) {
    nQOAPAL000::recordFailure(status, qoregitools::kNotRegistered, kSource, __LINE__);
    return nullptr;
  }
  nQOAPAL000::destroyObject(entry);
  return nullptr;
}

void ARMDispatcher::removeRegisterMap(const char* name, nQOAPALS100::tStatus& status) noexcept {
  unregister(name, status);
}

// Selectors below 2^24 are accepted: 0xFFFFFF passes unchanged, while 0x1000000 records a failure
// and yields index 0. A status that is already fatal keeps its earlier error.
std::uint32_t ARMDispatcher::elementIndex(std::uint64_t selector, nQOAPALS100::tStatus& status) noexcept {
  if (selector >= (1ull << 24) && status.isNotFatal())
    nQOAPAL000::recordFailure(status, kSelectorTooLarge, kSource, __LINE__);
  return static_cast<std::uint32_t>(selector & 0xFFFFFF);
}

void ARMDispatcher::writeRegister(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                  std::uint32_t id, std::uint64_t selector, std::uint64_t value, std::uint8_t force,
                                  nQOAPALS100::tStatus& status) noexcept {
  underMapMutex(*this, requestor, nameAddress, nameLength, selector, status,
                [&](armgen::RegisterMap& map, std::uint32_t index) { map.write(id, value, force, &status, index); });
}

std::uint64_t ARMDispatcher::readRegister(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                          std::uint32_t id, std::uint64_t selector,
                                          nQOAPALS100::tStatus& status) noexcept {
  // Stays 0 when the lookup fails and the lambda does not run, so the caller must check the status
  // to tell that from a register holding 0.
  std::uint64_t value = 0;
  underMapMutex(*this, requestor, nameAddress, nameLength, selector, status,
                [&](armgen::RegisterMap& map, std::uint32_t index) { map.read(id, &value, &status, index); });
  return value;
}

void ARMDispatcher::setRegisterShadow(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                      std::uint32_t id, std::uint64_t selector, std::uint64_t value,
                                      nQOAPALS100::tStatus& status) noexcept {
  underMapMutex(*this, requestor, nameAddress, nameLength, selector, status,
                [&](armgen::RegisterMap& map, std::uint32_t index) { map.setShadow(id, value, &status, index); });
}

std::uint64_t ARMDispatcher::getRegisterShadow(Requestor& requestor, std::uint64_t nameAddress,
                                               std::uint64_t nameLength, std::uint32_t id, std::uint64_t selector,
                                               nQOAPALS100::tStatus& status) noexcept {
  std::uint64_t value = 0;
  underMapMutex(*this, requestor, nameAddress, nameLength, selector, status,
                [&](armgen::RegisterMap& map, std::uint32_t index) { map.getShadow(id, &value, &status, index); });
  return value;
}

void ARMDispatcher::flushRegister(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                  std::uint32_t id, std::uint64_t selector, std::uint8_t force,
                                  nQOAPALS100::tStatus& status) noexcept {
  underMapMutex(*this, requestor, nameAddress, nameLength, selector, status,
                [&](armgen::RegisterMap& map, std::uint32_t index) { map.flush(id, force, &status, index); });
}

void ARMDispatcher::refreshRegister(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                    std::uint32_t id, std::uint64_t selector, nQOAPALS100::tStatus& status) noexcept {
  underMapMutex(*this, requestor, nameAddress, nameLength, selector, status,
                [&](armgen::RegisterMap& map, std::uint32_t index) { map.refresh(id, &status, index); });
}

std::uint32_t ARMDispatcher::describeRegisterFields(Requestor& requestor, std::uint64_t nameAddress,
                                                    std::uint64_t nameLength, std::uint32_t id, std::uint32_t capacity,
                                                    std::uint64_t valueClassesAddress, std::uint64_t masksAddress,
                                                    nQOAPALS100::tStatus& status) noexcept {
  // Limits the count to the local arrays as well as to the caller's capacity. describeFields
  // receives it by address, and the value it leaves there sets the sizes of both copies.
  std::uint32_t count = capacity < kMaximumFields ? capacity : kMaximumFields;
  std::uint32_t classes[kMaximumFields] = {};
  std::uint64_t masks[kMaximumFields] = {};
  std::uint8_t classBytes[kMaximumFields] = {};
  bool described = false;
  underMapMutex(*this, requestor, nameAddress, nameLength, 0, status, [&](armgen::RegisterMap& map, std::uint32_t) {
    map.describeFields(id, &count, classes, masks, &status);
    if (status.isFatal()) return;
    // Set before the copies, so a failed copy still returns the field count along with the failing
    // status, whereas a failed lookup or description returns 0.
    described = true;
    // The requestor's class array has one byte per field, so the 32-bit classes are narrowed
    // first. For 3 fields the copies are 3 bytes of classes and 24 bytes of masks.
    for (std::uint32_t i = 0; i < count; ++i) classBytes[i] = static_cast<std::uint8_t>(classes[i]);
    requestor.copyToUser(valueClassesAddress, classBytes, count, status);
    if (status.isNotFatal()) requestor.copyToUser(masksAddress, masks, count * sizeof(std::uint64_t), status);
  });
  return described ? count : 0;
}

void ARMDispatcher::flushAllRegisters(Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                      std::uint8_t force, nQOAPALS100::tStatus& status) noexcept {
  // The operation covers the whole map, so selector 0 is passed just to satisfy the range check
  // and the lambda ignores the index.
  underMapMutex(*this, requestor, nameAddress, nameLength, 0, status,
                [&](armgen::RegisterMap& map, std::uint32_t) { map.flushAll(force, &status); });
}

}  // namespace armki
