// One object per loaded copy of the run time, made on first use and freed when that copy is
// unloaded: processes load and unload several copies, and an unloaded copy must leave nothing behind.
#pragma once

#include <atomic>

namespace gwrt {

template <class T>
class LibrarySingleton {
 public:
  constexpr LibrarySingleton() noexcept = default;

  T& get() {
    T* current = instance_.load(std::memory_order_acquire);
    if (current != nullptr) return *current;
    T* fresh = new T;
    if (!instance_.compare_exchange_strong(current, fresh, std::memory_order_acq_rel)) {
      delete fresh;  // another thread made it first
      return *current;
    }
    return *fresh;
  }

  // Called from the library's destructor; a use after it makes a new object.
  void release() noexcept { delete instance_.exchange(nullptr, std::memory_order_acq_rel); }

 private:
  std::atomic<T*> instance_{nullptr};
};

}  // namespace gwrt
