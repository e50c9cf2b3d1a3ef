/*
 * Keeps the window classes and windows in one table behind one lock, and routes messages to window
 * procedures. Lookups hand out copies, so callers work on a record after the lock is released,
 * while changes go through changeWindowRecord. Each class counts its windows, and insertion,
 * erasure and thread end keep that count current so that a class in use cannot be unregistered.
 * callProcedure runs a procedure on the calling thread; deliverTo passes the message to the
 * owner's queue instead.
 */
#include "windows/window_table.h"

#include <map>
#include <mutex>

#include "text.h"

namespace standin::windows {

namespace {

struct Table {
  std::mutex lock;
  std::vector<WindowClass> classes;
  std::map<HWND, Window> windows;
  ATOM nextAtom = 0xC000;
  // The starting value is the desktop's handle; insertWindow adds 0x10 before use, so the first
  // window gets 0x10010.
  ULONG_PTR nextWindow = 0x10000;
};

// Never destroyed: threads may still end (and forget their windows) while the process exits.
Table& table() {
  static Table* instance = new Table;
  return *instance;
}

bool isAtom(LPCWSTR name) { return reinterpret_cast<ULONG_PTR>(name) < 0x10000; }

// The result points into the classes vector, so it is valid only while the lock is held and no
// class is added or erased.
WindowClass* lookupClass(Table& t, LPCWSTR name, HINSTANCE instance) {
  for (auto& c : t.classes) {
    // An atom matches under any instance, whereas a name, compared without regard to case, must
    // also match the instance.
    if (isAtom(name) ? c.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))
                     : c.instance == instance && equalNoCase16(c.name, name)) {
      return &c;
    }
  }
  return nullptr;
}

}  // namespace

HWND desktopWindow() { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x10000)); }

ATOM registerClass(WindowClass windowClass, DWORD& error) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  if (lookupClass(t, windowClass.name.c_str(), windowClass.instance) != nullptr) {
    error = ERROR_CLASS_ALREADY_EXISTS;
    return 0;
  }
  // The last atom given out is 0xFFFE. Going on would wrap the 16-bit counter to 0, which means
  // failure; unregistering does not give atoms back.
  if (t.nextAtom == 0xFFFF) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
  windowClass.atom = t.nextAtom++;
  windowClass.windows = 0;
  t.classes.push_back(std::move(windowClass));
  return t.classes.back().atom;
}

bool unregisterClass(LPCWSTR name, HINSTANCE instance, DWORD& error) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  WindowClass* found = lookupClass(t, name, instance);
  if (found == nullptr) {
    error = ERROR_CLASS_DOES_NOT_EXIST;
    return false;
  }
  if (found->windows != 0) {
    error = ERROR_CLASS_HAS_WINDOWS;
    return false;
  }
  // The pointer difference is the element's index: the third class gives 2. Erasing shifts the
  // later classes, so found must not be used afterwards.
  t.classes.erase(t.classes.begin() + (found - t.classes.data()));
  return true;
}

bool findClass(LPCWSTR name, HINSTANCE instance, WindowClass& found) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  const WindowClass* c = lookupClass(t, name, instance);
  if (c == nullptr) return false;
  found = *c;
  return true;
}

HWND insertWindow(Window window) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  // The counter just grows, so a stale handle does not come to name a newer window.
  t.nextWindow += 0x10;
  window.handle = reinterpret_cast<HWND>(t.nextWindow);
  for (auto& c : t.classes) {
    if (c.atom == window.atom) ++c.windows;
  }
  const HWND handle = window.handle;
  t.windows.emplace(handle, std::move(window));
  return handle;
}

bool findWindow(HWND handle, Window& window) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  auto found = t.windows.find(handle);
  if (found == t.windows.end()) return false;
  window = found->second;
  return true;
}

bool changeWindowRecord(HWND handle, void (*change)(Window&, void*), void* context) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  auto found = t.windows.find(handle);
  if (found == t.windows.end()) return false;
  // Runs with the table locked, so change must not call back into a table function: the mutex is
  // not recursive.
  change(found->second, context);
  return true;
}

void eraseWindow(HWND handle) {
  std::shared_ptr<MessageQueue> queue;
  {
    Table& t = table();
    std::lock_guard guard(t.lock);
    auto found = t.windows.find(handle);
    // An unknown handle is ignored, so erasing twice does not lower the class count twice.
    if (found == t.windows.end()) return;
    for (auto& c : t.classes) {
      if (c.atom == found->second.atom && c.windows > 0) --c.windows;
    }
    queue = std::move(found->second.queue);
    t.windows.erase(found);
  }
  // Done after the table's lock is released, so the queue's lock is not taken inside it. Messages
  // still waiting for the dead handle go away here.
  if (queue) queue->dropPostedFor(handle);
}

std::vector<HWND> childrenOf(HWND parent) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  std::vector<HWND> children;
  for (const auto& [handle, window] : t.windows) {
    // Direct children only; DestroyWindow reaches deeper levels by calling itself.
    if (window.parent == parent) children.push_back(handle);
  }
  return children;
}

std::vector<HWND> topLevelWindows() {
  Table& t = table();
  std::lock_guard guard(t.lock);
  std::vector<HWND> windows;
  for (const auto& [handle, window] : t.windows) {
    if (window.parent == nullptr && !window.messageOnly && !window.destroying) windows.push_back(handle);
  }
  return windows;
}

void forgetThreadWindows(DWORD threadId) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  for (auto it = t.windows.begin(); it != t.windows.end();) {
    if (it->second.threadId != threadId) {
      ++it;
      continue;
    }
    // Lowered here as in eraseWindow; otherwise a class would seem in use after its thread ended
    // and could not be unregistered.
    for (auto& c : t.classes) {
      if (c.atom == it->second.atom && c.windows > 0) --c.windows;
    }
    it = t.windows.erase(it);
  }
}

LRESULT callProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window record;
  if (!findWindow(window, record) || record.procedure == nullptr) return 0;
  // findWindow has already released the lock, so the procedure may create, change or destroy
  // windows, including this one.
  return record.procedure(window, message, wParam, lParam);
}

bool deliverTo(HWND window, Delivery delivery) {
  Window record;
  if (!findWindow(window, record) || !record.queue) return false;
  delivery.window = window;
  // False also when the queue is closed. The delivery is then discarded unanswered, so a sender
  // must not wait on its reply.
  return record.queue->deliver(std::move(delivery));
}

}  // namespace standin::windows
