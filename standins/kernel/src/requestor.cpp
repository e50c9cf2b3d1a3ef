// The requesting client of the current thread: user-memory copies, its events by handle.
#include <new>

#include "internal.h"

namespace standin::kernel {
namespace {
// Ties each thread to the client whose request it serves, and turns that client's event handles
// into KEVENT-shaped proxies. RequestorScope sets the thread's client, the copy and handle
// routines read it, and a proxy then holds its own reference to the client. A proxy can therefore
// be set or released on a thread that has no scope. Each successful ObReferenceObjectByHandle
// needs one ObDereferenceObject, which frees proxy and record.
thread_local std::shared_ptr<Requestor> current;

// The object behind an event handle of a client: a KEVENT-shaped proxy that the driver sets.
struct UserEventRecord {
  std::shared_ptr<Requestor> requestor;
  std::uint64_t handle;
  LONG references;
};

struct ObjectTypeRecord {
  int kind;
};
ObjectTypeRecord eventType{1};
POBJECT_TYPE eventTypePointer = reinterpret_cast<POBJECT_TYPE>(&eventType);
}  // namespace

Requestor::~Requestor() = default;

void Requestor::alert() {
  // The flag goes up before the wake, so a waiter roused by it can already see the alert.
  alerted_.store(true);
  detail::wakeAllWaiters();
}

// The earlier client is parked in previous_ and put back by the destructor, so nested scopes must
// end in reverse order on the thread that opened them.
RequestorScope::RequestorScope(std::shared_ptr<Requestor> requestor) : previous_(std::move(current)) {
  current = std::move(requestor);
}
RequestorScope::~RequestorScope() { current = std::move(previous_); }

std::shared_ptr<Requestor> currentRequestor() { return current; }

namespace detail {
NTSTATUS setUserEvent(PRKEVENT proxy) {
  auto* record = reinterpret_cast<UserEventRecord*>(proxy->Header.Private);
  return record->requestor->setEvent(record->handle);
}
}  // namespace detail

}  // namespace standin::kernel

using namespace standin::kernel;

POBJECT_TYPE* ExEventObjectType = &eventTypePointer;

NTSTATUS StandinCopyFromUser(PVOID destination, const VOID* userSource, SIZE_T length) {
  if (length == 0) return STATUS_SUCCESS;
  auto requestor = currentRequestor();
  if (!requestor) return STATUS_ACCESS_VIOLATION;  // not in a request: the memory is not the caller's
  return requestor->copyFromUser(destination, reinterpret_cast<std::uint64_t>(userSource), length);
}

NTSTATUS StandinCopyToUser(PVOID userDestination, const VOID* source, SIZE_T length) {
  if (length == 0) return STATUS_SUCCESS;
  auto requestor = currentRequestor();
  if (!requestor) return STATUS_ACCESS_VIOLATION;
  return requestor->copyToUser(reinterpret_cast<std::uint64_t>(userDestination), source, length);
}

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK, POBJECT_TYPE objectType, KPROCESSOR_MODE accessMode,
                                   PVOID* object, PVOID) {
  *object = nullptr;
  // Types are told apart by address alone, so callers pass *ExEventObjectType.
  if (objectType != eventTypePointer) return STATUS_OBJECT_TYPE_MISMATCH;
  auto requestor = currentRequestor();
  if (!requestor || accessMode != UserMode) return STATUS_INVALID_HANDLE;
  const NTSTATUS status = requestor->checkEvent(reinterpret_cast<std::uint64_t>(handle));
  if (!NT_SUCCESS(status)) return status;
  auto* record = new (std::nothrow) UserEventRecord{requestor, reinterpret_cast<std::uint64_t>(handle), 1};
  auto* proxy = new (std::nothrow) KEVENT{};
  // One allocation may have succeeded without the other; deleting null does nothing, so both cases
  // share this path.
  if (record == nullptr || proxy == nullptr) {
    delete record;
    delete proxy;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  proxy->Header.Type = detail::kUserEventType;
  proxy->Header.Private = reinterpret_cast<ULONG_PTR>(record);
  *object = proxy;
  return STATUS_SUCCESS;
}

VOID ObDereferenceObject(PVOID object) {
  auto* header = static_cast<DISPATCHER_HEADER*>(object);
  if (header == nullptr || header->Type != detail::kUserEventType) return;  // devices and files: not counted here
  auto* record = reinterpret_cast<UserEventRecord*>(header->Private);
  // The call that brings the count from 1 to 0 frees both halves; deleting the record also drops
  // its hold on the client.
  if (InterlockedDecrement(&record->references) == 0) {
    delete record;
    delete static_cast<PKEVENT>(object);
  }
}
