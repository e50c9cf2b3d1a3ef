/*
 * Checks a storage map's checksum and version under the window mutex, each check with its own
 * failure code. A status that is fatal on entry returns before the mutex is taken.
 */
#include "atut/storage_map_checksum_checker.h"
#include "atut/storage_map_version_checker.h"
#include "qoapal/kernel/component.h"
#include "qoapal/kernel/synchronization.h"

namespace atut {

void StorageMapChecksumChecker::check(nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  nQOAPAL000::tOptionalMutexLock lock(mutex_);
  const bool valid = map_->isChecksumValid(status);
  if (!valid && status.isNotFatal()) {
    nQOAPAL000::recordFailure(status, static_cast<std::int32_t>(failureCode_), "atut/storageMapChecksumChecker", 23);
  }
}

void StorageMapVersionChecker::check(nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  nQOAPAL000::tOptionalMutexLock lock(mutex_);
  std::uint32_t stored = 0;
  std::uint32_t oldest = 0;
  map_->getFieldElements(versionFieldId_, 0, 1, &stored, status);
  map_->getFieldElements(oldestCompatibleFieldId_, 0, 1, &oldest, status);
  // A failed read may leave a zero in either variable, which must not be judged as a version.
  if (status.isFatal()) return;
  // With supported 4 and stored 5, oldest 3 passes and oldest 5 fails.
  if (!compatible(stored, oldest, supportedVersion_)) {
    nQOAPAL000::recordFailure(status, static_cast<std::int32_t>(failureCode_), "atut/storageMapVersionChecker", 63);
  }
}

}  // namespace atut
