// Pool allocation, containers, kernel objects and waits, static construction.
#include <gtest/gtest.h>
#include <standin/kernel_host.h>
#include <unistd.h>
#include <zr9test/blocked_waits.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qoapal/kernel/containers.h"
#include "qoapal/kernel/memory.h"
#include "qoapal/kernel/static_construction.h"
#include "qoapal/kernel/synchronization.h"

namespace {

using nQOAPALS100::tStatus;

// Counting by tag keeps pool blocks of other origin out of the comparison.
size_t liveBlocksWithTag(ULONG tag) {
    size_t count = 0;
    for (const auto& allocation : standin::kernel::livePoolAllocations()) count += allocation.tag == tag ? 1 : 0;
    return count;
}

// Each test starts and ends without fault injection or blocks of the layer's tags.
class KernelPoolTest : public ::testing::Test {
protected:
    void SetUp() override { before = liveBlocksWithTag(nQOAPAL000::kApalTag); }
    void TearDown() override {
        // Cleared before the count, so a countdown that a test armed but did not use up cannot
        // refuse an allocation in the next test.
        standin::kernel::failPoolAllocationAfter(0);
        EXPECT_EQ(liveBlocksWithTag(nQOAPAL000::kApalTag), before);
    }
    size_t before = 0;
};

TEST_F(KernelPoolTest, ObjectsCarryTheHeaderAndFreeTheWholeBlockFromEitherPool) {
    for (const bool nonPaged : {true, false}) {
        tStatus status;
        // The block is 16 bytes of header plus 40 of object, 56 in all. The caller gets the
        // address just behind the header, which is why the header is read at object - 16.
        auto* object = static_cast<uint8_t*>(nQOAPAL000::operatorNew(40, nonPaged, status));
        ASSERT_NE(object, nullptr);
        const auto* header = reinterpret_cast<const nQOAPAL000::tAllocationHeader*>(object - 16);
        EXPECT_EQ(header->totalSize, 56u);
        EXPECT_EQ(header->nonPaged, nonPaged ? 1u : 0u);
        bool found = false;
        for (const auto& allocation : standin::kernel::livePoolAllocations()) {
            if (allocation.tag == nQOAPAL000::kApalTag && allocation.size == 56) {
                found = true;
                EXPECT_EQ(allocation.type, nonPaged ? NonPagedPool : PagedPool);
            }
        }
        EXPECT_TRUE(found);
        // The stand-in checks the tag and that the block start is a live block.
        nQOAPAL000::operatorDelete(object);
    }
}

TEST_F(KernelPoolTest, RefusedOrUnrepresentableAllocationsRecordMemoryFull) {
    tStatus status;
    EXPECT_EQ(nQOAPAL000::operatorNew(~uint64_t{0} - 7, true, status), nullptr);  // size + 16 wraps
    EXPECT_EQ(status.code, -52000);
    EXPECT_STREQ(status.component, "qozr9_dri");

    // A status that already holds an error makes the call return null and keep that first code, so
    // a chain of calls reports its earliest failure.
    tStatus incoming;
    incoming.code = -52005;
    EXPECT_EQ(nQOAPAL000::operatorNew(8, true, incoming), nullptr);
    EXPECT_EQ(incoming.code, -52005);

    // Refuses just the next allocation. The one after it succeeds without a reset, as the second
    // half shows.
    standin::kernel::failPoolAllocationAfter(1);
    tStatus refused;
    EXPECT_EQ(nQOAPAL000::allocatePaged(8, refused), nullptr);
    EXPECT_EQ(refused.code, -52000);
    tStatus next;
    void* block = nQOAPAL000::allocate(8, next);
    EXPECT_NE(block, nullptr);
    nQOAPAL000::freeBlock(block);
}

TEST_F(KernelPoolTest, StringGrowsTo127ThenByHalf) {
    struct Step {
        uint64_t request;
        uint64_t capacity;
    };
    nQOAPAL000::tBasicString text;
    tStatus status;
    // The smallest capacity is 127. A request for 130 grows by half to 127 + 63 = 190, and 200
    // then grows 190 to 285. A request for 100 fits and changes nothing.
    for (const Step step : {Step{0, 127}, Step{100, 127}, Step{130, 190}, Step{200, 285}}) {
        text.reserve(step.request, status);
        EXPECT_EQ(text.capacity(), step.capacity) << step.request;
    }
    nQOAPAL000::tBasicString other;
    other.reserve(0, status);
    other.reserve(200, status);  // 1.5 x 127 = 190 is not enough
    EXPECT_EQ(other.capacity(), 200u);
    EXPECT_EQ(status.code, 0);

    other.assign("driver", status);
    other.append("-text", status);
    EXPECT_STREQ(other.c_str(), "driver-text");
    other.reserve(~uint64_t{0}, status);  // capacity + 1 wraps
    EXPECT_EQ(status.code, -52000);
    EXPECT_STREQ(other.c_str(), "driver-text");
    EXPECT_EQ(other.capacity(), 200u);
}

TEST_F(KernelPoolTest, StringKeepsItsTextWhenThePoolRefuses) {
    nQOAPAL000::tBasicString text;
    tStatus status;
    text.assign("kept", status);
    // Armed after the assign has its 127-byte capacity, so the refusal hits the growth. The old
    // block must be kept until the new one exists, or the text would be lost here.
    standin::kernel::failPoolAllocationAfter(1);
    text.reserve(1000, status);
    EXPECT_EQ(status.code, -52000);
    EXPECT_STREQ(text.c_str(), "kept");
    EXPECT_EQ(text.capacity(), 127u);
}

TEST_F(KernelPoolTest, StringAppendsItsOwnTextAcrossAGrowth) {
    nQOAPAL000::tBasicString text;
    tStatus status;
    // 100 + 9 = 109 characters fit in 127, but twice that is 218. Freeing the old block before
    // copying from it would corrupt the appended half.
    const std::string start(100, 'a');
    text.assign((start + "bcdefghij").c_str(), status);
    ASSERT_EQ(text.capacity(), 127u);
    // 109 more characters need a new block; the source lies in the old one.
    text.append(text.c_str(), text.length(), status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(std::string(text.c_str()), start + "bcdefghij" + start + "bcdefghij");
}

TEST_F(KernelPoolTest, WordArrayGrowsExactlyAndByteArrayFlagsItsFailure) {
    tStatus status;
    nQOAPAL000::U32Array words;
    words.reserve(3, status);
    EXPECT_EQ(words.capacity(), 3u);
    // Five pushes pass the reserved three, so the array grows while it holds values. The last one
    // is 4 * 11 = 44.
    for (uint32_t i = 0; i < 5; ++i) words.pushBack(i * 11, status);
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words[4], 44u);
    // One element above the limit is refused with -52000, and the words already stored stay
    // readable.
    words.reserve(nQOAPAL000::U32Array::kLargestCount + 1, status);
    EXPECT_EQ(status.code, -52000);
    EXPECT_EQ(words[4], 44u);

    nQOAPAL000::ByteArray bytes;
    const uint8_t image[] = {1, 2, 3};
    // These calls take no status. A failure is remembered in the array, and stlStatus::check later
    // turns it into -52000.
    bytes.append(image, sizeof image);
    tStatus checked;
    stlStatus::check(bytes, checked);
    EXPECT_EQ(checked.code, 0);
    bytes.reserve(~uint64_t{0} - 7);
    EXPECT_TRUE(bytes.allocationFailed());
    EXPECT_EQ(bytes.size(), 3u);
    EXPECT_EQ(bytes.data()[2], 3);
    stlStatus::check(bytes, checked);
    EXPECT_EQ(checked.code, -52000);
}

// The tag counts are absolute, so a mutex or event leaked by an earlier test would fail this one
// as well.
TEST(KernelObjects, MutexAndEventComeFromTheirPoolsOrFailCleanly) {
    tStatus status;
    nQOAPAL000::tMutexOwner mutex;
    mutex.create(status);
    nQOAPAL000::tEventOwner event;
    event.create(false, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(liveBlocksWithTag(nQOAPAL000::kMutexTag), 1u);
    EXPECT_EQ(liveBlocksWithTag(nQOAPAL000::kEventTag), 1u);

    standin::kernel::failPoolAllocationsWithTag(nQOAPAL000::kEventTag);
    // Starting from a non-null value proves that createEvent itself writes null when it fails. The
    // test never dereferences it.
    KEVENT* refused = reinterpret_cast<KEVENT*>(&status);  // cleared first
    nQOAPAL000::createEvent(refused, true, status);
    standin::kernel::failPoolAllocationsWithTag(0);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(status.code, -52000);
}

TEST(KernelObjects, WaitsTimeOutRunWithoutLimitAndPassOneWaiterPerSignal) {
    tStatus status;
    nQOAPAL000::tEventOwner event;
    event.create(true, status);
    // A signalled synchronization event lets exactly one wait through.
    EXPECT_TRUE(nQOAPAL000::waitForEvent(event.get(), 0, false, status));
    // The first wait used up the signal, so this one has nothing to take and a timeout of 0 ends
    // it at once with -52007.
    EXPECT_FALSE(nQOAPAL000::waitForEvent(event.get(), 0, false, status));
    EXPECT_EQ(status.code, -52007);

    tStatus incoming;
    incoming.code = -52005;
    // The event is signalled, so only the error already in the status can make the wait below
    // fail.
    event.signal();
    EXPECT_FALSE(nQOAPAL000::waitForEvent(event.get(), 0, false, incoming));
    EXPECT_EQ(incoming.code, -52005);

    // All ones: waits until signalled, however long that takes.
    std::atomic<bool> woke{false};
    std::atomic<pid_t> waiterId{0};
    tStatus forever;
    nQOAPAL000::tEventOwner second;
    second.create(false, forever);
    std::thread waiter([&] {
        tStatus local;
        // Stored before the wait begins, so the main thread can watch this thread until it sleeps.
        waiterId = ::gettid();
        woke = nQOAPAL000::waitForEvent(second.get(), nQOAPAL000::kWaitForever, false, local) && local.code == 0;
    });
    // Signalled only once the waiter sleeps in its wait.
    EXPECT_TRUE(zr9test::waitUntil([&] { return waiterId.load() != 0 && zr9test::threadAsleep(waiterId.load()); }));
    EXPECT_FALSE(woke.load());
    second.signal();
    // Joining first makes the result final and keeps the captured locals alive for as long as the
    // thread uses them.
    waiter.join();
    EXPECT_TRUE(woke.load());
}

// Global because initialisers and exit functions are plain functions without arguments. Positive
// numbers mark construction, negative ones destruction.
std::vector<int> gCalls;
void firstInitialiser() {
    gCalls.push_back(1);
    // Registered while the initialiser runs, so registration order equals construction order and
    // walking the list backwards undoes the last one first.
    nQOAPAL000::registerAtExit([] { gCalls.push_back(-1); });
}
void secondInitialiser() {
    gCalls.push_back(2);
    nQOAPAL000::registerAtExit([] { gCalls.push_back(-2); });
}

TEST_F(KernelPoolTest, StaticInitialisersRunInOrderAndDestructorsInReverse) {
    gCalls.clear();
    // The null entry in the middle must be skipped without ending the walk, or the 2 would be
    // missing.
    const nQOAPAL000::tStaticInitialiser table[] = {firstInitialiser, nullptr, secondInitialiser};
    nQOAPAL000::runStaticConstructors(table, 3);
    nQOAPAL000::runStaticConstructors(table, 3);  // counted only
    EXPECT_EQ(gCalls, (std::vector<int>{1, 2}));
    nQOAPAL000::runAtExitList();  // matches the second call
    EXPECT_EQ(gCalls, (std::vector<int>{1, 2}));
    // Balances the first construction call, so the count reaches its end and the registered
    // functions run. The fixture then checks that no tagged pool block is left.
    nQOAPAL000::runAtExitList();
    EXPECT_EQ(gCalls, (std::vector<int>{1, 2, -2, -1}));
}

}  // namespace
