// I/O manager internals shared by its sources.
#pragma once
#include "internal.h"

namespace standin::kernel::detail {

inline constexpr ULONG kSynchronousFsdFlag = 0x80000000;

// The host's wait for an IRP it sent.
struct HostIrp {
  std::mutex lock;
  std::condition_variable wake;
  bool completed = false;
};

struct IoStatusResult {
  NTSTATUS status;
  ULONG_PTR information;
};

std::mutex& deviceLock();
// A deleted device object's reported power state goes with it (its address may come back).
void forgetPowerReport(PDEVICE_OBJECT device);
void initializeDriverObject(PDRIVER_OBJECT driver);
NTSTATUS defaultDispatch(PDEVICE_OBJECT device, PIRP irp);
PIRP allocateHostIrp(PDEVICE_OBJECT target, UCHAR major, PFILE_OBJECT file);
// Sends the IRP (its next stack location filled) and waits until it has been completed.
IoStatusResult runIrp(PDEVICE_OBJECT target, PIRP irp);

}  // namespace standin::kernel::detail
