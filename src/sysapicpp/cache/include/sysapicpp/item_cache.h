// The expert's items by name: filled from the factory on first use, then following the
// configuration's change reports (1 added, 2 removed, 3 changed).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "snipbin/sync_object.h"
#include "sysapicpp/item.h"

namespace sysapicpp {

class ItemCache {
public:
    explicit ItemCache(ItemFactory& factory) noexcept : factory_(factory) {}
    ItemCache(const ItemCache&) = delete;
    ItemCache& operator=(const ItemCache&) = delete;

    void getItemNames(std::vector<std::string>& names);
    // Throws ItemNotExistException (0x80040375) for a name the cache does not hold.
    ItemPtr getItem(const std::string& name);
    void getItems(ItemList& items);
    // Kind 1 and 3 are kept for the next synchronize, kind 2 removes at once, kind 4 throws
    // UnexpectedException; other kinds are ignored.
    void update(std::uint32_t kind, const std::vector<std::string>& names);
    void removeItem(const std::string& name);
    // Fills the cache on first use (until a fill succeeds), then applies what is pending.
    void synchronize();

private:
    // Lock order: map lock, then pending lock.
    class Guard {
    public:
        explicit Guard(Snipbin::CqoCS& lock) : lock_(lock) { lock_.lock(); }
        ~Guard() { lock_.unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        Snipbin::CqoCS& lock_;
    };

    void insertNew(const std::vector<std::string>& names);

    ItemFactory& factory_;
    Snipbin::CqoCS mapLock_;
    std::map<std::string, ItemPtr> items_;
    Snipbin::CqoCS pendingLock_;
    bool filled_ = false;
    std::vector<std::string> pendingAdded_;
    std::vector<std::string> pendingChanged_;
};

}  // namespace sysapicpp
