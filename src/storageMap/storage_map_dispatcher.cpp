/*
 * Serves storage-map requests in the driver, where names and data buffers arrive as addresses in
 * the requestor's memory. Each request looks up its map by name and runs under that map's window
 * mutex; field data passes through a kernel buffer between the requestor and the map. Sizes are
 * checked before the lookup, and the field and range before the buffer is allocated. The
 * dispatcher owns the RegisteredStorageMap entries: it creates them on registration and destroys
 * them on removal or in its destructor.
 */
#include "storagemap/storage_map_dispatcher.h"

#include "qoapal/kernel/byte_vector.h"
#include "qoapal/kernel/component.h"
#include "qoapal/kernel/memory.h"
#include "qoapal/kernel/synchronization.h"
#include "storagemap/codes.h"
#include "storagemap/kernel_trace_line.h"

namespace storagemap {
namespace {

constexpr const char* kSource = "storageMap/StorageMapDispatcher";

// Element size 0, or a byte count that does not fit 64 bits.
bool sizesFit(std::uint64_t elementCount, std::uint64_t elementSize, nQOAPALS100::tStatus& status) noexcept {
  // Has to come first, because the overflow test below divides by elementSize.
  if (elementSize == 0) {
    nQOAPAL000::recordFailure(status, kOutOfRange, kSource, __LINE__);
    return false;
  }
  // Dividing avoids forming a product that could wrap. With elementSize 16, counts up to 2^60 - 1
  // pass.
  if (elementCount > UINT64_MAX / elementSize) {
    nQOAPAL000::recordFailure(status, kOutOfRange, kSource, __LINE__);
    return false;
  }
  return true;
}

// Runs op(map) under the map's window mutex; nothing when the lookup fails.
template <class Op>
void underWindowMutex(StorageMapDispatcher& dispatcher, armki::Requestor& requestor, std::uint64_t nameAddress,
                      std::uint64_t nameLength, nQOAPALS100::tStatus& status, Op op) noexcept {
  RegisteredStorageMap* entry = dispatcher.lookupFromRequestor(requestor, nameAddress, nameLength, status);
  if (entry == nullptr) return;
  // The lock lives until this function returns, so op runs entirely under it. Requests exclude one
  // another only if their entries hold the same mutex.
  nQOAPAL000::tOptionalMutexLock lock(entry->mutex());
  op(entry->map());
}

}  // namespace

StorageMapDispatcher::StorageMapDispatcher() noexcept : DispatcherBase(nQOAPAL000::kDriverComponent) {}

// Takes the first entry again and again, since each removal shrinks the registry. The base version
// of tryUnregister is called because it hands the entry back to be destroyed.
StorageMapDispatcher::~StorageMapDispatcher() {
  while (getCount() != 0) nQOAPAL000::destroyObject(DispatcherBase::tryUnregister(nameAt(0)));
}

void StorageMapDispatcher::addStorageMap(const char* name, StorageMap& map, KMUTEX* windowMutex,
                                         nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return;
  RegisteredStorageMap* entry = nQOAPAL000::createObject<RegisteredStorageMap>(status, map, windowMutex);
  if (entry == nullptr) return;
  registerObject(name, entry, status);
  // A failed registration leaves the entry with no owner, so it is destroyed here.
  if (status.isFatal()) nQOAPAL000::destroyObject(entry);
}

// The entry is destroyed before returning, so the result is always null and says nothing about
// whether the name was registered.
RegisteredStorageMap* StorageMapDispatcher::tryUnregister(const char* name) noexcept {
  nQOAPAL000::destroyObject(DispatcherBase::tryUnregister(name));
  return nullptr;
}

// Returns null on success as well, because the entry is gone by then; the outcome is in status.
RegisteredStorageMap* StorageMapDispatcher::unregister(const char* name, nQOAPALS100::tStatus& status) noexcept {
  removeStorageMap(name, status);
  return nullptr;
}

void StorageMapDispatcher::removeStorageMap(const char* name, nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return;
  if (name == nullptr) {
    nQOAPAL000::recordFailure(status, qoregitools::kNullNameOrBuffer, kSource, __LINE__);
    return;
  }
  // The base version only detaches the entry and returns it. This class's own version would
  // destroy it and return null, which would look like an unknown name.
  RegisteredStorageMap* entry = DispatcherBase::tryUnregister(name);
  if (entry == nullptr) {
    nQOAPAL000::recordFailure(status, qoregitools::kNotRegistered, kSource, __LINE__);
    return;
  }
  nQOAPAL000::destroyObject(entry);
}

// Holds the caller's numbers against the real field before any memory is allocated, so the buffer
// in setField and getField cannot grow beyond the field's own elements.
const FieldInfo* StorageMapDispatcher::checkField(StorageMap& map, std::uint32_t fieldId, std::uint64_t first,
                                                  std::uint64_t count, std::uint64_t elementSize,
                                                  nQOAPALS100::tStatus& status) noexcept {
  const FieldInfo* field = map.getFieldInfo(fieldId, status);
  if (field == nullptr || status.isFatal()) return nullptr;
  if (elementSize != field->elementSize) {
    kernelTraceLine(__FILE__, __LINE__, "Failed: Input size does not match field size.");
    nQOAPAL000::recordFailure(status, kElementSizeMismatch, kSource, __LINE__);
    return nullptr;
  }
  // Written so that it cannot wrap; count 0 is allowed inside the field.
  if (first >= field->elementCount || count > field->elementCount - first) {
    // With 4 elements and first 3, a count of 2 ends here, as only one element is left.
    nQOAPAL000::recordFailure(status, kOutOfRange, kSource, __LINE__);
    return nullptr;
  }
  return field;
}

void StorageMapDispatcher::setField(armki::Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                    std::uint32_t fieldId, std::uint64_t firstElement, std::uint64_t elementCount,
                                    std::uint64_t userBuffer, std::uint64_t elementSize,
                                    nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal() || !sizesFit(elementCount, elementSize, status)) return;
  underWindowMutex(*this, requestor, nameAddress, nameLength, status, [&](StorageMap& map) {
    if (checkField(map, fieldId, firstElement, elementCount, elementSize, status) == nullptr) return;
    // Cannot overflow, because sizesFit has already accepted these two factors.
    const std::uint64_t bytes = elementCount * elementSize;
    nQOAPAL000::ByteVector buffer(bytes, status);
    if (status.isFatal()) return;
    // All data is copied in before the map is touched, so the map works on a private copy that the
    // requestor can no longer change.
    requestor.copyFromUser(userBuffer, buffer.data(), bytes, status);
    if (status.isFatal()) return;  // an unreadable caller buffer writes nothing
    map.setField(fieldId, firstElement, elementCount, buffer.data(), elementSize, status);
  });
}

void StorageMapDispatcher::getField(armki::Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                    std::uint32_t fieldId, std::uint64_t firstElement, std::uint64_t elementCount,
                                    std::uint64_t userBuffer, std::uint64_t elementSize,
                                    nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal() || !sizesFit(elementCount, elementSize, status)) return;
  underWindowMutex(*this, requestor, nameAddress, nameLength, status, [&](StorageMap& map) {
    if (checkField(map, fieldId, firstElement, elementCount, elementSize, status) == nullptr) return;
    const std::uint64_t bytes = elementCount * elementSize;
    nQOAPAL000::ByteVector buffer(bytes, status);
    if (status.isFatal()) return;
    map.getField(fieldId, firstElement, elementCount, buffer.data(), elementSize, status);
    // After a failed read the requestor's buffer is left alone, so it does not receive a partly
    // filled result.
    if (status.isFatal()) return;
    requestor.copyToUser(userBuffer, buffer.data(), bytes, status);
  });
}

void StorageMapDispatcher::flush(armki::Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                 std::uint8_t force, nQOAPALS100::tStatus& status) noexcept {
  // Status is not tested here beforehand; it goes to the lookup as it is, and the map is flushed
  // only if an entry comes back.
  underWindowMutex(*this, requestor, nameAddress, nameLength, status,
                   [&](StorageMap& map) { map.flush(force, status); });
}

void StorageMapDispatcher::refresh(armki::Requestor& requestor, std::uint64_t nameAddress, std::uint64_t nameLength,
                                   nQOAPALS100::tStatus& status) noexcept {
  underWindowMutex(*this, requestor, nameAddress, nameLength, status, [&](StorageMap& map) { map.refresh(status); });
}

std::uint64_t StorageMapDispatcher::getFieldElementCount(armki::Requestor& requestor, std::uint64_t nameAddress,
                                                         std::uint64_t nameLength, std::uint32_t fieldId,
                                                         nQOAPALS100::tStatus& status) noexcept {
  // Stays 0 when the lookup fails. The lambda can safely capture it by reference, since it runs
  // before underWindowMutex returns.
  std::uint64_t count = 0;
  underWindowMutex(*this, requestor, nameAddress, nameLength, status,
                   [&](StorageMap& map) { count = map.getFieldElementCount(fieldId, status); });
  return count;
}

std::uint64_t StorageMapDispatcher::getFieldElementSize(armki::Requestor& requestor, std::uint64_t nameAddress,
                                                        std::uint64_t nameLength, std::uint32_t fieldId,
                                                        nQOAPALS100::tStatus& status) noexcept {
  std::uint64_t size = 0;
  underWindowMutex(*this, requestor, nameAddress, nameLength, status,
                   [&](StorageMap& map) { size = map.getFieldElementSize(fieldId, status); });
  return size;
}

bool StorageMapDispatcher::isChecksumValid(armki::Requestor& requestor, std::uint64_t nameAddress,
                                           std::uint64_t nameLength, nQOAPALS100::tStatus& status) noexcept {
  // Stays false if no map is found, so status is needed to tell that case from a mismatch.
  bool valid = false;
  underWindowMutex(*this, requestor, nameAddress, nameLength, status,
                   [&](StorageMap& map) { valid = map.isChecksumValid(status); });
  return valid;
}

}  // namespace storagemap
