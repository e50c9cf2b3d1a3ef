// The device model bound to WDM: sessions per file object, reads, writes and device-control
// routing with status conversion, and the two mapping requests.
#pragma once

#include <wdm.h>

#include <cstdint>

#include "qoapal/kernel/device_core.h"
#include "qoapal/kernel/property.h"
#include "qoapal/kernel/user_memory.h"

namespace nQOAPAL000 {

struct tDeviceStack {
    PDEVICE_OBJECT physical = nullptr;
    PDEVICE_OBJECT functional = nullptr;  // the driver's own
    PDEVICE_OBJECT lower = nullptr;       // where requests are passed on
    IO_REMOVE_LOCK removeLock{};
};

class tDevice : public tDeviceCore {
public:
    enum : uint32_t { kPowerWorking = 1, kDeviceD0 = 1, kDeviceD3 = 4 };
    // Plug-and-play states.
    enum : uint32_t { kPnpStopped = 0, kPnpStarted = 1, kPnpQuiesced = 2, kPnpPoweredDown = 3, kPnpRemoved = 4 };
    enum : uint32_t { kPowerDownWork = 1, kPowerUpWork = 2 };

    // The one power work context: one device power IRP at a time.
    struct tPowerWorkContext {
        tDevice* device = nullptr;
        PIRP irp = nullptr;
        uint32_t kind = 0;
        void (tDevice::*routine)() = nullptr;
    };

    explicit tDevice(nQOAPALS100::tStatus& status) noexcept : tDeviceCore(status) {}
    ~tDevice() override;

    // Stores the stack and allocates the power and start work items (-52000 when refused).
    void initialize(tDeviceStack* stack, nQOAPALS100::tStatus& status) noexcept;

    // Slots 25 to 34. Plug and play and power pass the request down unless a device serves them.
    virtual NTSTATUS dispatchPnp(tRequest& request);
    virtual NTSTATUS dispatchPower(tRequest& request);
    virtual NTSTATUS dispatchDeviceControl(tRequest& request, uint32_t code, void* input, uint64_t inputLength,
                                           void* output, uint64_t outputLength);
    virtual NTSTATUS dispatchCreate(tRequest& request);
    virtual NTSTATUS dispatchClose(tRequest& request);
    virtual NTSTATUS dispatchCleanup(tRequest& request);
    virtual NTSTATUS dispatchRead(tRequest& request, uint64_t userAddress, uint64_t length);
    virtual NTSTATUS dispatchWrite(tRequest& request, uint64_t userAddress, uint64_t length);
    virtual void buildBusProperties() = 0;
    virtual tProperty* const* getBusProperties() = 0;

    // Copies the stack location down, waits for the lower drivers and answers the IRP's final status.
    NTSTATUS forwardAndWait(PIRP irp) noexcept;
    // The start sequence, in a system worker thread, for the start IRP the lower drivers completed.
    void startWorkItem(PIRP irp) noexcept;
    // Registers every interface with its reference string (and its properties, when it has any).
    void registerInterfaces(nQOAPALS100::tStatus& status) noexcept;
    // The NTSTATUS of the last call that failed, or STATUS_SUCCESS.
    NTSTATUS setInterfaceState(bool enable) noexcept;
    // Drives the plug-and-play state toward target one step at a time; false when a step failed.
    bool driveTo(tRequest& request, uint32_t target, uint32_t reason, bool refuseIfOpen,
                 nQOAPALS100::tStatus& status) noexcept;
    // Called by the start completion: queues the start work item with the IRP.
    void queueStart(PIRP irp) noexcept;
    void powerDownWorkItem() noexcept;
    void powerUpWorkItem() noexcept;
    uint32_t systemPowerState() const noexcept { return systemPowerState_; }
    uint32_t devicePowerState() const noexcept { return devicePowerState_; }

    // The interface whose reference string the opened name carries after its separator, or none.
    tInterface* findInterface(const tRequest& request);
    void serveMapRequest(tRequest& request, const tMapRequestInput& input, nQOAPALS100::tStatus& status);
    void serveUnmapRequest(tRequest& request, uint64_t userAddress);

    tDeviceStack* stack() const noexcept { return stack_; }
    // Completes the IRP with the status and byte count (no priority boost).
    static NTSTATUS complete(PIRP irp, NTSTATUS status, uint64_t information) noexcept;

protected:
    NTSTATUS passDown(tRequest& request) noexcept;
    // For plug-and-play and power requests, which release the remove lock themselves.
    NTSTATUS passDownAndRelease(tRequest& request) noexcept;
    NTSTATUS completeAndRelease(PIRP irp, NTSTATUS status) noexcept;
    void releaseRemoveLock(PIRP irp) noexcept;

    uint32_t systemPowerState_ = kPowerWorking;
    uint32_t devicePowerState_ = kDeviceD3;
    PIRP pendingSystemPowerIrp_ = nullptr;
    PIO_WORKITEM powerWorkItem_ = nullptr;
    PIO_WORKITEM startWorkItem_ = nullptr;
    tPowerWorkContext powerContext_{};

private:
    friend struct tDevicePnpAccess;
    NTSTATUS dispatchSystemSetPower(tRequest& request) noexcept;
    NTSTATUS dispatchDeviceSetPower(tRequest& request) noexcept;
    void publishProperties(nQOAPALS100::tStatus& status) noexcept;

    tDeviceStack* stack_ = nullptr;
};

// The driver's dispatch routines for every IRP major function: each finds the tDevice whose
// address begins the device extension, builds the request record and calls the device's slot.
// Control codes whose transfer method is not buffered are refused with STATUS_NOT_SUPPORTED.
void installDispatchRoutines(PDRIVER_OBJECT driver) noexcept;
tDevice* deviceOf(PDEVICE_OBJECT device) noexcept;

}  // namespace nQOAPAL000
