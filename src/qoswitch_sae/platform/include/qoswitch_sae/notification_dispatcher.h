// The hidden window of the plug-and-play thread: its class, its registrations for device-interface
// notifications, its message pump and the queue of notifications it received. It lives on the
// thread that made it; only stop() may be called from another thread.
#pragma once

#include <windows.h>
#include <dbt.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qoapal/basic_string.h"
#include "qoapal/status.h"

// An interface-class identifier of the platform layer (16 bytes).
using nQOAPALS100_tGUID = GUID;
static_assert(sizeof(nQOAPALS100_tGUID) == 16);

namespace nQOAPAL000 {

// The system's COM-port interface class: not registered, it only lets port broadcasts through.
inline constexpr nQOAPALS100_tGUID kComPortInterfaceClass = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
// Stands for every interface class: registered with DEVICE_NOTIFY_ALL_INTERFACE_CLASSES, and lets
// port broadcasts through.
inline constexpr nQOAPALS100_tGUID kAllInterfaceClasses = {
    0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

// One received arrival or removal.
struct tNotificationRecord {
    tNotificationRecord* next = nullptr;
    bool arrived = false;  // false: removal
    bool isDeviceInterface = false;
    tBasicString deviceMatchingToken;  // the device's instance id; empty when it could not be read
    nQOAPALS100_tGUID classGuid{};
};

class tNotificationDispatcher {
public:
    static constexpr std::size_t kMaximumSpareRecords = 8;

    // Registers the window class, creates the window and registers it for every class of the
    // list; failures (-52003, -52000) go to status and leave what was made for the destructor.
    tNotificationDispatcher(const nQOAPALS100_tGUID* classes, std::size_t count,
                            nQOAPALS100::tStatus& status) noexcept;
    // Stops (when nobody did), closes the window, unregisters the class.
    virtual ~tNotificationDispatcher();
    tNotificationDispatcher(const tNotificationDispatcher&) = delete;
    tNotificationDispatcher& operator=(const tNotificationDispatcher&) = delete;

    // Runs the window's messages until a notification is queued, the window is gone, the
    // dispatcher's status holds an error, or a stop closed the window.
    void pump() noexcept;
    // Takes the first queued notification off the queue and keeps its record as a spare (at most
    // eight); false when none is queued.
    bool takeNotification() noexcept;
    // From any thread; only the first call unregisters the notifications and wakes the pump.
    void stop() noexcept;

    // Failures inside the window procedure and the pump.
    nQOAPALS100::tStatus& status() noexcept { return status_; }
    HWND window() const noexcept { return window_.load(); }
    bool acceptsPortBroadcasts() const noexcept { return acceptPortBroadcasts_; }
    std::size_t spareRecords() const noexcept { return spareCount_; }
    std::size_t queuedNotifications() const noexcept;
    // The notification takeNotification() would take next; null when none is queued.
    const tNotificationRecord* firstNotification() const noexcept { return head_; }

private:
    struct tWindowClass {
        HINSTANCE instance = nullptr;
        ATOM atom = 0;
    };

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void registerWindowClass(nQOAPALS100::tStatus& status) noexcept;
    void createWindow(nQOAPALS100::tStatus& status) noexcept;
    void registerNotifications(nQOAPALS100::tStatus& status) noexcept;
    void onDeviceChange(bool arrived, const DEV_BROADCAST_HDR& header) noexcept;
    tNotificationRecord* allocateRecord() noexcept;
    void recycle(tNotificationRecord* record) noexcept;
    void freeRecords() noexcept;
    bool notificationQueued() const noexcept { return head_ != nullptr; }

    std::vector<nQOAPALS100_tGUID> classes_;
    bool acceptPortBroadcasts_ = false;
    tWindowClass windowClass_;
    std::atomic<HWND> window_{nullptr};
    std::vector<HDEVNOTIFY> registrations_;
    std::atomic<std::uint32_t> stopping_{0};
    tNotificationRecord* head_ = nullptr;
    tNotificationRecord* tail_ = nullptr;
    tNotificationRecord* spare_ = nullptr;
    std::size_t spareCount_ = 0;
    nQOAPALS100::tStatus status_;
};

}  // namespace nQOAPAL000
