#include "qozr9_driver/zr9_controllers.h"

namespace qozr9_driver {

// Every member does nothing of its own once the status holds an error, so the first failure
// stops all further hardware activity.
ZR9Controllers::ZR9Controllers(ZR9RegisterMaps& maps, brakmoTools::QuillRegisterMaps& quill,
                               nQOAPALS100::tStatus& status) noexcept
    : rail_(maps.base(), quill.digitalOutputs(), status),
      slotRamAccess_(maps.slot(), status),
      commandFifo_(maps.thread(), maps.sourceStreams(), slotRamAccess_, status),
      completionMonitor_(maps.thread(), maps.slot()),
      switchStateBuffers_(status),
      resourceLockCreated_(switchStateBuffers_.resourceLock().valid() ? 1 : 0) {}

}  // namespace qozr9_driver
