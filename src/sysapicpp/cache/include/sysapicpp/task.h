// Units of work that any part of the expert hands to the worker threads. A task is copied
// (clone) at every hand-off; its run never lets an exception reach the worker.
#pragma once

#include <memory>
#include <utility>

#include "snipbin/sync_object.h"

namespace sysapicpp {

class Task {
public:
    virtual ~Task() = default;
    // A new heap copy of this task.
    virtual Task* clone() const = 0;
    virtual void execute() = 0;
    // execute, with every exception swallowed: the task just ends.
    virtual void run() noexcept;

protected:
    Task() = default;
    Task(const Task&) = default;
    Task& operator=(const Task&) = default;
};

class NullTask : public Task {
public:
    Task* clone() const override { return new NullTask; }
    void execute() override {}
};

template <typename F>
class FunctorTask : public Task {
public:
    explicit FunctorTask(F function) : function_(std::move(function)) {}
    Task* clone() const override { return new FunctorTask(*this); }
    void execute() override { function_(); }
    const F& function() const noexcept { return function_; }

private:
    F function_;
};

// Carries one owned task, or the embedded null task when it owns none.
class TaskHandle {
public:
    explicit TaskHandle(Task* owned = nullptr) noexcept : owned_(owned) {}
    TaskHandle(const TaskHandle& other) : owned_(other.owned_ == nullptr ? nullptr : other.owned_->clone()) {}
    TaskHandle(TaskHandle&& other) noexcept : owned_(std::exchange(other.owned_, nullptr)) {}
    TaskHandle& operator=(TaskHandle other) noexcept {
        std::swap(owned_, other.owned_);
        return *this;
    }
    ~TaskHandle() { delete owned_; }

    Task& task() noexcept { return owned_ == nullptr ? static_cast<Task&>(null_) : *owned_; }
    const Task& task() const noexcept { return owned_ == nullptr ? static_cast<const Task&>(null_) : *owned_; }

private:
    Task* owned_;
    NullTask null_;
};

class TaskQueue {
public:
    virtual ~TaskQueue() = default;
    // Takes the handle by value; the queue keeps a copy of its task.
    virtual void queue(TaskHandle handle) = 0;

protected:
    TaskQueue() = default;
    TaskQueue(const TaskQueue&) = default;
    TaskQueue& operator=(const TaskQueue&) = default;
};

// The expert's queue: forwards copies to an inner queue under its lock, so a hand-off never
// meets a queue being destroyed. Without an inner queue tasks are dropped.
class AutoTaskQueue : public TaskQueue {
public:
    explicit AutoTaskQueue(std::unique_ptr<TaskQueue> inner) : inner_(std::move(inner)) {}
    // The inner queue first (joining its workers), then the lock.
    ~AutoTaskQueue() override;
    AutoTaskQueue(const AutoTaskQueue&) = delete;
    AutoTaskQueue& operator=(const AutoTaskQueue&) = delete;

    void queue(TaskHandle handle) override;

private:
    Snipbin::CqoCS lock_;
    std::unique_ptr<TaskQueue> inner_;
};

}  // namespace sysapicpp
