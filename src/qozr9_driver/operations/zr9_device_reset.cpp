// The reset road of the module device and the MustResetDevice drop.
#include <ntddk.h>

#include "qoapal/kernel/component.h"
#include "qoapal/kernel/user_memory.h"
#include "qozr9_driver/zr9_device.h"
#include "sass/kernel/kernel_session.h"

namespace qozr9_driver {

namespace {
constexpr std::uint32_t kOnlyTheReset = 1;
constexpr LONGLONG kDrainStep = -10 * 1000 * 10;  // 10 ms in relative 100-ns units
}  // namespace

void ZR9Device::mustReset(const nQOAPALS100::tStatus& failure) noexcept {
  mergeSavedSetupStatus(failure);
  setSetupLevel(kMustResetDevice);
}

nQOAPALS100::tStatus ZR9Device::savedSetupStatusCopy() noexcept {
  acquireSpinLock();
  nQOAPALS100::tStatus copy = savedSetupStatus_;
  releaseSpinLock();
  return copy;
}

void ZR9Device::replaceSavedSetupStatus(const nQOAPALS100::tStatus& status) noexcept {
  acquireSpinLock();
  savedSetupStatus_ = status;
  releaseSpinLock();
}

void ZR9Device::mergeSavedSetupStatus(const nQOAPALS100::tStatus& status) noexcept {
  acquireSpinLock();
  savedSetupStatus_.merge(status);
  releaseSpinLock();
}

void ZR9Device::resetHelper(nQOAPAL000::tRequest& request, std::uint64_t image, std::uint32_t imageSize,
                            std::uint8_t keepLock, nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return;
  setRunState(kBusy);
  quiesceSessions();
  if (setupLevel() >= kZR9ControllersCreated) {
    if (sass::kernel::KernelResourceLock* lock = currentResourceLock()) lock->invalidate();
  }
  // No time limit: every waiter was woken above, and a client that stops answering the host's
  // memory callbacks loses its connection, so each running operation ends.
  while (activeCount() > kOnlyTheReset) {
    LARGE_INTEGER interval;
    interval.QuadPart = kDrainStep;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
  }
  destroyHelper();
  const nQOAPAL000::tUserBuffer bitstream{image, imageSize,
                                          request.irp != nullptr ? IoGetRequestorProcessId(request.irp) : 0};
  createHelper(&request, image != 0 ? &bitstream : nullptr, status);
  auto* session = sass::kernel::KernelSession::of(request);
  if (status.isNotFatal() && session != nullptr) {
    session->attach(currentResourceLock());
    session->revalidate();
    session->copy().free();
    if (keepLock != 0) session->lock(status);
  }
  setRunState(kRunning);
}

}  // namespace qozr9_driver
