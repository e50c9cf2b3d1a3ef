// The one-holder lock that guards a simulated module's switch-state buffer, as the kernel driver's
// resource lock guards a real module's: an auto-reset event that is signalled while the lock is free.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "qoapal/status.h"

namespace sass {

class KernelResourceLock {
 public:
  // Code of an acquire on a lock that was invalidated (before or during the wait).
  static constexpr int32_t kInvalidLock = static_cast<int32_t>(0xBFFA500Fu);

  // Creates the event; the lock stays invalid (every acquire fails) when that fails, and the
  // failure (-52008) is left in the status.
  explicit KernelResourceLock(nQOAPALS100::tStatus& status) noexcept;
  virtual ~KernelResourceLock();

  KernelResourceLock(const KernelResourceLock&) = delete;
  KernelResourceLock& operator=(const KernelResourceLock&) = delete;

  // Waits without a time limit until the caller holds the lock. Nothing happens when the status
  // already holds an error.
  void acquire(nQOAPALS100::tStatus& status) noexcept;

  // The holder gives the lock back: one waiter (or the next acquire) goes through.
  void release() noexcept;

  // Final: wakes every waiter, and every waiting or later acquire fails with kInvalidLock.
  void invalidate() noexcept;

  bool isValid() const noexcept { return valid_.load(); }

 private:
  HANDLE event_ = nullptr;
  std::atomic<bool> valid_{false};
};

}  // namespace sass
