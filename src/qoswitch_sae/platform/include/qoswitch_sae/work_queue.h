// The expert's work queue: work items in a first-in first-out list, run by two named worker
// threads; destruction runs what is pending, then stops and joins both workers.
#pragma once

#include <windows.h>

#include <cstdint>

#include "qoapal/status.h"
#include "qoapal/thread.h"

namespace nQOAPAL000 {

// An auto-reset, initially non-signalled, unnamed event; null and -52008 when it cannot be made.
HANDLE createEvent(nQOAPALS100::tStatus& status) noexcept;

// The node the queue carries. A node that is not queued links to itself. run returns the next
// item to run at once on the same thread, or null; take (optional) runs under the queue's lock
// right after the item left the queue.
struct tWorkItem {
    tWorkItem* next = this;
    tWorkItem* previous = this;
    tWorkItem* (*run)(tWorkItem* item) = nullptr;
    void* context = nullptr;
    void (*take)(tWorkItem* item) = nullptr;

    tWorkItem() noexcept = default;
    tWorkItem(const tWorkItem&) = delete;
    tWorkItem& operator=(const tWorkItem&) = delete;

    bool queued() const noexcept { return next != this; }
    void unlink() noexcept;
    void linkBefore(tWorkItem& position) noexcept;
};

// A work item that is an object: the node's run and take call the virtual ones.
class tWorkItemWrapper {
public:
    tWorkItemWrapper() noexcept;
    virtual ~tWorkItemWrapper() = default;
    tWorkItemWrapper(const tWorkItemWrapper&) = delete;
    tWorkItemWrapper& operator=(const tWorkItemWrapper&) = delete;

    virtual void run() = 0;
    virtual void take() = 0;

    tWorkItem& node() noexcept { return node_; }

private:
    tWorkItem node_;
};

// A lock over a critical section that someone else owns.
class tFastMutex {
public:
    explicit tFastMutex(CRITICAL_SECTION* section = nullptr) noexcept : section_(section) {}
    void lock() noexcept { EnterCriticalSection(section_); }
    void unlock() noexcept { LeaveCriticalSection(section_); }
    bool valid() const noexcept { return section_ != nullptr; }
    void forget() noexcept { section_ = nullptr; }

private:
    CRITICAL_SECTION* section_;
};

template <typename Mutex, int kWorkers>
class tWorkQueue;

// The expert's queue with two workers named "qoswitch_sae::Worker".
template <>
class tWorkQueue<tFastMutex, 2> {
public:
    static constexpr int kWorkers = 2;
    static constexpr const char* kName = "qoswitch_sae::Worker";

    // Starts both workers; a failure stops the start and stays in status (the owner throws).
    tWorkQueue(CRITICAL_SECTION* section, nQOAPALS100::tStatus& status) noexcept;
    // Runs what is pending, stops and joins both workers, closes the events.
    ~tWorkQueue();
    tWorkQueue(const tWorkQueue&) = delete;
    tWorkQueue& operator=(const tWorkQueue&) = delete;

    // Appends an item that is not queued (true); an item already queued stays where it is (false).
    bool post(tWorkItem& item) noexcept;

private:
    struct Worker {
        tWorkQueue* queue = nullptr;
        tThread thread;
        bool stop = false;
        bool live = false;
        tWorkItem joinItem;
    };

    static void workerEntry(void* worker);
    static tWorkItem* joinWorker(tWorkItem* item);
    void workerLoop(Worker& worker);
    // Runs an item and the items it hands on; false when one of them threw (traced).
    static bool runChain(tWorkItem* item) noexcept;
    tWorkItem* takeFirst() noexcept;

    tFastMutex mutex_;
    HANDLE workAvailable_ = nullptr;
    HANDLE allStopped_ = nullptr;
    tWorkItem pending_;  // list head
    int liveWorkers_ = 0;
    Worker workers_[kWorkers];
};

}  // namespace nQOAPAL000
