/*
 * Turns each operation on an item name into the same path: synchronize the cache, look the item
 * up, then call the item. The lookup returns a counted handle and the item is called after the
 * cache's locks are released, so a slow item does not block the cache and a removal meanwhile does
 * not destroy the item. Attribute updates are reported as kind 3 through the notifier, either by
 * the calling thread or by a queued task.
 */
#include "sysapicpp/item_cache_expert.h"

#include "sysapicpp/hresult_exception.h"
#include "sysapicpp/tag_iterator.h"

namespace sysapicpp {

namespace {
constexpr std::uint32_t kChanged = 3;
}

void AsyncAttributeUpdater::operator()() const {
    // The result is ignored here, unlike in getItemProperties: the report goes out even when the
    // item took no changes.
    item->updateAttributes(tags);
    notifier->notifyItem(kChanged, item->getName());
}

ItemPtr ItemCacheExpert::find(const std::string& name) {
    cache_.synchronize();
    return cache_.getItem(name);
}

void ItemCacheExpert::getItemNames(std::vector<std::string>& names) {
    cache_.synchronize();
    cache_.getItemNames(names);
}

void ItemCacheExpert::enumerateItems(std::vector<PropertyBagHandle>& bags) {
    cache_.synchronize();
    ItemList items;
    cache_.getItems(items);
    for (const ItemPtr& item : items) {
        item->refresh();
        // Bags are appended, so whatever the caller's vector already holds stays in front.
        bags.push_back(item->getPropertyBag());
    }
}

PropertyBagHandle ItemCacheExpert::getItemPropertyBag(const std::string& name) {
    const ItemPtr item = find(name);
    item->refresh();
    return item->getPropertyBag();
}

PropertyBagHandle ItemCacheExpert::getItemProperties(const std::string& name, const std::vector<std::uint32_t>& tags,
                                                     bool allowAsync) {
    const ItemPtr item = find(name);
    // refresh rebuilds only what is out of date, so invalidating first forces the rebuild.
    item->invalidate();
    item->refresh();
    std::vector<std::uint32_t> pending;
    for (std::uint32_t tag : tags) {
        // For tags {5, 9} where only 9 answers kTagNeedsUpdate, pending becomes {9}; with nothing
        // pending the bag is returned directly.
        if (item->tagState(tag) == Item::kTagNeedsUpdate) pending.push_back(tag);
    }
    if (!pending.empty()) {
        if (allowAsync) {
            // The task holds its own item handle but only a plain pointer to the notifier, which
            // must therefore outlive the queued task.
            queue_.queue(TaskHandle(
                new FunctorTask<AsyncAttributeUpdater>(AsyncAttributeUpdater{&notifier_, item, std::move(pending)})));
            throw RefreshPendingException(__FILE__, __LINE__);
        }
        if (item->updateAttributes(pending)) notifier_.notifyItem(kChanged, item->getName());
    }
    return item->getPropertyBag();
}

void ItemCacheExpert::renameItem(const std::string& name, const std::string& newName, bool force,
                                 std::string& resultingName) {
    find(name)->rename(newName, force, resultingName);
    // An empty result means there is nothing to invalidate. Any other name is looked up without a
    // second synchronize, so it must already be in the map or getItem throws.
    if (!resultingName.empty()) cache_.getItem(resultingName)->invalidate();
}

void ItemCacheExpert::applyItemPropertyBag(const std::string& name, const PropertyBagHandle& bag,
                                           PropertyTagSet& tagSet, std::string& text) {
    const std::vector<std::uint32_t> tags = modifiedTags(bag);
    find(name)->applyPropertyBag(bag, tags, tagSet, text);
}

void ItemCacheExpert::runItemOperation(const std::string& name, const PropertyBagHandle& bag, std::uint32_t& result,
                                       std::string& text) {
    const std::vector<std::uint32_t> tags = modifiedTags(bag);
    find(name)->runOperation(bag, tags, result, text);
}

void ItemCacheExpert::resetItem(const std::string& name, std::int32_t mode, std::uint32_t* flag, std::string* text) {
    find(name)->reset(mode, flag, text);
}

void ItemCacheExpert::selfTestItem(const std::string& name, std::int32_t mode, std::string* text) {
    find(name)->selfTest(mode, text);
}

void ItemCacheExpert::runDiagnosticOperation(const std::string& name, std::string& text) {
    find(name)->runDiagnosticOperation(text);
}

}  // namespace sysapicpp
