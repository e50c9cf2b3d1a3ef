/*
 * Runs tasks on a two-worker queue by wrapping each in a heap item that the queue links by its
 * node and that deletes itself once run.
 */
#include "qoswitch_sae/threaded_task_queue.h"

#include <memory>

#include "qoerr/status.h"

namespace sysapicpp {

void TaskWorkItem::run() {
    const std::unique_ptr<TaskWorkItem> self(this);  // freed also when the task throws
    task_.task().run();
}

ThreadedTaskQueue<2>::ThreadedTaskQueue() : queue_(&section_.section, status_) {
    if (status_.isFatal()) {
        qoerr::Status status;
        qoerr::Status::mergeFromApal(status_, status);
        qoerr::Status::throwIfError(status);
    }
}

ThreadedTaskQueue<2>::~ThreadedTaskQueue() = default;

void ThreadedTaskQueue<2>::queue(TaskHandle handle) {
    auto item = std::make_unique<TaskWorkItem>(std::move(handle));
    // An accepted item now belongs to its own run; a refused one is still freed here.
    if (queue_.post(item->node())) item.release();
}

}  // namespace sysapicpp
