// The process's window classes and windows. Handles are numbers, never pointers; procedures
// are always called with no lock held.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "windows/message_queue.h"

namespace standin::windows {

struct WindowClass {
  ATOM atom = 0;
  std::u16string name;
  HINSTANCE instance = nullptr;
  WNDPROC procedure = nullptr;
  unsigned windows = 0;
};

struct Window {
  HWND handle = nullptr;
  ATOM atom = 0;
  WNDPROC procedure = nullptr;
  HINSTANCE instance = nullptr;
  DWORD threadId = 0;
  HWND parent = nullptr;  // null for top-level and message-only windows
  bool messageOnly = false;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  std::shared_ptr<MessageQueue> queue;
  bool destroying = false;
};

HWND desktopWindow();

// Class lookups by atom (a value below 0x10000 in place of a name) or by name and instance.
ATOM registerClass(WindowClass windowClass, DWORD& error);
bool unregisterClass(LPCWSTR name, HINSTANCE instance, DWORD& error);
bool findClass(LPCWSTR name, HINSTANCE instance, WindowClass& found);

HWND insertWindow(Window window);
// A copy of the window's record; false when there is no such window.
bool findWindow(HWND handle, Window& window);
// Runs change on the window's record under the table's lock; false when there is no such window.
template <typename Change>
bool changeWindow(HWND handle, Change change);
bool changeWindowRecord(HWND handle, void (*change)(Window&, void*), void* context);
void eraseWindow(HWND handle);
std::vector<HWND> childrenOf(HWND parent);
// Windows that hear system broadcasts: top-level ones (no parent, not message-only).
std::vector<HWND> topLevelWindows();
// The thread ended: its windows go without their procedures being called.
void forgetThreadWindows(DWORD threadId);

// The window's procedure with the message; 0 when the window is gone.
LRESULT callProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a delivery to the window's thread; false when the window or its thread is gone.
bool deliverTo(HWND window, Delivery delivery);

template <typename Change>
bool changeWindow(HWND handle, Change change) {
  return changeWindowRecord(
      handle, [](Window& window, void* context) { (*static_cast<Change*>(context))(window); }, &change);
}

}  // namespace standin::windows
