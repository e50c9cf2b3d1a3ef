// Wakes a thread when anything changes in one of up to 63 folders (the folders themselves, not
// their subfolders).
#pragma once

#include <windows.h>

#include <cstdint>

#include "qoerr/status.h"
#include "qohtl/vector.h"

namespace qoafa {

class DirectoryMonitor {
public:
    static constexpr std::uint64_t kMaxFolders = MAXIMUM_WAIT_OBJECTS - 1;  // the stop event takes one slot

    // Creates the stop event and one notification per UTF-8 folder, in order. Failures go into
    // status (-52008); nothing is done under an error already held.
    DirectoryMonitor(const char* const folders[], std::uint64_t count, qoerr::Status& status);
    ~DirectoryMonitor();
    DirectoryMonitor(const DirectoryMonitor&) = delete;
    DirectoryMonitor& operator=(const DirectoryMonitor&) = delete;

    // True when a watched folder changed (once per wait, however many changes came in); false on
    // stop, on a time-out (-52007) or on an error (-52008). 0xFFFFFFFF waits without limit.
    bool wait(std::uint32_t timeoutMs, qoerr::Status& status);

    // Ends a wait in progress and every later one. Callable from any thread.
    void stop() noexcept;
    HANDLE stopEvent() const noexcept { return stopEvent_; }
    std::uint64_t watchedCount() const noexcept { return notifications_.size(); }

private:
    void forget(std::uint64_t index) noexcept;

    qohtl::Vector<HANDLE> notifications_;
    HANDLE stopEvent_ = nullptr;
};

}  // namespace qoafa
