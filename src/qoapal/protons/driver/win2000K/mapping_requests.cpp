// Requests 0x22FC00 (map, then hold the IRP while the view lives) and 0x22FC04 (end one view).
#include "qoapal/kernel/component.h"
#include "qoapal/kernel/device.h"
#include "qoapal/kernel/memory.h"
#include "qoapal/kernel/status_conversion.h"

namespace nQOAPAL000 {

namespace {

constexpr const char* kSource = "qoapal/protons/driver/win2000K/tDevice";

// Holds the caller's event object for the request's life.
class tReferencedEvent {
public:
    explicit tReferencedEvent(uint64_t handle) noexcept {
        result_ = ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(handle), EVENT_MODIFY_STATE, *ExEventObjectType,
                                            UserMode, &object_, nullptr);
    }
    ~tReferencedEvent() {
        if (object_ != nullptr) ObDereferenceObject(object_);
    }
    tReferencedEvent(const tReferencedEvent&) = delete;
    tReferencedEvent& operator=(const tReferencedEvent&) = delete;
    NTSTATUS result() const noexcept { return result_; }
    void set() const noexcept { KeSetEvent(static_cast<PKEVENT>(object_), IO_NO_INCREMENT, FALSE); }

private:
    PVOID object_ = nullptr;
    NTSTATUS result_;
};

}  // namespace

void tDevice::serveMapRequest(tRequest& request, const tMapRequestInput& input, nQOAPALS100::tStatus& status) {
    tReferencedEvent event(input.eventHandle);
    if (!NT_SUCCESS(event.result())) {
        setStatusFromNtStatus(event.result(), status, kSource, __LINE__);
        return;
    }
    tObjectOwner<tUserMemoryMap> mapping;
    if (input.kind > 1) {
        recordFailure(status, nQOAPALS100::tStatus::kInvalidParameter, kSource, __LINE__);
    } else {
        mapping.reset(createObject<tUserMemoryMap>(status, input.size, input.selector, input.kind, status));
        if (status.isNotFatal()) mapMemory(request, *mapping.get(), status);
    }
    if (status.isFatal()) return;  // nothing mapped is kept; the caller's event stays clear

    const uint64_t address = mapping->userAddress();
    if (!NT_SUCCESS(StandinCopyToUser(reinterpret_cast<void*>(input.resultAddress), &address, sizeof address))) {
        recordFailure(status, nQOAPALS100::tStatus::kInvalidParameter, kSource, __LINE__);
    }
    tKeyedObjectMap& tree = request.session->mappings();
    mapping->key = address;
    tree.insert(mapping.get());
    event.set();
    // Ends when 0x22FC04 names this view, or with -52025 when the caller's thread ends.
    waitForEvent(mapping->event(), kWaitForever, true, status);
    tree.remove(mapping.get());
    unmapMemory(request, *mapping.get());
    mapping.reset();  // unmaps the view in the caller's process
}

void tDevice::serveUnmapRequest(tRequest& request, uint64_t userAddress) {
    tKeyedObjectMap& tree = request.session->mappings();
    // Signalled under the tree's mutex, so a view that ends at this moment is never touched freed.
    tMutexLock lock(tree.mutex());
    tKeyedMapEntry* entry = tree.find(userAddress);
    if (entry != nullptr) KeSetEvent(static_cast<tUserMemoryMap*>(entry)->event(), IO_NO_INCREMENT, FALSE);
}

}  // namespace nQOAPAL000
