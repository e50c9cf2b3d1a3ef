// The task queue the expert's AutoTaskQueue forwards to: every task becomes a work item of the
// two-worker queue.
#pragma once

#include <windows.h>

#include "qoswitch_sae/work_queue.h"
#include "sysapicpp/task.h"

namespace sysapicpp {

// Owns a copy of one task; runs it once and then deletes itself.
class TaskWorkItem : public nQOAPAL000::tWorkItemWrapper {
public:
    explicit TaskWorkItem(TaskHandle handle) : task_(handle.task().clone()) {}
    void run() override;
    void take() override {}

private:
    TaskHandle task_;
};

template <int kWorkers>
class ThreadedTaskQueue;

template <>
class ThreadedTaskQueue<2> : public TaskQueue {
public:
    // Throws qoerr::Exception when a worker cannot be started (the started ones are joined).
    ThreadedTaskQueue();
    // Runs every pending task, then joins both workers.
    ~ThreadedTaskQueue() override;

    void queue(TaskHandle handle) override;

private:
    struct Section {
        Section() noexcept { InitializeCriticalSection(&section); }
        ~Section() { DeleteCriticalSection(&section); }
        CRITICAL_SECTION section;
    };

    Section section_;
    nQOAPALS100::tStatus status_;
    nQOAPAL000::tWorkQueue<nQOAPAL000::tFastMutex, 2> queue_;
};

}  // namespace sysapicpp
