// Views of driver-owned buffers: one mapping thread per view stays inside request 0x22FC00 for as
// long as the view exists.
#include "component_name.h"
#include <memory>
#include <new>

#include "device_request.h"
#include "qoapal/device_interface_proxy.h"
#include "qoapal/win32_status.h"

namespace nQOAPAL000 {

namespace {

// Everything the mapping thread uses. Shared by the thread and mapMemory, so neither a failed
// release nor a destroyed mapping record leaves the thread with freed memory or a closed handle.
struct tMappingContext {
  HANDLE device = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
  tMapRequest request{};
  volatile std::uint64_t result = 0;  // written by the driver in this process
  nQOAPALS100::tStatus status;

  tMappingContext() = default;
  tMappingContext(const tMappingContext&) = delete;
  tMappingContext& operator=(const tMappingContext&) = delete;
  ~tMappingContext() {
    if (event != nullptr) CloseHandle(event);
  }
};

using tContextReference = std::shared_ptr<tMappingContext>;

DWORD WINAPI runMappingThread(LPVOID parameter) {
  const std::unique_ptr<tContextReference> reference(static_cast<tContextReference*>(parameter));
  tMappingContext& context = **reference;
  detail::callDevice(context.device, detail::tDeviceCall::control, kMapMemoryRequest, &context.request,
                     sizeof context.request, nullptr, 0, context.status);
  // The driver sets the event only for a view; a refusal must wake the caller as well.
  if (context.status.isFatal()) SetEvent(context.event);
  return 0;
}

void fail(nQOAPALS100::tStatus& status, std::int32_t code, std::uint32_t line) noexcept {
  status.setCodeIfMoreSevere(code, ZR9_COMPONENT_NAME, __FILE__, line);
}

}  // namespace

std::uint64_t tDeviceInterfaceProxy::mapMemory(std::uint16_t kind, std::uint32_t size, std::uint8_t flag,
                                               tMemoryMapping& mapping, nQOAPALS100::tStatus& status) {
  if (status.isFatal()) return 0;
  if (mapping.mappedAddress != 0 || mapping.thread != nullptr) {
    // One view per record: overwriting would lose the live view's thread.
    fail(status, nQOAPALS100::tStatus::kInvalidParameter, __LINE__);
    return 0;
  }
  mapping.transport = this;
  const std::uint32_t recordSize = mapping.status.size;
  mapping.status = nQOAPALS100::tStatus();  // code 0, no location
  mapping.status.size = recordSize;

  tContextReference context;
  tContextReference* threadReference = nullptr;
  try {
    context = std::make_shared<tMappingContext>();
    threadReference = new tContextReference(context);
  } catch (const std::bad_alloc&) {
    fail(status, nQOAPALS100::tStatus::kMemoryFull, __LINE__);
    return 0;
  }
  std::unique_ptr<tContextReference> pendingReference(threadReference);
  context->device = handle_.load();
  context->event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (context->event == nullptr) {
    setStatusFromWin32Error(GetLastError(), status, __FILE__, __LINE__);
    return 0;
  }
  context->request.resultAddress = reinterpret_cast<std::uint64_t>(&context->result);
  context->request.eventHandle = reinterpret_cast<std::uint64_t>(context->event);
  context->request.size = size;
  context->request.kind = kind;
  context->request.flag = flag;
  mapping.request = context->request;

  HANDLE thread = CreateThread(nullptr, 0, &runMappingThread, threadReference, 0, nullptr);
  if (thread == nullptr) {
    const DWORD error = GetLastError();
    setStatusFromWin32Error(error != ERROR_SUCCESS ? error : ERROR_NOT_ENOUGH_MEMORY, status, __FILE__, __LINE__);
    return 0;
  }
  static_cast<void>(pendingReference.release());  // the thread owns it now

  // The view exists once the event is set; a thread that ended has no view, whatever it answered.
  const HANDLE waitables[2] = {context->event, thread};
  const DWORD waited = WaitForMultipleObjects(2, waitables, FALSE, INFINITE);
  if (waited == WAIT_FAILED) {
    const DWORD error = GetLastError();
    CloseHandle(thread);  // the thread keeps its context; its view ends with the device handle
    setStatusFromWin32Error(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE, status, __FILE__, __LINE__);
    return 0;
  }
  const std::uint64_t address = context->result;
  const bool threadEnded = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
  if (address != 0 && !threadEnded) {
    mapping.thread = thread;
    mapping.mappedAddress = address;
    return address;
  }

  // No usable view: the driver refused it, or it has already been released again.
  if (!threadEnded) WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  mapping.status.merge(context->status);
  if (mapping.status.isNotFatal()) fail(mapping.status, nQOAPALS100::tStatus::kSoftwareFault, __LINE__);
  status.merge(mapping.status);
  mapping.mappedAddress = 0;
  return 0;
}

void tDeviceInterfaceProxy::unmapMemory(tMemoryMapping& mapping) {
  if (mapping.mappedAddress == 0) return;
  if (mapping.transport != nullptr) {
    nQOAPALS100::tStatus releaseStatus;
    std::uint64_t address = mapping.mappedAddress;
    mapping.transport->ioctl(kUnmapMemoryRequest, &address, sizeof address, nullptr, 0, releaseStatus);
    // The driver completes the pending 0x22FC00 when it releases the view. After a failed release
    // the thread stays in the driver until the device handle closes; its context keeps it safe.
    if (releaseStatus.isNotFatal() && mapping.thread != nullptr) WaitForSingleObject(mapping.thread, INFINITE);
  }
  if (mapping.thread != nullptr) CloseHandle(mapping.thread);
  mapping.thread = nullptr;
  mapping.mappedAddress = 0;
}

}  // namespace nQOAPAL000
