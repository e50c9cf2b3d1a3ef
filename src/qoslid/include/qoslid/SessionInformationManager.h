// The cross-process session registry: one table of open sessions that all processes share,
// and the admission of new sessions against it.
#pragma once

#include <cstdint>
#include <vector>

#include "qoslid/AutoCloseManagerInterface.h"
#include "qoslid/LockableInterface.h"
#include "qoslid/MutexCrossProcessLock.h"
#include "qoslid/ProcessChecker.h"
#include "qoslid/SessionInformation.h"
#include "qoslid/SharedMemoryInterface.h"

namespace qoslid {

// Admits new sessions against a table of records laid over shared memory, and keeps that table
// current as sessions come and go. A caller holds the registry through a MutexCrossProcessLock,
// asks reserve, enters the record with registerSession and later takes it out with
// unregisterSession, passing the lock to each call. The class works on a mapping, an auto-close
// manager and a process checker handed in from outside, and the mapping's bytes are the state that
// all processes have in common.
inline constexpr const char* kSessionRegistrationName = "qoSwitchZR9SessionRegistration";
// At 320 bytes a record this gives 81920 / 320 = 256 records, indices 0 to 255. On a full table of
// this size firstFree returns 256, which must not be used as an index.
inline constexpr std::uint32_t kSessionRegistrationBytes = 81920;
inline constexpr std::int32_t kPluginReservationKind = 2;
// With every bit set, this mask overlaps any mask except 0.
inline constexpr std::uint64_t kAllResources = 0xFFFFFFFFFFFFFFFFull;

// Operations of rows 4 to 13 and 15 are called with the registry locked; the held scoped lock
// is passed as evidence.
template <class Session, class Process>
class SessionInformationManagerInterface : public LockableInterface {
public:
    using Lock = MutexCrossProcessLock;

    virtual void setCloseFunction(const Lock& held, CloseFunction function, qoerr::Status& status) = 0;
    // It receives no session, so the record itself has to come from registerSession. Keep the same
    // lock held across both calls: if it were released in between, another process could register
    // a conflicting session after the check.
    virtual void reserve(const Lock& held, std::int32_t deviceId, std::int32_t errorCodeIfResourceReserved,
                         std::int32_t kind, std::uint64_t mask, std::int32_t priority, qoerr::Status& status) = 0;
    virtual void reserve(const Lock& held, std::int32_t deviceId, std::int32_t errorCodeIfResourceReserved,
                         qoerr::Status& status) = 0;
    virtual bool sessionExists(const Lock& held, std::int32_t deviceId, std::int32_t autoCloseMode, std::int32_t kind,
                               std::uint64_t mask, qoerr::Status& status) = 0;
    virtual bool deviceInUse(const Lock& held, std::int32_t deviceId, qoerr::Status& status) = 0;
    virtual void registerSession(const Lock& held, const SessionInformation& record, std::int32_t language,
                                 qoerr::Status& status) = 0;
    virtual void registerSession(const Lock& held, const SessionInformation& record, qoerr::Status& status) = 0;
    virtual void getResourceName(const Lock& held, Session vi, std::uint32_t bufferSize, char* buffer,
                                 qoerr::Status& status) = 0;
    virtual void getResourceName(const Lock& held, Session vi, std::uint32_t bufferSize, char* buffer,
                                 std::int32_t language, qoerr::Status& status) = 0;
    virtual void getMasks(const Lock& held, std::int32_t deviceId, std::vector<std::uint64_t>& masks,
                          qoerr::Status& status) = 0;
    // Takes no held lock, unlike its neighbours. The caller gets copies, which stay readable after
    // other processes change the table but may be out of date by then.
    virtual void getSessions(std::int32_t deviceId, std::vector<SessionInformation>& records, qoerr::Status& status) = 0;
    virtual void unregisterSession(const Lock& held, Session vi, qoerr::Status& status) = 0;
};

// Building a second manager in the same process would erase the records the first one registered,
// since construction drops this process's records; SessionInformationManagerSingleton provides the
// one shared instance.
template <class Session, class Process>
class SessionInformationManager : public SessionInformationManagerInterface<Session, Process> {
public:
    using Lock = MutexCrossProcessLock;

    // Builds the view of the mapping and drops the records of dead processes and of this one.
    SessionInformationManager(SharedMemoryInterface* memory, AutoCloseManagerInterface<Session, Process>* autoClose,
                              ProcessCheckerInterface* processes, qoerr::Status& status);
    // Drops this process's records; waits at most about a second for the registry lock.
    ~SessionInformationManager() override;

    // Takes nothing when the status already holds an error, so a direct caller must not call
    // unlock after that; MutexCrossProcessLock keeps track of this. Levels nest per thread: two
    // successful locks need two unlocks.
    void lock(qoerr::Status& status) override;
    void unlock() override;
    void setCloseFunction(const Lock& held, CloseFunction function, qoerr::Status& status) override;
    void reserve(const Lock& held, std::int32_t deviceId, std::int32_t errorCodeIfResourceReserved, std::int32_t kind,
                 std::uint64_t mask, std::int32_t priority, qoerr::Status& status) override;
    void reserve(const Lock& held, std::int32_t deviceId, std::int32_t errorCodeIfResourceReserved,
                 qoerr::Status& status) override;
    bool sessionExists(const Lock& held, std::int32_t deviceId, std::int32_t autoCloseMode, std::int32_t kind,
                       std::uint64_t mask, qoerr::Status& status) override;
    bool deviceInUse(const Lock& held, std::int32_t deviceId, qoerr::Status& status) override;
    void registerSession(const Lock& held, const SessionInformation& record, std::int32_t language,
                         qoerr::Status& status) override;
    void registerSession(const Lock& held, const SessionInformation& record, qoerr::Status& status) override;
    void getResourceName(const Lock& held, Session vi, std::uint32_t bufferSize, char* buffer,
                         qoerr::Status& status) override;
    void getResourceName(const Lock& held, Session vi, std::uint32_t bufferSize, char* buffer, std::int32_t language,
                         qoerr::Status& status) override;
    void getMasks(const Lock& held, std::int32_t deviceId, std::vector<std::uint64_t>& masks,
                  qoerr::Status& status) override;
    void getSessions(std::int32_t deviceId, std::vector<SessionInformation>& records, qoerr::Status& status) override;
    void unregisterSession(const Lock& held, Session vi, qoerr::Status& status) override;

private:
    // Erases the records (with a session) whose process is dead or is this process.
    void purge(bool boundedWait);
    bool alive(const SessionInformation& record, qoerr::Status& status);
    // The index is good only while the registry stays locked, because a record can be erased and
    // its place refilled afterwards.
    std::uint32_t findOwn(Session vi);

    // A plain pointer, as are the next two; the mapping must outlive the manager, whose destructor
    // still drops records from it.
    SharedMemoryInterface* memory_;
    AutoCloseManagerInterface<Session, Process>* autoClose_;
    // In doubt it answers that a process is alive, so a stale record may linger but a live process
    // does not lose its own.
    ProcessCheckerInterface* processes_;
    // Declared after memory_, so that pointer is already set when the view is built. The view
    // copies nothing and fixes its record count at construction; over a null address it has 0
    // records.
    SessionInformationTable<Session> table_;
};

using SessionManager = SessionInformationManager<std::uint32_t, std::int32_t>;
using SessionManagerInterface = SessionInformationManagerInterface<std::uint32_t, std::int32_t>;

}  // namespace qoslid
