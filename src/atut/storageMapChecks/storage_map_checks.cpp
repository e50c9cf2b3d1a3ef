#include "atut/storage_map_checksum_checker.h"
#include "atut/storage_map_version_checker.h"
#include "qoapal/kernel/component.h"

namespace atut {
namespace {

class OptionalLock {
 public:
  explicit OptionalLock(KMUTEX* mutex) noexcept : mutex_(mutex) {
    if (mutex_ != nullptr) KeWaitForSingleObject(mutex_, Executive, KernelMode, FALSE, nullptr);
  }
  ~OptionalLock() {
    if (mutex_ != nullptr) KeReleaseMutex(mutex_, FALSE);
  }
  OptionalLock(const OptionalLock&) = delete;
  OptionalLock& operator=(const OptionalLock&) = delete;

 private:
  KMUTEX* mutex_;
};

}  // namespace

void StorageMapChecksumChecker::check(nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  OptionalLock lock(mutex_);
  const bool valid = map_->isChecksumValid(status);
  if (!valid && status.isNotFatal()) {
    nQOAPAL000::recordFailure(status, static_cast<std::int32_t>(failureCode_), "atut/storageMapChecksumChecker", 23);
  }
}

void StorageMapVersionChecker::check(nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  OptionalLock lock(mutex_);
  std::uint32_t stored = 0;
  std::uint32_t oldest = 0;
  map_->getFieldElements(versionFieldId_, 0, 1, &stored, status);
  map_->getFieldElements(oldestCompatibleFieldId_, 0, 1, &oldest, status);
  if (status.isFatal()) return;
  if (!compatible(stored, oldest, supportedVersion_)) {
    nQOAPAL000::recordFailure(status, static_cast<std::int32_t>(failureCode_), "atut/storageMapVersionChecker", 63);
  }
}

}  // namespace atut
