// The dispatch routines that hand every IRP to the device object's tDevice.
#include "qoapal/kernel/device.h"

namespace nQOAPAL000 {

namespace {

NTSTATUS onCreate(PDEVICE_OBJECT device, PIRP irp) {
    tRequest request = tRequest::of(irp);
    return deviceOf(device)->dispatchCreate(request);
}

NTSTATUS onCleanup(PDEVICE_OBJECT device, PIRP irp) {
    tRequest request = tRequest::of(irp);
    return deviceOf(device)->dispatchCleanup(request);
}

NTSTATUS onClose(PDEVICE_OBJECT device, PIRP irp) {
    tRequest request = tRequest::of(irp);
    return deviceOf(device)->dispatchClose(request);
}

NTSTATUS onRead(PDEVICE_OBJECT device, PIRP irp) {
    tRequest request = tRequest::of(irp);
    return deviceOf(device)->dispatchRead(request, reinterpret_cast<uint64_t>(irp->UserBuffer),
                                          request.stack->Parameters.Read.Length);
}

NTSTATUS onWrite(PDEVICE_OBJECT device, PIRP irp) {
    tRequest request = tRequest::of(irp);
    return deviceOf(device)->dispatchWrite(request, reinterpret_cast<uint64_t>(irp->UserBuffer),
                                           request.stack->Parameters.Write.Length);
}

NTSTATUS onDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
    tRequest request = tRequest::of(irp);
    const auto& parameters = request.stack->Parameters.DeviceIoControl;
    if (METHOD_FROM_CTL_CODE(parameters.IoControlCode) != METHOD_BUFFERED) {
        return tDevice::complete(irp, STATUS_NOT_SUPPORTED, 0);
    }
    void* buffer = irp->AssociatedIrp.SystemBuffer;
    return deviceOf(device)->dispatchDeviceControl(request, parameters.IoControlCode, buffer,
                                                   parameters.InputBufferLength, buffer,
                                                   parameters.OutputBufferLength);
}

NTSTATUS onPnp(PDEVICE_OBJECT device, PIRP irp) {
    tRequest request = tRequest::of(irp);
    return deviceOf(device)->dispatchPnp(request);
}

NTSTATUS onPower(PDEVICE_OBJECT device, PIRP irp) {
    tRequest request = tRequest::of(irp);
    return deviceOf(device)->dispatchPower(request);
}

}  // namespace

tDevice* deviceOf(PDEVICE_OBJECT device) noexcept { return *static_cast<tDevice**>(device->DeviceExtension); }

void installDispatchRoutines(PDRIVER_OBJECT driver) noexcept {
    driver->MajorFunction[IRP_MJ_CREATE] = onCreate;
    driver->MajorFunction[IRP_MJ_CLEANUP] = onCleanup;
    driver->MajorFunction[IRP_MJ_CLOSE] = onClose;
    driver->MajorFunction[IRP_MJ_READ] = onRead;
    driver->MajorFunction[IRP_MJ_WRITE] = onWrite;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = onDeviceControl;
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = onDeviceControl;
    driver->MajorFunction[IRP_MJ_PNP] = onPnp;
    driver->MajorFunction[IRP_MJ_POWER] = onPower;
}

}  // namespace nQOAPAL000
