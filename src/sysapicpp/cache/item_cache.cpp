/*
 * Keeps the items in a map ordered by name and takes change reports on two paths: removals edit
 * the map at once, while additions and changes wait in lists until synchronize collects them. The
 * map and the lists have separate locks, so a report of kind 1 or 3 need not wait while
 * synchronize holds the map lock across factory calls. Lookups do not synchronize, so a caller
 * that wants current contents calls synchronize first.
 */
#include "sysapicpp/item_cache.h"

#include "sysapicpp/hresult_exception.h"

namespace sysapicpp {

void ItemCache::getItemNames(std::vector<std::string>& names) {
    Guard map(mapLock_);
    names.clear();
    for (const auto& entry : items_) names.push_back(entry.first);
}

ItemPtr ItemCache::getItem(const std::string& name) {
    Guard map(mapLock_);
    const auto found = items_.find(name);
    if (found == items_.end()) throw ItemNotExistException(__FILE__, __LINE__);
    // The copied handle keeps the item alive for the caller even if the entry is erased later.
    return found->second;
}

void ItemCache::getItems(ItemList& items) {
    Guard map(mapLock_);
    items.clear();
    for (const auto& entry : items_) items.push_back(entry.second);
}

void ItemCache::update(std::uint32_t kind, const std::vector<std::string>& names) {
    switch (kind) {
    case 1: {
        Guard pending(pendingLock_);
        pendingAdded_.insert(pendingAdded_.end(), names.begin(), names.end());
        break;
    }
    case 2: {
        Guard map(mapLock_);
        for (const std::string& name : names) items_.erase(name);
        break;
    }
    case 3: {
        Guard pending(pendingLock_);
        pendingChanged_.insert(pendingChanged_.end(), names.begin(), names.end());
        break;
    }
    case 4:
        throw UnexpectedException(__FILE__, __LINE__);
    default:
        break;
    }
}

void ItemCache::removeItem(const std::string& name) {
    Guard map(mapLock_);
    items_.erase(name);
}

void ItemCache::insertNew(const std::vector<std::string>& names) {
    ItemList created;
    factory_.createItems(created, names);
    for (ItemPtr& item : created) {
        // The key is the name the item gives itself, since the factory may return items that were
        // not asked for.
        std::string name = item->getName();
        items_.emplace(std::move(name), item);  // an existing entry is never replaced
    }
}

void ItemCache::synchronize() {
    Guard map(mapLock_);
    std::vector<std::string> added;
    std::vector<std::string> changed;
    bool filled = false;
    {
        // Swapping empties both lists in one step; a report that arrives during the factory calls
        // below stays pending for the next synchronize.
        Guard pending(pendingLock_);
        added.swap(pendingAdded_);
        changed.swap(pendingChanged_);
        filled = filled_;
    }
    if (!filled) {
        // Reports that came before the first fill are in the factory's list already. The flag is
        // set only once a fill succeeded, so a failed fill is tried again by the next operation.
        std::vector<std::string> names;
        factory_.getItemNames(names);
        insertNew(names);
        Guard pending(pendingLock_);
        filled_ = true;
        return;
    }
    // Changes go before additions, so items created below are not invalidated at once; names no
    // longer in the map are skipped.
    for (const std::string& name : changed) {
        const auto found = items_.find(name);
        if (found != items_.end()) found->second->invalidate();
    }
    if (added.empty()) return;
    try {
        insertNew(added);
    } catch (...) {
        // Kept for the next operation, which tries them again.
        Guard pending(pendingLock_);
        pendingAdded_.insert(pendingAdded_.end(), added.begin(), added.end());
        throw;
    }
}

}  // namespace sysapicpp
