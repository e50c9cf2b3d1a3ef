// The platform layer's device model, independent of the request model: run state, operation
// counting, sessions, pending operations, and the default answers a concrete device overrides.
#pragma once

#include <wdm.h>

#include <cstdint>

#include "qoapal/kernel/keyed_object_map.h"
#include "qoapal/kernel/memory_block.h"
#include "qoapal/kernel/synchronization.h"
#include "qoapal/status.h"

namespace nQOAPAL000 {

class tDeviceCore;
class tDeviceSession;
class tUserMemoryMap;
struct tUserBuffer;
struct tProperty;

inline constexpr int32_t kDeviceStopped = -52022;

// Built by the dispatch routine for each IRP and passed to every handler.
struct tRequest {
    PIRP irp = nullptr;
    PFILE_OBJECT file = nullptr;         // of the current stack location
    tDeviceSession* session = nullptr;  // the file object's FsContext
    PIO_STACK_LOCATION stack = nullptr;

    static tRequest of(PIRP irp) noexcept;
};

// A device interface and the dispatch of its control codes.
class tInterface {
public:
    tInterface(tDeviceCore* device, const GUID& classGuid, tProperty* const* properties = nullptr) noexcept;
    virtual ~tInterface();
    tInterface(const tInterface&) = delete;
    tInterface& operator=(const tInterface&) = delete;

    // Answers the bytes written into output; the base passes everything to the device.
    virtual uint64_t dispatch(tRequest& request, uint32_t code, void* input, uint64_t inputLength, void* output,
                              uint64_t outputLength, nQOAPALS100::tStatus& status);

    // The index in the device's interface list as two upper-case hexadecimal digits.
    void setReferenceIndex(uint32_t index) noexcept;
    const UNICODE_STRING& referenceString() const noexcept { return referenceString_; }
    // Filled by the interface registration; freed with the interface.
    UNICODE_STRING& symbolicLink() noexcept { return symbolicLink_; }
    const GUID& classGuid() const noexcept { return classGuid_; }
    tProperty* const* properties() const noexcept { return properties_; }
    tDeviceCore* device() const noexcept { return device_; }

private:
    tDeviceCore* device_;
    tProperty* const* properties_;
    GUID classGuid_;
    UNICODE_STRING referenceString_{};
    WCHAR referenceBuffer_[3] = {};
    UNICODE_STRING symbolicLink_{};
};

class tPendingOperation;

// A list link that knows its operation.
struct tPendingLink {
    LIST_ENTRY entry{};
    tPendingOperation* owner = nullptr;
};

// An operation queued in the device (and its session) until it completes or is cancelled.
class tPendingOperation {
public:
    tPendingOperation() noexcept = default;
    virtual ~tPendingOperation() = default;
    tPendingOperation(const tPendingOperation&) = delete;
    tPendingOperation& operator=(const tPendingOperation&) = delete;

    // True when the operation agrees to be cancelled now (it is then completed).
    virtual bool cancel() = 0;
    // status: none when the operation is completed by a cancel.
    virtual void complete(nQOAPALS100::tStatus* status) = 0;

private:
    friend class tDeviceCore;
    tPendingLink deviceLink_{{}, this};
    tPendingLink sessionLink_{{}, this};
    tDeviceSession* session_ = nullptr;
    uint32_t queued_ = 0;
    uint8_t cancelStarted_ = 0;
    uint8_t noCancel_ = 0;

public:
    bool queued() const noexcept { return queued_ != 0; }
    bool cancelStarted() const noexcept { return cancelStarted_ != 0; }
    // Bars cancelling (for an operation that is completing on its own).
    void barCancel() noexcept { noCancel_ = 1; }
};

// The base of the object a device creates for each open handle (the file object's FsContext).
class tDeviceSession {
public:
    // Creates the session event (signalled) and the mapping map's mutex.
    tDeviceSession(tInterface* chosen, nQOAPALS100::tStatus& status) noexcept;
    virtual ~tDeviceSession() = default;
    tDeviceSession(const tDeviceSession&) = delete;
    tDeviceSession& operator=(const tDeviceSession&) = delete;

    tInterface* interface() const noexcept { return interface_; }
    uint32_t activeCount() const noexcept;
    bool closing() const noexcept { return closing_ != 0; }
    tKeyedObjectMap& mappings() noexcept { return mappings_; }

private:
    friend class tDeviceCore;
    LIST_ENTRY pending_{};
    tInterface* interface_;
    uint32_t activeCount_ = 0;
    tEventOwner event_;
    uint8_t closing_ = 0;
    tKeyedObjectMap mappings_;
};

// DMA memory of the device: mode 0 none, 1 below 4 GiB.
class tDMAConfiguration {
public:
    virtual ~tDMAConfiguration() = default;
    virtual void allocate(MemoryBlock& block, uint64_t size, uint32_t flags, uint64_t alignment,
                          nQOAPALS100::tStatus& status);
    virtual void release(MemoryBlock& block);

    uint32_t mode() const noexcept { return mode_; }
    void setMode(uint32_t mode) noexcept { mode_ = mode; }

private:
    uint32_t mode_ = 0;
};

class tDeviceCore {
public:
    enum : uint32_t { kStopped = 0, kBusy = 1, kRunning = 2 };
    // Quiesce reasons: 0 and 1 removal (stop the device), 2 power, 3 stop (hold operations).
    enum : uint32_t { kQuiesceRemove = 0, kQuiesceSurpriseRemove = 1, kQuiescePower = 2, kQuiesceStop = 3 };

    explicit tDeviceCore(nQOAPALS100::tStatus& status) noexcept;
    virtual ~tDeviceCore();
    tDeviceCore(const tDeviceCore&) = delete;
    tDeviceCore& operator=(const tDeviceCore&) = delete;

    // Slots 1 to 24.
    virtual tInterface* const* getInterfaces();
    virtual tProperty* const* getProperties();
    virtual tDeviceSession* createSession(tRequest& request, tInterface* chosen, nQOAPALS100::tStatus& status);
    virtual void cleanupSession(tRequest& request);
    virtual void destroySession(tRequest& request, tDeviceSession* session);
    virtual uint64_t read(tRequest& request, tUserBuffer& buffer, nQOAPALS100::tStatus& status);
    virtual uint64_t write(tRequest& request, tUserBuffer& buffer, nQOAPALS100::tStatus& status);
    virtual uint64_t deviceControl(tRequest& request, uint32_t code, void* input, uint64_t inputLength, void* output,
                                   uint64_t outputLength, nQOAPALS100::tStatus& status);
    virtual void mapMemory(tRequest& request, tUserMemoryMap& mapping, nQOAPALS100::tStatus& status);
    virtual void unmapMemory(tRequest& request, tUserMemoryMap& mapping);
    virtual void start(tRequest& request, nQOAPALS100::tStatus& status);
    virtual void stop(tRequest& request);
    virtual bool quiesce(tRequest& request, uint32_t reason, bool refuseIfOpen);
    virtual void resume(tRequest& request);
    virtual void powerDown(tRequest& request);
    virtual void powerUp(tRequest& request);
    virtual void setStopped(tRequest& request);
    virtual void acquireResources(tRequest& request, nQOAPALS100::tStatus& status) = 0;
    virtual void releaseResources() = 0;
    virtual void setDmaMode(uint32_t mode);
    virtual bool beginOperation(tDeviceSession* session, nQOAPALS100::tStatus& status, uint32_t timeoutMs);
    virtual void endOperation(tDeviceSession* session);
    virtual void acquireSpinLock();
    virtual void releaseSpinLock();

    // Waits until no operation is active; ends only at zero (however a wait returns).
    void drain(nQOAPALS100::tStatus& status) noexcept;
    // Waits until the session's counted requests have ended, then destroys it.
    void closeSession(tRequest& request) noexcept;
    // Lists the operation in the device and its session, counting it as active.
    void queuePendingOperation(tPendingOperation* operation, tDeviceSession* session) noexcept;
    // Unlinks a queued operation, completes it (status none) and uncounts it; nothing when no longer queued.
    void completePendingOperation(tPendingOperation* operation) noexcept;
    void cancelPendingOperations() noexcept;
    // The same, under the name the driver core uses before it drains.
    void quiesceSessions() noexcept { cancelPendingOperations(); }
    void cancelSessionOperations(tDeviceSession* session) noexcept;

    uint32_t runState() const noexcept;
    uint32_t openCount() const noexcept;
    uint32_t activeCount() const noexcept;
    bool present() const noexcept { return present_ != 0; }
    void setPresent(bool present) noexcept { present_ = present ? 1 : 0; }
    uint32_t pnpState() const noexcept { return pnpState_; }
    uint32_t previousPnpState() const noexcept { return previousPnpState_; }
    void setPnpState(uint32_t state) noexcept {
        previousPnpState_ = pnpState_;
        pnpState_ = state;
    }
    tDMAConfiguration& dmaConfiguration() noexcept { return dma_; }

protected:
    // Run-state change, signalled to every waiter.
    void setRunState(uint32_t state) noexcept;
    void countOpen(int32_t delta) noexcept;

private:
    void uncount(tDeviceSession* session) noexcept;
    void cancelListed(LIST_ENTRY& head) noexcept;

    KSPIN_LOCK spinLock_ = 0;
    KIRQL savedIrql_ = PASSIVE_LEVEL;
    uint32_t pnpState_ = 0;
    uint32_t previousPnpState_ = 0;
    tEventOwner drainEvent_;
    uint32_t openCount_ = 0;
    uint32_t activeCount_ = 0;
    LIST_ENTRY pending_{};
    tEventOwner runStateEvent_;
    uint32_t runState_ = kStopped;
    uint8_t present_ = 1;
    tDMAConfiguration dma_;
};

}  // namespace nQOAPAL000
