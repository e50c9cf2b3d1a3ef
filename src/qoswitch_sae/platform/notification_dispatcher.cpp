/*
 * Turns Windows device arrival and removal broadcasts, heard by a hidden window, into a linked
 * list of records. pump() dispatches the window's messages, windowProcedure hands device changes
 * to onDeviceChange, which appends a record, and takeNotification removes it again. Records move
 * between the queue and a spare list without a lock, because that happens on the window's thread
 * alone. stop() may come from another thread and reaches the pump through the atomic stopping_ and
 * a posted message.
 */
#include "qoswitch_sae/notification_dispatcher.h"

#include <setupapi.h>

#include <cstdio>
#include <new>
#include <string>

#include "qoapal/device_interface_iterator.h"

namespace nQOAPAL000 {

namespace {

using S = nQOAPALS100::tStatus;

constexpr const char* kDispatcherFile = "tNotificationDispatcher.cpp";

void fail(S& status, std::int32_t code, const char* file, std::uint32_t line) noexcept {
    status.setCodeIfMoreSevere(code, ZR9_COMPONENT_NAME, file, line);
}

std::u16string widen(const char* text) {
    std::u16string wide;
    while (*text != 0) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text++)));
    return wide;
}

// Interface paths are ASCII; anything else cannot name a device here.
std::string narrow(const WCHAR* text, std::size_t maximum) {
    std::string result;
    for (std::size_t i = 0; i < maximum && text[i] != 0; ++i) result.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    return result;
}

// The instance id of the device of the interface with this path; empty when it cannot be read.
void readDeviceMatchingToken(const std::string& path, tBasicString& token) noexcept {
    token.clear();
    S dropped;  // a token that cannot be read is not an error of the notification
    // A temporary, empty device list: opening the interface adds its device, so index 0 below is
    // the device looked for.
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE)) return;
    tDeviceInfo device{set, {}};
    device.data.cbSize = sizeof(SP_DEVINFO_DATA);
    if (SetupDiOpenDeviceInterfaceA(set, path.c_str(), 0, nullptr) && SetupDiEnumDeviceInfo(set, 0, &device.data)) {
        getDeviceMatchingToken(device, token, dropped);
    } else {
        fail(dropped, S::kOsFault, "deviceMatchingToken.cpp", 90);
    }
    SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

tNotificationDispatcher::tNotificationDispatcher(const nQOAPALS100_tGUID* classes, std::size_t count,
                                                 S& status) noexcept {
    if (status.isFatal()) return;
    try {
        classes_.assign(classes, classes + count);
    } catch (const std::bad_alloc&) {
        fail(status, S::kMemoryFull, "tVector.ipp", 751);
        return;
    }
    // Each step needs the one before: the window is created from the class atom, and the
    // notifications are registered for the window handle. A fatal status makes the remaining steps
    // do nothing.
    registerWindowClass(status);
    createWindow(status);
    registerNotifications(status);
}

void tNotificationDispatcher::registerWindowClass(S& status) noexcept {
    if (status.isFatal()) return;
    char name[48];
    // Process, thread and member address together keep the names of dispatchers that exist at the
    // same time apart.
    std::snprintf(name, sizeof name, "Registrar_%x_%x_%p", static_cast<unsigned>(GetCurrentProcessId()),
                  static_cast<unsigned>(GetCurrentThreadId()), static_cast<void*>(&windowClass_));
    const std::u16string wideName = widen(name);
    windowClass_.instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = &tNotificationDispatcher::windowProcedure;
    description.hInstance = windowClass_.instance;
    description.lpszClassName = wideName.c_str();
    windowClass_.atom = RegisterClassExW(&description);
    if (windowClass_.atom == 0) fail(status, S::kSoftwareFault, "tAutoAtom.h", 52);
}

void tNotificationDispatcher::createWindow(S& status) noexcept {
    if (status.isFatal()) return;
    char title[128];
    std::snprintf(title, sizeof title, "QO Hidden Usermode Notification Dispatcher Window [0x%p]", static_cast<void*>(this));
    const std::u16string wideTitle = widen(title);
    // Made message-only, then moved under the desktop: only top-level windows hear broadcasts.
    const HWND window = CreateWindowExW(0, MAKEINTATOM(windowClass_.atom), wideTitle.c_str(), 0, CW_USEDEFAULT,
                                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, HWND_MESSAGE, nullptr,
                                        windowClass_.instance, nullptr);
    if (window == nullptr) {
        fail(status, S::kSoftwareFault, kDispatcherFile, 99);
        return;
    }
    // Stored before the steps that can still fail, so the destructor finds the window and closes
    // it.
    window_.store(window);
    if (SetParent(window, nullptr) == nullptr) {
        fail(status, S::kSoftwareFault, kDispatcherFile, 114);
        return;
    }
    // SetWindowLongPtrW returns the previous value, which is 0 for a new window. Only the last
    // error, cleared first, tells that from a failure.
    SetLastError(ERROR_SUCCESS);
    if (SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this)) == 0 &&
        GetLastError() != ERROR_SUCCESS) {
        fail(status, S::kSoftwareFault, kDispatcherFile, 131);
    }
}

void tNotificationDispatcher::registerNotifications(S& status) noexcept {
    for (const nQOAPALS100_tGUID& classGuid : classes_) {
        if (status.isFatal()) return;
        if (classGuid == kComPortInterfaceClass) {
            acceptPortBroadcasts_ = true;
            continue;
        }
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_reserved = 0;
        filter.dbcc_classguid = classGuid;
        DWORD flags = DEVICE_NOTIFY_WINDOW_HANDLE;
        if (classGuid == kAllInterfaceClasses) {
            acceptPortBroadcasts_ = true;
            // With this flag Windows ignores the class in the filter.
            flags |= DEVICE_NOTIFY_ALL_INTERFACE_CLASSES;
        }
        const HDEVNOTIFY handle = RegisterDeviceNotificationW(window_.load(), &filter, flags);
        try {
            registrations_.push_back(handle);
        } catch (const std::bad_alloc&) {
            // stop() unregisters only what is in registrations_, so a handle that could not be
            // stored is released here.
            if (handle != nullptr) UnregisterDeviceNotification(handle);
            fail(status, S::kMemoryFull, "tVector.ipp", 829);
            return;
        }
        if (handle == nullptr) fail(status, S::kSoftwareFault, kDispatcherFile, 177);
    }
}

// Has to run on the thread that made the window, since a thread can only fetch messages for, and
// destroy, its own windows.
tNotificationDispatcher::~tNotificationDispatcher() {
    stop();
    // A queued record or a fatal status would make pump() return at once and leave the window
    // open, so both are cleared first.
    freeRecords();
    status_ = S();
    // The stop's wake-up may already have been taken by an earlier pump; this one makes sure
    // the last pump returns once it closed the window.
    if (const HWND window = window_.load()) PostMessageW(window, WM_USER, 0, 0);
    pump();
    if (const HWND window = window_.exchange(nullptr)) DestroyWindow(window);  // pump left it (quit message)
    freeRecords();
    registrations_.clear();
    // Comes last because a class cannot be unregistered while a window of it exists.
    if (windowClass_.atom != 0) UnregisterClassW(MAKEINTATOM(windowClass_.atom), windowClass_.instance);
}

void tNotificationDispatcher::stop() noexcept {
    // The flag is set before the wake-up is posted, so a pump woken by that message already sees
    // it.
    if (stopping_.exchange(1) != 0) return;
    for (HDEVNOTIFY handle : registrations_) {
        if (handle != nullptr) UnregisterDeviceNotification(handle);
    }
    if (const HWND window = window_.load()) PostMessageW(window, WM_USER, 0, 0);
}

void tNotificationDispatcher::pump() noexcept {
    // Avoids blocking while work is left: if two notifications arrived during one wait, the pump
    // after the first take returns here for the second.
    if (notificationQueued() || status_.isFatal() || window_.load() == nullptr) return;
    const HWND window = window_.load();
    for (;;) {
        MSG message{};
        const BOOL got = GetMessageW(&message, window, 0, 0);
        // WM_QUIT: window_ stays set, and the destructor destroys the window.
        if (got == 0) return;
        if (got == -1) {
            fail(status_, S::kOsFault, kDispatcherFile, 298);
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
        if (stopping_.load() != 0) {
            // windowProcedure passes WM_CLOSE on to DefWindowProcW, which destroys the window
            // before this call returns.
            SendMessageW(window, WM_CLOSE, 0, 0);
            window_.store(nullptr);
            return;
        }
        if (notificationQueued() || status_.isFatal() || !IsWindow(window)) return;
    }
}

// The record's content is lost to the caller, so whoever needs it reads firstNotification()
// beforehand.
bool tNotificationDispatcher::takeNotification() noexcept {
    tNotificationRecord* record = head_;
    if (record == nullptr) return false;
    head_ = record->next;
    // onDeviceChange looks at tail_ to choose between appending and starting a new list, so tail_
    // must not outlive the last record.
    if (head_ == nullptr) tail_ = nullptr;
    recycle(record);
    return true;
}

std::size_t tNotificationDispatcher::queuedNotifications() const noexcept {
    std::size_t count = 0;
    for (const tNotificationRecord* record = head_; record != nullptr; record = record->next) ++count;
    return count;
}

LRESULT CALLBACK tNotificationDispatcher::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) &&
        lParam != 0) {
        // Null until createWindow has stored the pointer; messages before that get only the
        // default handling.
        auto* self = reinterpret_cast<tNotificationDispatcher*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr) {
            self->onDeviceChange(wParam == DBT_DEVICEARRIVAL, *reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam));
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void tNotificationDispatcher::onDeviceChange(bool arrived, const DEV_BROADCAST_HDR& header) noexcept {
    if (stopping_.load() != 0) return;
    // The size must reach up to the name, so that the class identifier read below lies inside the
    // broadcast.
    const bool deviceInterface = header.dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
                                 header.dbch_size >= offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    const bool port = header.dbch_devicetype == DBT_DEVTYP_PORT && acceptPortBroadcasts_;
    if (!deviceInterface && !port) return;
    tNotificationRecord* record = allocateRecord();
    if (record == nullptr) {
        fail(status_, S::kMemoryFull, "memoryAllocation.cpp", 291);
    } else {
        record->arrived = arrived;
        record->isDeviceInterface = deviceInterface;
        // A spare record still carries the class of its previous use, and a port broadcast sets
        // none.
        record->classGuid = nQOAPALS100_tGUID{};
        record->deviceMatchingToken.clear();
        if (deviceInterface) {
            const auto& broadcast = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W&>(header);
            record->classGuid = broadcast.dbcc_classguid;
            // Characters that fit behind the fixed part, which bounds the scan if the terminator
            // is absent: a size of 100 with the name at offset 28 gives 72 / 2 = 36.
            const std::size_t characters =
                (header.dbch_size - offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) / sizeof(WCHAR);
            try {
                readDeviceMatchingToken(narrow(broadcast.dbcc_name, characters), record->deviceMatchingToken);
            } catch (const std::bad_alloc&) {
                // The notification is still queued, only without its token.
                record->deviceMatchingToken.clear();
            }
        }
        record->next = nullptr;
        if (tail_ != nullptr) tail_->next = record;
        else head_ = record;
        tail_ = record;
    }
    // GetMessageW handles sent broadcasts internally without returning. This posted message makes
    // it return, so pump() sees the new record, or the error when no record could be allocated.
    PostMessageW(window_.load(), WM_USER, 0, 0);
}

tNotificationRecord* tNotificationDispatcher::allocateRecord() noexcept {
    if (spare_ != nullptr) {
        tNotificationRecord* record = spare_;
        spare_ = record->next;
        --spareCount_;
        record->next = nullptr;
        return record;
    }
    // Null on failure instead of an exception, which could not leave this noexcept function;
    // onDeviceChange records the error.
    return new (std::nothrow) tNotificationRecord;
}

void tNotificationDispatcher::recycle(tNotificationRecord* record) noexcept {
    // Limits what a burst leaves behind: taking 12 queued records in a row, starting with no
    // spares, keeps 8 and deletes 4.
    if (spareCount_ >= kMaximumSpareRecords) {
        delete record;
        return;
    }
    record->deviceMatchingToken.clear();
    record->next = spare_;
    spare_ = record;
    ++spareCount_;
}

void tNotificationDispatcher::freeRecords() noexcept {
    // The braces copy both list heads, so the members can be reset together after the loop.
    for (tNotificationRecord* list : {head_, spare_}) {
        while (list != nullptr) {
            tNotificationRecord* next = list->next;
            delete list;
            list = next;
        }
    }
    head_ = tail_ = spare_ = nullptr;
    spareCount_ = 0;
}

}  // namespace nQOAPAL000
