// Test driver for the kernel platform layer: a device derived from tDevice with two interfaces,
// "00" of the modules' class and "01" of a test class whose requests drive the run state, counted
// operations, copies, chosen completion codes and mappings of a device memory block.
// Its plug and play is a few lines of its own: start, refusal of queries while open, removal.
#include <ntddk.h>

#include <cstring>

#include <standin/kernel_host.h>
#include <zr9/identity.h>

#include "platform_driver_protocol.h"
#include "qoapal/kernel/component.h"
#include "qoapal/kernel/debug_print.h"
#include "qoapal/kernel/device.h"
#include "qoapal/kernel/memory.h"
#include "qoapal/kernel/memory_block.h"
#include "qoapal/kernel/static_construction.h"
#include "qoapal/kernel/status_conversion.h"

namespace {

using namespace nQOAPAL000;
using namespace platform_driver;
using nQOAPALS100::tStatus;

constexpr const char* kSource = "tests/platform_driver";

GUID guidOf(const std::uint8_t (&bytes)[16]) {
  GUID guid;
  std::memcpy(&guid, bytes, sizeof guid);
  return guid;
}

GUID modulesClass() {
  GUID guid;
  std::memcpy(&guid, &zr9::kInterfaceClassGuid, sizeof guid);
  return guid;
}

uint64_t answerName(const char* name, void* output, uint64_t outputLength, tStatus& status) {
  const uint64_t length = std::strlen(name);
  if (outputLength < length) {
    recordFailure(status, tStatus::kBufferTooSmall, kSource, __LINE__);
    return 0;
  }
  std::memcpy(output, name, length);
  return length;
}

template <typename T>
bool readInput(const void* input, uint64_t inputLength, T& value, tStatus& status) {
  if (inputLength != sizeof(T)) {
    recordFailure(status, tStatus::kInvalidParameter, kSource, __LINE__);
    return false;
  }
  std::memcpy(&value, input, sizeof value);
  return true;
}

class TestDevice;

class ModulesInterface final : public tInterface {
 public:
  explicit ModulesInterface(tDeviceCore* device) : tInterface(device, modulesClass()) {}
  uint64_t dispatch(tRequest&, uint32_t code, void*, uint64_t, void* output, uint64_t outputLength,
                    tStatus& status) override {
    if (code == kIdentify) return answerName("modules", output, outputLength, status);
    recordFailure(status, tStatus::kNotSupported, kSource, __LINE__);
    return 0;
  }
};

class TestInterface final : public tInterface {
 public:
  explicit TestInterface(TestDevice* device);
  uint64_t dispatch(tRequest& request, uint32_t code, void* input, uint64_t inputLength, void* output,
                    uint64_t outputLength, tStatus& status) override;

 private:
  TestDevice* device_;
};

class TestDevice final : public tDevice {
 public:
  explicit TestDevice(tStatus& status) : tDevice(status), modules_(this), test_(this) {
    interfaces_[0] = &modules_;
    interfaces_[1] = &test_;
    interfaces_[2] = nullptr;
    releaseEvent_.create(false, status);
  }

  tInterface* const* getInterfaces() override { return interfaces_; }

  tDeviceSession* createSession(tRequest&, tInterface* chosen, tStatus& status) override {
    return createObject<tDeviceSession>(status, chosen, status);
  }
  void destroySession(tRequest&, tDeviceSession* session) override { destroyObject(session); }

  uint64_t deviceControl(tRequest& request, uint32_t code, void* input, uint64_t inputLength, void* output,
                         uint64_t outputLength, tStatus& status) override {
    if (code == kIdentify) return answerName("device", output, outputLength, status);
    return tDevice::deviceControl(request, code, input, inputLength, output, outputLength, status);
  }

  void start(tRequest&, tStatus& status) override {
    memory_.block().allocate(kDeviceMemoryBytes, MemoryBlock::kFlagContiguous | MemoryBlock::kFlagZeroed, 4096, status);
    if (status.isNotFatal()) setRunState(kRunning);
  }

  void mapMemory(tRequest& request, tUserMemoryMap& mapping, tStatus& status) override {
    if (mapping.kind() != 1) {
      recordFailure(status, tStatus::kInvalidParameter, kSource, __LINE__);
      return;
    }
    mapping.map(request, memory_.block(), kDeviceMemoryBytes, status);
    if (status.isNotFatal()) __atomic_add_fetch(&liveMappings_, 1u, __ATOMIC_SEQ_CST);
  }
  void unmapMemory(tRequest&, tUserMemoryMap& mapping) override {
    if (mapping.userAddress() != 0) __atomic_sub_fetch(&liveMappings_, 1u, __ATOMIC_SEQ_CST);
  }

  void acquireResources(tRequest&, tStatus&) override {}
  void releaseResources() override {}
  void buildBusProperties() override {}
  tProperty* const* getBusProperties() override { return nullptr; }

  NTSTATUS dispatchPnp(tRequest& request) override;

  // ---- what the test interface asks of the device ----
  void hold(tRequest& request, uint32_t timeoutMs, tStatus& status) {
    if (beginOperation(request.session, status, timeoutMs)) {
      const uint32_t generation = __atomic_load_n(&releaseGeneration_, __ATOMIC_SEQ_CST);
      __atomic_add_fetch(&held_, 1u, __ATOMIC_SEQ_CST);
      while (__atomic_load_n(&releaseGeneration_, __ATOMIC_SEQ_CST) == generation) {
        KeWaitForSingleObject(releaseEvent_.get(), Executive, KernelMode, FALSE, nullptr);
      }
      releaseEvent_.signal();  // pass the wake-up to the next holder
      __atomic_sub_fetch(&held_, 1u, __ATOMIC_SEQ_CST);
      endOperation(request.session);
    }
    __atomic_store_n(&lastHoldCode_, status.code, __ATOMIC_SEQ_CST);
  }
  void release() {
    __atomic_add_fetch(&releaseGeneration_, 1u, __ATOMIC_SEQ_CST);
    releaseEvent_.signal();
  }
  void changeRunState(tRequest& request, uint32_t action, tStatus& status) {
    switch (action) {
      case kQuiesceForStop: quiesce(request, kQuiesceStop, false); break;
      case kQuiesceForRemoval: quiesce(request, kQuiesceRemove, false); break;
      case kResume: resume(request); break;
      case kSetStopped: setStopped(request); break;
      default: recordFailure(status, tStatus::kInvalidParameter, kSource, __LINE__);
    }
  }
  void copy(const tRequest& request, const CopyRequest& copy, bool in, tStatus& status) {
    if (copy.offset > kDeviceMemoryBytes || copy.length > kDeviceMemoryBytes - copy.offset) {
      recordFailure(status, tStatus::kInvalidParameter, kSource, __LINE__);
      return;
    }
    MDL* view = nullptr;
    auto* memory = static_cast<uint8_t*>(memory_.block().mapRange(kDeviceMemoryBytes, view, status));
    if (memory == nullptr) return;
    const tUserBuffer caller{copy.address, copy.length, IoGetRequestorProcessId(request.irp)};
    if (in) {
      caller.copyFromUser(memory + copy.offset, copy.length, status);
    } else {
      caller.copyToUser(memory + copy.offset, copy.length, status);
    }
    memory_.block().unmapRange(view);
  }
  void takeOver(tRequest& request, tStatus& status) {
    IoMarkIrpPending(request.irp);
    __atomic_store_n(&taken_, request.irp, __ATOMIC_SEQ_CST);
    recordFailure(status, kTakenOver, kSource, __LINE__);
  }
  void finishTaken(tStatus& status) {
    PIRP irp = __atomic_exchange_n(&taken_, nullptr, __ATOMIC_SEQ_CST);
    if (irp == nullptr) {
      recordFailure(status, tStatus::kResourceNotFound, kSource, __LINE__);
      return;
    }
    complete(irp, STATUS_SUCCESS, 0);
  }
  Stats stats() const {
    return Stats{openCount(), activeCount(), __atomic_load_n(&held_, __ATOMIC_SEQ_CST), runState(),
                 __atomic_load_n(&lastHoldCode_, __ATOMIC_SEQ_CST), __atomic_load_n(&liveMappings_, __ATOMIC_SEQ_CST)};
  }

 private:
  void setInterfacesEnabled(bool enabled) {
    for (tInterface* const* at = interfaces_; *at != nullptr; ++at) {
      if ((*at)->symbolicLink().Buffer != nullptr) IoSetDeviceInterfaceState(&(*at)->symbolicLink(), enabled);
    }
  }
  NTSTATUS forwardAndWait(tRequest& request);

  ModulesInterface modules_;
  TestInterface test_;
  tInterface* interfaces_[3];
  tMemoryBlockHolder memory_;
  tEventOwner releaseEvent_;
  uint32_t releaseGeneration_ = 0;
  uint32_t held_ = 0;
  int32_t lastHoldCode_ = 0;
  uint32_t liveMappings_ = 0;
  PIRP taken_ = nullptr;

  friend NTSTATUS addDevice(PDRIVER_OBJECT, PDEVICE_OBJECT);
  friend NTSTATUS registerInterfaces(TestDevice*, PDEVICE_OBJECT);
};

TestInterface::TestInterface(TestDevice* device) : tInterface(device, guidOf(kTestInterfaceClass)), device_(device) {}

uint64_t TestInterface::dispatch(tRequest& request, uint32_t code, void* input, uint64_t inputLength, void* output,
                                 uint64_t outputLength, tStatus& status) {
  switch (code) {
    case kIdentify: return answerName("test", output, outputLength, status);
    case kHold: {
      uint32_t timeout = 0;
      if (readInput(input, inputLength, timeout, status)) device_->hold(request, timeout, status);
      return 0;
    }
    case kRelease: device_->release(); return 0;
    case kRunState: {
      uint32_t action = 0;
      if (readInput(input, inputLength, action, status)) device_->changeRunState(request, action, status);
      return 0;
    }
    case kCopyIn:
    case kCopyOut: {
      CopyRequest copy{};
      if (readInput(input, inputLength, copy, status)) device_->copy(request, copy, code == kCopyIn, status);
      return 0;
    }
    case kComplete: {
      int32_t chosen = 0;
      if (!readInput(input, inputLength, chosen, status)) return 0;
      if (chosen == kTakenOver) {
        device_->takeOver(request, status);
      } else {
        recordFailure(status, chosen, kSource, __LINE__);
      }
      return 0;
    }
    case kFinishTaken: device_->finishTaken(status); return 0;
    case kStats: {
      if (outputLength < sizeof(Stats)) {
        recordFailure(status, tStatus::kBufferTooSmall, kSource, __LINE__);
        return 0;
      }
      const Stats stats = device_->stats();
      std::memcpy(output, &stats, sizeof stats);
      return sizeof stats;
    }
    case kFailPool: {
      uint64_t n = 0;
      if (readInput(input, inputLength, n, status)) standin::kernel::failPoolAllocationAfter(n);
      return 0;
    }
    default: return tInterface::dispatch(request, code, input, inputLength, output, outputLength, status);
  }
}

// ---- plug and play, in a few lines ----

NTSTATUS onLowerDone(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS TestDevice::forwardAndWait(tRequest& request) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(request.irp);
  IoSetCompletionRoutine(request.irp, onLowerDone, &done, TRUE, TRUE, TRUE);
  if (IoCallDriver(stack()->lower, request.irp) == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  }
  return request.irp->IoStatus.Status;
}

NTSTATUS TestDevice::dispatchPnp(tRequest& request) {
  switch (request.stack->MinorFunction) {
    case IRP_MN_START_DEVICE: {
      NTSTATUS result = forwardAndWait(request);
      if (NT_SUCCESS(result)) {
        tStatus status;
        start(request, status);
        result = statusToNtStatus(status.code);
      }
      if (NT_SUCCESS(result)) setInterfacesEnabled(true);
      return complete(request.irp, result, 0);
    }
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
      if (openCount() != 0) return complete(request.irp, STATUS_DEVICE_NOT_READY, 0);
      break;
    case IRP_MN_SURPRISE_REMOVAL:
      setPresent(false);
      quiesce(request, kQuiesceSurpriseRemove, false);
      setInterfacesEnabled(false);
      break;
    case IRP_MN_REMOVE_DEVICE: {
      quiesce(request, kQuiesceRemove, false);
      setInterfacesEnabled(false);
      request.irp->IoStatus.Status = STATUS_SUCCESS;
      tDeviceStack* devices = stack();
      const NTSTATUS result = passDown(request);
      IoDetachDevice(devices->lower);
      destroyObject(this);  // nothing of the device is touched after this
      IoDeleteDevice(devices->functional);
      return result;
    }
    default:
      break;
  }
  return passDown(request);
}

// The device extension: the device's address first, as the dispatch routines expect, then its stack.
struct Extension {
  tDevice* device;
  tDeviceStack stack;
};

NTSTATUS registerInterfaces(TestDevice* device, PDEVICE_OBJECT pdo) {
  uint32_t index = 0;
  for (tInterface* const* at = device->interfaces_; *at != nullptr; ++at, ++index) {
    (*at)->setReferenceIndex(index);
    UNICODE_STRING reference = (*at)->referenceString();
    GUID guid = (*at)->classGuid();
    const NTSTATUS result = IoRegisterDeviceInterface(pdo, &guid, &reference, &(*at)->symbolicLink());
    if (!NT_SUCCESS(result)) return result;
  }
  return STATUS_SUCCESS;
}

NTSTATUS addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PDEVICE_OBJECT functional = nullptr;
  NTSTATUS result = IoCreateDevice(driver, sizeof(Extension), nullptr, FILE_DEVICE_UNKNOWN, FILE_DEVICE_SECURE_OPEN,
                                   FALSE, &functional);
  if (!NT_SUCCESS(result)) return result;
  auto* extension = static_cast<Extension*>(functional->DeviceExtension);
  extension->device = nullptr;
  extension->stack = tDeviceStack{};
  extension->stack.physical = pdo;
  extension->stack.functional = functional;
  tStatus status;
  auto* device = createObject<TestDevice>(status, status);
  if (device != nullptr) device->initialize(&extension->stack, status);
  if (status.isNotFatal()) {
    extension->stack.lower = IoAttachDeviceToDeviceStack(functional, pdo);
    if (extension->stack.lower == nullptr) recordFailure(status, tStatus::kDeviceRemoved, kSource, __LINE__);
  }
  if (status.isNotFatal()) {
    result = registerInterfaces(device, pdo);
    if (!NT_SUCCESS(result)) setStatusFromNtStatus(result, status, kSource, __LINE__);
  }
  if (status.isFatal()) {
    if (extension->stack.lower != nullptr) IoDetachDevice(extension->stack.lower);
    destroyObject(device);
    IoDeleteDevice(functional);
    return statusToNtStatus(status.code);
  }
  extension->device = device;
  functional->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

// Static construction: the driver's own initialiser table; its destructor runs at unload.
void announceUnload() { qosdbg_printf("platform test driver: at-exit list ran"); }
void registerUnloadAnnouncement() { registerAtExit(announceUnload); }
const tStaticInitialiser kStaticInitialisers[] = {registerUnloadAnnouncement};

void unload(PDRIVER_OBJECT) { runAtExitList(); }

}  // namespace

STANDIN_DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  runStaticConstructors(kStaticInitialisers, sizeof kStaticInitialisers / sizeof kStaticInitialisers[0]);
  installDispatchRoutines(driver);
  driver->DriverExtension->AddDevice = addDevice;
  driver->DriverUnload = unload;
  return STATUS_SUCCESS;
}
