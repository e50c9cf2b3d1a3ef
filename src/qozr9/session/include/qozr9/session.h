// An instrument session: what one client holds open on one module. Registered in the process's
// session registry under a u64 handle and reached by every sessioned export through it.
#pragma once

#include <string>

#include "atat/session.h"
#include "qoerr/error_store.h"

namespace qozr9 {

class Session : public atat::Session {
public:
    explicit Session(const char* resourceName);
    ~Session() override;

    // The device interface path (real module) or device name (simulated module).
    const char* getResourceName() override;

    // Undelivered errors of calls on this session that passed no status record.
    atat::ErrorStore& getErrorStore() noexcept { return errorStore_; }

private:
    atat::ErrorStore errorStore_;
    std::string resourceName_;
};

}  // namespace qozr9
