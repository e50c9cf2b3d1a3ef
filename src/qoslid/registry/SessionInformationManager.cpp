/*
 * Keeps one record per session in a table laid over shared memory, so that processes can see which
 * device is held, by which process and for which resources. reserve clears or refuses conflicts
 * for a device, registerSession then writes the record, and unregisterSession takes it out again.
 * Methods with a Lock parameter expect the caller to hold the registry lock; purge and getSessions
 * take it themselves. Several scans erase the records of dead processes as they meet them, so a
 * lookup can change the table.
 */
#include "qoslid/SessionInformationManager.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "../shared/reports.h"
#include "qoerr/exception.h"
#include "qoslid/MutexCrossProcess.h"
#include "qoslid/SharedMemory.h"
#include "qosstutf8/code_pages.h"

namespace qoslid {
namespace {

// At destruction the purge gives up after one second and leaves its records in the table.
constexpr std::uint32_t kUnloadWaitMs = 1000;

// The caller chooses the code, while the name reported with it stays the same.
void reportReserved(qoerr::Status& status, std::int32_t code) {
    if (status.isError()) return;
    qoerr::ErrorReport report(code, "errorCodeIfResourceReserved", detail::kComponent);
    report.moveInto(status);
}

// The elaboration tells this case from an invalid resource name, which is reported with the same
// code.
void reportTableFull(qoerr::Status& status) {
    if (status.isError()) return;
    qoerr::ErrorReport report(static_cast<std::int32_t>(0xBFFA0001), "ivierrors::ERR_INSTR_SPECIFIC", detail::kComponent);
    report.elaboration("kSidlMaxNumSessionsExceeded");
    report.moveInto(status);
}

// One common bit is a conflict: 0b0110 and 0b0100 overlap, 0b0110 and 0b1001 do not. A zero mask
// overlaps nothing.
bool overlaps(std::uint64_t first, std::uint64_t second) { return (first & second) != 0; }

// A name may fill its field without a NUL, so the search ends with the field: "abc" in a field of
// 8 gives 3, eight characters without a NUL give 8.
std::size_t boundedLength(const char* text, std::size_t field) {
    const void* end = std::memchr(text, '\0', field);
    return end == nullptr ? field : static_cast<std::size_t>(static_cast<const char*>(end) - text);
}

}  // namespace

// With an error on entry the memory is not touched. Otherwise the first purge runs before this
// manager has registered anything, so records that carry this process's id count as left over and
// go too. The pointers are not owned and must outlive the manager.
template <class Session, class Process>
SessionInformationManager<Session, Process>::SessionInformationManager(
    SharedMemoryInterface* memory, AutoCloseManagerInterface<Session, Process>* autoClose,
    ProcessCheckerInterface* processes, qoerr::Status& status)
    : memory_(memory),
      autoClose_(autoClose),
      processes_(processes),
      table_(status.isError() ? nullptr : memory->data(), status.isError() ? 0 : memory->size()) {
    if (status.isError()) return;
    purge(false);
}

// The purge still uses memory_ and processes_, so both must exist until this has run.
template <class Session, class Process>
SessionInformationManager<Session, Process>::~SessionInformationManager() {
    purge(true);
}

// Erases the records of this process and of dead ones; those of other live processes stay. The
// status is local, so a lock that fails ends the purge without a report. The bounded wait needs a
// SharedMemory with a mutex; other memory is locked through its plain lock.
template <class Session, class Process>
void SessionInformationManager<Session, Process>::purge(bool boundedWait) {
    if (table_.count() == 0) return;
    qoerr::Status status;
    auto* shared = dynamic_cast<SharedMemory*>(memory_);
    if (boundedWait && shared != nullptr && shared->mutex() != nullptr) {
        // At unload a process must not hang on another process's lock: its records are then
        // dropped later, as the records of a dead process.
        if (!shared->mutex()->lockFor(kUnloadWaitMs, status)) return;
    } else {
        memory_->lock(status);
        if (status.isError()) return;
    }
    const Process self = static_cast<Process>(processes_->currentProcessId());
    for (std::uint32_t index = 0; index < table_.count(); ++index) {
        const SessionInformation& record = table_[index];
        // Records with vi 0 are left alone, as unregisterSession leaves them alone.
        if (record.isFree() || record.vi == 0) continue;
        // The own id is tested first, so the process check runs for foreign records only.
        if (record.processId == self || !alive(record, status)) table_.erase(index);
    }
    memory_->unlock();
}

// ProcessChecker answers true when status already holds an error, so no record is erased on a
// check that did not run.
template <class Session, class Process>
bool SessionInformationManager<Session, Process>::alive(const SessionInformation& record, qoerr::Status& status) {
    return processes_->isProcessAlive(record.processId, status);
}

// The mutex of SharedMemory counts nested locks of one thread, so a method may call this while its
// caller already holds the lock.
template <class Session, class Process>
void SessionInformationManager<Session, Process>::lock(qoerr::Status& status) {
    if (status.isError()) return;
    memory_->lock(status);
}

template <class Session, class Process>
void SessionInformationManager<Session, Process>::unlock() {
    memory_->unlock();
}

// reserve later closes conflicting sessions through the same autoClose_ object.
template <class Session, class Process>
void SessionInformationManager<Session, Process>::setCloseFunction(const Lock&, CloseFunction function,
                                                                   qoerr::Status& status) {
    if (status.isError()) return;
    autoClose_->setCloseFunction(std::move(function), status);
}

// Makes the device available to a new session: sessions in the way are closed if their mode and
// priority permit, otherwise the call is refused with errorCodeIfResourceReserved. For a foreign
// session of the same kind with an overlapping mask and mode kAutoCloseAnyProcess, a call with
// priority 5 closes it at priority 5 or below and is refused at 6. The lock is given up around
// each close, so whatever the caller read from the table before the call may be out of date
// afterwards.
template <class Session, class Process>
void SessionInformationManager<Session, Process>::reserve(const Lock&, std::int32_t deviceId,
                                                          std::int32_t errorCodeIfResourceReserved, std::int32_t kind,
                                                          std::uint64_t mask, std::int32_t priority,
                                                          qoerr::Status& status) {
    if (status.isError()) return;
    const Process self = static_cast<Process>(processes_->currentProcessId());
    // Sessions closed by this call: one still standing after its close refuses the open, so a
    // close function that does not unregister can never make this loop for ever.
    std::set<std::pair<std::int32_t, std::uint32_t>> closed;
    std::uint32_t index = 0;
    while (index < table_.count()) {
        // A copy, because vi and the close mode are still read after the lock is released, when
        // another process may change the slot.
        const SessionInformation record = table_[index];
        if (record.isFree() || record.deviceId != deviceId) {
            ++index;
            continue;
        }
        if (status.isError()) {
            // Refused already: the scan goes on only to drop the records of dead processes.
            qoerr::Status checking;
            if (record.processId != self && !alive(record, checking)) table_.erase(index);
            ++index;
            continue;
        }
        bool close = false;
        if (record.processId == self) {
            // In the own process mode and priority decide before kind and mask are compared, so
            // such a record refuses even without an overlap.
            if (record.autoCloseMode == kAutoCloseNever || record.priority > priority) {
                reportReserved(status, errorCodeIfResourceReserved);
                return;
            }
            close = record.kind == kind && overlaps(record.mask, mask);
        } else if (!alive(record, status)) {
            table_.erase(index);
        } else if (record.kind == kind && overlaps(record.mask, mask)) {
            // Only kAutoCloseAnyProcess sessions have a listener, started by registerSession, so a
            // foreign session in another mode refuses whatever its priority.
            if (record.autoCloseMode == kAutoCloseAnyProcess && record.priority <= priority) {
                close = true;
            } else {
                reportReserved(status, errorCodeIfResourceReserved);
            }
        }
        if (!close) {
            ++index;
            continue;
        }
        // The process id is part of the key because two processes may use the same vi number.
        if (!closed.insert({record.processId, record.vi}).second) {
            reportReserved(status, errorCodeIfResourceReserved);
            return;
        }
        // The owner closes the session under the registry lock: release it meanwhile.
        memory_->unlock();
        // unlock gave back one level only, so the caller must hold the registry lock just once;
        // with a second level an owner in another process could not get in to close.
        autoClose_->closeSession(static_cast<Session>(record.vi), record.autoCloseMode, status);
        // A fresh status, because lock does nothing on one that holds an error, and closeSession
        // may have left one. The caller still expects to hold the lock on return.
        qoerr::Status relock;
        memory_->lock(relock);
        status.mergeFrom(relock);
        // Another process may have registered the module meanwhile: scan again from the start.
        index = 0;
    }
}

// With priority 0, a conflicting record of priority 1 refuses the call instead of being closed.
template <class Session, class Process>
void SessionInformationManager<Session, Process>::reserve(const Lock& held, std::int32_t deviceId,
                                                          std::int32_t errorCodeIfResourceReserved,
                                                          qoerr::Status& status) {
    reserve(held, deviceId, errorCodeIfResourceReserved, kPluginReservationKind, kAllResources, 0, status);
}

// Mode and kind must be equal, while one common mask bit is enough; sessions of this process count
// too. An error on entry also gives false, so read status before relying on it. The scan ends at
// the first match, and dead records behind it stay.
template <class Session, class Process>
bool SessionInformationManager<Session, Process>::sessionExists(const Lock&, std::int32_t deviceId,
                                                                std::int32_t autoCloseMode, std::int32_t kind,
                                                                std::uint64_t mask, qoerr::Status& status) {
    if (status.isError()) return false;
    for (std::uint32_t index = 0; index < table_.count(); ++index) {
        const SessionInformation& record = table_[index];
        if (record.isFree() || record.deviceId != deviceId) continue;
        if (!alive(record, status)) {
            table_.erase(index);
            continue;
        }
        if (record.autoCloseMode == autoCloseMode && record.kind == kind && overlaps(record.mask, mask)) return true;
    }
    return false;
}

// A live record of the device counts whatever its kind, mask or mode, including one of this
// process. Dead records behind the first live one stay.
template <class Session, class Process>
bool SessionInformationManager<Session, Process>::deviceInUse(const Lock&, std::int32_t deviceId,
                                                              qoerr::Status& status) {
    if (status.isError()) return false;
    for (std::uint32_t index = 0; index < table_.count(); ++index) {
        const SessionInformation& record = table_[index];
        if (record.isFree() || record.deviceId != deviceId) continue;
        if (alive(record, status)) return true;
        table_.erase(index);
    }
    return false;
}

// Converts the name from the encoding given by language to UTF-8, the form kept in the table, and
// leaves the rest to the overload below. The caller's record is not changed, and a failed
// conversion registers nothing.
template <class Session, class Process>
void SessionInformationManager<Session, Process>::registerSession(const Lock& held, const SessionInformation& record,
                                                                  std::int32_t language, qoerr::Status& status) {
    if (status.isError()) return;
    SessionInformation copy = record;
    const std::string name(copy.resourceName, boundedLength(copy.resourceName, kResourceNameField));
    qohtl::BasicString utf8;
    qosstutf8::mbsToUtf8(name.c_str(), static_cast<std::uint32_t>(language), utf8, status);
    if (status.isError()) return;
    // The UTF-8 text can be longer than the original; setResourceName cuts it at its limit without
    // splitting a character.
    setResourceName(copy, utf8.c_str(), static_cast<std::size_t>(utf8.size()));
    registerSession(held, copy, status);
}

// A processId of 0 becomes that of the current process; other values are kept. Listening starts
// before the slot is written, so a kAutoCloseAnyProcess record is not entered unless its listener
// could be started.
template <class Session, class Process>
void SessionInformationManager<Session, Process>::registerSession(const Lock&, const SessionInformation& record,
                                                                  qoerr::Status& status) {
    if (status.isError()) return;
    SessionInformation copy = record;
    if (copy.processId == 0) copy.processId = static_cast<std::int32_t>(processes_->currentProcessId());
    // Source and target are the same field, which the memmove in setResourceName allows. The call
    // shortens an overlong name and zeroes the rest of the field.
    setResourceName(copy, copy.resourceName, boundedLength(copy.resourceName, kResourceNameField));
    const bool listens = copy.autoCloseMode == kAutoCloseAnyProcess;
    if (listens) {
        autoClose_->startListening(static_cast<Session>(copy.vi), status);
        if (status.isError()) return;
    }
    const std::uint32_t index = table_.firstFree();
    if (index == table_.count()) {
        reportTableFull(status);
        if (listens) {
            // The listener must be stopped although status now holds the table-full error, and
            // that error must remain the one reported.
            qoerr::Status ignored;
            autoClose_->stopListening(static_cast<Session>(copy.vi), ignored);
        }
        return;
    }
    table_[index] = copy;
}

// Both vi and process id must match, since another process may have the same vi. The result
// count() means not found and is no valid index, so test it before use.
template <class Session, class Process>
std::uint32_t SessionInformationManager<Session, Process>::findOwn(Session vi) {
    const std::int32_t self = static_cast<std::int32_t>(processes_->currentProcessId());
    for (std::uint32_t index = 0; index < table_.count(); ++index) {
        const SessionInformation& record = table_[index];
        if (!record.isFree() && record.vi == static_cast<std::uint32_t>(vi) && record.processId == self) return index;
    }
    return table_.count();
}

// Copies at most bufferSize - 1 bytes and adds a NUL: a size of 5 turns "ABCDEFG" into "ABCD". If
// this process has no record for vi, the buffer stays untouched and status gets no error.
template <class Session, class Process>
void SessionInformationManager<Session, Process>::getResourceName(const Lock&, Session vi, std::uint32_t bufferSize,
                                                                  char* buffer, qoerr::Status& status) {
    if (status.isError() || buffer == nullptr || bufferSize == 0) return;
    const std::uint32_t index = findOwn(vi);
    if (index == table_.count()) return;
    const char* name = table_[index].resourceName;
    const std::size_t length = std::min<std::size_t>(boundedLength(name, kResourceNameField), bufferSize - 1);
    std::memcpy(buffer, name, length);
    buffer[length] = '\0';
}

// The overload above first puts the UTF-8 name into buffer, and the converted text then replaces
// it. If the conversion fails, buffer still holds UTF-8.
template <class Session, class Process>
void SessionInformationManager<Session, Process>::getResourceName(const Lock& held, Session vi,
                                                                  std::uint32_t bufferSize, char* buffer,
                                                                  std::int32_t language, qoerr::Status& status) {
    if (status.isError() || buffer == nullptr || bufferSize == 0) return;
    // Without a record of its own the buffer stays as the caller gave it: nothing to convert.
    if (findOwn(vi) == table_.count()) return;
    getResourceName(held, vi, bufferSize, buffer, status);
    qohtl::BasicString converted;
    qosstutf8::utf8ToMbs(buffer, static_cast<std::uint32_t>(language), converted, status);
    if (status.isError()) return;
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(converted.size()), bufferSize - 1);
    std::memcpy(buffer, converted.c_str(), length);
    buffer[length] = '\0';
}

// Gives one entry per live session, so equal masks appear more than once. If the lock fails, masks
// keeps its old content, because it is cleared only afterwards.
template <class Session, class Process>
void SessionInformationManager<Session, Process>::getMasks(const Lock&, std::int32_t deviceId,
                                                           std::vector<std::uint64_t>& masks, qoerr::Status& status) {
    if (status.isError()) return;
    lock(status);
    if (status.isError()) return;
    masks.clear();
    for (std::uint32_t index = 0; index < table_.count(); ++index) {
        const SessionInformation& record = table_[index];
        if (record.isFree() || record.deviceId != deviceId) continue;
        if (alive(record, status)) {
            masks.push_back(record.mask);
        } else {
            table_.erase(index);
        }
    }
    unlock();
}

// Copies the table under the lock and filters the copy after release, so the process checks hold
// nobody up. The result is a snapshot; dead records are left out but not erased, as the lock is no
// longer held.
template <class Session, class Process>
void SessionInformationManager<Session, Process>::getSessions(std::int32_t deviceId,
                                                              std::vector<SessionInformation>& records,
                                                              qoerr::Status& status) {
    if (status.isError()) return;
    std::vector<SessionInformation> copy;
    // Allocating before the lock is taken means that an exception thrown here leaves nothing
    // locked.
    copy.reserve(table_.count());
    lock(status);
    if (status.isError()) return;
    for (std::uint32_t index = 0; index < table_.count(); ++index) copy.push_back(table_[index]);
    unlock();
    records.clear();
    for (const SessionInformation& record : copy) {
        if (!record.isFree() && record.deviceId == deviceId && alive(record, status)) records.push_back(record);
    }
}

// An unknown vi is ignored without an error, so a second call for the same session does nothing.
// The listener is stopped first because the mode is read from the record, and the record goes even
// if stopping leaves an error.
template <class Session, class Process>
void SessionInformationManager<Session, Process>::unregisterSession(const Lock&, Session vi, qoerr::Status& status) {
    if (status.isError() || vi == 0) return;
    const std::uint32_t index = findOwn(vi);
    if (index == table_.count()) return;
    if (table_[index].autoCloseMode == kAutoCloseAnyProcess) autoClose_->stopListening(vi, status);
    table_.erase(index);
}

// The member bodies stand in this source file, so another pair of Session and Process types needs
// its own line here.
template class SessionInformationManager<std::uint32_t, std::int32_t>;

}  // namespace qoslid
