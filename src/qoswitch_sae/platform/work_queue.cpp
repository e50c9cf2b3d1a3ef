/*
 * Runs linked work items on two worker threads, first in, first out. Posting links an item into a
 * circular list under the mutex and sets an event; a worker unlinks the front item under the same
 * mutex and runs it unlocked. A worker leaves when the list is empty and it was told to stop, or
 * after an exception. On leaving it queues its own join item, so at shutdown one worker joins the
 * other and the destructor joins the last.
 */
#include "qoswitch_sae/work_queue.h"

#include <exception>
#include <string>

namespace nQOAPAL000 {

HANDLE createEvent(nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return nullptr;
    // Auto-reset and initially unset: one set releases a single waiter, which is why the workers
    // have to pass the signal on.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) {
        status.setCodeIfMoreSevere(nQOAPALS100::tStatus::kOsFault, ZR9_COMPONENT_NAME, "synchronization.h", 1625);
    }
    return event;
}

void tWorkItem::unlink() noexcept {
    previous->next = next;
    next->previous = previous;
    // Pointing at itself marks the item as not queued, so it can be posted again and a repeated
    // unlink changes nothing.
    next = this;
    previous = this;
}

// Given the list head, this appends: with A queued, adding B makes the order head, A, B, head. In
// an empty list both links of the new item point to the head.
void tWorkItem::linkBefore(tWorkItem& position) noexcept {
    next = &position;
    previous = position.previous;
    position.previous->next = this;
    position.previous = this;
}

namespace {

tWorkItem* runWrapper(tWorkItem* item) {
    static_cast<tWorkItemWrapper*>(item->context)->run();
    return nullptr;
}

void takeWrapper(tWorkItem* item) { static_cast<tWorkItemWrapper*>(item->context)->take(); }

void traceEscaped(const char* what) noexcept {
    try {
        OutputDebugStringA((std::string("[" ZR9_COMPONENT_NAME "] worker ended by an exception: ") + what + "\n").c_str());
    } catch (...) {
        // Nothing more can be said.
    }
}

}  // namespace

tWorkItemWrapper::tWorkItemWrapper() noexcept {
    node_.run = &runWrapper;
    node_.take = &takeWrapper;
    node_.context = this;
}

tWorkQueue<tFastMutex, 2>::tWorkQueue(CRITICAL_SECTION* section, nQOAPALS100::tStatus& status) noexcept
    : mutex_(section) {
    workAvailable_ = createEvent(status);
    allStopped_ = createEvent(status);
    for (Worker& worker : workers_) {
        worker.joinItem.run = &joinWorker;
        worker.joinItem.context = &worker;
    }
    if (status.isFatal()) {
        mutex_.forget();
        return;
    }
    for (Worker& worker : workers_) {
        worker.queue = this;
        tThread::create(&workerEntry, &worker, worker.thread, kName, status);
        if (status.isFatal()) {
            // A thread that was created all the same is stopped with the others.
            if (!worker.thread.started) break;
        }
        // The count is changed under the lock because a worker started earlier may already be
        // running.
        mutex_.lock();
        worker.live = true;
        ++liveWorkers_;
        mutex_.unlock();
        if (status.isFatal()) break;
    }
}

tWorkQueue<tFastMutex, 2>::~tWorkQueue() {
    if (mutex_.valid()) {
        mutex_.lock();
        const bool anyLive = liveWorkers_ > 0;
        for (Worker& worker : workers_) {
            if (worker.live) worker.stop = true;
        }
        mutex_.unlock();
        if (anyLive) {
            // One set is enough for both workers, since the first to leave sets the event again
            // for the other.
            SetEvent(workAvailable_);
            WaitForSingleObject(allStopped_, INFINITE);
            // What is left is the join item of the last worker to stop.
            mutex_.lock();
            tWorkItem* last = takeFirst();
            mutex_.unlock();
            for (tWorkItem* item = last; item != nullptr;) item = item->run(item);
        }
    }
    for (Worker& worker : workers_) tThread::close(worker.thread);
    if (allStopped_ != nullptr) CloseHandle(allStopped_);
    if (workAvailable_ != nullptr) CloseHandle(workAvailable_);
}

bool tWorkQueue<tFastMutex, 2>::post(tWorkItem& item) noexcept {
    mutex_.lock();
    if (item.queued()) {
        mutex_.unlock();
        return false;
    }
    item.linkBefore(pending_);
    mutex_.unlock();
    SetEvent(workAvailable_);
    return true;
}

tWorkItem* tWorkQueue<tFastMutex, 2>::takeFirst() noexcept {
    if (!pending_.queued()) return nullptr;
    tWorkItem* item = pending_.next;
    item->unlink();
    return item;
}

void tWorkQueue<tFastMutex, 2>::workerEntry(void* worker) {
    Worker& self = *static_cast<Worker*>(worker);
    self.queue->workerLoop(self);
}

tWorkItem* tWorkQueue<tFastMutex, 2>::joinWorker(tWorkItem* item) {
    tThread::join(static_cast<Worker*>(item->context)->thread);
    return nullptr;
}

bool tWorkQueue<tFastMutex, 2>::runChain(tWorkItem* item) noexcept {
    // Each run returns the next item of the chain, or null at its end. An exception abandons the
    // rest of the chain.
    try {
        while (item != nullptr) item = item->run(item);
        return true;
    } catch (const std::exception& error) {
        traceEscaped(error.what());
    } catch (...) {
        traceEscaped("unknown exception");
    }
    return false;
}

void tWorkQueue<tFastMutex, 2>::workerLoop(Worker& worker) {
    for (;;) {
        mutex_.lock();
        tWorkItem* item = takeFirst();
        if (item == nullptr) {
            // Stop is looked at only once nothing is pending, which is what makes destruction run
            // all queued work first. The break keeps the lock held, as the code after the loop
            // expects.
            if (worker.stop) break;
            mutex_.unlock();
            WaitForSingleObject(workAvailable_, INFINITE);
            continue;
        }
        // Called under the lock, so it comes before any repeat post of the same item can succeed.
        if (item->take != nullptr) item->take(item);
        const bool more = pending_.queued();
        mutex_.unlock();
        // Two posts in quick succession may set the event only once. With A and B pending, the
        // worker that takes A sets it again so that the other wakes for B.
        if (more) SetEvent(workAvailable_);
        if (!runChain(item)) {
            // This worker ends; it still leaves the queue properly, so stopping does not wait for it.
            mutex_.lock();
            break;
        }
    }
    // Leaving with the lock held: the next worker to look finds this worker's join item.
    worker.live = false;
    // At shutdown the first worker to leave takes the count from 2 to 1, and the second finds and
    // runs its join item. The second then takes it to 0, and its own join item is left to the
    // destructor.
    --liveWorkers_;
    worker.joinItem.linkBefore(pending_);
    const bool none = liveWorkers_ == 0;
    mutex_.unlock();
    SetEvent(workAvailable_);
    if (none) SetEvent(allStopped_);
}

}  // namespace nQOAPAL000
