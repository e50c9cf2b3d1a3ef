// RegisterDeviceNotificationW and UnregisterDeviceNotification, the broadcasts drawn from the
// device database, and the test control that broadcasts other device types.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <standin/device_notifications.h>

#include "guid_text.h"
#include "text.h"
#include "windows/interface_watcher.h"
#include "windows/window_table.h"

using namespace standin::windows;
using standin::guidText;
using standin::parseGuidText;

namespace {

// One client's request: the window to tell and the interface classes it wants. With allClasses
// set, classGuid is stored but does not limit the matches.
struct Registration {
  HWND window = nullptr;
  bool allClasses = false;
  std::string classGuid;  // upper case, as the watcher reports it
};

// The lock guards the other three members. The watcher is created for the first entry and given up
// with the last one, so no thread runs while nobody is registered.
struct Registrations {
  std::mutex lock;
  std::map<HDEVNOTIFY, Registration> entries;
  std::unique_ptr<InterfaceWatcher> watcher;
  ULONG_PTR next = 0xD0000;
};

Registrations& registrations() {
  static Registrations* instance = new Registrations;  // never destroyed: see the window table
  return *instance;
}

// Zeroed, 8-byte aligned room for a broadcast record of `bytes` bytes.
std::vector<std::uint64_t> recordRoom(std::size_t bytes) { return std::vector<std::uint64_t>((bytes + 7) / 8, 0); }

std::vector<std::uint64_t> interfaceRecord(const GUID& classGuid, const std::string& path) {
  const std::u16string name = standin::utf16FromUtf8(path);
  // Counts from the start of the name array, so the array's declared element is not added twice. A
  // 10-character path needs 28 + 11 * 2 = 50 bytes; the room is rounded up to 56, but dbcc_size
  // stays 50.
  const std::size_t bytes = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (name.size() + 1) * sizeof(WCHAR);
  auto room = recordRoom(bytes);
  auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(room.data());
  record->dbcc_size = static_cast<DWORD>(bytes);
  record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  record->dbcc_reserved = 0;
  record->dbcc_classguid = classGuid;
  std::memcpy(record->dbcc_name, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  return room;
}

// Asked at delivery time, because a window may have been destroyed or given a parent since it
// registered.
bool topLevel(HWND handle) {
  Window window;
  return findWindow(handle, window) && window.parent == nullptr && !window.messageOnly && !window.destroying;
}

// Takes the record by value and moves it into the delivery, so each queued message owns its own
// copy.
bool broadcast(HWND window, WPARAM event, std::vector<std::uint64_t> record) {
  Delivery delivery;
  delivery.message = WM_DEVICECHANGE;
  delivery.wParam = event;
  delivery.payload = std::move(record);
  return deliverTo(window, std::move(delivery));
}

// On the watcher's thread: one broadcast per matching registration of a top-level window.
void onInterfaceChange(const InterfaceChange& change) {
  GUID classGuid{};
  if (!parseGuidText(change.classGuid, classGuid)) return;
  // The windows are collected under the lock and served after it is released, so delivery never
  // runs with the registrations locked. A window with two matching registrations is listed twice
  // and gets two broadcasts.
  std::vector<HWND> windows;
  {
    Registrations& r = registrations();
    std::lock_guard guard(r.lock);
    for (const auto& [handle, registration] : r.entries) {
      if (registration.allClasses || registration.classGuid == change.classGuid) windows.push_back(registration.window);
    }
  }
  const WPARAM event = change.arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
  for (HWND window : windows) {
    if (topLevel(window)) broadcast(window, event, interfaceRecord(classGuid, change.path));
  }
}

HDEVNOTIFY fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace

extern "C" {

HDEVNOTIFY WINAPI RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags) {
  // The all-classes flag is masked out first; whatever remains must be exactly the window-handle
  // kind.
  if ((flags & ~static_cast<DWORD>(DEVICE_NOTIFY_ALL_INTERFACE_CLASSES)) != DEVICE_NOTIFY_WINDOW_HANDLE) {
    return fail(ERROR_INVALID_PARAMETER);  // only windows receive notifications here
  }
  if (!IsWindow(static_cast<HWND>(recipient))) return fail(ERROR_INVALID_WINDOW_HANDLE);
  const auto* header = static_cast<const DEV_BROADCAST_HDR*>(filter);
  // The null test comes first, then type and size. The size must reach up to dbcc_name only, since
  // the filter's name is not read.
  if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
      header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) {
    return fail(ERROR_INVALID_DATA);
  }
  const auto* interfaceFilter = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
  Registration registration;
  registration.window = static_cast<HWND>(recipient);
  registration.allClasses = (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0;
  registration.classGuid = guidText(interfaceFilter->dbcc_classguid);
  Registrations& r = registrations();
  std::lock_guard guard(r.lock);
  if (!r.watcher) {
    try {
      // The lock is held here, yet construction cannot deadlock: the first snapshot calls no
      // listener, and a report from the new thread waits for the lock until this registration is
      // stored.
      r.watcher = std::make_unique<InterfaceWatcher>(&onInterfaceChange);
    } catch (const std::exception&) {
      return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    // A watcher can be constructed without its thread having started. Dropping it lets the next
    // registration try again.
    if (!r.watcher->watching()) {
      r.watcher.reset();
      return fail(ERROR_NO_SYSTEM_RESOURCES);
    }
  }
  // Advanced before use, so the first handle is 0xD0008 and the next 0xD0010. Values are not
  // reused after unregistering.
  const auto handle = reinterpret_cast<HDEVNOTIFY>(r.next += 8);
  r.entries.emplace(handle, std::move(registration));
  return handle;
}

BOOL WINAPI UnregisterDeviceNotification(HDEVNOTIFY notification) {
  std::unique_ptr<InterfaceWatcher> ended;
  {
    Registrations& r = registrations();
    std::lock_guard guard(r.lock);
    // Nothing is erased for an unknown handle or one already unregistered.
    if (r.entries.erase(notification) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Moving the watcher out leaves the member null, so a later registration creates a new one.
    if (r.entries.empty()) ended = std::move(r.watcher);
  }
  // Stopped outside the lock: its thread may be waiting for the lock to deliver.
  ended.reset();
  return TRUE;
}

// Ignores the registrations and sends to the top-level windows. Returns how many deliveries were
// accepted, or 0 for a device type it cannot build a record for.
DWORD standin_broadcastDeviceChange(DWORD deviceType, WPARAM event) {
  std::vector<std::uint64_t> record;
  if (deviceType == DBT_DEVTYP_PORT) {
    const std::u16string name = u"COM7";
    const std::size_t bytes = offsetof(DEV_BROADCAST_PORT_W, dbcp_name) + (name.size() + 1) * sizeof(WCHAR);
    record = recordRoom(bytes);
    auto* port = reinterpret_cast<DEV_BROADCAST_PORT_W*>(record.data());
    port->dbcp_size = static_cast<DWORD>(bytes);
    port->dbcp_devicetype = DBT_DEVTYP_PORT;
    std::memcpy(port->dbcp_name, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  } else if (deviceType == DBT_DEVTYP_VOLUME) {
    record = recordRoom(sizeof(DEV_BROADCAST_VOLUME));
    auto* volume = reinterpret_cast<DEV_BROADCAST_VOLUME*>(record.data());
    volume->dbcv_size = sizeof(DEV_BROADCAST_VOLUME);
    volume->dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume->dbcv_unitmask = 0x8;
  } else {
    return 0;
  }
  DWORD queued = 0;
  for (HWND window : topLevelWindows()) {
    // The record is passed as a copy, because it is needed again for the next window.
    if (broadcast(window, event, record)) ++queued;
  }
  return queued;
}

}  // extern "C"
