/*
 * Keeps one framework object for the process and turns its failed HRESULTs into exceptions.
 * getFrameworkHandle binds the library, instantiates the framework and stores the handle;
 * searches, new bags and subscriptions then go through that handle, with paths converted to UTF-16
 * first. One mutex guards the process handle, another the handler that subscriptions share.
 */
#include <mutex>

#include "sysapicpp/com_object.h"
#include "sysapicpp/framework.h"
#include "sysapicpp/hresult_exception.h"
#include "sysapicpp/sysapi_binding.h"
#include "sysapicpp/text.h"

namespace sysapicpp {

namespace {

constexpr const char* kFile = "sysapicpp/framework/FrameworkHandle";
// Reported as the "line" of a throw. They are constants, so moving code does not change them.
constexpr std::uint32_t kCreateLine = 33;
constexpr std::uint32_t kCreateBagLine = 201;
constexpr std::uint32_t kFindItemsLine = 233;
constexpr std::uint32_t kSubscribeLine = 262;
constexpr std::uint32_t kUnsubscribeLine = 278;

std::mutex& handleMutex() {
    static auto* mutex = new std::mutex();  // never destroyed: callers may run while the process exits
    return *mutex;
}
// Read and written only under handleMutex(); null means the next getFrameworkHandle call creates
// it.
FrameworkHandle* processHandle = nullptr;

}  // namespace

FrameworkHandle::~FrameworkHandle() {
    if (framework_ != nullptr) framework_->Release();
}

ItemBag FrameworkHandle::createPropertyBag() {
    ComPtr<IvkSysPropertyBag> bag;
    const HRESULT created = framework_->CreatePropertyBag(bag.out());
    if (FAILED(created)) throw HResultException(created, kFile, kCreateBagLine);
    ComPtr<IvkSysPropertyBag4> bag4;
    if (!bag || FAILED(bag->QueryInterface(IID_IvkSysPropertyBag4, reinterpret_cast<void**>(bag4.out()))) || !bag4) {
        throw UnexpectedException(kFile, kCreateBagLine);
    }
    // ItemBag takes its own reference before bag4 gives its one back on return.
    return ItemBag(bag4.get());
}

// A null filter asks for every item under path.
std::vector<ItemBag> FrameworkHandle::find(const std::string& path, ULONG mode, IvkSysPropertyBag* filter) {
    const std::u16string widePath = toUtf16(path);
    ComPtr<IvkSysEnumItems> items;
    const HRESULT found = framework_->FindItems(widePath.c_str(), mode, filter, items.out());
    if (FAILED(found)) throw HResultException(found, kFile, kFindItemsLine);
    std::vector<ItemBag> result;
    if (!items) return result;
    for (;;) {
        IvkSysPropertyBag* raw = nullptr;
        // Asking for one item permits the null fetched count. Any result but S_OK ends the walk,
        // and the items gathered so far are returned.
        if (items->Next(1, &raw, nullptr) != S_OK) break;
        // Takes over the reference that came with raw, so each pass releases it, also when the
        // item is skipped.
        const ComPtr<IvkSysPropertyBag> item = ComPtr<IvkSysPropertyBag>::attach(raw);
        ComPtr<IvkSysPropertyBag4> item4;
        if (!item || FAILED(item->QueryInterface(IID_IvkSysPropertyBag4, reinterpret_cast<void**>(item4.out()))) ||
            !item4) {
            continue;  // not a bag this client can read
        }
        result.emplace_back(item4.get());
    }
    return result;
}

std::vector<ItemBag> FrameworkHandle::findItems(const std::string& path, ULONG mode, const PropertyBagHandle& filter) {
    return find(path, mode, filter.get());
}

std::vector<ItemBag> FrameworkHandle::findItemsUnder(const std::string& path, ULONG mode) {
    return find(path, mode, nullptr);
}

// The pointer is borrowed: handler_ keeps the reference. The lock stops two first subscriptions
// from each creating a handler.
IvkSysNotificationHandler* FrameworkHandle::notificationHandler() {
    std::lock_guard<std::mutex> guard(handlerMutex_);
    if (!handler_) {
        auto* created = new CQOComObject<CvkNotificationHandler>();
        handler_ = ComPtr<IvkSysNotificationHandler>::share(created);
    }
    return handler_.get();
}

void FrameworkHandle::subscribe(const std::string& path, NotificationCallback& callback) {
    const std::u16string widePath = toUtf16(path);
    // The callback travels as the context, which is how one handler serves different paths.
    const HRESULT set = framework_->SetNotificationHandler(widePath.c_str(), notificationHandler(), &callback);
    if (FAILED(set)) throw HResultException(set, kFile, kSubscribeLine);
}

void FrameworkHandle::unsubscribe(const std::string& path) {
    const std::u16string widePath = toUtf16(path);
    const HRESULT cleared = framework_->SetNotificationHandler(widePath.c_str(), nullptr, nullptr);
    if (FAILED(cleared)) throw HResultException(cleared, kFile, kUnsubscribeLine);
}

FrameworkHandle& getFrameworkHandle() {
    // Held through the whole creation, so concurrent first callers wait and get the same handle. A
    // throw leaves processHandle null, and the next call tries again.
    std::lock_guard<std::mutex> guard(handleMutex());
    if (processHandle == nullptr) {
        SysapiEntryPoints entryPoints;
        const DWORD bindError = bindSysapi(entryPoints);
        if (bindError != ERROR_SUCCESS) {
            // A loader error of 126, for example, becomes 0x8007007E.
            throw HResultException(HRESULT_FROM_WIN32(bindError), kFile, kCreateLine);
        }
        IvkSysFramework* framework = nullptr;
        const HRESULT created = entryPoints.instantiate2(1, 0, &framework);
        if (FAILED(created) || framework == nullptr) {
            if (framework != nullptr) framework->Release();
            // Success with a null framework has no failure code of its own, so E_UNEXPECTED stands
            // in.
            throw HResultException(FAILED(created) ? created : E_UNEXPECTED, kFile, kCreateLine);
        }
        // Holds the reference until the handle takes it over, so a failed allocation releases the
        // framework.
        ComPtr<IvkSysFramework> owner = ComPtr<IvkSysFramework>::attach(framework);
        processHandle = new FrameworkHandle(owner.detach());  // kept until the process ends
    }
    return *processHandle;
}

namespace testing {

void forgetFrameworkHandle() noexcept {
    std::lock_guard<std::mutex> guard(handleMutex());
    // The handle goes before the binding because its destructor still calls Release on the
    // framework. References from getFrameworkHandle dangle afterwards.
    delete processHandle;
    processHandle = nullptr;
    forgetSysapiBinding();
}

}  // namespace testing

}  // namespace sysapicpp
