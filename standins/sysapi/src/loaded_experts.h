// The registered experts this process has loaded: each is created through its library's export,
// initialised and given the stand-in's recording sink; unloading undoes this in reverse.
#pragma once

#include <qosysapi.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sysapicpp/com_object.h"

namespace standin::sysapi {

struct Notification {
    ULONG kind = 0;
    std::vector<std::string> names;
};

// The sink the stand-in gives every expert: it records what arrives, in order.
class RecordingSink : public IvkSysNotificationHandler, public virtual CQOComObjectRootEx<CQOComMultiThreadModelNoCS> {
public:
    static const InterfaceMapEntry* interfaceMap();

    HRESULT STDMETHODCALLTYPE OnItemsChanged(void* context, ULONG kind, IvkSysEnumStringList* names) override;

    ULONG count();
    // The notification of this number (0 first), waiting up to timeoutMs for it; false when none came.
    bool wait(ULONG index, ULONG timeoutMs, Notification& out);

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Notification> received_;
};

class LoadedExperts {
public:
    static LoadedExperts& instance();

    // S_OK when loaded now or before; REGDB_E_CLASSNOTREG for a name without registration; the
    // failing step's HRESULT otherwise (nothing stays loaded).
    HRESULT load(const std::u16string& name);
    // S_FALSE when it was not loaded.
    HRESULT unload(const std::u16string& name);
    void unloadAll();
    // The loaded expert's interface (one reference), or null.
    sysapicpp::ComPtr<IvkSysExpert2> expert(const std::u16string& name);
    sysapicpp::ComPtr<RecordingSink> sink(const std::u16string& name);

private:
    struct Loaded {
        HMODULE module = nullptr;
        sysapicpp::ComPtr<IvkSysExpert2> expert;
        sysapicpp::ComPtr<RecordingSink> sink;
    };
    static void release(Loaded& loaded);

    // Loads and unloads run one at a time; lookups take only the map's lock.
    std::mutex loading_;
    std::mutex mutex_;
    std::map<std::u16string, Loaded> experts_;
};

}  // namespace standin::sysapi
