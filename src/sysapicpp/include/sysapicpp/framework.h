// Client of the system-configuration framework: one process-wide handle on the framework object,
// with text in UTF-8 and failures thrown as HResultException.
#pragma once

#include <qosysapi.h>

#include <mutex>
#include <string>
#include <vector>

#include "sysapicpp/notification_handler.h"
#include "sysapicpp/property_bag_handle.h"

namespace sysapicpp {

class Framework {
public:
    virtual ~Framework() = default;
    // A new empty bag of the framework.
    virtual ItemBag createPropertyBag() = 0;
    // The items under path that match filter, in the framework's order; S_FALSE gives none.
    virtual std::vector<ItemBag> findItems(const std::string& path, ULONG mode, const PropertyBagHandle& filter) = 0;
    // Every item under path, in the framework's order; S_FALSE gives none.
    virtual std::vector<ItemBag> findItemsUnder(const std::string& path, ULONG mode) = 0;
    // Item changes under path go to callback, which must outlive the subscription; a second
    // subscription for the path replaces the first.
    virtual void subscribe(const std::string& path, NotificationCallback& callback) = 0;
    // Ends the path's subscription; nothing is delivered for it afterwards.
    virtual void unsubscribe(const std::string& path) = 0;
};

class FrameworkHandle final : public Framework {
public:
    // Takes over the caller's reference.
    explicit FrameworkHandle(IvkSysFramework* framework) noexcept : framework_(framework) {}
    FrameworkHandle(const FrameworkHandle&) = delete;
    FrameworkHandle& operator=(const FrameworkHandle&) = delete;
    ~FrameworkHandle() override;

    ItemBag createPropertyBag() override;
    std::vector<ItemBag> findItems(const std::string& path, ULONG mode, const PropertyBagHandle& filter) override;
    std::vector<ItemBag> findItemsUnder(const std::string& path, ULONG mode) override;
    void subscribe(const std::string& path, NotificationCallback& callback) override;
    void unsubscribe(const std::string& path) override;

    IvkSysFramework* get() const noexcept { return framework_; }

private:
    std::vector<ItemBag> find(const std::string& path, ULONG mode, IvkSysPropertyBag* filter);
    // The one handler of all subscriptions, created by the first.
    IvkSysNotificationHandler* notificationHandler();

    IvkSysFramework* framework_;
    std::mutex handlerMutex_;
    ComPtr<IvkSysNotificationHandler> handler_;
};

// The process-wide handle, created on the first call and kept until the process ends. A failed
// creation throws HResultException (the framework's HRESULT, or HRESULT_FROM_WIN32 of the loader's
// error when the library or its entry point is missing) and the next call tries again.
FrameworkHandle& getFrameworkHandle();

namespace testing {
// Drops the process-wide handle and the library binding, so that a test starts from no framework.
void forgetFrameworkHandle() noexcept;
}  // namespace testing

}  // namespace sysapicpp
