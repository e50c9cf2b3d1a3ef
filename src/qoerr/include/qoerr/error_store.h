// A status record guarded by a mutex: the last-error store of a session or of the process.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "qoerr/status.h"

namespace atat {

class ErrorStore {
public:
    ErrorStore() noexcept = default;
    ErrorStore(const ErrorStore&) = delete;
    ErrorStore& operator=(const ErrorStore&) = delete;
    virtual ~ErrorStore();
    // Stores status's code by the set-code rule and copies its text; true when taken and copied.
    virtual bool setError(const qoerr::Status& status);
    // Copies the stored error into out (set-code rule against out's code, out's own callback).
    virtual bool getError(qoerr::Status& out);
    // Stored text, "" when the store never held a buffer.
    virtual std::string getErrorJSONString();
    // Copies min(length + 1, size) bytes, last copied byte NUL; returns length + 1 (0: no buffer).
    virtual uint64_t getErrorJSON(char* buffer, uint64_t size);
    // Code 0 and text "{}".
    virtual void clearError();

private:
    std::mutex mutex_;
    qoerr::Status status_;
};

}  // namespace atat
