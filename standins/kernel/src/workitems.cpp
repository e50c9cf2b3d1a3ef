// Work items: each queued item runs on a system worker thread at passive level.
#include <atomic>
#include <thread>

#include "internal.h"

using namespace standin::kernel;
using namespace standin::kernel::detail;

// Runs each queued routine on a detached thread of its own, while a shared count tells
// drainWorkItems when none are left. An item may be queued once at a time; its flag drops before
// the routine runs and the thread does not touch the item afterwards, so the routine may free it.
// Freeing an item that is still queued is a bug check.
struct _IO_WORKITEM {
  PDEVICE_OBJECT device;
  std::atomic<bool> queued{false};
};

namespace {
std::mutex& pendingLock() {
  // Never destroyed, so a detached worker can still take it while the process exits.
  static std::mutex* lock = new std::mutex();
  return *lock;
}
std::condition_variable& pendingWake() {
  static std::condition_variable* wake = new std::condition_variable();
  return *wake;
}
std::uint64_t pending = 0;
}  // namespace

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT device) {
  auto* item = static_cast<PIO_WORKITEM>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_IO_WORKITEM), 0x6b726f57));  // 'Work'
  if (item == nullptr) return nullptr;
  new (item) _IO_WORKITEM{device};
  return item;
}

VOID IoFreeWorkItem(PIO_WORKITEM item) {
  if (item->queued.load()) bugCheck("IoFreeWorkItem: the item is still queued");
  item->~_IO_WORKITEM();
  ExFreePoolWithTag(item, 0x6b726f57);
}

VOID IoQueueWorkItem(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE, PVOID context) {
  if (item->queued.exchange(true)) bugCheck("IoQueueWorkItem: the item is already queued");
  {
    std::lock_guard guard(pendingLock());
    // Counted before the thread starts, so a drain that follows at once waits for it.
    ++pending;
  }
  std::thread([item, routine, context] {
    PDEVICE_OBJECT device = item->device;
    item->queued.store(false);  // the routine may queue or free its item again
    routine(device, context);
    std::lock_guard guard(pendingLock());
    if (--pending == 0) pendingWake().notify_all();
  }).detach();
}

namespace standin::kernel {
void drainWorkItems() {
  std::unique_lock lock(pendingLock());
  pendingWake().wait(lock, [] { return pending == 0; });
}
}  // namespace standin::kernel
