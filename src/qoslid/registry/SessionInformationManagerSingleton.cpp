/*
 * Builds one session registry per process on first use, together with the objects under it, and
 * takes them down at unload. getInstance makes the shared memory, the auto-close mutex, the
 * auto-close manager and the registry in that order, because later ones take pointers to earlier
 * ones. The creation mutex guards the sequence, and its outcome is kept in globalStatus for later
 * callers.
 */
#include "qoslid/SessionInformationManagerSingleton.h"

#include <memory>
#include <mutex>
#include <new>

#include "../shared/reports.h"
#include "qoerr/exception.h"
#include "qoslid/AutoCloseManager.h"
#include "qoslid/SharedMemory.h"

namespace qoslid {
namespace {

// Names the lock file, so processes exclude each other only while they use the same text.
constexpr const char* kManagerMutexName = "qoSwitchZR9SessionRegistrationAutoCloseManagerMutex";
constexpr std::uint32_t kRequestWordBytes = 4;

// Created by the plug-in's static initialisation; the destructor runs at its unload and
// deletes the registry (purging this process's records) before the auto-close manager (stopping
// its listeners), then the mutex and the mapping.
struct ProcessObjects {
    ProcessObjects()
        : objects(kSessionRegistrationName, kRequestWordBytes),
          threads(kSessionRegistrationName, objects),
          signallers(objects) {}
    ~ProcessObjects() {
        manager.reset();
        autoClose.reset();
        autoCloseMutex.reset();
        memory.reset();
    }

    qoerr::Status globalStatus;
    // Must stay declared before threads and signallers: members are initialised in declaration
    // order, and both take this object.
    CrossProcessAutoCloseSharedObjectsFactory<std::uint32_t> objects;
    CrossProcessAutoCloseThreadFactory<std::uint32_t, std::int32_t> threads;
    CrossProcessAutoCloseThreadSignallerFactory<std::uint32_t, std::int32_t> signallers;
    std::recursive_mutex creation;
    std::unique_ptr<SharedMemory> memory;
    std::unique_ptr<MutexCrossProcess> autoCloseMutex;
    std::unique_ptr<AutoCloser> autoClose;
    std::unique_ptr<SessionManager> manager;
};

ProcessObjects processObjects;

// A step that could not allocate, or left an error: -52000 by the set-code rule.
bool stepFailed(bool made, qoerr::Status& status) {
    if (made && !status.isError()) return false;
    qoerr::ErrorReport report(-52000, "nQOAPALS100_tStatus_kMemoryFull", detail::kComponent);
    report.moveInto(status);
    return true;
}

}  // namespace

// The caller does not own the result, which lives until unload. After a failed creation later
// calls get the stored error and nullptr, and no step is tried again. An error the caller brings
// along also gives nullptr but is not stored.
SessionManager* SessionInformationManagerSingleton::getInstance(qoerr::Status& status) {
    ProcessObjects& process = processObjects;
    std::lock_guard<std::recursive_mutex> guard(process.creation);
    status.mergeFrom(process.globalStatus);
    if (status.isError()) return nullptr;
    if (process.manager) return process.manager.get();

    bool failed = false;
    if (!process.memory) {
        process.memory.reset(new (std::nothrow) SharedMemory(kSessionRegistrationName, kSessionRegistrationBytes, status));
        failed = stepFailed(process.memory != nullptr, status);
    }
    if (!failed && !process.autoCloseMutex) {
        process.autoCloseMutex.reset(new (std::nothrow) MutexCrossProcess(kManagerMutexName, status));
        failed = stepFailed(process.autoCloseMutex != nullptr, status);
    }
    if (!failed && !process.autoClose) {
        process.autoClose.reset(new (std::nothrow) AutoCloser(kSessionRegistrationName, process.autoCloseMutex.get(),
                                                              process.objects, process.threads, process.signallers));
        failed = stepFailed(process.autoClose != nullptr, status);
    }
    if (!failed) {
        process.manager.reset(new (std::nothrow) SessionManager(process.memory.get(), process.autoClose.get(),
                                                                &ProcessChecker::instance(), status));
        failed = stepFailed(process.manager != nullptr, status);
        // A registry whose constructor left an error is dropped, so a set manager means that
        // creation succeeded.
        if (failed) process.manager.reset();
    }
    process.globalStatus.mergeFrom(status);
    return failed ? nullptr : process.manager.get();
}

}  // namespace qoslid
