/*
 * Keeps the process-wide test state: fixture items per expert, planned answers and call counts per
 * kind of call, and handlers per path. A test fills it, and Framework consults it through call,
 * items and setHandler. One mutex guards all the maps, and lookups return copies, so callers work
 * without the lock.
 */
#include "item_store.h"

namespace standin::sysapi {

ItemStore& ItemStore::instance() {
    static auto* store = new ItemStore();  // never destroyed: calls may come while the process exits
    return *store;
}

void ItemStore::reset() {
    // Releasing a bag or handler may run code that calls back into the store, which would deadlock
    // on the non-recursive mutex. These locals outlive the guarded block and take the releases
    // with them.
    std::map<std::u16string, std::vector<Item>> dropped;
    std::map<std::u16string, HandlerRegistration> droppedHandlers;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        experts_.clear();
        dropped.swap(items_);
        droppedHandlers.swap(handlers_);
        plans_.clear();
        calls_.clear();
    }
    // Bags and handlers are released outside the lock.
}

void ItemStore::declare(const std::u16string& expert) {
    std::lock_guard<std::mutex> guard(mutex_);
    experts_.insert(expert);
}

bool ItemStore::declared(const std::u16string& expert) {
    std::lock_guard<std::mutex> guard(mutex_);
    return experts_.count(expert) != 0;
}

ULONG ItemStore::add(const std::u16string& expert, sysapicpp::ComPtr<IvkSysPropertyBag4> bag) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Adding an item also declares its expert.
    experts_.insert(expert);
    auto& list = items_[expert];
    list.push_back(Item{std::move(bag), false});
    // Numbers count from 0 per expert and stay valid until reset, as items are not removed singly.
    // setFlag takes this number.
    return static_cast<ULONG>(list.size() - 1);
}

bool ItemStore::setFlag(const std::u16string& expert, ULONG item, bool flag) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = items_.find(expert);
    // With two items, 0 and 1 pass and 2 fails. A declared expert without items fails as well.
    if (found == items_.end() || item >= found->second.size()) return false;
    found->second[item].frameworkFlag = flag;
    return true;
}

std::vector<Item> ItemStore::items(const std::u16string& expert) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = items_.find(expert);
    return found == items_.end() ? std::vector<Item>() : found->second;
}

void ItemStore::plan(ULONG kind, ULONG count, HRESULT result) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A new plan replaces what was left of the old one, and a count of 0 cancels it.
    plans_[kind] = Plan{count, result};
}

std::optional<HRESULT> ItemStore::call(ULONG kind) {
    std::lock_guard<std::mutex> guard(mutex_);
    ++calls_[kind];
    const auto found = plans_.find(kind);
    // After plan(kind, 2, E_FAIL), two calls return E_FAIL and the third gets nullopt, meaning the
    // caller should do its normal work. All three are counted.
    if (found == plans_.end() || found->second.count == 0) return std::nullopt;
    --found->second.count;
    return found->second.result;
}

ULONG ItemStore::calls(ULONG kind) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = calls_.find(kind);
    return found == calls_.end() ? 0 : found->second;
}

void ItemStore::setHandler(const std::u16string& path, HandlerRegistration registration) {
    HandlerRegistration previous;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto found = handlers_.find(path);
        if (found != handlers_.end()) {
            previous = std::move(found->second);
            handlers_.erase(found);
        }
        // The old entry is already erased, because emplace would leave an existing one unchanged.
        if (registration.handler) handlers_.emplace(path, std::move(registration));
    }
    // The replaced handler is released outside the lock: its release may run client code.
}

std::optional<HandlerRegistration> ItemStore::handler(const std::u16string& path) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = handlers_.find(path);
    if (found == handlers_.end()) return std::nullopt;
    // The copy holds its own reference, so the handler stays usable even if it is replaced
    // meanwhile.
    return found->second;
}

}  // namespace standin::sysapi
