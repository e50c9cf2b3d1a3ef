// Closes sessions for the registry: mode 1 directly through the process's close function, mode 2
// by a request to the owning process, whose listener thread per session serves it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "qoslid/AutoCloseManagerInterface.h"
#include "qoslid/AutoCloseSignalling.h"
#include "qoslid/MutexCrossProcess.h"

namespace qoslid {

template <class Session, class Process>
class AutoCloseManager : public AutoCloseManagerInterface<Session, Process> {
public:
    AutoCloseManager(std::string registrationName, MutexCrossProcess* mutex,
                     CrossProcessAutoCloseSharedObjectsFactoryInterface<Session>& objects,
                     CrossProcessAutoCloseThreadFactoryInterface<Session, Process>& threads,
                     CrossProcessAutoCloseThreadSignallerFactoryInterface<Session, Process>& signallers);
    // Stops every listener; waits at most about a second for the manager's mutex.
    ~AutoCloseManager() override;
    AutoCloseManager(const AutoCloseManager&) = delete;
    AutoCloseManager& operator=(const AutoCloseManager&) = delete;

    void setCloseFunction(CloseFunction function, qoerr::Status& status) override;
    void startListening(Session vi, qoerr::Status& status) override;
    void stopListening(Session vi, qoerr::Status& status) override;
    void closeSession(Session vi, std::int32_t autoCloseMode, qoerr::Status& status) override;

    // Whether this process has a listener entry for vi (for tests and diagnostics).
    bool listening(Session vi);

private:
    struct Listener;
    using Entry = std::shared_ptr<Listener>;
    bool closeFunctionSet(qoerr::Status& status);
    // Removes the entry of vi; it is released (its thread joined) by the caller after unlocking,
    // since a listener's close function may need this manager's mutex.
    Entry takeEntry(Session vi);

    std::string registrationName_;
    CloseFunction close_;
    MutexCrossProcess* mutex_;
    CrossProcessAutoCloseSharedObjectsFactoryInterface<Session>& objects_;
    CrossProcessAutoCloseThreadFactoryInterface<Session, Process>& threads_;
    CrossProcessAutoCloseThreadSignallerFactoryInterface<Session, Process>& signallers_;
    std::map<std::uint32_t, Entry> listeners_;
};

using AutoCloser = AutoCloseManager<std::uint32_t, std::int32_t>;

}  // namespace qoslid
