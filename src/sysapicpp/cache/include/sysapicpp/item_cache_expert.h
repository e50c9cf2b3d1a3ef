// The item operations of the expert over the item cache: every operation first brings the cache
// up to date, then finds the item by name (ItemNotExistException, 0x80040375, when none has it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sysapicpp/item.h"
#include "sysapicpp/item_cache.h"
#include "sysapicpp/notification_handlers.h"
#include "sysapicpp/task.h"

namespace sysapicpp {

// The task of an asynchronous update: updates the tags, then reports the item as changed, even
// when it has left the cache meanwhile (the handle keeps it alive).
struct AsyncAttributeUpdater {
    NotificationHandler* notifier;
    ItemPtr item;
    std::vector<std::uint32_t> tags;

    void operator()() const;
};

class ItemCacheExpert {
public:
    ItemCacheExpert(ItemCache& cache, NotificationHandler& notifier, TaskQueue& queue) noexcept
        : cache_(cache), notifier_(notifier), queue_(queue) {}

    void getItemNames(std::vector<std::string>& names);
    // Every item refreshed, one bag each, in name order.
    void enumerateItems(std::vector<PropertyBagHandle>& bags);
    PropertyBagHandle getItemPropertyBag(const std::string& name);
    // Rebuilds the bag; tags that need an update are updated now, or with allowAsync queued as a
    // task after which RefreshPendingException (0x80040377) is thrown.
    PropertyBagHandle getItemProperties(const std::string& name, const std::vector<std::uint32_t>& tags,
                                        bool allowAsync);
    void renameItem(const std::string& name, const std::string& newName, bool force, std::string& resultingName);
    void applyItemPropertyBag(const std::string& name, const PropertyBagHandle& bag, PropertyTagSet& tagSet,
                              std::string& text);
    void runItemOperation(const std::string& name, const PropertyBagHandle& bag, std::uint32_t& result,
                          std::string& text);
    void resetItem(const std::string& name, std::int32_t mode, std::uint32_t* flag, std::string* text);
    void selfTestItem(const std::string& name, std::int32_t mode, std::string* text);
    void runDiagnosticOperation(const std::string& name, std::string& text);

private:
    ItemPtr find(const std::string& name);

    ItemCache& cache_;
    NotificationHandler& notifier_;
    TaskQueue& queue_;
};

}  // namespace sysapicpp
