/*
 * Builds a lock from an auto-reset event: acquire takes the signal by waiting and release puts it
 * back, while invalidate clears valid_ and signals, so blocked acquires wake and fail.
 */
#include "sass/kernel_resource_lock.h"

#include "sass/platform_events.h"

namespace sass {

namespace {
constexpr const char* kFile = "KernelResourceLock";
}

KernelResourceLock::KernelResourceLock(nQOAPALS100::tStatus& status) noexcept {
  nQOAPAL000::createEvent(event_, status);
  valid_.store(status.isNotFatal() && event_ != nullptr);
}

KernelResourceLock::~KernelResourceLock() {
  if (event_ != nullptr) CloseHandle(event_);
}

void KernelResourceLock::acquire(nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return;
  if (!valid_.load()) {
    status.setCodeIfMoreSevere(kInvalidLock, "qozr9", kFile, __LINE__);
    return;
  }
  if (!nQOAPAL000::waitForEvent(event_, status)) return;
  // Checked again because the wake-up may come from invalidate as well as from release.
  if (!valid_.load()) {
    // Pass the wake-up on so that every other waiter fails too.
    SetEvent(event_);
    status.setCodeIfMoreSevere(kInvalidLock, "qozr9", kFile, __LINE__);
  }
}

void KernelResourceLock::release() noexcept {
  if (event_ != nullptr) SetEvent(event_);
}

void KernelResourceLock::invalidate() noexcept {
  // Cleared before the signal, so a waiter woken by it reads false.
  valid_.store(false);
  if (event_ != nullptr) SetEvent(event_);
}

}  // namespace sass
