// The expert the component object holds: answers the identity itself, remembers the locale, and
// creates the real expert E (with its threads and configuration) on the first operation that
// needs it, under its lock. A failed creation leaves no expert, so the next operation tries again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "snipbin/sync_object.h"
#include "sysapicpp/expert.h"
#include "sysapicpp/notification_handlers.h"

namespace sysapicpp {

template <typename E, typename InfoType>
class DelayedExpert : public Expert {
public:
    using Info = InfoType;

    explicit DelayedExpert(SyncNotificationHandler& handler) noexcept : handler_(handler) {}
    // Destroys the expert (stopping its threads); takes no lock.
    ~DelayedExpert() override { delete expert_; }
    DelayedExpert(const DelayedExpert&) = delete;
    DelayedExpert& operator=(const DelayedExpert&) = delete;

    void getExpertId(GUID& id) override { id = Info::kExpertId; }
    std::string getDisplayName() override { return Info::kDisplayName; }
    std::string getVersion() override { return Info::kVersion; }

    void getItemNames(std::vector<std::string>& names) override { expert().getItemNames(names); }
    void enumerateItems(std::vector<PropertyBagHandle>& bags) override { expert().enumerateItems(bags); }
    PropertyBagHandle getItemPropertyBag(const std::string& name) override { return expert().getItemPropertyBag(name); }
    PropertyBagHandle getItemProperties(const std::string& name, const std::vector<std::uint32_t>& tags,
                                        bool allowAsync) override {
        return expert().getItemProperties(name, tags, allowAsync);
    }
    void setLocale(std::uint32_t lcid) override {
        Guard guard(lock_);
        if (expert_ != nullptr) expert_->setLocale(lcid);
        locale_ = lcid;  // kept unchanged when the expert refused it
    }
    void renameItem(const std::string& name, const std::string& newName, std::uint32_t force,
                    std::string& resultingName) override {
        expert().renameItem(name, newName, force, resultingName);
    }
    void applyItemPropertyBag(const std::string& name, const PropertyBagHandle& bag, PropertyTagSet& tags,
                              std::string* text) override {
        expert().applyItemPropertyBag(name, bag, tags, text);
    }
    void runItemOperation(const std::string& name, const PropertyBagHandle& bag, std::uint32_t& result,
                          std::string* text) override {
        expert().runItemOperation(name, bag, result, text);
    }
    void resetItem(const std::string& name, std::uint32_t mode, std::uint32_t& flag, std::string* text) override {
        expert().resetItem(name, mode, flag, text);
    }
    void selfTestItem(const std::string& name, std::uint32_t mode, std::string* text) override {
        expert().selfTestItem(name, mode, text);
    }
    void runDiagnosticOperation(const std::string& name, std::string* text) override {
        expert().runDiagnosticOperation(name, text);
    }
    void createItem(const PropertyBagHandle& bag, PropertyTagSet& tags, std::string* text) override {
        expert().createItem(bag, tags, text);
    }
    IUnknown* createItemEx(const PropertyBagHandle& bag, std::string* text) override {
        return expert().createItemEx(bag, text);
    }
    void deleteItem(const std::string& name, std::int32_t mode, std::uint32_t& flag, std::string* text) override {
        expert().deleteItem(name, mode, flag, text);
    }
    // Creates the expert first when there is none: translating the failure of a creation tries
    // the creation once more.
    HRESULT translateCurrentException(std::string* text) override { return expert().translateCurrentException(text); }

    // Whether the real expert exists (for tests and diagnostics).
    bool hasExpert() {
        Guard guard(lock_);
        return expert_ != nullptr;
    }

protected:
    virtual E* createExpert(SyncNotificationHandler& handler) { return new E(handler); }

private:
    class Guard {
    public:
        explicit Guard(Snipbin::CqoCS& lock) : lock_(lock) { lock_.lock(INFINITE); }
        ~Guard() { lock_.unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        Snipbin::CqoCS& lock_;
    };

    // The operation itself runs after the lock is released.
    E& expert() {
        Guard guard(lock_);
        if (expert_ == nullptr) {
            expert_ = createExpert(handler_);
            expert_->setLocale(locale_);
        }
        return *expert_;
    }

    SyncNotificationHandler& handler_;
    std::uint32_t locale_ = 0;
    Snipbin::CqoCS lock_;
    E* expert_ = nullptr;
};

}  // namespace sysapicpp
