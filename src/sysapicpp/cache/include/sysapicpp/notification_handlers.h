// Change notifications on their way to the framework: the asynchronous handler queues each
// report as a task; the synchronous one delivers it to the framework's sink, one at a time.
#pragma once

#include <qosysapi.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "snipbin/sync_object.h"
#include "sysapicpp/task.h"

namespace sysapicpp {

class NotificationHandler {
public:
    virtual ~NotificationHandler() = default;
    virtual void notifyItem(std::uint32_t kind, const std::string& name) = 0;
    virtual void notifyItems(std::uint32_t kind, const std::vector<std::string>& names) = 0;
    virtual bool hasSink() = 0;
};

// One queued report.
struct NotifyWorkItem {
    NotificationHandler* target;
    std::uint32_t kind;
    std::vector<std::string> names;

    void operator()() const { target->notifyItems(kind, names); }
};

class AsyncNotificationHandler : public NotificationHandler {
public:
    AsyncNotificationHandler(NotificationHandler& target, TaskQueue& queue) noexcept
        : target_(target), queue_(queue) {}
    void notifyItem(std::uint32_t kind, const std::string& name) override;
    // Nothing for an empty list, and nothing while the target has no sink (such reports are lost).
    void notifyItems(std::uint32_t kind, const std::vector<std::string>& names) override;
    bool hasSink() override { return target_.hasSink(); }

private:
    NotificationHandler& target_;
    TaskQueue& queue_;
};

class SyncNotificationHandler : public NotificationHandler {
public:
    // expert: the expert's own interface pointer, passed to the sink with every report.
    explicit SyncNotificationHandler(void* expert) noexcept : expert_(expert) {}
    ~SyncNotificationHandler() override;
    SyncNotificationHandler(const SyncNotificationHandler&) = delete;
    SyncNotificationHandler& operator=(const SyncNotificationHandler&) = delete;

    void notifyItem(std::uint32_t kind, const std::string& name) override;
    // Delivers under the lock; failures of conversion, of the enumerator or of the sink lose this
    // report only.
    void notifyItems(std::uint32_t kind, const std::vector<std::string>& names) override;
    bool hasSink() override { return sink_.load() != nullptr; }

    // Replaces the sink (a reference is taken; null clears it).
    void setSink(IvkSysNotificationHandler* sink);
    void clearSink() { setSink(nullptr); }

private:
    Snipbin::CqoCS lock_;
    std::atomic<IvkSysNotificationHandler*> sink_{nullptr};
    void* expert_;
};

}  // namespace sysapicpp
