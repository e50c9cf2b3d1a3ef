/*
 * Implements the framework's calls on top of two process-wide singletons, ItemStore and
 * LoadedExperts. FindItems takes the expert name from the path, reads the filter, gathers the
 * registered expert's items and then the store's fixtures, and returns an enumerator over copies
 * of those that match. Clients get copies so that their changes do not reach the source bags.
 * Notification handlers are just recorded in ItemStore. Allocation failures inside FindItems and
 * SetNotificationHandler become E_OUTOFMEMORY, because exceptions must not cross a COM interface.
 */
#include "framework_object.h"

#include <map>
#include <memory>
#include <string>

#include "expert_registration.h"
#include "item_store.h"
#include "loaded_experts.h"
#include "qosstutf8/utf8_compare.h"
#include "snipbin/bstr.h"
#include "standin/sysapi_control.h"
#include "sysapicpp/dynamic_property_bag.h"
#include "sysapicpp/text.h"

namespace standin::sysapi {

namespace {

// The filter's string properties, as UTF-8 (a null text is the empty text).
HRESULT filterStrings(IvkSysPropertyBag* filter, std::map<ULONG, std::string>& out) {
    sysapicpp::ComPtr<IvkSysEnumPropertyTag> tags;
    const HRESULT listed = filter->EnumerateTags(tags.out());
    if (FAILED(listed)) return listed;
    if (!tags) return S_OK;
    ULONG tag = 0;
    while (tags->Next(1, &tag, nullptr) == S_OK) {
        ULONG type = 0;
        // Properties that are not strings take no part in matching. A filter made up of such
        // properties leaves the map empty, and matches then rejects each item.
        if (FAILED(filter->GetTagType(tag, &type)) || type != vkSysTypeString) continue;
        CqoBStr text;
        if (FAILED(filter->GetString(tag, &text))) continue;
        out.emplace(tag, sysapicpp::toUtf8(text.get()));
    }
    return S_OK;
}

// Any string property of the filter equal, ignoring letter case, to the item's under the same tag.
bool matches(IvkSysPropertyBag4* item, const std::map<ULONG, std::string>& wanted) {
    // One equal property is enough: a filter with "A" under tag 5 and "B" under tag 7 accepts an
    // item that has just "b" under tag 7. An empty map matches nothing.
    for (const auto& [tag, text] : wanted) {
        CqoBStr value;
        if (item->GetString(tag, &value) != S_OK) continue;
        const std::string own = sysapicpp::toUtf8(value.get());
        if (utf8_compareNoCase(own.data(), own.data() + own.size(), text.data(), text.data() + text.size()) == 0) {
            return true;
        }
    }
    return false;
}

// The expert name of an item path ("//localhost/" and the name).
bool expertOfPath(const OLECHAR* path, std::u16string& expert) {
    const std::u16string fullPath(path);
    const std::u16string prefix(kVkSysLocalPathPrefix);
    // The comparison respects letter case, and a path shorter than the prefix fails it.
    // "//localhost/abc" gives "abc", while the bare prefix is accepted and gives an empty name.
    if (fullPath.compare(0, prefix.size(), prefix) != 0) return false;
    expert = fullPath.substr(prefix.size());
    return true;
}

// A copy of the item's bag with the framework's flag.
HRESULT handOut(const Item& item, sysapicpp::ComPtr<IvkSysPropertyBag>& out) {
    CQOComObject<CvkDynamicPropertyBag>* copy = nullptr;
    HRESULT result = CvkDynamicPropertyBag::create(&copy);
    if (FAILED(result)) return result;
    // The caller's pointer holds the copy from here on, so the failure returns below need no
    // cleanup of their own.
    out = sysapicpp::ComPtr<IvkSysPropertyBag>::share(copy);
    if (FAILED(result = copy->copyFrom(item.bag.get()))) return result;
    copy->RemoveTag(kVkSysTagFrameworkFlag);  // the framework's own value, whatever the expert wrote
    if (FAILED(result = copy->SetBool(kVkSysTagFrameworkFlag, item.frameworkFlag ? TRUE : FALSE))) return result;
    // This has to follow the last write, or the copying itself would show up as modified tags in
    // the client's bag.
    copy->ClearModifiedTags();
    return S_OK;
}

// What the expert's EnumerateItems hands over.
class ItemCollector : public IvkSysItemCollection, public virtual CQOComObjectRootEx<CQOComMultiThreadModelNoCS> {
public:
    static const InterfaceMapEntry* interfaceMap() {
        static const InterfaceMapEntry map[] = {
            interfaceEntry<ItemCollector, IvkSysItemCollection>(IID_IvkSysItemCollection), kInterfaceMapTerminator};
        return map;
    }
    HRESULT STDMETHODCALLTYPE Add(IvkSysPropertyBag* item) override {
        if (item == nullptr) return E_POINTER;
        sysapicpp::ComPtr<IvkSysPropertyBag4> bag;
        // matches and handOut work on the IvkSysPropertyBag4 interface, so a bag without it is
        // refused and the expert gets the error.
        const HRESULT result = item->QueryInterface(IID_IvkSysPropertyBag4, reinterpret_cast<void**>(bag.out()));
        if (FAILED(result)) return result;
        try {
            // Items from a loaded expert start with the flag false and go out that way;
            // ItemStore::setFlag reaches fixtures alone.
            items.push_back(Item{std::move(bag), false});
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    std::vector<Item> items;
};

// The items of a registered expert (loaded on first use), else none.
HRESULT registeredExpertItems(const std::u16string& expertName, std::vector<Item>& out) {
    LoadedExperts& experts = LoadedExperts::instance();
    sysapicpp::ComPtr<IvkSysExpert2> expert = experts.expert(expertName);
    if (!expert) {
        // An unregistered name is no error here: the expert may exist purely as fixtures in
        // ItemStore, which FindItems adds afterwards. Calling load directly would give
        // REGDB_E_CLASSNOTREG instead.
        if (!readRegistration(expertName)) return S_OK;
        const HRESULT loaded = experts.load(expertName);
        if (FAILED(loaded)) return loaded;
        expert = experts.expert(expertName);
        if (!expert) return E_UNEXPECTED;  // unloaded meanwhile
    }
    auto* collector = new CQOComObject<ItemCollector>();
    // This reference keeps the collector alive after the expert has released its own, so its items
    // can still be moved out below.
    const auto held = sysapicpp::ComPtr<IvkSysItemCollection>::share(collector);
    const HRESULT listed = expert->EnumerateItems(held.get());
    // Items added before a failure are dropped with the collector.
    if (FAILED(listed)) return listed;
    out = std::move(collector->items);
    return S_OK;
}

}  // namespace

const InterfaceMapEntry* Framework::interfaceMap() {
    static const InterfaceMapEntry map[] = {interfaceEntry<Framework, IvkSysFramework>(IID_IvkSysFramework),
                                            kInterfaceMapTerminator};
    return map;
}

HRESULT Framework::CreatePropertyBag(IvkSysPropertyBag** bag) {
    if (bag == nullptr) return E_POINTER;
    *bag = nullptr;
    // create fills a pointer of the derived interface type, so a local is needed before the result
    // converts to the caller's type.
    IvkSysPropertyBag4* created = nullptr;
    const HRESULT result = CvkDynamicPropertyBag::create(&created);
    if (FAILED(result)) return result;
    *bag = created;
    return S_OK;
}

HRESULT Framework::FindItems(const OLECHAR* path, ULONG mode, IvkSysPropertyBag* filter, IvkSysEnumItems** items) {
    if (items == nullptr) return E_POINTER;
    *items = nullptr;
    // The call is counted before path and mode are checked, so calls with bad arguments count too
    // and can use up a planned answer. A planned success code returns with *items still null.
    if (const auto planned = ItemStore::instance().call(kStandinSysapiFindItems)) return *planned;
    if (path == nullptr) return E_POINTER;
    if (mode != 2) return E_INVALIDARG;
    try {
        std::u16string expert;
        if (!expertOfPath(path, expert)) return E_INVALIDARG;

        // Without a filter every item under the path answers.
        std::map<ULONG, std::string> wanted;
        if (filter != nullptr) {
            const HRESULT read = filterStrings(filter, wanted);
            if (FAILED(read)) return read;
        }

        std::vector<Item> candidates;
        const HRESULT listed = registeredExpertItems(expert, candidates);
        if (FAILED(listed)) return listed;
        // items returns copies, so moving from them leaves the store intact, and its lock is no
        // longer held while bag methods run. Expert items precede fixtures in the result.
        for (Item& fixture : ItemStore::instance().items(expert)) candidates.push_back(std::move(fixture));

        auto found = std::make_unique<ItemList>();
        for (const Item& item : candidates) {
            // The null test matters: no filter accepts everything, whereas a filter without string
            // properties accepts nothing, though wanted is empty in both cases.
            if (filter != nullptr && !matches(item.bag.get(), wanted)) continue;
            sysapicpp::ComPtr<IvkSysPropertyBag> copy;
            const HRESULT copied = handOut(item, copy);
            if (FAILED(copied)) return copied;
            found->push_back(std::move(copy));
        }
        // S_FALSE is a success code, so callers testing with SUCCEEDED must also expect a null
        // enumerator.
        if (found->empty()) return S_FALSE;

        auto* enumerator = new CQOComObject<ItemEnumerator>();
        enumerator->Init(nullptr, *found.release());
        return enumerator->QueryInterface(IID_IvkSysEnumItems, reinterpret_cast<void**>(items));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT Framework::SetNotificationHandler(const OLECHAR* path, IvkSysNotificationHandler* handler, void* context) {
    if (path == nullptr) return E_POINTER;
    try {
        std::u16string expert;
        // The name is extracted just to validate the prefix. The registration is keyed by the full
        // path, so a lookup must use the same full text.
        if (!expertOfPath(path, expert)) return E_INVALIDARG;
        ItemStore::instance().setHandler(path, HandlerRegistration{sysapicpp::ComPtr<IvkSysNotificationHandler>::share(handler),
                                                                   handler == nullptr ? nullptr : context});
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace standin::sysapi
