// Test driver for the kernel platform layer: a PCI device (tPCIDevice) with two interfaces, "00"
// of the modules' class and "01" of a test class whose requests drive the run state, counted
// operations, copies, chosen completion codes and mappings of a device memory block, and return
// the decoded PCI description. Plug and play, power and publication are the platform layer's.
#include <ntddk.h>

#include <cstdio>
#include <cstring>

#include <standin/kernel_host.h>
#include <standin/pci_bus.h>
#include <zr9/identity.h>

#include "pci_function_description.h"
#include "platform_driver_protocol.h"
#include "qoapal/kernel/component.h"
#include "qoapal/kernel/debug_print.h"
#include "qoapal/kernel/device.h"
#include "qoapal/kernel/memory.h"
#include "qoapal/kernel/memory_block.h"
#include "qoapal/kernel/pci_device.h"
#include "qoapal/kernel/static_construction.h"
#include "qoapal/kernel/status_conversion.h"

namespace {

using namespace nQOAPAL000;
using namespace platform_driver;
using nQOAPALS100::tStatus;
using test_driver::describeFunction;

constexpr const char* kSource = "tests/platform_driver";

// The bytes are copied as they lie, so the array must already hold the GUID's in-memory layout.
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

// Copies the name without its terminating zero and returns the byte count: "test" answers 4 bytes,
// while a 3-byte buffer fails with nothing written.
uint64_t answerName(const char* name, void* output, uint64_t outputLength, tStatus& status) {
  const uint64_t length = std::strlen(name);
  if (outputLength < length) {
    recordFailure(status, tStatus::kBufferTooSmall, kSource, __LINE__);
    return 0;
  }
  std::memcpy(output, name, length);
  return length;
}

// The length must match exactly: a longer input is refused like a shorter one, and value then
// keeps what the caller put there. The copy avoids relying on the alignment of input.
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

// Serves nothing but kIdentify. The device and its two interfaces answer that code with different
// names, so the reply shows which of them a request reached.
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

// Decodes and size-checks the requests, then leaves the work to the TestDevice that holds this
// object as a member; device_ is a plain back pointer, not ownership.
class TestInterface final : public tInterface {
 public:
  explicit TestInterface(TestDevice* device);
  uint64_t dispatch(tRequest& request, uint32_t code, void* input, uint64_t inputLength, void* output,
                    uint64_t outputLength, tStatus& status) override;

 private:
  TestDevice* device_;
};

// Returns the value after the increment, so the first start is number 1.
uint32_t bump(uint32_t& counter) { return __atomic_add_fetch(&counter, 1u, __ATOMIC_SEQ_CST); }

// The device behind both interfaces. start() allocates the memory block and builds the property
// list, mapMemory() and copy() work on that block, and stop() frees it. The plug and play and
// power overrides count their calls for describe(), while hold() and release() keep an operation
// active for as long as a test needs. addDevice() creates the object and dispatchPnp() destroys it
// on removal.
class TestDevice final : public tPCIDevice {
 public:
  TestDevice(const tPCIDeviceInfo& info, tStatus& status) : tPCIDevice(info, status), modules_(this), test_(this) {
    interfaces_[0] = &modules_;
    interfaces_[1] = &test_;
    // The list ends with a null pointer, hence three slots for two interfaces.
    interfaces_[2] = nullptr;
    releaseEvent_.create(false, status);
  }

  tInterface* const* getInterfaces() override { return interfaces_; }
  // Empty until a start succeeds: properties_ begins zeroed, so its first entry is already the
  // terminator.
  tProperty* const* getProperties() override { return properties_; }

  tDeviceSession* createSession(tRequest&, tInterface* chosen, tStatus& status) override {
    return createObject<tDeviceSession>(status, chosen, status);
  }
  void destroySession(tRequest&, tDeviceSession* session) override { destroyObject(session); }

  uint64_t deviceControl(tRequest& request, uint32_t code, void* input, uint64_t inputLength, void* output,
                         uint64_t outputLength, tStatus& status) override {
    if (code == kIdentify) return answerName("device", output, outputLength, status);
    return tDevice::deviceControl(request, code, input, inputLength, output, outputLength, status);
  }

  // Every start builds the property list afresh, its start count among the values.
  void start(tRequest&, tStatus& status) override {
    // Counted before the allocation, so a failed start uses up a number too: if start 1 fails, the
    // next one is named "start 2".
    const uint32_t count = bump(starts_);
    memory_.block().allocate(kDeviceMemoryBytes, MemoryBlock::kFlagContiguous | MemoryBlock::kFlagZeroed, 4096, status);
    // After a failure the run state is not set to running here, and the property list stays as the
    // last good start left it.
    if (status.isFatal()) return;
    // The fixed text takes 28 characters and a 32-bit count at most 10, so with the zero 39 of the
    // 48 bytes are used.
    std::snprintf(driverName_, sizeof driverName_, "platform test driver, start %u", count);
    propertyCount_ = 0;
    records_[0] = {"startCount", kTypeUnsigned32, count, nullptr};
    // The record holds the address of the text, which is why the text is a member and not a local
    // buffer.
    records_[1] = {"driverName", kTypeText, reinterpret_cast<uintptr_t>(driverName_), nullptr};
    records_[2] = {"bar0Start", kTypeUnsigned64, info().memoryCount > 0 ? info().memory[0].start : 0, nullptr};
    for (tProperty& record : records_) properties_[propertyCount_++] = &record;
    // Three records and this terminator fill the four slots; another record needs both arrays
    // enlarged.
    properties_[propertyCount_] = nullptr;
    // Set last, so the block and the properties are ready once the device counts as running.
    setRunState(kRunning);
  }
  void stop(tRequest&) override {
    bump(stops_);
    memory_.block().release();
  }
  bool quiesce(tRequest& request, uint32_t reason, bool refuseIfOpen) override {
    bump(quiesces_);
    return tPCIDevice::quiesce(request, reason, refuseIfOpen);
  }
  void resume(tRequest& request) override {
    bump(resumes_);
    tPCIDevice::resume(request);
  }
  void powerDown(tRequest&) override { bump(powerDowns_); }
  void powerUp(tRequest&) override { bump(powerUps_); }
  void releaseResources() override {
    bump(releases_);
    tPCIDevice::releaseResources();
  }

  // The count rises only after a successful map, and unmapMemory() lowers it only for a mapping
  // with a user address, so one that never got an address is not subtracted.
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

  NTSTATUS dispatchPnp(tRequest& request) override;

  // ---- what the test interface asks of the device ----
  void hold(tRequest& request, uint32_t timeoutMs, tStatus& status) {
    // Keeps one operation active until release() is called. When beginOperation() refuses, nothing
    // is held and no endOperation() is due.
    if (beginOperation(request.session, status, timeoutMs)) {
      const uint32_t generation = __atomic_load_n(&releaseGeneration_, __ATOMIC_SEQ_CST);
      __atomic_add_fetch(&held_, 1u, __ATOMIC_SEQ_CST);
      // The event alone does not prove a release, since the last holder's passed-on signal may
      // still be set when a new hold arrives. A holder that read generation 3 and wakes on such a
      // signal still finds 3 and waits again; release() makes it 4 and the loop ends.
      while (__atomic_load_n(&releaseGeneration_, __ATOMIC_SEQ_CST) == generation) {
        KeWaitForSingleObject(releaseEvent_.get(), Executive, KernelMode, FALSE, nullptr);
      }
      releaseEvent_.signal();  // pass the wake-up to the next holder
      __atomic_sub_fetch(&held_, 1u, __ATOMIC_SEQ_CST);
      endOperation(request.session);
    }
    // Written when the operation never began as well, so stats() also shows the code of a refused
    // hold.
    __atomic_store_n(&lastHoldCode_, status.code, __ATOMIC_SEQ_CST);
  }
  void release() {
    // The generation must move before the signal: a holder woken earlier would find the old value
    // and wait again with the signal already spent.
    __atomic_add_fetch(&releaseGeneration_, 1u, __ATOMIC_SEQ_CST);
    releaseEvent_.signal();
  }
  // quiesce() and resume() are the overrides above, so changes asked for here are counted too. The
  // answer of quiesce() is dropped; a refusal does not show in status.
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
    // Checking the offset first keeps the subtraction from wrapping, and no sum of offset and
    // length is formed that a huge length could overflow. An offset equal to kDeviceMemoryBytes
    // passes with length 0 only.
    if (copy.offset > kDeviceMemoryBytes || copy.length > kDeviceMemoryBytes - copy.offset) {
      recordFailure(status, tStatus::kInvalidParameter, kSource, __LINE__);
      return;
    }
    MDL* view = nullptr;
    // The whole block is mapped whatever the length asked for; the offset is applied to the mapped
    // address.
    auto* memory = static_cast<uint8_t*>(memory_.block().mapRange(kDeviceMemoryBytes, view, status));
    if (memory == nullptr) return;
    // The address is meaningful only in the process that sent the request, so the buffer carries
    // that process's id.
    const tUserBuffer caller{copy.address, copy.length, IoGetRequestorProcessId(request.irp)};
    if (in) {
      caller.copyFromUser(memory + copy.offset, copy.length, status);
    } else {
      caller.copyToUser(memory + copy.offset, copy.length, status);
    }
    // Reached after a failed copy too, so the view is given back on either outcome.
    memory_.block().unmapRange(view);
  }
  void takeOver(tRequest& request, tStatus& status) {
    // Marked pending before taken_ publishes it: from that store on, finishTaken() on another
    // thread may complete the IRP.
    IoMarkIrpPending(request.irp);
    __atomic_store_n(&taken_, request.irp, __ATOMIC_SEQ_CST);
    recordFailure(status, kTakenOver, kSource, __LINE__);
  }
  void finishTaken(tStatus& status) {
    // The exchange empties the slot in one step, so two callers cannot complete the same IRP; the
    // one that finds null gets kResourceNotFound.
    PIRP irp = __atomic_exchange_n(&taken_, nullptr, __ATOMIC_SEQ_CST);
    if (irp == nullptr) {
      recordFailure(status, tStatus::kResourceNotFound, kSource, __LINE__);
      return;
    }
    complete(irp, STATUS_SUCCESS, 0);
  }
  Description describe() const {
    const tPCIDeviceInfo& d = info();
    Description out{};
    out.portCount = d.portCount;
    out.memoryCount = d.memoryCount;
    // All kMaxRanges entries are copied, including those past portCount and memoryCount; the
    // counts tell which ones apply.
    for (uint32_t i = 0; i < kMaxRanges; ++i) {
      out.ports[i] = {d.ports[i].start, d.ports[i].length, d.ports[i].flags};
      out.memory[i] = {d.memory[i].start, d.memory[i].length, d.memory[i].flags};
    }
    for (uint32_t i = 0; i < kBarCount; ++i) {
      out.bars[i][0] = d.bars[i].found;
      out.bars[i][1] = d.bars[i].readBack;
    }
    out.maxLinkSpeed = d.maxLinkSpeed;
    out.linkSpeed = d.linkSpeed;
    out.maxLinkWidth = d.maxLinkWidth;
    out.linkWidth = d.linkWidth;
    out.listedInterruptLevel = d.listedInterruptLevel;
    out.interruptFlags = d.interruptFlags;
    out.interruptLevel = d.interruptLevel;
    out.interruptVector = d.interruptVector;
    out.messageVector = d.messageVector;
    out.busInterfaceReferences = standin::kernel::busInterfaceReferences();
    out.pnpState = pnpState();
    out.devicePowerState = devicePowerState();
    out.present = present() ? 1 : 0;
    // Each counter is read atomically but on its own, so the set is not one instant's snapshot
    // while other requests run.
    const auto load = [](const uint32_t& v) { return __atomic_load_n(&v, __ATOMIC_SEQ_CST); };
    out.starts = load(starts_);
    out.stops = load(stops_);
    out.quiesces = load(quiesces_);
    out.resumes = load(resumes_);
    out.powerDowns = load(powerDowns_);
    out.powerUps = load(powerUps_);
    out.releases = load(releases_);
    return out;
  }
  Stats stats() const {
    return Stats{openCount(), activeCount(), __atomic_load_n(&held_, __ATOMIC_SEQ_CST), runState(),
                 __atomic_load_n(&lastHoldCode_, __ATOMIC_SEQ_CST), __atomic_load_n(&liveMappings_, __ATOMIC_SEQ_CST)};
  }

 private:
  // Both interfaces are members, so the pointers in interfaces_ stay valid for the device's whole
  // life.
  ModulesInterface modules_;
  TestInterface test_;
  tInterface* interfaces_[3];
  tMemoryBlockHolder memory_;
  tEventOwner releaseEvent_;
  // Raised by each release(); a hold ends when it differs from the value read at its start.
  uint32_t releaseGeneration_ = 0;
  uint32_t held_ = 0;
  int32_t lastHoldCode_ = 0;
  uint32_t liveMappings_ = 0;
  // A request already marked pending that waits for finishTaken(), or null.
  PIRP taken_ = nullptr;
  tProperty records_[3] = {};
  tProperty* properties_[4] = {};
  uint32_t propertyCount_ = 0;
  char driverName_[48] = {};
  uint32_t starts_ = 0, stops_ = 0, quiesces_ = 0, resumes_ = 0, powerDowns_ = 0, powerUps_ = 0, releases_ = 0;
};

// Defined after TestDevice because converting the pointer to its base class needs the complete
// type.
TestInterface::TestInterface(TestDevice* device) : tInterface(device, guidOf(kTestInterfaceClass)), device_(device) {}

uint64_t TestInterface::dispatch(tRequest& request, uint32_t code, void* input, uint64_t inputLength, void* output,
                                 uint64_t outputLength, tStatus& status) {
  switch (code) {
    case kIdentify: return answerName("test", output, outputLength, status);
    case kHold: {
      uint32_t timeout = 0;
      // The calling thread waits inside hold(), so kRelease has to arrive on another one.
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
      // This code needs the IRP marked pending and stored for finishTaken(); other codes are
      // simply recorded as the result of this request.
      if (chosen == kTakenOver) {
        device_->takeOver(request, status);
      } else {
        recordFailure(status, chosen, kSource, __LINE__);
      }
      return 0;
    }
    case kFinishTaken: device_->finishTaken(status); return 0;
    case kStats: {
      // A larger buffer is accepted; the returned size tells how many bytes were filled.
      if (outputLength < sizeof(Stats)) {
        recordFailure(status, tStatus::kBufferTooSmall, kSource, __LINE__);
        return 0;
      }
      const Stats stats = device_->stats();
      std::memcpy(output, &stats, sizeof stats);
      return sizeof stats;
    }
    case kDescribe: {
      if (outputLength < sizeof(Description)) {
        recordFailure(status, tStatus::kBufferTooSmall, kSource, __LINE__);
        return 0;
      }
      const Description description = device_->describe();
      std::memcpy(output, &description, sizeof description);
      return sizeof description;
    }
    case kFailPool: {
      uint64_t n = 0;
      // Goes to the host's kernel directly; device_ takes no part.
      if (readInput(input, inputLength, n, status)) standin::kernel::failPoolAllocationAfter(n);
      return 0;
    }
    default: return tInterface::dispatch(request, code, input, inputLength, output, outputLength, status);
  }
}

// ---- plug and play: the platform layer's; removal ends with the device object ----

NTSTATUS TestDevice::dispatchPnp(tRequest& request) {
  if (request.stack->MinorFunction != IRP_MN_REMOVE_DEVICE) return tPCIDevice::dispatchPnp(request);
  // Copied while the object exists, because the functional device is still needed for
  // IoDeleteDevice after destroyObject() has ended the object.
  tDeviceStack devices = *stack();
  // Runs while the lower device is still attached, since a removal has to travel down the stack
  // before the detach.
  const NTSTATUS result = tPCIDevice::dispatchPnp(request);
  IoDetachDevice(devices.lower);
  destroyObject(this);  // nothing of the device is touched after this
  IoDeleteDevice(devices.functional);
  return result;
}

// The device extension: the device's address first, as the dispatch routines expect.
struct Extension {
  // Null until addDevice() has built the device and registered its interfaces.
  tDevice* device;
};

NTSTATUS addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  tPCIDeviceInfo info{};
  info.busKind = 1;
  info.stack.physical = pdo;
  // Done before a device object exists, so a failure leaves nothing to undo.
  if (!describeFunction(pdo, info)) return STATUS_INSUFFICIENT_RESOURCES;
  PDEVICE_OBJECT functional = nullptr;
  NTSTATUS result = IoCreateDevice(driver, sizeof(Extension), nullptr, FILE_DEVICE_UNKNOWN, FILE_DEVICE_SECURE_OPEN,
                                   FALSE, &functional);
  if (!NT_SUCCESS(result)) return result;
  auto* extension = static_cast<Extension*>(functional->DeviceExtension);
  extension->device = nullptr;
  info.stack.functional = functional;
  info.stack.lower = IoAttachDeviceToDeviceStack(functional, pdo);
  tStatus status;
  // A failed attach is recorded in status rather than returned at once, so it shares the clean-up
  // below.
  if (info.stack.lower == nullptr) recordFailure(status, tStatus::kDeviceRemoved, kSource, __LINE__);
  // The first status is for the creation itself; info and the second one are the constructor's
  // arguments. info.stack must be complete by now, as the constructor receives it.
  TestDevice* device = status.isNotFatal() ? createObject<TestDevice>(status, info, status) : nullptr;
  if (device != nullptr) device->registerInterfaces(status);
  // Also covers a device that exists but could not register its interfaces. The functional device
  // is deleted last, after the detach and the end of the object that refers to it.
  if (status.isFatal()) {
    if (info.stack.lower != nullptr) IoDetachDevice(info.stack.lower);
    destroyObject(device);
    IoDeleteDevice(functional);
    return statusToNtStatus(status.code);
  }
  extension->device = device;
  // Until this flag is cleared the I/O manager refuses opens of the device, so it goes only after
  // the extension points to a finished object.
  functional->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

// Static construction: the driver's own initialiser table; its destructor runs at unload.
void announceUnload() { qosdbg_printf("platform test driver: at-exit list ran"); }
// Runs during static construction and only queues the message; announceUnload() itself runs from
// unload() through runAtExitList().
void registerUnloadAnnouncement() { registerAtExit(announceUnload); }
const tStaticInitialiser kStaticInitialisers[] = {registerUnloadAnnouncement};

void unload(PDRIVER_OBJECT) { runAtExitList(); }

}  // namespace

// Loading builds the static objects first, then installs the dispatch routines and the two driver
// callbacks. Devices are created later, one per addDevice() call.
STANDIN_DRIVER_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  runStaticConstructors(kStaticInitialisers, sizeof kStaticInitialisers / sizeof kStaticInitialisers[0]);
  installDispatchRoutines(driver);
  driver->DriverExtension->AddDevice = addDevice;
  driver->DriverUnload = unload;
  return STATUS_SUCCESS;
}
