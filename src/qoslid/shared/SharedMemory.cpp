/*
 * Joins a mapped file with a cross-process mutex, so that users can lock the block while they read
 * or change it. Both file names come from name: "A" gives "AMutex" and "ASharedMemory".
 */
#include "qoslid/SharedMemory.h"

#include <new>

#include "qoslid/MutexCrossProcessLock.h"
#include "qoslid/folders.h"
#include "reports.h"

namespace qoslid {

SharedMemory::SharedMemory(const std::string& name, std::uint32_t size, qoerr::Status& status) {
    if (status.isError()) return;
    mutex_.reset(new (std::nothrow) MutexCrossProcess(name + "Mutex", status));
    if (!mutex_) {
        detail::reportOutOfMemory(status);
        return;
    }
    // The first-opener test runs under the mutex, so two processes never both zero the view.
    MutexCrossProcessLock guard(mutex_.get(), status);
    mapping_.reset(new (std::nothrow) MappedFile());
    if (!mapping_) {
        detail::reportOutOfMemory(status);
        return;
    }
    const std::string folder = sharedObjectFolder(kShmSubfolder, status);
    // After an error in a step above, open returns at once.
    mapping_->open(folder + "\\" + name + "SharedMemory", size, status);
}

// The view is closed even if the lock cannot be had.
SharedMemory::~SharedMemory() {
    if (mapping_) {
        qoerr::Status ignored;
        MutexCrossProcessLock guard(mutex_.get(), ignored);
        mapping_->close();
    }
}

void SharedMemory::lock(qoerr::Status& status) {
    if (status.isError()) return;
    if (!mutex_) {
        // Reached when the constructor was entered with an error or could not allocate the mutex.
        detail::reportOsFault(status, ERROR_INVALID_HANDLE);
        return;
    }
    mutex_->lock(status);
}

void SharedMemory::unlock() {
    if (mutex_) mutex_->unlock();
}

void* SharedMemory::data() { return mapping_ ? mapping_->view : nullptr; }

std::uint32_t SharedMemory::size() { return mapping_ ? mapping_->size : 0; }

}  // namespace qoslid
