/*
 * Keeps the last configuration loaded or saved in memory and tells a waiting thread which device
 * entries were added, changed or removed. waitForChanges sleeps on an auto-reset event, reloads
 * the file when woken and compares the result with the snapshot; update installs data saved by
 * this process and leaves its differences in pending_ for that thread. The snapshot lock guards
 * snapshot_ and saves_, the pending lock guards pending_, and the waiter lock admits one waiter at
 * a time. Where the pending and snapshot locks are held together, in update, the pending lock is
 * taken first.
 */
#include "qojsonconfig/synchronized_configuration.h"

#include <atomic>
#include <exception>
#include <new>

#include "qoapal/win32_status.h"
#include "qoerr/exception.h"
#include "qojsonconfig/configuration.h"
#include "qojsonconfig/device_iterator_factory.h"

namespace qojsonconfig {

namespace {

// Leaves the section on the way out of a block, also by continue or by an exception.
class SectionLock {
public:
    explicit SectionLock(CRITICAL_SECTION& section) noexcept : section_(section) { EnterCriticalSection(&section_); }
    ~SectionLock() { LeaveCriticalSection(&section_); }
    SectionLock(const SectionLock&) = delete;
    SectionLock& operator=(const SectionLock&) = delete;

private:
    CRITICAL_SECTION& section_;
};

}  // namespace

// With A and B before, and an altered B and a new C after, this gives C as added, B as changed and
// A as removed. A kind is created only together with its first key, so an empty map means that
// nothing differs.
ChangeMap computeChanges(const ConfigurationData& before, const ConfigurationData& after) {
    ChangeMap changes;
    for (const auto& [key, entry] : after.entries()) {
        const std::shared_ptr<DeviceEntry> old = before.findEntry(key);
        if (old == nullptr) {
            changes[kDeviceAdded].push_back(key);
        } else if (!entry->sameContent(*old)) {
            changes[kDeviceChanged].push_back(key);
        }
    }
    for (const auto& [key, entry] : before.entries()) {
        if (after.findEntry(key) == nullptr) changes[kDeviceRemoved].push_back(key);
    }
    return changes;
}

// Appends without removing duplicates, so a key changed by two saves is listed twice. Empty lists
// are skipped to keep the empty() tests of the callers meaningful.
void mergeChanges(ChangeMap& to, const ChangeMap& from) {
    for (const auto& [kind, keys] : from) {
        if (keys.empty()) continue;
        auto& list = to[kind];
        list.insert(list.end(), keys.begin(), keys.end());
    }
}

SynchronizedConfiguration::SynchronizedConfiguration(LockableFile& file, DeviceIteratorFactoryInterface& iterators,
                                                     AttributeProviderInterface& provider)
    : file_(file), iterators_(iterators), provider_(provider) {
    InitializeCriticalSection(&snapshotLock_);
    InitializeCriticalSection(&waiterLock_);
    InitializeCriticalSection(&pendingLock_);
    try {
        changeEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (changeEvent_ == nullptr) {
            // Read at once, before building the message can overwrite it.
            const DWORD error = GetLastError();
            const std::string message = nQOAPAL000::win32ErrorMessage(error);
            qoerr::ErrorReport report(-52008, "qoapalerr_osFault", ZR9_COMPONENT_NAME, __FILE__, __LINE__);
            report.addWin32Error(error, message.empty() ? nullptr : message.c_str());
            report.raise();
        }
        snapshot_ = reload();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the event and the sections are
        // released here.
        if (changeEvent_ != nullptr) CloseHandle(changeEvent_);
        DeleteCriticalSection(&pendingLock_);
        DeleteCriticalSection(&waiterLock_);
        DeleteCriticalSection(&snapshotLock_);
        throw;
    }
}

SynchronizedConfiguration::~SynchronizedConfiguration() {
    stop_.store(1);
    SetEvent(changeEvent_);
    // Waits until a running waitForChanges has returned.
    EnterCriticalSection(&waiterLock_);
    LeaveCriticalSection(&waiterLock_);
    CloseHandle(changeEvent_);
    snapshot_.reset();
    DeleteCriticalSection(&pendingLock_);
    DeleteCriticalSection(&waiterLock_);
    DeleteCriticalSection(&snapshotLock_);
}

std::unique_ptr<ConfigurationData> SynchronizedConfiguration::reload() {
    // The iterator is owned here and declared before the configuration, so it outlives the object
    // that uses it.
    std::unique_ptr<DeviceIteratorInterface> devices(iterators_.createIterator());
    Configuration configuration(file_, *devices, provider_);
    return std::make_unique<ConfigurationData>(configuration.data());
}

bool SynchronizedConfiguration::waitForChanges(ChangeMap& changes) {
    changes.clear();
    SectionLock waiter(waiterLock_);
    for (;;) {
        if (!changes.empty()) return true;
        // Checked before waiting as well: an earlier waiter may have used up the event that stop
        // set, and this wait would then never end.
        if (stop_.load() != 0) return false;
        WaitForSingleObject(changeEvent_, INFINITE);
        if (stop_.load() != 0) return false;
        try {
            std::uint64_t savesBefore = 0;
            {
                // If saves_ is 4 here and 5 after the reload, update ran in between and the
                // reloaded data may be older than the snapshot. The lock is not held during the
                // reload, so snapshot and update need not wait for file access.
                SectionLock lock(snapshotLock_);
                savesBefore = saves_;
            }
            std::unique_ptr<ConfigurationData> fresh = reload();
            // Declared outside the locked block so that the replaced data is destroyed after the
            // lock is released.
            std::unique_ptr<ConfigurationData> old;
            {
                SectionLock lock(snapshotLock_);
                if (saves_ != savesBefore) {
                    // A save of this process came in meanwhile: what it installed is at least as
                    // new as the file this reload may have read. Look again instead.
                    SetEvent(changeEvent_);
                    continue;
                }
                // Compared before anything is moved: if this throws, the old snapshot is still in
                // place.
                ChangeMap found = computeChanges(*snapshot_, *fresh);
                old = std::move(snapshot_);
                snapshot_ = std::move(fresh);
                changes = std::move(found);
            }
        } catch (const std::exception&) {
            // The failed load has traced itself; the last good snapshot stays in force.
        }
        // Also reached after a failed reload, so the differences of a save are still delivered. If
        // nothing was found, the loop waits again.
        SectionLock lock(pendingLock_);
        mergeChanges(changes, pending_);
        pending_.clear();
    }
}

// Several signals before the next wait merge into one wake-up, which is enough because a wake-up
// reloads the whole configuration.
void SynchronizedConfiguration::signalChange() noexcept { SetEvent(changeEvent_); }

void SynchronizedConfiguration::stop() noexcept {
    stop_.store(1);
    SetEvent(changeEvent_);
}

std::unique_ptr<ConfigurationData> SynchronizedConfiguration::snapshot() const {
    SectionLock lock(snapshotLock_);
    return std::make_unique<ConfigurationData>(*snapshot_);
}

void SynchronizedConfiguration::update(const ConfigurationData& data) {
    SectionLock pending(pendingLock_);
    // Copied before the snapshot lock is taken, which keeps the locked part short and leaves the
    // snapshot alone if copying fails.
    auto copy = std::make_unique<ConfigurationData>(data);
    std::unique_ptr<ConfigurationData> old;
    {
        SectionLock lock(snapshotLock_);
        mergeChanges(pending_, computeChanges(*snapshot_, data));
        old = std::move(snapshot_);
        snapshot_ = std::move(copy);
        ++saves_;
    }
    if (!pending_.empty()) SetEvent(changeEvent_);
}

}  // namespace qojsonconfig
