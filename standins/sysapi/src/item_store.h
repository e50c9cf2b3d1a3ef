// The stand-in's items: fixture experts and their bags, planned answers and call counts.
#pragma once

#include <qosysapi.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sysapicpp/com_object.h"

namespace standin::sysapi {

struct Item {
    sysapicpp::ComPtr<IvkSysPropertyBag4> bag;
    bool frameworkFlag = false;
};

// A client's notification handler registered for an item path, with the context it passed.
struct HandlerRegistration {
    sysapicpp::ComPtr<IvkSysNotificationHandler> handler;
    void* context = nullptr;
};

class ItemStore {
public:
    static ItemStore& instance();

    void reset();
    void declare(const std::u16string& expert);
    bool declared(const std::u16string& expert);
    // The item's number; throws std::bad_alloc.
    ULONG add(const std::u16string& expert, sysapicpp::ComPtr<IvkSysPropertyBag4> bag);
    bool setFlag(const std::u16string& expert, ULONG item, bool flag);
    // Copies of the expert's items (references shared, flags copied).
    std::vector<Item> items(const std::u16string& expert);

    void plan(ULONG kind, ULONG count, HRESULT result);
    // Counts the call; the planned answer when one is due.
    std::optional<HRESULT> call(ULONG kind);
    ULONG calls(ULONG kind);

    // Replaces the path's registration; a null handler clears it. Throws std::bad_alloc.
    void setHandler(const std::u16string& path, HandlerRegistration registration);
    std::optional<HandlerRegistration> handler(const std::u16string& path);

private:
    struct Plan {
        ULONG count = 0;
        HRESULT result = S_OK;
    };

    std::mutex mutex_;
    std::set<std::u16string> experts_;
    std::map<std::u16string, std::vector<Item>> items_;
    std::map<ULONG, Plan> plans_;
    std::map<ULONG, ULONG> calls_;
    std::map<std::u16string, HandlerRegistration> handlers_;
};

}  // namespace standin::sysapi
