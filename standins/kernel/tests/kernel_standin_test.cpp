// The kernel stand-in's own semantics that drivers rely on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <standin/kernel_host.h>
#include <zr9test/blocked_waits.h>

#include <atomic>
#include <thread>

namespace {

using namespace standin::kernel;

// Exercises the emulated kernel objects the way a driver would: events, mutexes, waits, pool,
// memory descriptors and IRPs. Waits with a zero timeout serve as probes of an object's state, and
// helper threads are used where ownership or the current requestor depends on the thread. The pool
// and memory tests end by checking that nothing they took is still live, so each must give back
// what it takes. The IRP test sends one request that completes fully and one that a completion
// routine holds back for the test to free.
TEST(KernelEvents, SynchronizationEventWakesOneWaiterAndResets) {
  KEVENT event;
  KeInitializeEvent(&event, SynchronizationEvent, TRUE);
  LARGE_INTEGER zero{};
  // The event starts set and a successful wait consumes it, so the second probe times out.
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
  LARGE_INTEGER tenMs;
  // Negative means relative, in units of 100 ns: -100000 is 10 ms from now.
  tenMs.QuadPart = -10 * 10'000;
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &tenMs), STATUS_TIMEOUT);
  KeSetEvent(&event, IO_NO_INCREMENT, FALSE);  // no waiter: stays set for the next one
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);

  KEVENT notification;
  KeInitializeEvent(&notification, NotificationEvent, FALSE);
  std::atomic<int> woken{0};
  std::thread a([&] { KeWaitForSingleObject(&notification, Executive, KernelMode, FALSE, nullptr), ++woken; });
  std::thread b([&] { KeWaitForSingleObject(&notification, Executive, KernelMode, FALSE, nullptr), ++woken; });
  // A notification event stays set, so both threads pass whether or not they were waiting yet.
  KeSetEvent(&notification, IO_NO_INCREMENT, FALSE);
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
}

TEST(KernelMutex, IsRecursiveForItsOwnerAndExcludesOthers) {
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  // Taken twice by one thread, so two releases are needed below before another thread can have it.
  ASSERT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  ASSERT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  NTSTATUS other = STATUS_SUCCESS;
  // Must be another thread: this one owns the mutex and would just take it a third time.
  std::thread([&] {
    LARGE_INTEGER zero{};
    other = KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, &zero);
  }).join();
  EXPECT_EQ(other, STATUS_TIMEOUT);
  KeReleaseMutex(&mutex, FALSE);
  KeReleaseMutex(&mutex, FALSE);
  std::thread([&] {
    other = KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
    KeReleaseMutex(&mutex, FALSE);
  }).join();
  EXPECT_EQ(other, STATUS_SUCCESS);
  EXPECT_DEATH(KeReleaseMutex(&mutex, FALSE), "MUTEX_NOT_OWNED");
}

// A client that refuses copies, event checks and mappings, for tests that need a requestor but
// none of its memory.
class TestRequestor : public Requestor {
 public:
  std::uint32_t processId() const override { return 1234; }
  NTSTATUS copyFromUser(void*, std::uint64_t, std::size_t) override { return STATUS_ACCESS_VIOLATION; }
  NTSTATUS copyToUser(std::uint64_t, const void*, std::size_t) override { return STATUS_ACCESS_VIOLATION; }
  NTSTATUS checkEvent(std::uint64_t) override { return STATUS_INVALID_HANDLE; }
  NTSTATUS setEvent(std::uint64_t) override { return STATUS_SUCCESS; }
  NTSTATUS mapView(int, const std::vector<PageRun>&, std::uint64_t&) override { return STATUS_NO_MEMORY; }
  NTSTATUS unmapView(std::uint64_t, std::uint64_t) override { return STATUS_SUCCESS; }
};

TEST(KernelWaits, UserModeWaitEndsWithUserApcWhenTheRequestorGoesKernelModeWaitDoesNot) {
  auto requestor = std::make_shared<TestRequestor>();
  KEVENT never;
  KeInitializeEvent(&never, SynchronizationEvent, FALSE);
  NTSTATUS userWait = STATUS_SUCCESS;
  std::atomic<pid_t> waiterId{0};
  std::thread waiter([&] {
    // The current requestor is per thread, so the scope has to open on the waiting thread.
    RequestorScope scope(requestor);
    waiterId = ::gettid();
    userWait = KeWaitForSingleObject(&never, UserRequest, UserMode, FALSE, nullptr);
  });
  // The alert comes while the wait sleeps (an alert before it would end it at once as well).
  EXPECT_TRUE(zr9test::waitUntil([&] { return waiterId.load() != 0 && zr9test::threadAsleep(waiterId.load()); }));
  requestor->alert();
  waiter.join();
  EXPECT_EQ(userWait, STATUS_USER_APC);

  LARGE_INTEGER shortWait;
  shortWait.QuadPart = -20 * 10'000;
  // The same alerted requestor is now current here, yet the kernel-mode wait runs out its 20 ms.
  RequestorScope scope(requestor);
  EXPECT_EQ(KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &shortWait), STATUS_TIMEOUT);
  // Outside a live requestor, copies never touch memory.
  char byte = 0;
  // A requestor is set here, so the status comes from TestRequestor's own copyFromUser.
  EXPECT_EQ(StandinCopyFromUser(&byte, &byte, 1), STATUS_ACCESS_VIOLATION);
  EXPECT_EQ(StandinCopyFromUser(&byte, nullptr, 0), STATUS_SUCCESS);
}

TEST(KernelPool, ChecksTagsReportsLiveBlocksAndInjectsFailures) {
  const std::size_t before = livePoolAllocations().size();
  void* block = ExAllocatePoolWithTag(NonPagedPool, 40, 0x6170616Cu);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(livePoolAllocations().size(), before + 1);
  // The wrong tag kills a child process only; here the block is still live and is freed with its
  // right tag next.
  EXPECT_DEATH(ExFreePoolWithTag(block, 0x716F6D78u), "BAD_POOL_CALLER");
  ExFreePoolWithTag(block, 0x6170616Cu);
  EXPECT_EQ(livePoolAllocations().size(), before);

  // The count includes the failing call: the first allocation passes, the second fails, and the
  // third passes again.
  failPoolAllocationAfter(2);
  void* first = ExAllocatePoolWithTag(PagedPool, 8, 0x6170616Cu);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(ExAllocatePoolWithTag(PagedPool, 8, 0x6170616Cu), nullptr);
  void* third = ExAllocatePoolWithTag(PagedPool, 8, 0x6170616Cu);
  EXPECT_NE(third, nullptr);
  ExFreePool(first);
  ExFreePool(third);
  failPoolAllocationsWithTag(0x716F6576u);
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, 0x716F6576u), nullptr);
  failPoolAllocationsWithTag(0);
  UNICODE_STRING text;
  ANSI_STRING ansi;
  RtlInitAnsiString(&ansi, "PCI\\VEN_1A51");
  failPoolAllocationAfter(1);
  EXPECT_EQ(RtlAnsiStringToUnicodeString(&text, &ansi, TRUE), STATUS_NO_MEMORY);
  ASSERT_EQ(RtlAnsiStringToUnicodeString(&text, &ansi, TRUE), STATUS_SUCCESS);
  EXPECT_EQ(text.Length, 24);
  RtlFreeUnicodeString(&text);
  EXPECT_EQ(livePoolAllocations().size(), before);
}

TEST(KernelMemory, PartialDescriptorsShareTheBlocksPages) {
  PHYSICAL_ADDRESS low{}, high{}, skip{};
  // All bits set, so the physical address has no upper limit.
  high.QuadPart = -1;
  PMDL block = MmAllocatePagesForMdl(low, high, skip, 3 * PAGE_SIZE);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(MmGetMdlByteCount(block), 3u * PAGE_SIZE);
  auto* system = static_cast<unsigned char*>(MmGetSystemAddressForMdlSafe(block, NormalPagePriority));
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system[3 * PAGE_SIZE - 1], 0) << "pages come zeroed";
  system[100] = 0x42;
  // One byte more than a page makes the partial descriptor span two of the block's three pages.
  PMDL partial = IoAllocateMdl(MmGetMdlVirtualAddress(block), PAGE_SIZE + 1, FALSE, FALSE, nullptr);
  ASSERT_NE(partial, nullptr);
  IoBuildPartialMdl(block, partial, MmGetMdlVirtualAddress(block), PAGE_SIZE + 1);
  auto* view = static_cast<unsigned char*>(MmMapLockedPagesSpecifyCache(partial, KernelMode, MmCached, nullptr,
                                                                        FALSE, NormalPagePriority));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[100], 0x42);
  // No requestor: nothing can be mapped into a user process.
  EXPECT_EQ(MmMapLockedPagesSpecifyCache(partial, UserMode, MmCached, nullptr, FALSE, NormalPagePriority), nullptr);
  // Taken down in reverse: each view goes before its descriptor, and the partial before the pages
  // it shares.
  MmUnmapLockedPages(view, partial);
  IoFreeMdl(partial);
  MmUnmapLockedPages(system, block);
  MmFreePagesFromMdl(block);
  // MmFreePagesFromMdl frees the pages but not the descriptor itself, which needs its own free.
  ExFreePool(block);
  EXPECT_EQ(arenaPagesInUse(), 0u);
}

// A lower driver that completes everything, and an upper one whose completion routine holds the IRP.
NTSTATUS completeAll(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}
// What the holding routine saw, one record per IRP (nothing of it outlives its test).
struct HeldIrp {
  KEVENT done;
  int calls = 0;
};
// STATUS_MORE_PROCESSING_REQUIRED stops completion at this routine and leaves the IRP to the test,
// which must free it later; the event tells that the routine has run.
NTSTATUS holdIrp(PDEVICE_OBJECT, PIRP, PVOID context) {
  auto* record = static_cast<HeldIrp*>(context);
  ++record->calls;
  KeSetEvent(&record->done, IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

TEST(KernelIrps, CompletionRoutinesRunUpwardsAndCanHoldTheIrp) {
  DRIVER_OBJECT driver{};
  for (auto& routine : driver.MajorFunction) routine = completeAll;
  PDEVICE_OBJECT lower = nullptr, upper = nullptr;
  ASSERT_EQ(IoCreateDevice(&driver, 16, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &lower), STATUS_SUCCESS);
  ASSERT_EQ(IoCreateDevice(&driver, 16, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &upper), STATUS_SUCCESS);
  EXPECT_TRUE(upper->Flags & DO_DEVICE_INITIALIZING);
  EXPECT_EQ(IoAttachDeviceToDeviceStack(upper, lower), lower);
  // One location for each device in the stack, so an IRP sent to the top has room for both.
  EXPECT_EQ(upper->StackSize, 2);

  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK iosb{};
  PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, upper, nullptr, 0, nullptr, &done, &iosb);
  ASSERT_NE(irp, nullptr);
  // A status the driver has to replace, so success in iosb shows that completeAll ran.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  // The upper driver's part: pass down with a routine that holds the IRP, then finish it itself.
  IoCallDriver(upper, irp);  // reaches completeAll as the upper driver, which completes at once
  EXPECT_EQ(KeReadStateEvent(&done), 1);
  EXPECT_EQ(iosb.Status, STATUS_SUCCESS);

  PIRP held = IoAllocateIrp(upper->StackSize, FALSE);
  HeldIrp record;
  KeInitializeEvent(&record.done, NotificationEvent, FALSE);
  // The three TRUEs ask for the routine on success, error and cancel alike.
  IoSetCompletionRoutine(held, holdIrp, &record, TRUE, TRUE, TRUE);
  // IoCallDriver moves on to the next location, so the function code is set there and not in the
  // current one.
  IoGetNextIrpStackLocation(held)->MajorFunction = IRP_MJ_PNP;
  IoCallDriver(lower, held);
  EXPECT_EQ(record.calls, 1);
  EXPECT_EQ(KeReadStateEvent(&record.done), 1);
  IoFreeIrp(held);

  IoDetachDevice(lower);
  IoDeleteDevice(upper);
  IoDeleteDevice(lower);
}

}  // namespace
