#include "handle_table.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace standin {

DWORD HandleObject::deviceIoControl(DWORD, void*, DWORD, void*, DWORD, DWORD& returned, OVERLAPPED*) {
  returned = 0;
  return ERROR_INVALID_FUNCTION;
}
DWORD HandleObject::read(void*, DWORD, DWORD& done, OVERLAPPED*) {
  done = 0;
  return ERROR_INVALID_HANDLE;
}
DWORD HandleObject::write(const void*, DWORD, DWORD& done, OVERLAPPED*) {
  done = 0;
  return ERROR_INVALID_HANDLE;
}

class HandleTable {
 public:
  HANDLE insert(std::shared_ptr<HandleObject> object) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Handles are multiples of 4 as on Windows, start well away from 0 and the pseudo-handles,
    // and are never reused, so a stale handle fails instead of naming a new object.
    if (next_ >= kLast) {
      SetLastError(ERROR_NO_SYSTEM_RESOURCES);
      return nullptr;
    }
    const std::uintptr_t value = next_;
    next_ += 4;
    ++object->handleCount_;
    objects_.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
  }

  std::shared_ptr<HandleObject> lookup(HANDLE handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == objects_.end() ? nullptr : it->second;
  }

  DWORD remove(HANDLE handle, bool requireClosable) {
    std::shared_ptr<HandleObject> object;
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
      if (it == objects_.end()) return ERROR_INVALID_HANDLE;
      if (requireClosable && !it->second->closableByCloseHandle()) return ERROR_INVALID_HANDLE;
      object = std::move(it->second);
      objects_.erase(it);
      last = --object->handleCount_ == 0;
    }
    // Outside the lock: cleanup may wait for the object's running calls.
    if (last) object->onLastHandleClosed();
    return ERROR_SUCCESS;
  }

 private:
  static constexpr std::uintptr_t kFirst = 0x1000;
  static constexpr std::uintptr_t kLast = 0x7FFFFFF0;  // below the predefined registry keys
  std::mutex mutex_;
  std::uintptr_t next_ = kFirst;
  std::unordered_map<std::uintptr_t, std::shared_ptr<HandleObject>> objects_;
};

namespace {
HandleTable& table() {
  static HandleTable* instance = new HandleTable();  // lives until the process ends
  return *instance;
}
}  // namespace

HANDLE insertHandle(std::shared_ptr<HandleObject> object) { return table().insert(std::move(object)); }
std::shared_ptr<HandleObject> lookupHandle(HANDLE handle) { return table().lookup(handle); }
DWORD removeHandle(HANDLE handle, bool requireClosable) { return table().remove(handle, requireClosable); }

}  // namespace standin
