/*
 * Excludes both threads and processes by joining two locks: section_ between the threads that
 * share the object, and a lock on a named file between processes. section_ is taken first and
 * released last, so only its holder ever waits for the file. The owning thread may lock again;
 * count_ holds the depth, and the last unlock releases both.
 */
#include "qoslid/MutexCrossProcess.h"

#include <windows.h>

#include <share.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "qoafa/file_lock.h"
#include "qoerr/exception.h"
#include "qoslid/folders.h"
#include "qosysq/utf.h"
#include "reports.h"

namespace qoslid {
namespace {

constexpr std::uint32_t kWithoutLimit = 0xFFFFFFFF;
// Poll interval of a timed wait for the file lock of another process.
constexpr auto kFilePoll = std::chrono::milliseconds(2);

}  // namespace

void MutexCrossProcess::FileCloser::operator()(std::FILE* file) const noexcept { std::fclose(file); }

MutexCrossProcess::MutexCrossProcess(const std::string& name, qoerr::Status& status) {
    if (status.isError()) return;
    const std::string folder = sharedObjectFolder(kLockSubfolder, status);
    if (status.isError()) return;
    const std::string path = folder + "\\" + name;
    // Cleared so that the report cannot show the value of an earlier call.
    errno = 0;
    file_.reset(_wfopen(qosysq::utf8ToUtf16(path).c_str(), u"wb"));
    if (!file_) {
        detail::reportLockFileNotOpened(status, path, errno);
        return;
    }
    try {
        fileLock_ = std::make_unique<qoafa::FileLock>(file_.get());
    } catch (const qoerr::Exception& failure) {
        status.mergeFrom(failure.status());
    } catch (const std::bad_alloc&) {
        detail::reportOutOfMemory(status);
    }
}

// One release is enough at whatever depth, because nested locks only raised count_.
MutexCrossProcess::~MutexCrossProcess() {
    if (ownedByCaller() && count_ > 0) {
        fileLock_->unlock();
        section_.unlock();
    }
}

// Other threads may change both values meanwhile, but none stores this thread's id, so the answer
// holds for the caller.
bool MutexCrossProcess::ownedByCaller() const noexcept {
    return owned_.load() && ownerThread_.load() == GetCurrentThreadId();
}

void MutexCrossProcess::lock(qoerr::Status& status) { lockFor(kWithoutLimit, status); }

// False without an error in status means that the time ran out, so callers must test the result
// too.
bool MutexCrossProcess::lockFor(std::uint32_t timeoutMs, qoerr::Status& status) {
    if (status.isError()) return false;
    if (ownedByCaller()) {
        ++count_;
        return true;
    }
    if (!fileLock_) {
        detail::reportOsFault(status, ERROR_INVALID_HANDLE);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (timeoutMs == kWithoutLimit) {
        section_.lock();
    } else if (!section_.try_lock_until(deadline)) {
        return false;
    }
    // One deadline covers both waits: of 1000 ms, 300 spent on section_ leave 700 for the file.
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const std::uint32_t fileTimeout =
        timeoutMs == kWithoutLimit ? kWithoutLimit : static_cast<std::uint32_t>(std::max<std::int64_t>(0, remaining.count()));
    if (!lockFile(fileTimeout, status)) {
        // The caller holds nothing after a failure.
        section_.unlock();
        return false;
    }
    ownerThread_.store(GetCurrentThreadId());
    owned_.store(true);
    count_ = 1;
    return true;
}

bool MutexCrossProcess::lockFile(std::uint32_t timeoutMs, qoerr::Status& status) {
    try {
        if (timeoutMs == kWithoutLimit) {
            fileLock_->lock();
            return true;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The attempt comes before the deadline test, so a timeout of 0 still tries once.
        while (!fileLock_->tryLock()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(kFilePoll);
        }
        return true;
    } catch (const qoerr::Exception& failure) {
        status.mergeFrom(failure.status());
    }
    return false;
}

void MutexCrossProcess::unlock() {
    if (!ownedByCaller() || count_ == 0) return;
    if (count_ > 1) {
        --count_;
        return;
    }
    count_ = 0;
    // The owner is cleared while both locks are held; later it could wipe the values of the next
    // owner.
    owned_.store(false);
    ownerThread_.store(0);
    fileLock_->unlock();
    section_.unlock();
}

}  // namespace qoslid
