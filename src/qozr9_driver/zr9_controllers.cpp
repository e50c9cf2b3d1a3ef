#include "qozr9_driver/zr9_controllers.h"

namespace qozr9_driver {

namespace {

// The module flash's checks belong to its place in the order: before slot RAM is touched.
ZR9FlashController& checkedFlash(ZR9FlashController& flash, nQOAPALS100::tStatus& status) noexcept {
  flash.checkStatus(status);
  flash.checkIdentification(status);
  flash.checkAll(status);
  return flash;
}

}  // namespace

// Every member does nothing of its own once the status holds an error, so the first failure
// stops all further hardware activity.
ZR9Controllers::ZR9Controllers(ZR9RegisterMaps& maps, brakmoTools::QuillRegisterMaps& quill,
                               nQOAPALS100::tStatus& status, ControllerClocks clocks) noexcept
    : rail_(maps.base(), quill.digitalOutputs(), status, clocks),
      flash_(maps.base(), clocks),
      slotRamAccess_((checkedFlash(flash_, status), maps.slot()), status, clocks),
      commandFifo_(maps.thread(), maps.sourceStreams(), slotRamAccess_, status, clocks),
      completionMonitor_(maps.thread(), maps.slot(), clocks),
      switchStateBuffers_(status),
      resourceLockCreated_(switchStateBuffers_.resourceLock().valid() ? 1 : 0),
      selfTest_(maps.base()) {
  selfTest_.check(status);
}

}  // namespace qozr9_driver
