// The expert of the switch modules: owns the worker queue, the notification handlers, the device
// configuration with its folder monitor, the plug-and-play thread, the item factory and cache and
// the configuration-change thread. Item work goes to the item-cache expert; this class adds the
// language, the deletion of device entries, the refusal of item creation and the translation of
// status exceptions into HRESULTs and localized text.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qoapal/thread.h"
#include "sysapicpp/expert.h"
#include "sysapicpp/item_cache.h"
#include "sysapicpp/item_cache_expert.h"
#include "sysapicpp/notification_handlers.h"
#include "sysapicpp/task.h"

namespace qojsonconfig {
class SynchronizedConfiguration;
}

namespace qoswitch_sae {

class ExpertConfiguration;
class ExpertEditingSetUp;
class FolderMonitorThread;
class EventNotificationHandler;
class SwitchItemFactory;
class PlugAndPlayNotification;

class SystemAPIExpert : public sysapicpp::Expert {
public:
    // Starts every thread and loads the configuration; throws when the file cannot be loaded or a
    // thread cannot be started (what was built is stopped and destroyed again).
    explicit SystemAPIExpert(sysapicpp::NotificationHandler& handler);
    ~SystemAPIExpert() override;
    SystemAPIExpert(const SystemAPIExpert&) = delete;
    SystemAPIExpert& operator=(const SystemAPIExpert&) = delete;

    void getExpertId(GUID& id) override;
    std::string getDisplayName() override { return {}; }
    std::string getVersion() override { return {}; }

    void getItemNames(std::vector<std::string>& names) override;
    void enumerateItems(std::vector<sysapicpp::PropertyBagHandle>& bags) override;
    sysapicpp::PropertyBagHandle getItemPropertyBag(const std::string& name) override;
    sysapicpp::PropertyBagHandle getItemProperties(const std::string& name, const std::vector<std::uint32_t>& tags,
                                                   bool allowAsync) override;
    void setLocale(std::uint32_t lcid) override;
    void renameItem(const std::string& name, const std::string& newName, std::uint32_t force,
                    std::string& resultingName) override;
    void applyItemPropertyBag(const std::string& name, const sysapicpp::PropertyBagHandle& bag, PropertyTagSet& tags,
                              std::string* text) override;
    void runItemOperation(const std::string& name, const sysapicpp::PropertyBagHandle& bag, std::uint32_t& result,
                          std::string* text) override;
    void resetItem(const std::string& name, std::uint32_t mode, std::uint32_t& flag, std::string* text) override;
    void selfTestItem(const std::string& name, std::uint32_t mode, std::string* text) override;
    void runDiagnosticOperation(const std::string& name, std::string* text) override;
    void createItem(const sysapicpp::PropertyBagHandle& bag, PropertyTagSet& tags, std::string* text) override;
    IUnknown* createItemEx(const sysapicpp::PropertyBagHandle& bag, std::string* text) override;
    void deleteItem(const std::string& name, std::int32_t mode, std::uint32_t& flag, std::string* text) override;
    HRESULT translateCurrentException(std::string* text) override;

    // "PCI:" and "USB:" names have their first '-' turned back into '/'; other names are keys.
    static std::string itemNameToDeviceKey(const std::string& name);
    // The language index of a locale identifier; false for one the expert does not know.
    static bool languageOfLocale(std::uint32_t lcid, std::uint32_t& language) noexcept;
    // The HRESULT of a status code of the expert.
    static HRESULT resultOfStatus(std::int32_t code) noexcept;
    std::uint32_t language() const noexcept { return language_.load(); }

private:
    void stopChangeThread() noexcept;

    sysapicpp::NotificationHandler& handler_;
    std::unique_ptr<sysapicpp::AutoTaskQueue> taskQueue_;
    std::unique_ptr<sysapicpp::AsyncNotificationHandler> asyncHandler_;
    std::unique_ptr<ExpertConfiguration> setUp_;
    // The set-up the items' renames open their transactions with: the expert's own.
    std::unique_ptr<ExpertEditingSetUp> editing_;
    std::unique_ptr<qojsonconfig::SynchronizedConfiguration> configuration_;
    std::unique_ptr<FolderMonitorThread> folderMonitor_;
    std::unique_ptr<PlugAndPlayNotification> plugAndPlay_;
    std::unique_ptr<EventNotificationHandler> eventHandler_;
    nQOAPAL000::tThreadController changeThread_;
    bool changeThreadStarted_ = false;
    std::unique_ptr<SwitchItemFactory> factory_;
    std::unique_ptr<sysapicpp::ItemCache> cache_;
    std::unique_ptr<sysapicpp::ItemCacheExpert> items_;
    // Written by setLocale, read by translations on any thread.
    std::atomic<std::uint32_t> language_{0};
};

}  // namespace qoswitch_sae
