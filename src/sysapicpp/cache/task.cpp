#include "sysapicpp/task.h"

namespace sysapicpp {

void Task::run() noexcept {
    try {
        execute();
    } catch (...) {
        // HRESULT and status exceptions, standard exceptions, thrown numbers: the task just ends.
    }
}

AutoTaskQueue::~AutoTaskQueue() {
    lock_.lock();
    std::unique_ptr<TaskQueue> inner = std::move(inner_);
    lock_.unlock();
    inner.reset();
}

void AutoTaskQueue::queue(TaskHandle handle) {
    lock_.lock();
    try {
        if (inner_ != nullptr) inner_->queue(TaskHandle(handle.task().clone()));
    } catch (...) {
        lock_.unlock();
        throw;
    }
    lock_.unlock();
}

}  // namespace sysapicpp
