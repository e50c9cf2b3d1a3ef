// The device model in process: a stack of a recording lower device and a tDevice, opened and
// driven through the kernel stand-in's file objects and IRPs.
#include <gtest/gtest.h>
#include <standin/kernel_host.h>
#include <unistd.h>
#include <zr9test/blocked_waits.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qoapal/kernel/device.h"
#include "qoapal/kernel/memory.h"
#include "qoapal/kernel/status_conversion.h"

namespace {

using namespace nQOAPAL000;
using nQOAPALS100::tStatus;

// Builds a control code in the CTL_CODE layout: device type in the upper half, function from bit
// 2. The method and access bits stay 0, which means buffered transfer and any access, so code(1)
// is 0x80020004.
constexpr uint32_t code(uint32_t function) { return (0x8002u << 16) | (function << 2); }
constexpr uint32_t kWhich = code(1);    // out: u32 index of the answering interface, 99 for the device
constexpr uint32_t kHold = code(2);     // in: u32 timeout; counted until released
constexpr uint32_t kChosen = code(3);   // in: i32 platform code to complete with
constexpr uint32_t kDeviceOnly = 99;

// Answers kWhich with its own index and leaves other codes to the base class, so a test can tell
// which interface an open was bound to.
class CountingInterface final : public tInterface {
public:
    CountingInterface(tDeviceCore* device, uint32_t index) : tInterface(device, GUID{}), index_(index) {}
    uint64_t dispatch(tRequest& request, uint32_t controlCode, void* input, uint64_t inputLength, void* output,
                      uint64_t outputLength, tStatus& status) override {
        if (controlCode != kWhich) {
            return tInterface::dispatch(request, controlCode, input, inputLength, output, outputLength, status);
        }
        std::memcpy(output, &index_, sizeof index_);
        // The return value is the number of output bytes, which the caller receives with the
        // completed request.
        return sizeof index_;
    }

private:
    uint32_t index_;
};

// A device the tests can steer: it can hold a request at a gate, complete one with a chosen code,
// or keep an IRP pending for the test to complete. The resource and bus overrides do nothing,
// because no hardware is involved.
class Device final : public tDevice {
public:
    Device(tStatus& status, uint32_t interfaceCount, bool sessions) : tDevice(status), sessions_(sessions) {
        for (uint32_t i = 0; i < interfaceCount; ++i) {
            owned_.push_back(std::make_unique<CountingInterface>(this, i));
            // The reference index is what the name of an open is matched against, so interface 10
            // is reached by "\0a".
            owned_.back()->setReferenceIndex(i);
            list_.push_back(owned_.back().get());
        }
        // getInterfaces returns a bare pointer without a count, so a null entry has to end the
        // list.
        list_.push_back(nullptr);
        gate_.create(false, status);
        // Puts the device straight into the running state; the tests send no start request.
        setRunState(kRunning);
    }

    tInterface* const* getInterfaces() override { return owned_.empty() ? nullptr : list_.data(); }
    tDeviceSession* createSession(tRequest& request, tInterface* chosen, tStatus& status) override {
        // Without sessions the base class answers, and it refuses the open.
        if (!sessions_) return tDevice::createSession(request, chosen, status);
        return createObject<tDeviceSession>(status, chosen, status);
    }
    void destroySession(tRequest&, tDeviceSession* session) override {
        // Lets a test see from another thread whether the session has been destroyed yet.
        destroyed_ = true;
        destroyObject(session);
    }
    uint64_t deviceControl(tRequest& request, uint32_t controlCode, void* input, uint64_t, void* output, uint64_t,
                           tStatus& status) override {
        if (controlCode == kWhich) {
            std::memcpy(output, &kDeviceOnly, sizeof kDeviceOnly);
            return sizeof kDeviceOnly;
        }
        if (controlCode == kHold) {
            uint32_t timeout = 0;
            std::memcpy(&timeout, input, sizeof timeout);
            // beginOperation waits while the device is busy and fails once the wait expires or the
            // device is stopped. Only an admitted request sets the flag, waits at the gate and
            // calls endOperation; a refused one was not counted and must not be ended.
            if (beginOperation(request.session, status, timeout)) {
                admitted_ = true;
                KeWaitForSingleObject(gate_.get(), Executive, KernelMode, FALSE, nullptr);
                endOperation(request.session);
            }
            return 0;
        }
        if (controlCode == kChosen) {
            int32_t chosen = 0;
            std::memcpy(&chosen, input, sizeof chosen);
            if (chosen == 52011) {
                // The IRP must be marked pending before its pointer is published, because the test
                // thread may complete it as soon as it sees the pointer.
                IoMarkIrpPending(request.irp);
                taken_ = request.irp;
            }
            status.setCodeIfMoreSevere(chosen, "test", "test", 1);
            return 0;
        }
        return tDevice::deviceControl(request, controlCode, input, 0, output, 0, status);
    }
    void acquireResources(tRequest&, tStatus&) override {}
    void releaseResources() override {}
    void buildBusProperties() override {}
    tProperty* const* getBusProperties() override { return nullptr; }

    // The last argument is false, so open sessions do not make the quiesce refuse.
    void quiesceFor(uint32_t reason) {
        tRequest none;
        quiesce(none, reason, false);
    }
    void resumeNow() {
        tRequest none;
        resume(none);
    }
    void release() { gate_.signal(); }

    // Atomic because request threads write these while the test thread polls them.
    std::atomic<bool> admitted_{false};
    std::atomic<bool> destroyed_{false};
    std::atomic<PIRP> taken_{nullptr};

private:
    bool sessions_;
    std::vector<std::unique_ptr<CountingInterface>> owned_;
    std::vector<tInterface*> list_;
    tEventOwner gate_;
};

// The lower device: records what reaches it and completes it.
std::atomic<int> gLowerMajor{-1};
// Remembers the major function so a test can prove that a request was passed down, then completes
// it with success so that nothing stays pending below.
NTSTATUS lowerDispatch(PDEVICE_OBJECT, PIRP irp) {
    gLowerMajor = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
    return tDevice::complete(irp, STATUS_SUCCESS, 0);
}

// Builds a two-level stack for one test: a lower device with the recording driver, and above it a
// functional device whose extension points to the Device. The destructor takes it down again, so
// files must be closed before it runs.
class DeviceStack {
public:
    DeviceStack(uint32_t interfaceCount, bool sessions) {
        for (auto& routine : lowerDriver_.MajorFunction) routine = lowerDispatch;
        installDispatchRoutines(&driver_);
        EXPECT_EQ(IoCreateDevice(&lowerDriver_, 0, nullptr, 0, 0, FALSE, &lower_), STATUS_SUCCESS);
        // The flag must be cleared before the attach below, as a device still marked as
        // initializing cannot be attached to.
        lower_->Flags &= ~DO_DEVICE_INITIALIZING;
        PDEVICE_OBJECT functional = nullptr;
        // The extension has room for just one pointer, the tDevice that belongs to this device
        // object.
        EXPECT_EQ(IoCreateDevice(&driver_, sizeof(tDevice*), nullptr, 0, 0, FALSE, &functional), STATUS_SUCCESS);
        stack_.physical = lower_;
        stack_.functional = functional;
        stack_.lower = IoAttachDeviceToDeviceStack(functional, lower_);
        tStatus status;
        device_ = createObject<Device>(status, status, interfaceCount, sessions);
        device_->initialize(&stack_, status);
        EXPECT_EQ(status.code, 0);
        *static_cast<tDevice**>(functional->DeviceExtension) = device_;
        // Cleared only after the extension holds the device pointer, so that no request arrives
        // before there is a tDevice to serve it.
        functional->Flags &= ~DO_DEVICE_INITIALIZING;
    }
    ~DeviceStack() {
        // IoDetachDevice takes the lower device and removes the one attached above it. The tDevice
        // goes next, and the device objects last.
        IoDetachDevice(lower_);
        destroyObject(device_);
        IoDeleteDevice(stack_.functional);
        IoDeleteDevice(lower_);
    }

    PFILE_OBJECT open(const std::u16string& name, NTSTATUS& status) {
        // The open names the lower device, yet the functional device attached above it answers.
        return standin::kernel::openFile(lower_, name, 0xC0000000u, status);
    }
    Device& device() { return *device_; }
    PDEVICE_OBJECT functional() { return stack_.functional; }

private:
    DRIVER_OBJECT lowerDriver_{};
    DRIVER_OBJECT driver_{};
    PDEVICE_OBJECT lower_ = nullptr;
    tDeviceStack stack_;
    Device* device_ = nullptr;
};

uint32_t which(PFILE_OBJECT file) {
    const auto result = standin::kernel::deviceControl(file, kWhich, nullptr, 0, 4);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    // A start value that is neither an index nor 99 makes a short or missing output fail the
    // caller's comparison.
    uint32_t index = 0xFFFFFFFF;
    if (result.output.size() == 4) std::memcpy(&index, result.output.data(), 4);
    return index;
}

standin::kernel::IoResult control(PFILE_OBJECT file, uint32_t controlCode, int32_t value) {
    return standin::kernel::deviceControl(file, controlCode, &value, sizeof value, 0);
}

// A name chooses an interface only when it is a backslash and exactly two hex digits. With 11
// interfaces "\0a" finds index 10, while "\0B" means 11, one past the last, and falls back to the
// device itself, as do names of another shape.
TEST(KernelDevice, ReferenceStringsChooseTheInterfaceRegardlessOfCase) {
    DeviceStack stack(11, true);
    struct Case {
        const char16_t* name;
        uint32_t expected;
    };
    const Case cases[] = {{u"\\00", 0}, {u"\\0a", 10}, {u"\\0A", 10}, {u"\\09", 9}, {u"\\0B", kDeviceOnly},
                          {u"\\", kDeviceOnly}, {u"", kDeviceOnly}, {u"\\000", kDeviceOnly}, {u"\\x0a", kDeviceOnly}};
    for (const Case& c : cases) {
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        PFILE_OBJECT file = stack.open(c.name, status);
        ASSERT_EQ(status, STATUS_SUCCESS);
        // The failure message shows only the length of the name.
        EXPECT_EQ(which(file), c.expected) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)).size();
        standin::kernel::closeFileHandle(file);
    }
    // The count is back at zero only if each close has undone its open.
    EXPECT_EQ(stack.device().openCount(), 0u);
}

// A refused open gives no file object, so there is nothing to close, and it must not leave the
// open count raised.
TEST(KernelDevice, BaseCreateSessionRefusesEveryOpen) {
    DeviceStack stack(2, false);
    for (const char16_t* name : {u"\\00", u"\\01", u""}) {
        NTSTATUS status = STATUS_SUCCESS;
        EXPECT_EQ(stack.open(name, status), nullptr);
        EXPECT_EQ(status, STATUS_NOT_SUPPORTED);
    }
    EXPECT_EQ(stack.device().openCount(), 0u);
}

TEST(KernelDevice, ConversionTableInBothDirections) {
    struct Pair {
        NTSTATUS ntStatus;
        int32_t code;
    };
    // Codes to NTSTATUS take the first pair; NTSTATUS to codes each pair.
    const Pair toNt[] = {{STATUS_SUCCESS, 0},           {STATUS_PENDING, 52011},
                         {STATUS_NO_MEMORY, -52000},    {STATUS_NOT_SUPPORTED, -52002},
                         {STATUS_DRIVER_INTERNAL_ERROR, -52003}, {STATUS_INVALID_PARAMETER, -52005},
                         {STATUS_IO_DEVICE_ERROR, -52024}, {STATUS_RESOURCE_IN_USE, -52031},
                         {STATUS_UNSUCCESSFUL, -52022}, {STATUS_UNSUCCESSFUL, -52025},
                         {0x00000101, 240000},          {0x00000101, 1},
                         // the driver's own codes complete as themselves, so the caller learns them
                         {static_cast<NTSTATUS>(0xBFFA9179u), static_cast<int32_t>(0xBFFA9179u)},
                         {static_cast<NTSTATUS>(0xBFFA50BCu), static_cast<int32_t>(0xBFFA50BCu)}};
    for (const Pair& p : toNt) EXPECT_EQ(statusToNtStatus(p.code), p.ntStatus) << p.code;
    // The status is made anew in the loop, which keeps one pair's code out of the next check.
    for (uint32_t i = 1; i < kStatusPairCount; ++i) {
        tStatus status;
        setStatusFromNtStatus(kStatusPairs[i].ntStatus, status, "f", 1);
        EXPECT_EQ(status.code, kStatusPairs[i].code) << i;
    }
    // The two directions are not inverse. Codes 240000 and 1 both become 0x00000101, which comes
    // back as 52003. The sign follows the severity: an error with no code of its own, such as the
    // access violation, gives -52003.
    const Pair fromNt[] = {{STATUS_SUCCESS, 0}, {STATUS_ACCESS_VIOLATION, -52003}, {0x00000101, 52003},
                           {STATUS_INSUFFICIENT_RESOURCES, -52000}, {STATUS_INVALID_PARAMETER_2, -52005},
                           {static_cast<NTSTATUS>(0xBFFA9179u), static_cast<int32_t>(0xBFFA9179u)}};
    for (const Pair& p : fromNt) {
        tStatus status;
        setStatusFromNtStatus(p.ntStatus, status, "f", 1);
        EXPECT_EQ(status.code, p.code) << std::hex << p.ntStatus;
    }
}

// A code chosen by the handler is completed through the conversion table, except 52011: there the
// handler has kept the IRP, and the caller stays blocked until someone completes it.
TEST(KernelDevice, ChosenCodesCompleteByTheTableAndTakenOverIrpsStayPending) {
    DeviceStack stack(0, true);
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    PFILE_OBJECT file = stack.open(u"", status);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(control(file, kChosen, 240000).status, 0x00000101);
    EXPECT_EQ(control(file, kChosen, -52022).status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(control(file, kChosen, -52019).status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(control(file, 0x12345678 & ~3u, 0).status, STATUS_NOT_SUPPORTED);  // the base answer

    // Runs on its own thread, since the call does not return before the IRP is completed.
    auto pending = std::async(std::launch::async, [&] { return control(file, kChosen, 52011); });
    ASSERT_TRUE(zr9test::waitUntil([&] { return stack.device().taken_ != nullptr; }));
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // The exchange clears the pointer while taking it, so that the IRP is completed only once.
    tDevice::complete(stack.device().taken_.exchange(nullptr), STATUS_SUCCESS, 0);
    EXPECT_EQ(pending.get().status, STATUS_SUCCESS);
    standin::kernel::closeFileHandle(file);
}

TEST(KernelDevice, MappingRequestsCheckSessionAndInputLength) {
    DeviceStack stack(0, true);
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    PFILE_OBJECT file = stack.open(u"", status);
    ASSERT_NE(file, nullptr);
    // One byte longer than a valid request, so the 25-byte case still reads real memory.
    const uint8_t input[25] = {};
    // 23 and 25 lie on either side of 24, so a longer input is refused just like a shorter one.
    for (const ULONG length : {23u, 25u, 0u}) {
        const auto result = standin::kernel::deviceControl(file, kMapMemoryCode, input, length, 0);
        EXPECT_EQ(result.status, STATUS_INVALID_PARAMETER) << length;
        EXPECT_EQ(result.information, 0u);
    }
    // Unmapping takes exactly an 8-byte address; 9 bytes are refused.
    const auto wrongUnmap = standin::kernel::deviceControl(file, kUnmapMemoryCode, input, 9, 0);
    EXPECT_EQ(wrongUnmap.status, STATUS_INVALID_PARAMETER);
    // An address that was never mapped: success, 8 bytes, nothing changes.
    const uint64_t address = 0x7000'0000'0000;
    const auto unmap = standin::kernel::deviceControl(file, kUnmapMemoryCode, &address, sizeof address, 0);
    EXPECT_EQ(unmap.status, STATUS_SUCCESS);
    EXPECT_EQ(unmap.information, 8u);
    standin::kernel::closeFileHandle(file);
}

TEST(KernelDevice, InternalDeviceControlIsPassedDown) {
    DeviceStack stack(1, true);
    // The variable is shared by the tests and may still hold the major function of an earlier
    // request.
    gLowerMajor = -1;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK io{};
    // The I/O manager frees this IRP on completion, so the test reads only the status block after
    // the call. That block and the event must outlive the request.
    PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_INTERNAL_DEVICE_CONTROL, stack.functional(), nullptr, 0, nullptr,
                                            &done, &io);
    ASSERT_NE(irp, nullptr);
    // The next stack location becomes the current one in the called driver. The code is one the
    // Device would answer itself, so finding the major function below shows that it did not.
    IoGetNextIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode = kWhich;
    EXPECT_EQ(IoCallDriver(stack.functional(), irp), STATUS_SUCCESS);
    EXPECT_EQ(gLowerMajor.load(), IRP_MJ_INTERNAL_DEVICE_CONTROL);
    EXPECT_EQ(io.Status, STATUS_SUCCESS);
}

// Busy and stopped differ for new requests: a busy device makes them wait for a resume or their
// timeout, a stopped one fails them, including those already waiting.
TEST(KernelDevice, OperationsWaitWhileBusyAndFailWhenStopped) {
    DeviceStack stack(0, true);
    Device& device = stack.device();
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    PFILE_OBJECT file = stack.open(u"", status);
    ASSERT_NE(file, nullptr);

    // Busy: waits until resume, then runs.
    device.quiesceFor(tDeviceCore::kQuiesceStop);
    std::atomic<pid_t> caller{0};
    auto waiting = std::async(std::launch::async, [&] {
        caller = ::gettid();
        // The value -1 reaches the handler as the largest 32-bit timeout, so this request waits
        // for the resume.
        return control(file, kHold, -1);
    });
    // Waits until the calling thread has started and really sleeps. Otherwise the checks below
    // could pass merely because the request had not yet reached the device.
    EXPECT_TRUE(zr9test::waitUntil([&] { return caller.load() != 0 && zr9test::threadAsleep(caller.load()); }));
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_FALSE(device.admitted_.load());
    device.resumeNow();
    EXPECT_TRUE(zr9test::waitUntil([&] { return device.admitted_.load(); }));
    EXPECT_EQ(device.activeCount(), 1u);
    // The admitted request is still at the gate and counted; releasing it lets endOperation bring
    // the count back to zero.
    device.release();
    EXPECT_EQ(waiting.get().status, STATUS_SUCCESS);
    EXPECT_EQ(device.activeCount(), 0u);

    // A finite wait that expires: -52007.
    device.admitted_ = false;
    device.quiesceFor(tDeviceCore::kQuiesceStop);
    EXPECT_EQ(control(file, kHold, 30).status, STATUS_IO_TIMEOUT);

    // Stopped while it waits: -52022, which completes as 0xC0000001.
    auto stopped = std::async(std::launch::async, [&] { return control(file, kHold, -1); });
    // The device is still busy from the second quiesce, so this request is waiting when the
    // removal arrives and has to be woken with a failure.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    device.quiesceFor(tDeviceCore::kQuiesceRemove);
    EXPECT_EQ(stopped.get().status, STATUS_UNSUCCESSFUL);
    // Arriving while stopped.
    EXPECT_EQ(control(file, kHold, -1).status, STATUS_UNSUCCESSFUL);
    EXPECT_FALSE(device.admitted_.load());
    EXPECT_EQ(device.activeCount(), 0u);
    standin::kernel::closeFileHandle(file);
}

// Closing must not destroy a session while operations counted on it are running. The close
// therefore blocks until the last endOperation, and only then is the session destroyed and the
// open count lowered.
TEST(KernelDevice, CloseWaitsForTheSessionsCountedRequests) {
    DeviceStack stack(0, true);
    Device& device = stack.device();
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    PFILE_OBJECT file = stack.open(u"", status);
    ASSERT_NE(file, nullptr);
    auto* session = static_cast<tDeviceSession*>(file->FsContext);
    // A counted operation of the session that does not hold the file object.
    tStatus admitted;
    // Counted directly and not through a request on the file, whose hold on the file object could
    // itself delay the close and hide what is tested.
    ASSERT_TRUE(device.beginOperation(session, admitted, kWaitForever));
    auto closing = std::async(std::launch::async, [&] { standin::kernel::closeFileHandle(file); });
    EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_FALSE(device.destroyed_.load());
    EXPECT_EQ(device.openCount(), 1u);
    // The close may go on from here and destroy the session, so the pointer must not be used
    // afterwards.
    device.endOperation(session);
    closing.get();
    EXPECT_TRUE(device.destroyed_.load());
    EXPECT_EQ(device.openCount(), 0u);
}

// An operation whose answer to cancel is fixed in advance. If it agrees, the device completes it
// with a null status; if it refuses, it stays queued until it is completed explicitly.
class Pending final : public tPendingOperation {
public:
    explicit Pending(bool agrees) : agrees_(agrees) {}
    bool cancel() override {
        ++cancels;
        return agrees_;
    }
    void complete(tStatus* status) override {
        ++completions;
        sawStatus = status != nullptr;
    }
    int cancels = 0;
    int completions = 0;
    // Starts as true, so only a completion with a null status can turn it false.
    bool sawStatus = true;

private:
    bool agrees_;
};

TEST(KernelDevice, PendingOperationsAreCancelledBySessionOrDevice) {
    DeviceStack stack(0, true);
    Device& device = stack.device();
    tStatus status;
    // These sessions serve only as owners for the counts and belong to no open file.
    tDeviceSession first(nullptr, status), second(nullptr, status);
    Pending a(true), b(true), refuses(false), barred(true);
    device.queuePendingOperation(&a, &first);
    device.queuePendingOperation(&b, &second);
    device.queuePendingOperation(&refuses, &first);
    // An operation without a session counts only for the device, which gives 4 on the device but 2
    // on the first session.
    device.queuePendingOperation(&barred, nullptr);
    barred.barCancel();
    EXPECT_EQ(device.activeCount(), 4u);
    EXPECT_EQ(first.activeCount(), 2u);

    // Completes a and asks refuses, which stays queued with its cancel marked as started. The
    // first session's count falls from 2 to 1 and the device's from 4 to 3; b belongs to the other
    // session and is not asked.
    device.cancelSessionOperations(&first);
    EXPECT_EQ(a.completions, 1);
    EXPECT_FALSE(a.sawStatus);
    EXPECT_FALSE(a.queued());
    EXPECT_EQ(refuses.cancels, 1);
    EXPECT_TRUE(refuses.queued());
    EXPECT_TRUE(refuses.cancelStarted());
    EXPECT_EQ(b.cancels, 0);
    EXPECT_EQ(first.activeCount(), 1u);

    device.quiesceFor(tDeviceCore::kQuiesceStop);  // cancels the device's list
    EXPECT_EQ(b.completions, 1);
    EXPECT_EQ(refuses.cancels, 1);  // a started cancel is not repeated
    EXPECT_EQ(barred.cancels, 0);
    // Only b was completed by the quiesce. The refusing and the barred operation remain, and each
    // holds its count until it is completed.
    EXPECT_EQ(device.activeCount(), 2u);
    device.completePendingOperation(&refuses);
    device.completePendingOperation(&barred);
    // A second completion must have no effect, as it would otherwise lower the count below zero.
    device.completePendingOperation(&barred);  // no longer queued: nothing
    EXPECT_EQ(barred.completions, 1);
    EXPECT_EQ(device.activeCount(), 0u);
    tStatus drained;
    device.drain(drained);  // returns at once: nothing is active
    EXPECT_EQ(first.activeCount(), 0u);
}

TEST(KernelDevice, QuiesceRefusesWhileOpenWhenAskedAndDmaNeedsAMode) {
    DeviceStack stack(0, true);
    Device& device = stack.device();
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    PFILE_OBJECT file = stack.open(u"", status);
    tRequest none;
    // With the last argument true an open session makes the quiesce fail, and the device must then
    // stay in the running state. Once the file is closed, the same call succeeds and leaves it
    // busy.
    EXPECT_FALSE(device.quiesce(none, tDeviceCore::kQuiesceStop, true));
    EXPECT_EQ(device.runState(), tDeviceCore::kRunning);
    standin::kernel::closeFileHandle(file);
    EXPECT_TRUE(device.quiesce(none, tDeviceCore::kQuiesceStop, true));
    EXPECT_EQ(device.runState(), tDeviceCore::kBusy);

    MemoryBlock block;
    tStatus dma;
    // Before a DMA mode is set, the configuration refuses to allocate with -52002, the code for an
    // unsupported request.
    device.dmaConfiguration().allocate(block, 4096, 0, 4096, dma);
    EXPECT_EQ(dma.code, -52002);
    device.setDmaMode(1);
    tStatus allocated;
    device.dmaConfiguration().allocate(block, 4096, 0, 4096, allocated);
    EXPECT_EQ(allocated.code, 0);
    EXPECT_FALSE(block.empty());
    // The block goes back through the configuration that allocated it, while the device still
    // exists.
    device.dmaConfiguration().release(block);
}

}  // namespace
