/*
 * Loads registered experts from their libraries, keeps them by name and records the notifications
 * they send. load runs from registry lookup through creation, identity check and Initialize to
 * attaching a RecordingSink, and publishes the expert in the map at the end. release undoes this,
 * dropping each interface before the library that holds its code. Where both locks are needed,
 * loading_ is taken before mutex_, and expert code runs without mutex_ held, so lookups stay
 * possible meanwhile.
 */
#include "loaded_experts.h"

#include <chrono>

#include "expert_registration.h"
#include "snipbin/bstr.h"
#include "sysapicpp/text.h"

namespace standin::sysapi {

const InterfaceMapEntry* RecordingSink::interfaceMap() {
    static const InterfaceMapEntry map[] = {
        interfaceEntry<RecordingSink, IvkSysNotificationHandler>(IID_IvkSysNotificationHandler),
        kInterfaceMapTerminator};
    return map;
}

HRESULT RecordingSink::OnItemsChanged(void*, ULONG kind, IvkSysEnumStringList* names) {
    if (names == nullptr) return E_POINTER;
    try {
        Notification notification;
        notification.kind = kind;
        BSTR name = nullptr;
        while (names->Next(1, &name, nullptr) == S_OK) {
            CqoBStr held(name, true);
            notification.names.push_back(sysapicpp::toUtf8(held.get()));
            name = nullptr;
        }
        // The names are read before locking, since Next runs the sender's code; the lock covers
        // just the append.
        std::lock_guard<std::mutex> guard(mutex_);
        received_.push_back(std::move(notification));
        // Waiters may want different numbers, so waking a single one could pick a thread whose
        // notification has not come yet.
        arrived_.notify_all();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

ULONG RecordingSink::count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<ULONG>(received_.size());
}

bool RecordingSink::wait(ULONG index, ULONG timeoutMs, Notification& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Number 0 needs one received entry, number 1 needs two. The predicate returns at once if the
    // entry is already there and ignores spurious wakeups.
    if (!arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() > index; })) {
        return false;
    }
    // The entry is copied and stays recorded, so numbers do not shift and can be read again.
    out = received_[index];
    return true;
}

LoadedExperts& LoadedExperts::instance() {
    static auto* experts = new LoadedExperts();  // never destroyed: unloadAll runs at library unload
    return *experts;
}

HRESULT LoadedExperts::load(const std::u16string& name) {
    // Held for the whole load, so two threads cannot load the same name twice. An expert must not
    // call load or unload from its own creation or Initialize, as this mutex is not recursive.
    std::lock_guard<std::mutex> loading(loading_);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (experts_.count(name) != 0) return S_OK;
    }
    const std::optional<ExpertRegistration> registration = readRegistration(name);
    if (!registration) return REGDB_E_CLASSNOTREG;

    Loaded loaded;
    loaded.module = LoadLibraryW(registration->library.c_str());
    if (loaded.module == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    const auto create = reinterpret_cast<createQoswitchSystemAPIExpertFunction>(
        reinterpret_cast<void*>(GetProcAddress(loaded.module, "createQoswitchSystemAPIExpert")));
    if (create == nullptr) {
        // Saved first, because FreeLibrary may overwrite the last error.
        const DWORD error = GetLastError();
        FreeLibrary(loaded.module);
        return HRESULT_FROM_WIN32(error);
    }

    HRESULT result = S_OK;
    void* created = nullptr;
    sysapicpp::ComPtr<IUnknown> object;
    if (FAILED(result = create(&created))) {
        FreeLibrary(loaded.module);
        return result;
    }
    // attach takes over the reference that create returned, without adding another.
    object = sysapicpp::ComPtr<IUnknown>::attach(static_cast<IUnknown*>(created));
    GUID id{};
    // The order matters: the identifier is checked before Initialize, so a different expert is not
    // started. The texts must be equal character for character, so a registered identifier in
    // lower case does not match.
    if (FAILED(result = object->QueryInterface(IID_IvkSysExpert2, reinterpret_cast<void**>(loaded.expert.out()))) ||
        FAILED(result = loaded.expert->GetExpertId(&id)) || guidText(id) != registration->expertId ||
        FAILED(result = loaded.expert->Initialize())) {
        // A mismatch of identifiers leaves result at a success code, which would report a failed
        // load as done.
        if (SUCCEEDED(result)) result = REGDB_E_CLASSNOTREG;  // another expert than the one registered
        // Both references go before FreeLibrary, since their Release code lives in that library.
        // Uninitialize is not called, because Initialize failed or was not reached.
        loaded.expert.reset();
        object.reset();
        FreeLibrary(loaded.module);
        return result;
    }
    object.reset();

    try {
        loaded.sink = sysapicpp::ComPtr<RecordingSink>::share(new CQOComObject<RecordingSink>());
        sysapicpp::ComPtr<IvkSysExpertPlugPlay> plugPlay;
        // The plug-and-play interface is optional: an expert without it still loads, and is simply
        // not given the sink.
        if (SUCCEEDED(loaded.expert->QueryInterface(IID_IvkSysExpertPlugPlay, reinterpret_cast<void**>(plugPlay.out())))) {
            plugPlay->SetNotificationSink(loaded.sink.get());
        }
        std::lock_guard<std::mutex> guard(mutex_);
        experts_.emplace(name, std::move(loaded));
    } catch (const std::bad_alloc&) {
        release(loaded);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Loaded has no destructor that frees the module, so an entry taken out of the map must pass
// through here. An empty expert or module is skipped.
void LoadedExperts::release(Loaded& loaded) {
    if (loaded.expert) {
        sysapicpp::ComPtr<IvkSysExpertPlugPlay> plugPlay;
        if (SUCCEEDED(loaded.expert->QueryInterface(IID_IvkSysExpertPlugPlay, reinterpret_cast<void**>(plugPlay.out())))) {
            // The sink is detached before Uninitialize, while the expert is still in working
            // order.
            plugPlay->SetNotificationSink(nullptr);
        }
        // Dropped by hand, as leaving it to the end of the scope would release it after
        // Uninitialize.
        plugPlay.reset();
        loaded.expert->Uninitialize();
        loaded.expert.reset();
    }
    loaded.sink.reset();
    if (loaded.module != nullptr) FreeLibrary(loaded.module);
    loaded.module = nullptr;
}

HRESULT LoadedExperts::unload(const std::u16string& name) {
    std::lock_guard<std::mutex> loading(loading_);
    Loaded leaving;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto found = experts_.find(name);
        if (found == experts_.end()) return S_FALSE;
        // The entry leaves the map before its release begins, so lookups cannot return an expert
        // that is shutting down.
        leaving = std::move(found->second);
        experts_.erase(found);
    }
    release(leaving);
    return S_OK;
}

void LoadedExperts::unloadAll() {
    std::lock_guard<std::mutex> loading(loading_);
    std::map<std::u16string, Loaded> leaving;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Swapping empties the map in one step, so a repeated call finds nothing to release.
        leaving.swap(experts_);
    }
    for (auto& [name, loaded] : leaving) release(loaded);
}

sysapicpp::ComPtr<IvkSysExpert2> LoadedExperts::expert(const std::u16string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = experts_.find(name);
    return found == experts_.end() ? sysapicpp::ComPtr<IvkSysExpert2>() : found->second.expert;
}

sysapicpp::ComPtr<RecordingSink> LoadedExperts::sink(const std::u16string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = experts_.find(name);
    // The sink's code belongs to this library, not the expert's, so a caller holding it can still
    // read the recorded notifications after the expert is unloaded.
    return found == experts_.end() ? sysapicpp::ComPtr<RecordingSink>() : found->second.sink;
}

namespace {

// Experts still loaded when the stand-in library goes are unloaded first.
__attribute__((destructor)) void unloadAtExit() { LoadedExperts::instance().unloadAll(); }

}  // namespace

}  // namespace standin::sysapi
