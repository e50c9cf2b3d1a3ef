// A named shared mapping: the backing file "<name>SharedMemory" in the shm folder, guarded by
// its own cross-process mutex "<name>Mutex". Users lock it around every access to the bytes.
#pragma once

#include <memory>
#include <string>

#include "qoslid/MappedFile.h"
#include "qoslid/MutexCrossProcess.h"
#include "qoslid/SharedMemoryInterface.h"

namespace qoslid {

class SharedMemory : public SharedMemoryInterface {
public:
    SharedMemory(const std::string& name, std::uint32_t size, qoerr::Status& status);
    ~SharedMemory() override;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    void lock(qoerr::Status& status) override;
    void unlock() override;
    void* data() override;
    std::uint32_t size() override;

    // The mapping's own mutex.
    MutexCrossProcess* mutex() noexcept { return mutex_.get(); }

private:
    std::unique_ptr<MutexCrossProcess> mutex_;
    std::unique_ptr<MappedFile> mapping_;
};

}  // namespace qoslid
