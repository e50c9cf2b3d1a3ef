/*
 * Turns create, cleanup, close, read, write and device control requests into calls on the device
 * core and completes their IRPs. Each handler gathers its outcome in a status object, which is
 * translated to NTSTATUS at the end. A create ties a session to the file object, and later
 * requests reach it, and the interface it was opened through, from there. An IRP is left
 * uncompleted here only when it goes to the lower driver or when a device control handler reports
 * it as pending.
 */
#include "qoapal/kernel/device.h"

#include "qoapal/kernel/component.h"
#include "qoapal/kernel/status_conversion.h"

namespace nQOAPAL000 {

namespace {

constexpr const char* kSource = "qoapal/protons/driver/win2000K/tDevice";

// Folds the letters a to z only; other characters must match exactly.
WCHAR upper(WCHAR c) noexcept { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - u'a' + u'A') : c; }

bool equalNoCase(const WCHAR* a, uint32_t aLength, const UNICODE_STRING& b) noexcept {
    // UNICODE_STRING lengths are in bytes, whereas aLength counts characters.
    if (aLength != b.Length / sizeof(WCHAR)) return false;
    for (uint32_t i = 0; i < aLength; ++i) {
        if (upper(a[i]) != upper(b.Buffer[i])) return false;
    }
    return true;
}

}  // namespace

tDevice::~tDevice() {
    // An item is null when initialize stopped before allocating it or the allocation failed.
    if (powerWorkItem_ != nullptr) IoFreeWorkItem(powerWorkItem_);
    if (startWorkItem_ != nullptr) IoFreeWorkItem(startWorkItem_);
}

void tDevice::initialize(tDeviceStack* stack, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return;
    stack_ = stack;
    IoInitializeRemoveLock(&stack->removeLock, 0x6C617061, 0, 0);  // 'apal'
    // Both work items are allocated ahead of use, so queueStart, called from a completion routine,
    // needs no memory and cannot fail. If the second allocation fails, the first item is left to
    // the destructor.
    powerWorkItem_ = IoAllocateWorkItem(stack->functional);
    if (powerWorkItem_ == nullptr) {
        recordFailure(status, nQOAPALS100::tStatus::kMemoryFull, kSource, __LINE__);
        return;
    }
    startWorkItem_ = IoAllocateWorkItem(stack->functional);
    if (startWorkItem_ == nullptr) recordFailure(status, nQOAPALS100::tStatus::kMemoryFull, kSource, __LINE__);
}

NTSTATUS tDevice::complete(PIRP irp, NTSTATUS status, uint64_t information) noexcept {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = static_cast<ULONG_PTR>(information);
    // The IRP may be gone once it is completed, so the parameter is returned instead of a field of
    // the IRP.
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS tDevice::passDown(tRequest& request) noexcept {
    // The lower driver gets this same stack location and completes the IRP, so the caller must not
    // touch or complete it afterwards.
    IoSkipCurrentIrpStackLocation(request.irp);
    return IoCallDriver(stack_->lower, request.irp);
}

tInterface* tDevice::findInterface(const tRequest& request) {
    if (request.file == nullptr) return nullptr;
    const UNICODE_STRING& name = request.file->FileName;
    const uint32_t length = name.Length / sizeof(WCHAR);
    if (name.Buffer == nullptr || length <= 1) return nullptr;
    tInterface* const* interfaces = getInterfaces();
    if (interfaces == nullptr) return nullptr;
    for (; *interfaces != nullptr; ++interfaces) {
        // The file name starts with a backslash, which is skipped: a name of \02 has length 3, and
        // its last two characters match the interface at index 2. An empty name or a lone
        // backslash opens the device without an interface.
        if (equalNoCase(name.Buffer + 1, length - 1, (*interfaces)->referenceString())) return *interfaces;
    }
    return nullptr;
}

NTSTATUS tDevice::dispatchCreate(tRequest& request) {
    tInterface* chosen = findInterface(request);
    nQOAPALS100::tStatus status;
    tDeviceSession* session = createSession(request, chosen, status);
    if (status.isFatal() && session != nullptr) {
        // A session that reports an error is not kept: no close follows a failed create.
        destroySession(request, session);
        session = nullptr;
    }
    if (status.isNotFatal()) countOpen(1);
    // Stored after a failed create too, where it is null, so the file never points at a destroyed
    // session.
    if (request.file != nullptr) request.file->FsContext = session;
    return complete(request.irp, statusToNtStatus(status.code), 0);
}

NTSTATUS tDevice::dispatchCleanup(tRequest& request) {
    cleanupSession(request);
    return complete(request.irp, STATUS_SUCCESS, 0);
}

NTSTATUS tDevice::dispatchClose(tRequest& request) {
    closeSession(request);
    return complete(request.irp, STATUS_SUCCESS, 0);
}

NTSTATUS tDevice::dispatchRead(tRequest& request, uint64_t userAddress, uint64_t length) {
    // The user address means something only in the requesting process, so the process id travels
    // with it.
    tUserBuffer buffer{userAddress, length, IoGetRequestorProcessId(request.irp)};
    nQOAPALS100::tStatus status;
    const uint64_t count = read(request, buffer, status);
    return complete(request.irp, statusToNtStatus(status.code), count);
}

NTSTATUS tDevice::dispatchWrite(tRequest& request, uint64_t userAddress, uint64_t length) {
    tUserBuffer buffer{userAddress, length, IoGetRequestorProcessId(request.irp)};
    nQOAPALS100::tStatus status;
    const uint64_t count = write(request, buffer, status);
    return complete(request.irp, statusToNtStatus(status.code), count);
}

NTSTATUS tDevice::dispatchDeviceControl(tRequest& request, uint32_t code, void* input, uint64_t inputLength,
                                        void* output, uint64_t outputLength) {
    // Internal device control shares this entry, and requests of that kind go to the lower driver.
    if (request.stack->MajorFunction != IRP_MJ_DEVICE_CONTROL) return passDown(request);
    nQOAPALS100::tStatus status;
    uint64_t count = 0;
    if (code == kMapMemoryCode || code == kUnmapMemoryCode) {
        const uint64_t expected = code == kMapMemoryCode ? sizeof(tMapRequestInput) : sizeof(uint64_t);
        // Memory mapping belongs to a session, and the input must have exactly the expected size:
        // a map record, or eight bytes holding the address to unmap.
        if (request.session == nullptr || inputLength != expected || input == nullptr) {
            recordFailure(status, nQOAPALS100::tStatus::kInvalidParameter, kSource, __LINE__);
        } else if (code == kMapMemoryCode) {
            tMapRequestInput mapInput;
            __builtin_memcpy(&mapInput, input, sizeof mapInput);
            serveMapRequest(request, mapInput, status);
            count = expected;
        } else {
            uint64_t address = 0;
            __builtin_memcpy(&address, input, sizeof address);
            serveUnmapRequest(request, address);
            count = expected;
        }
    } else if (request.session != nullptr && request.session->interface() != nullptr) {
        count = request.session->interface()->dispatch(request, code, input, inputLength, output, outputLength, status);
    } else {
        count = deviceControl(request, code, input, inputLength, output, outputLength, status);
    }
    const NTSTATUS result = statusToNtStatus(status.code);
    // Code 52011 ends up here. The IRP may already have been completed elsewhere, so it is not
    // touched again.
    if (result == STATUS_PENDING) return STATUS_PENDING;  // the handler has taken the IRP over
    return complete(request.irp, result, count);
}

}  // namespace nQOAPAL000
