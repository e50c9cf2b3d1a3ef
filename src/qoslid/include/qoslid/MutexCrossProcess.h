// A re-entrant lock across threads and processes: an in-process section for the threads of this
// process and an exclusive lock on a whole lock file for the processes. The operating system
// drops the file lock when its holder dies.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "qoslid/LockableInterface.h"

namespace qoafa {
class FileLock;
}

namespace qoslid {

class MutexCrossProcess : public LockableInterface {
public:
    // Opens (creating or truncating) the lock file of that name in the lock folder.
    MutexCrossProcess(const std::string& name, qoerr::Status& status);
    ~MutexCrossProcess() override;
    MutexCrossProcess(const MutexCrossProcess&) = delete;
    MutexCrossProcess& operator=(const MutexCrossProcess&) = delete;

    void lock(qoerr::Status& status) override;
    void unlock() override;
    // lock, giving up after about timeoutMs: false, with nothing held and nothing recorded, when
    // the time ran out (used where a process must not hang, such as at unload).
    bool lockFor(std::uint32_t timeoutMs, qoerr::Status& status);

private:
    struct FileCloser {
        void operator()(std::FILE* file) const noexcept;
    };
    bool lockFile(std::uint32_t timeoutMs, qoerr::Status& status);
    bool ownedByCaller() const noexcept;

    std::unique_ptr<std::FILE, FileCloser> file_;
    std::timed_mutex section_;
    std::atomic<std::uint32_t> ownerThread_{0};
    std::atomic<bool> owned_{false};
    std::uint32_t count_ = 0;  // only touched by the owner
    std::unique_ptr<qoafa::FileLock> fileLock_;
};

}  // namespace qoslid
