// Named semaphores, one object per machine root: every process that creates or opens a name gets
// the same count. The state lives in a small file under <machine root>/kernel-objects, mapped
// shared by every holder, with a table of the processes that hold handles; holders whose process
// is gone are dropped, and the object disappears with its last holder, killed or not.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "sync_objects.h"

namespace standin {

struct MachineSemaphoreState;

class MachineSemaphoreObject final : public WaitableObject {
 public:
  // Creates the named semaphore (create) or opens an existing one (!create). On success existed
  // tells whether it was there already; on failure the result is null and error a Win32 code.
  static std::shared_ptr<MachineSemaphoreObject> createOrOpen(std::u16string_view name, LONG initialCount,
                                                              LONG maximumCount, bool create, bool& existed,
                                                              DWORD& error);
  ~MachineSemaphoreObject() override;

  // The process-wide wait machinery never sees this object: it has its own wait.
  bool isSignaled(DWORD) const override { return false; }

  // WAIT_OBJECT_0 (count taken), WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
  DWORD wait(DWORD milliseconds);
  // Adds count; false with ERROR_TOO_MANY_POSTS when the maximum would be passed.
  DWORD release(LONG count, LONG& previous);

  MachineSemaphoreObject(int descriptor, MachineSemaphoreState* state, std::string path);

 private:
  int descriptor_;
  MachineSemaphoreState* state_;
  std::string path_;
  long holderPid_;  // the process whose holder entry this handle counts in
};

}  // namespace standin
