// Window classes and windows: RegisterClassExW to DestroyWindow, and DefWindowProcW.
#include <atomic>

#include <standin/device_notifications.h>

#include "text.h"
#include "windows/window_table.h"

using namespace standin::windows;

namespace {

// One-shot switch: the next CreateWindowExW consumes it and fails, whatever its arguments are.
std::atomic<bool> failNextCreation{false};

template <typename T>
T fail(DWORD error, T result) {
  SetLastError(error);
  return result;
}

bool ownedByCaller(const Window& window) { return window.threadId == GetCurrentThreadId(); }

}  // namespace

extern "C" {

void standin_failNextWindowCreation() { failNextCreation.store(true); }

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* windowClass) {
  // The order matters: a name value below 0x10000 is an atom and not a pointer, so it has to be
  // ruled out before the first character is read.
  if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW) || windowClass->lpfnWndProc == nullptr ||
      windowClass->lpszClassName == nullptr || reinterpret_cast<ULONG_PTR>(windowClass->lpszClassName) < 0x10000 ||
      *windowClass->lpszClassName == 0) {
    return fail<ATOM>(ERROR_INVALID_PARAMETER, 0);
  }
  WindowClass record;
  record.name = windowClass->lpszClassName;
  record.instance = windowClass->hInstance;
  record.procedure = windowClass->lpfnWndProc;
  DWORD error = ERROR_SUCCESS;
  const ATOM atom = registerClass(std::move(record), error);
  // The last error is set on failure alone; a successful registration leaves it as it was.
  if (atom == 0) SetLastError(error);
  return atom;
}

BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
  if (className == nullptr) return fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  DWORD error = ERROR_SUCCESS;
  if (!unregisterClass(className, instance, error)) return fail<BOOL>(error, FALSE);
  return TRUE;
}

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  // The exchange reads and clears in one step, so one request fails one creation even when several
  // threads create windows at once.
  if (failNextCreation.exchange(false)) return fail<HWND>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  if (className == nullptr) return fail<HWND>(ERROR_INVALID_PARAMETER, nullptr);
  WindowClass windowClass;
  if (!findClass(className, instance, windowClass)) return fail<HWND>(ERROR_CANNOT_FIND_WND_CLASS, nullptr);
  Window window;
  window.atom = windowClass.atom;
  // The window gets its own copy of the procedure, so replacing it later through SetWindowLongPtrW
  // leaves the class and its other windows alone.
  window.procedure = windowClass.procedure;
  window.instance = instance;
  window.threadId = GetCurrentThreadId();
  window.queue = currentQueue();
  // HWND_MESSAGE is a marker without a record in the table. It is kept as a flag, and parent stays
  // null.
  if (parent == HWND_MESSAGE) {
    window.messageOnly = true;
  } else if (parent != nullptr) {
    Window parentRecord;
    // Checked before the insertion, so a bad parent leaves no half-made window behind.
    if (!findWindow(parent, parentRecord)) return fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    window.parent = parent;
    // For a window with a real parent the menu argument carries the child's id; in the other cases
    // id stays 0.
    window.id = reinterpret_cast<LONG_PTR>(menu);
  }
  // The record must be in the table before the first message, because callProcedure finds the
  // procedure by handle and that procedure may already store user data.
  const HWND handle = insertWindow(std::move(window));
  // CREATESTRUCTW lists height before width and y before x, the reverse of this function's
  // parameters.
  CREATESTRUCTW create{parameter, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                       className, exStyle};
  // Refusing WM_NCCREATE removes the record directly, with no WM_DESTROY or WM_NCDESTROY.
  if (callProcedure(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0) {
    eraseWindow(handle);
    return fail<HWND>(ERROR_INVALID_PARAMETER, nullptr);
  }
  // Refusing WM_CREATE takes the full destruction path instead. The error is set afterwards, since
  // the procedure may change the last error while it runs.
  if (callProcedure(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    return fail<HWND>(ERROR_INVALID_PARAMETER, nullptr);
  }
  return handle;
}

HWND WINAPI SetParent(HWND handle, HWND newParent) {
  Window window;
  if (!findWindow(handle, window)) return fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  if (newParent != nullptr && newParent != HWND_MESSAGE) {
    Window parentRecord;
    if (newParent == handle || !findWindow(newParent, parentRecord)) {
      return fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    }
  }
  // Taken from the copy made before the change: HWND_MESSAGE for a message-only window, the parent
  // for a child, the desktop handle for a top-level window.
  const HWND previous = window.messageOnly ? HWND_MESSAGE : window.parent != nullptr ? window.parent : desktopWindow();
  changeWindow(handle, [newParent](Window& record) {
    // Both fields change under one lock, so no reader sees a message-only window that still has a
    // parent.
    record.messageOnly = newParent == HWND_MESSAGE;
    record.parent = newParent == HWND_MESSAGE ? nullptr : newParent;
  });
  return previous;
}

HWND WINAPI GetParent(HWND handle) {
  Window window;
  if (!findWindow(handle, window)) return fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  return window.parent;
}

HWND WINAPI GetDesktopWindow() { return desktopWindow(); }

LONG_PTR WINAPI SetWindowLongPtrW(HWND handle, int index, LONG_PTR value) {
  if (index != GWLP_USERDATA && index != GWLP_WNDPROC && index != GWLP_ID) return fail<LONG_PTR>(ERROR_INVALID_INDEX, 0);
  // A null procedure would make callProcedure answer 0 to everything, so it is refused and the old
  // one stays.
  if (index == GWLP_WNDPROC && value == 0) return fail<LONG_PTR>(ERROR_INVALID_PARAMETER, 0);
  LONG_PTR previous = 0;
  // Reading the old value and storing the new one happen under the same lock, so two threads
  // replacing a procedure cannot both receive the same predecessor.
  const bool found = changeWindow(handle, [&](Window& window) {
    switch (index) {
      case GWLP_USERDATA:
        previous = window.userData;
        window.userData = value;
        break;
      case GWLP_WNDPROC:
        previous = reinterpret_cast<LONG_PTR>(window.procedure);
        window.procedure = reinterpret_cast<WNDPROC>(value);
        break;
      default:
        previous = window.id;
        window.id = value;
        break;
    }
  });
  // Zero can also be a genuine previous value; the last error is set here for failure but is not
  // cleared on success.
  if (!found) return fail<LONG_PTR>(ERROR_INVALID_WINDOW_HANDLE, 0);
  return previous;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND handle, int index) {
  Window window;
  if (!findWindow(handle, window)) return fail<LONG_PTR>(ERROR_INVALID_WINDOW_HANDLE, 0);
  switch (index) {
    case GWLP_USERDATA:
      return window.userData;
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(window.procedure);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(window.instance);
    case GWLP_ID:
      return window.id;
    default:
      return fail<LONG_PTR>(ERROR_INVALID_INDEX, 0);
  }
}

BOOL WINAPI IsWindow(HWND handle) {
  Window window;
  return findWindow(handle, window) ? TRUE : FALSE;
}

DWORD WINAPI GetWindowThreadProcessId(HWND handle, LPDWORD processId) {
  Window window;
  if (!findWindow(handle, window)) return fail<DWORD>(ERROR_INVALID_WINDOW_HANDLE, 0);
  // The table holds this process's windows, so the caller's own process id is the answer for any
  // handle found.
  if (processId) *processId = GetCurrentProcessId();
  return window.threadId;
}

BOOL WINAPI DestroyWindow(HWND handle) {
  Window window;
  if (!findWindow(handle, window)) return fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (!ownedByCaller(window)) return fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
  if (window.destroying) return TRUE;  // asked again from its own WM_DESTROY
  // Marked before any procedure runs, so a nested call returns at once and topLevelWindows stops
  // listing the window.
  changeWindow(handle, [](Window& record) { record.destroying = true; });
  // childrenOf returns a separate list of handles, so the table may change while the children are
  // destroyed.
  for (HWND child : childrenOf(handle)) DestroyWindow(child);
  callProcedure(handle, WM_DESTROY, 0, 0);
  callProcedure(handle, WM_NCDESTROY, 0, 0);
  // Erased last: both messages need the record to find the procedure, which may also still read
  // its user data.
  eraseWindow(handle);
  return TRUE;
}

LRESULT WINAPI DefWindowProcW(HWND handle, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(handle);
      return 0;
    case WM_NCCREATE:
      // Anything but zero lets creation go on; the default 0 would make CreateWindowExW give up.
      // For WM_CREATE that 0 is fine, as -1 is the refusal there.
      return TRUE;
    default:
      return 0;
  }
}

}  // extern "C"
