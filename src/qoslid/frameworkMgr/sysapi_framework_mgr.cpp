/*
 * Creates the system framework on a thread of its own and uses it to look up present items by
 * name. startFramework makes the single thread object, whose run stores an outcome and, on
 * success, the framework. getFramework joins that thread once and hands out the stored results,
 * and findItemByName builds its query on them. A start must therefore come before a lookup. The
 * start lock guards the thread object and the join, the result lock guards what run writes; where
 * both are held, the start lock is taken first.
 */
#include "qoslid/sysapi_framework_mgr.h"

#include <mutex>
#include <new>
#include <string>

#include "qoapal/platform_status_scope.h"
#include "qoerr/exception.h"
#include "sysapicpp/com_object.h"
#include "sysapicpp/sysapi_binding.h"

namespace qoslid {

namespace {

constexpr const char* kFile = "qoslid/SysAPIFrameworkMgr";
constexpr const char* kComponent = "qoswitchZR9";
constexpr const char* kInternalFault = "qoapalerr_softwareFaultAPALInternalUseOnly";
constexpr std::int32_t kInternalFaultCode = -52003;
constexpr ULONG kItemName = 0x0101D000u;
constexpr ULONG kUserName = 0x0101F000u;
constexpr ULONG kPresent = 0x01024000u;

// Process-wide and never destroyed: lookups may come while the process exits.
std::recursive_mutex& startLock() {
    static auto* lock = new std::recursive_mutex();
    return *lock;
}
std::recursive_mutex& resultLock() {
    static auto* lock = new std::recursive_mutex();
    return *lock;
}
FrameworkInitThread* initThread = nullptr;  // guarded by the start lock

// The line passed in is a fixed number that identifies the failure, not the position in this file.
// The tests search the record's text for several of these numbers, so they must survive edits.
void report(qoerr::Status& status, std::int32_t code, const char* errorConstant, std::uint32_t line) {
    qoerr::ErrorReport(code, errorConstant, kComponent, kFile, static_cast<std::int32_t>(line)).moveInto(status);
}

bool frameworkFlag(IvkSysPropertyBag* item) {
    BOOL flag = FALSE;
    item->GetBool(kVkSysTagFrameworkFlag, &flag);  // a failed read counts as false
    return flag != 0;
}

}  // namespace

FrameworkInitThread::FrameworkInitThread(const char16_t* expertName)
    : expertName_(expertName == nullptr ? u"" : expertName) {}

// Releases the one framework reference, so pointers borrowed through getFramework must not be used
// after this.
FrameworkInitThread::~FrameworkInitThread() {
    delete controller;
    if (framework != nullptr) framework->Release();
}

// Runs on the start thread. It must not take the start lock: getFramework holds that lock while it
// joins, and the two would wait for each other.
void FrameworkInitThread::run() {
    qoerr::Status local;
    IvkSysFramework* created = nullptr;
    sysapicpp::SysapiEntryPoints entryPoints;
    const DWORD bindError = sysapicpp::bindSysapi(entryPoints);
    const HRESULT result = bindError != ERROR_SUCCESS
                               ? HRESULT_FROM_WIN32(bindError)
                               : entryPoints.instantiate3(1, 0, 2, expertName_.c_str(), &created);
    if (result != S_OK) {
        report(local, result, "error", 144);
    } else if (created == nullptr) {
        report(local, kInternalFaultCode, kInternalFault, 138);
    }
    std::lock_guard<std::recursive_mutex> guard(resultLock());
    outcome.code = local.code;
    outcome.setJson(local.text());
    // An object is kept only with a non-negative code; one that arrives together with a failure is
    // released here, so its reference is not leaked.
    if (local.code >= 0 && created != nullptr) {
        if (framework != nullptr) framework->Release();
        framework = created;
    } else if (created != nullptr) {
        created->Release();
    }
}

void startFramework(const char16_t* expertName, qoerr::Status& status) {
    if (status.isError()) return;
    std::lock_guard<std::recursive_mutex> guard(startLock());
    if (initThread != nullptr) return;
    auto* thread = new (std::nothrow) FrameworkInitThread(expertName);
    if (thread == nullptr) {
        report(status, kInternalFaultCode, kInternalFault, 213);
        return;
    }
    thread->controller = new (std::nothrow) qoswitchzr9::nQOAPAL000::tThreadController();
    if (thread->controller == nullptr) {
        // initThread is still null here, so a later call can try the start again.
        delete thread;
        report(status, kInternalFaultCode, kInternalFault, 167);
        return;
    }
    // Set before the thread is started: even if the start fails, the object stays and later calls
    // do not try again.
    initThread = thread;
    // A failure to start is the start's outcome, reported by every wait.
    qoapal::PlatformStatusScope scope(thread->outcome);
    thread->controller->start(*thread, qoswitchzr9::kThreadName, scope.status());
}

IvkSysFramework* getFramework(qoerr::Status& status) {
    if (status.isError()) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(startLock());
    if (initThread == nullptr) {
        report(status, kInternalFaultCode, kInternalFault, 245);
        return nullptr;
    }
    // A null controller means that the join is done, so later callers go straight to the stored
    // outcome.
    if (initThread->controller != nullptr) {
        // Only the first caller waits; the others wait for it on the start lock.
        initThread->controller->join();
        delete initThread->controller;
        initThread->controller = nullptr;
    }
    std::lock_guard<std::recursive_mutex> result(resultLock());
    if (initThread->outcome.isError()) status.mergeFrom(initThread->outcome);
    return initThread->framework;
}

void findItemByName(const char16_t* name, IvkSysPropertyBag** item, qoerr::Status& status) {
    if (status.isError()) return;
    if (name == nullptr || item == nullptr) {
        report(status, kInternalFaultCode, kInternalFault, 311);
        return;
    }
    *item = nullptr;
    // *item is already null here, so the caller sees no item after any failure from this point on.
    IvkSysFramework* framework = getFramework(status);
    if (framework == nullptr) {
        if (!status.isError()) report(status, kInternalFaultCode, kInternalFault, 323);
        return;
    }
    std::u16string path;
    {
        std::lock_guard<std::recursive_mutex> guard(startLock());
        path = std::u16string(kVkSysLocalPathPrefix) + initThread->expertName();
    }

    using sysapicpp::ComPtr;
    ComPtr<IvkSysPropertyBag> filter;
    ComPtr<IvkSysEnumItems> items;
    ComPtr<IvkSysPropertyBag> taken;
    HRESULT failure = S_OK;
    HRESULT result = framework->CreatePropertyBag(filter.out());
    if (FAILED(result) || !filter) {
        // A success code without a bag would otherwise look like no failure, so it is turned into
        // E_UNEXPECTED.
        failure = FAILED(result) ? result : E_UNEXPECTED;
    } else {
        filter->SetString(kItemName, name);
        filter->SetString(kUserName, name);
        result = framework->FindItems(path.c_str(), 2, filter.get(), items.out());
        if (FAILED(result)) failure = result;
    }
    // S_FALSE from FindItems is neither a failure nor a result: the loop is skipped and the caller
    // gets a null item with its status unchanged.
    if (failure == S_OK && result == S_OK && items) {
        ULONG present = 0;
        for (;;) {
            IvkSysPropertyBag* raw = nullptr;
            if (items->Next(1, &raw, nullptr) != S_OK) break;
            ComPtr<IvkSysPropertyBag> candidate = ComPtr<IvkSysPropertyBag>::attach(raw);
            LONG presence = 0;
            // Items whose presence cannot be read or is not exactly 1 are skipped and do not count
            // towards the limit of three.
            if (!candidate || FAILED(candidate->GetI32(kPresent, &presence)) || presence != 1) continue;
            // With two present items the unflagged one wins. A flagged, B not: A is dropped and B
            // taken. A not, B flagged: A stays. Both unflagged: the lookup fails in the inner
            // check. Both flagged: nothing is left in taken, and the check below fails it. A third
            // present item fails whatever its flag.
            if (++present == 1) {
                taken = candidate;
            } else {
                if (taken && frameworkFlag(taken.get())) taken.reset();
                if (!frameworkFlag(candidate.get())) {
                    if (taken) {
                        failure = VKSYS_E_ITEM_NOT_FOUND;
                        break;
                    }
                    taken = candidate;
                }
            }
            if (!taken || present == 3) {
                failure = VKSYS_E_ITEM_NOT_FOUND;
                break;
            }
        }
    }
    // taken may still hold an item here; its smart pointer releases it, and *item stays null.
    if (failure != S_OK) {
        qoerr::ErrorReport report(failure, "error", kComponent, kFile, 433);
        qoerr::getOrderedData(report.status(), qoerr::kTranslatorName);
        report.moveInto(status);
        return;
    }
    *item = taken.detach();
}

namespace testing {

void forgetFramework() noexcept {
    std::lock_guard<std::recursive_mutex> guard(startLock());
    if (initThread == nullptr) return;
    // run uses the thread object, so it must have finished before the object is deleted.
    if (initThread->controller != nullptr) initThread->controller->join();
    delete initThread;
    initThread = nullptr;
    // Dropping the library binding too makes the next start bind again, which the hidden-library
    // test depends on. Without a start, the early return leaves the binding as it is.
    sysapicpp::testing::forgetSysapiBinding();
}

}  // namespace testing

}  // namespace qoslid
