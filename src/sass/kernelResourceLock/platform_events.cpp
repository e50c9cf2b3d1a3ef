/*
 * Wraps Win32 event creation and waiting, turning null handles and failed waits into status codes.
 */
#include "sass/platform_events.h"

namespace nQOAPAL000 {

void createEvent(HANDLE& event, nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return;
  event = nullptr;
  // FALSE asks for auto-reset and TRUE for an initially signalled event, so the first wait passes
  // at once.
  event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  if (event == nullptr) {
    status.setCodeIfMoreSevere(nQOAPALS100::tStatus::kOsFault, "qozr9", __FILE__, __LINE__);
  }
}

bool waitForEvent(HANDLE event, nQOAPALS100::tStatus& status) noexcept {
  if (status.isFatal()) return false;
  if (event != nullptr && WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) return true;
  status.setCodeIfMoreSevere(kWaitFailed, "qozr9", __FILE__, __LINE__);
  return false;
}

}  // namespace nQOAPAL000
