// The configuration file held open for update, with its guards: an in-process critical section
// and an exclusive lock on the file itself against other processes.
#pragma once

#include <cstdio>
#include <memory>

#include "qoafa/file_lock.h"
#include "qoapal/critical_section.h"

namespace qojsonconfig {

class LockableFile {
public:
    // Opens the file (openFile) and prepares its guards; nothing is locked yet. Throws
    // qoerr::Exception when a step fails, leaving no open stream and no critical section.
    explicit LockableFile(const char* utf8Path);
    ~LockableFile();
    LockableFile(const LockableFile&) = delete;
    LockableFile& operator=(const LockableFile&) = delete;

    std::FILE* stream() const noexcept { return file_; }

    // Opens a UTF-8 path for binary update ("r+b", shared with everybody); when that fails,
    // up to six times creates the file if it is absent and opens again, 10 ms apart. Throws
    // qoerr::Exception -52006 ("Failed to open file", the path as kUsageTypeFilePath) after the
    // sixth failure. The flag is accepted for callers and does not change the open.
    static std::FILE* openFile(const char* utf8Path, bool reserved);

private:
    std::FILE* file_ = nullptr;
    nQOAPAL000::tCriticalSectionHolder section_{};
    std::unique_ptr<qoafa::FileLock> lock_;
};

namespace testing {
// Makes the next construction see its critical section refused (as when memory runs out).
void failNextSectionCreation() noexcept;
}  // namespace testing

}  // namespace qojsonconfig
