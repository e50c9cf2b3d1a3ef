// A named counting semaphore that every process of the computer shares.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qoerr/status.h"

namespace qoswitchzr9::nQOAPAL000 {
class tSemaphore;
}

namespace qoslid {

class SemaphoreInterface {
public:
    virtual ~SemaphoreInterface() = default;
    // Waits at most timeoutMs for one count: -52007 when the time ran out, -52015 on failure.
    virtual bool timedWait(std::uint32_t timeoutMs, qoerr::Status& status) = 0;
    // Waits without limit, only when the status holds no error.
    virtual bool wait(qoerr::Status& status) = 0;
    // Adds one count.
    virtual void release() = 0;
};

class CrossProcessSemaphore : public SemaphoreInterface {
public:
    // Opens or creates the global semaphore of that name (initial count 0).
    CrossProcessSemaphore(const std::string& name, qoerr::Status& status);
    ~CrossProcessSemaphore() override;
    CrossProcessSemaphore(const CrossProcessSemaphore&) = delete;
    CrossProcessSemaphore& operator=(const CrossProcessSemaphore&) = delete;

    bool timedWait(std::uint32_t timeoutMs, qoerr::Status& status) override;
    bool wait(qoerr::Status& status) override;
    void release() override;

private:
    std::unique_ptr<qoswitchzr9::nQOAPAL000::tSemaphore> semaphore_;
};

}  // namespace qoslid
