// Whether a process is still running.
#pragma once

#include <cstdint>

#include "qoerr/status.h"

namespace qoslid {

class ProcessCheckerInterface {
public:
    virtual ~ProcessCheckerInterface() = default;
    // Alive also when the answer is unsure (access denied, an unknown error, an error already in
    // the status): a live process's records must never be dropped.
    virtual bool isProcessAlive(std::int32_t processId, qoerr::Status& status) = 0;
    virtual std::int32_t currentProcessId() = 0;
};

class ProcessChecker : public ProcessCheckerInterface {
public:
    bool isProcessAlive(std::int32_t processId, qoerr::Status& status) override;
    std::int32_t currentProcessId() override;

    // The process-wide instance the registry uses.
    static ProcessChecker& instance();
};

}  // namespace qoslid
