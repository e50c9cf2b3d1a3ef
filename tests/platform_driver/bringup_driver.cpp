// Bring-up driver (tests only, never installed): a module device on tPCIDevice that, at start,
// brings the simulated module up to its FPGA maps, publishes its geographic address, and serves
// the register-map and device-window requests by name. Every other module request answers
// -52002. Plug and play, power, removal and the dispatch routines are the platform layer's.
#include <ntddk.h>

#include <cstdio>
#include <cstring>

#include <standin/kernel_host.h>
#include <zr9/identity.h>

#include "armki/named_request_handler.h"
#include "bringup_driver_protocol.h"
#include "pci_function_description.h"
#include "qoapal/kernel/component.h"
#include "qoapal/kernel/device.h"
#include "qoapal/kernel/firmware_capability.h"
#include "qoapal/kernel/memory.h"
#include "qoapal/kernel/pci_device.h"
#include "qoapal/kernel/property.h"
#include "qoapal/kernel/static_construction.h"
#include "qoapal/kernel/status_conversion.h"
#include "zr9test/module_bringup.h"

namespace {

using namespace nQOAPAL000;
using nQOAPALS100::tStatus;
using test_driver::describeFunction;

constexpr const char* kSource = "tests/platform_driver/bringup_driver";
constexpr uint32_t kNoTimeout = 0xFFFFFFFF;
// Kept as a signed value; in the unsigned property it appears as 0xFFFFFFFF.
constexpr int32_t kNoGeographicAddress = -1;

GUID modulesClass() {
  GUID guid;
  std::memcpy(&guid, &zr9::kInterfaceClassGuid, sizeof guid);
  return guid;
}

class ModuleDevice;

// Answers the setup-state request itself and passes each other code to the generated dispatch,
// which works through the device's handler.
class ModuleInterface final : public tInterface {
 public:
  explicit ModuleInterface(ModuleDevice* device);
  uint64_t dispatch(tRequest& request, uint32_t code, void* input, uint64_t inputLength, void* output,
                    uint64_t outputLength, tStatus& status) override;

 private:
  ModuleDevice* device_;
};

// Owns the bring-up helper between start and stop. Requests by name are bracketed by begin and
// end, which hold an operation open so that the helper outlives them. The helper pointer and the
// saved status are read and written atomically because request threads look at them while start or
// stop may change them.
class ModuleDevice final : public tPCIDevice, public armki::NamedRequestGuard<tRequest> {
 public:
  ModuleDevice(const tPCIDeviceInfo& info, tStatus& status)
      : tPCIDevice(info, status), interface_(this), handler_(maps_, windows_, *this) {
    interfaces_[0] = &interface_;
    // The null entry ends the list; properties_ is ended the same way.
    interfaces_[1] = nullptr;
    geographicAddress_ = {"pxiGeographicAddress", kTypeUnsigned32, static_cast<uint32_t>(kNoGeographicAddress), nullptr};
  }
  // Covers a device destroyed without a stop. After a stop the pointer is already null, so the
  // helper is not destroyed twice.
  ~ModuleDevice() override { tearDownHelper(); }

  tInterface* const* getInterfaces() override { return interfaces_; }
  tProperty* const* getProperties() override { return properties_; }

  tDeviceSession* createSession(tRequest&, tInterface* chosen, tStatus& status) override {
    tDeviceSession* session = nullptr;
    // No session exists yet, so the operation is counted against none. If it cannot begin, session
    // stays null and the fatal status leads to the cleanup below.
    if (beginOperation(nullptr, status, kNoTimeout)) {
      session = createObject<tDeviceSession>(status, chosen, status);
      endOperation(nullptr);
    }
    // A session may have been allocated although its constructor reported a failure; it is
    // destroyed here so that the caller gets either a usable session or null.
    if (status.isFatal()) {
      destroyObject(session);
      return nullptr;
    }
    return session;
  }
  void destroySession(tRequest&, tDeviceSession* session) override { destroyObject(session); }

  // The setup's own failures go into the saved setup status, never into the start's status.
  void start(tRequest&, tStatus& status) override {
    if (status.isFatal()) return;
    setUpHelper();
    int32_t geographicAddress = kNoGeographicAddress;
    // Reading the address needs memory[0]. setUpHelper calls bringUp only when that range exists,
    // so this level also guards the access to it.
    if (helperLevel() >= zr9test::kLevelBar0Mapped) geographicAddress = readGeographicAddress();
    geographicAddress_.value = static_cast<uint32_t>(geographicAddress);
    properties_[0] = &geographicAddress_;
    properties_[1] = nullptr;
    // Comes last, so that the helper, the saved status and the property list are in place before
    // the device counts as running.
    setRunState(kRunning);
  }
  // Runs after the drain: no request uses the helper any more.
  void stop(tRequest&) override { tearDownHelper(); }

  // ---- the level guard of the requests by name ----
  bool begin(tRequest& request, tStatus& status) noexcept override {
    // The operation is taken before the level is looked at; in the other order a stop could tear
    // the helper down between the check and the request's work. When this returns true the caller
    // owes one call of end, when false none.
    if (!beginOperation(request.session, status, kNoTimeout)) return false;
    if (helperLevel() < zr9test::kLevelBar0Mapped) {
      // The request fails with the code the setup saved, for example kResourceNotFound for a
      // device without a memory range, so the client learns why bring-up stopped.
      recordFailure(status, savedStatus(), kSource, __LINE__);
    } else if (request.session == nullptr) {
      recordFailure(status, tStatus::kInvalidParameter, kSource, __LINE__);
    }
    if (status.isFatal()) {
      endOperation(request.session);
      return false;
    }
    return true;
  }
  void end(tRequest& request) noexcept override { endOperation(request.session); }
  armki::Requestor& requestor(tRequest& request) noexcept override {
    // One per request: requests of several threads run at once.
    static thread_local armki::ProcessRequestor current(0);
    // Overwrites this thread's object with the process that sent the current request. The
    // reference is good only until the next call on the same thread.
    current = armki::ProcessRequestor(IoGetRequestorProcessId(request.irp));
    return current;
  }

  armki::NamedRequestHandler<tRequest>& handler() noexcept { return handler_; }
  bringup_driver::SetupState setupState() const noexcept { return {savedStatus(), helperLevel()}; }

 private:
  void setUpHelper() {
    tStatus status;
    helper_ = createObject<zr9test::ModuleBringUp>(status, maps_);
    if (helper_ != nullptr) {
      // The helper is kept even when there is nothing to bring up; tearDownHelper destroys it
      // later.
      if (info().memoryCount == 0) {
        recordFailure(status, tStatus::kResourceNotFound, kSource, __LINE__);
      } else {
        helper_->bringUp(info().memory[0].start, info().memory[0].length, zr9test::FpgaImage::builtin(), status);
      }
    }
    // Stored once the attempt is over, whether it worked or not; the release pairs with the
    // acquire in savedStatus.
    __atomic_store_n(&savedStatus_, status.code, __ATOMIC_RELEASE);
  }
  void tearDownHelper() {
    // The exchange empties the pointer before the object is destroyed, so later readers find null
    // and just one caller gets the helper to destroy.
    destroyObject(__atomic_exchange_n(&helper_, nullptr, __ATOMIC_ACQ_REL));
    __atomic_store_n(&savedStatus_, zr9test::kSetupTornDown, __ATOMIC_RELEASE);
  }
  uint32_t helperLevel() const noexcept {
    const zr9test::ModuleBringUp* helper = __atomic_load_n(&helper_, __ATOMIC_ACQUIRE);
    return helper == nullptr ? zr9test::kLevelNone : helper->level();
  }
  int32_t savedStatus() const noexcept { return __atomic_load_n(&savedStatus_, __ATOMIC_ACQUIRE); }

  // A slot that cannot be read leaves the module usable: -1 is published instead.
  int32_t readGeographicAddress() {
    tStatus status;
    const tBar0Range bar0{info().memory[0].start, info().memory[0].length};
    tQOCapabilityBrakmoAccessor accessor(bar0, status);
    GeographicAddressVisitor visitor;
    visitor.startAddress = 0;
    // Preset so that -1 is the answer when the visit ends without an address being written.
    visitor.result = kNoGeographicAddress;
    accessor.visitCapability(visitor, status);
    return status.isFatal() ? kNoGeographicAddress : visitor.result;
  }

  ModuleInterface interface_;
  tInterface* interfaces_[2];
  // maps_ and windows_ must stay declared ahead of handler_, which is constructed from them;
  // members are built in declaration order and destroyed in reverse.
  armki::ARMDispatcher maps_;
  armki::DeviceWindowDispatcher windows_;
  armki::NamedRequestHandler<tRequest> handler_;
  zr9test::ModuleBringUp* helper_ = nullptr;
  int32_t savedStatus_ = zr9test::kSetupTornDown;
  tProperty geographicAddress_{};
  tProperty* properties_[2] = {};

 public:
  NTSTATUS dispatchPnp(tRequest& request) override;
};

ModuleInterface::ModuleInterface(ModuleDevice* device) : tInterface(device, modulesClass()), device_(device) {}

uint64_t ModuleInterface::dispatch(tRequest& request, uint32_t code, void* input, uint64_t inputLength, void* output,
                                   uint64_t outputLength, tStatus& status) {
  // Handled without begin, so a client can still ask for the saved status and level after a failed
  // setup, when requests by name are refused.
  if (code == bringup_driver::kSetupState) {
    // The output buffer must have exactly the structure's size; the return value is the number of
    // bytes written, 0 on failure.
    if (outputLength != sizeof(bringup_driver::SetupState)) {
      recordFailure(status, tStatus::kInvalidParameter, kSource, __LINE__);
      return 0;
    }
    const bringup_driver::SetupState state = device_->setupState();
    std::memcpy(output, &state, sizeof state);
    return sizeof state;
  }
  return qozr9_driver_codegen::dispatchRequest<tRequest>(device_->handler(), request, code, input, inputLength, output,
                                                         outputLength, status);
}

// After removal nothing of the device is touched: detach, destroy in place, delete the object.
NTSTATUS ModuleDevice::dispatchPnp(tRequest& request) {
  if (request.stack->MinorFunction != IRP_MN_REMOVE_DEVICE) return tPCIDevice::dispatchPnp(request);
  // Copied by value because the device holding it is destroyed below, while both device objects
  // are still needed for the detach and the delete.
  tDeviceStack devices = *stack();
  const NTSTATUS result = tPCIDevice::dispatchPnp(request);
  IoDetachDevice(devices.lower);
  // Ends the object this method runs on; from here on only locals may be used.
  destroyObject(this);
  IoDeleteDevice(devices.functional);
  return result;
}

// The device extension: the device's address first, as the dispatch routines expect.
struct Extension {
  tDevice* device;
};

NTSTATUS createDevice(PDRIVER_OBJECT driver, tPCIDeviceInfo& info) {
  PDEVICE_OBJECT functional = nullptr;
  NTSTATUS result = IoCreateDevice(driver, sizeof(Extension), nullptr, FILE_DEVICE_UNKNOWN, FILE_DEVICE_SECURE_OPEN,
                                   FALSE, &functional);
  if (!NT_SUCCESS(result)) return result;
  auto* extension = static_cast<Extension*>(functional->DeviceExtension);
  // Stays null until the device is fully built and registered, so the extension does not point at
  // a device that failed halfway.
  extension->device = nullptr;
  info.stack.functional = functional;
  info.stack.lower = IoAttachDeviceToDeviceStack(functional, info.stack.physical);
  tStatus status;
  if (info.stack.lower == nullptr) recordFailure(status, tStatus::kDeviceRemoved, kSource, __LINE__);
  // Skipped when the attach failed. Attach, construction and registration share one status, so the
  // single check below covers all three.
  ModuleDevice* device = status.isNotFatal() ? createObject<ModuleDevice>(status, info, status) : nullptr;
  if (device != nullptr) device->registerInterfaces(status);
  if (status.isFatal()) {
    // Undoes the steps in reverse: leave the stack, destroy the device, then delete the device
    // object.
    if (info.stack.lower != nullptr) IoDetachDevice(info.stack.lower);
    destroyObject(device);
    IoDeleteDevice(functional);
    return statusToNtStatus(status.code);
  }
  extension->device = device;
  // The I/O manager refuses opens while this flag is set, and a driver must clear it itself for
  // devices created in AddDevice.
  functional->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

NTSTATUS addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  tPCIDeviceInfo info{};
  info.busKind = 1;
  info.stack.physical = pdo;
  // Runs before any device object exists, so a failure here leaves nothing to undo.
  if (!describeFunction(pdo, info)) return STATUS_INSUFFICIENT_RESOURCES;
  return createDevice(driver, info);
}

void unload(PDRIVER_OBJECT) { runAtExitList(); }

}  // namespace

STANDIN_DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  // Only fills in the driver's entry points; devices come into being later, one for each AddDevice
  // call that succeeds.
  installDispatchRoutines(driver);
  driver->DriverExtension->AddDevice = addDevice;
  driver->DriverUnload = unload;
  return STATUS_SUCCESS;
}
