// Switch-state buffers: allocation, copies, mappings into this process and commits.
#include <algorithm>
#include <functional>
#include <cstring>
#include <vector>

#include "session_fixture.h"

namespace sasstest {
namespace {

constexpr int32_t kNotAllocated = static_cast<int32_t>(0xBFFA5012);
constexpr int32_t kSizes = static_cast<int32_t>(0xBFFA5013);
constexpr int32_t kKind = static_cast<int32_t>(0xBFFA5014);

bool allBytes(const uint8_t* data, uint64_t length, uint8_t value) {
    return std::all_of(data, data + length, [value](uint8_t b) { return b == value; });
}

TEST_F(SessionTest, BuffersArePageRoundedZeroFilledAndCopiedOnlyWhenBothMatch) {
    for (int round = 0; round < 2; ++round) {  // the second round gets pages the first one dirtied
        SwitchStateBuffer buffer;
        tStatus allocateStatus;
        buffer.allocate(100, allocateStatus);
        ASSERT_EQ(allocateStatus.code, 0);
        EXPECT_EQ(buffer.size(), 100u);
        EXPECT_EQ(buffer.blockLength(), 4096u);
        // The whole page is checked, not just the 100 bytes asked for, as a mapping can show a
        // client the full block.
        EXPECT_TRUE(allBytes(buffer.data(), 4096, 0));
        std::memset(buffer.data(), 0xAA, 4096);
    }
    SwitchStateBuffer small, other, large, empty;
    tStatus setup;
    small.allocate(4097, setup);
    other.allocate(4097, setup);
    // small (4097) and large (8192) both take up an 8192-byte block, so the refused copy between
    // them shows that sizes are compared and not blocks.
    large.allocate(8192, setup);
    ASSERT_EQ(setup.code, 0);
    EXPECT_EQ(small.blockLength(), 8192u);

    struct Case {
        const char* name;
        std::function<void(tStatus&)> action;
        int32_t code;
    };
    const Case cases[] = {
        {"allocate twice", [&](tStatus& s) { small.allocate(10, s); }, kNotAllocated},
        {"allocate size 0", [&](tStatus& s) { empty.allocate(0, s); }, kNotAllocated},
        {"copy into unallocated", [&](tStatus& s) { empty.copyFrom(small, s); }, kNotAllocated},
        {"copy from unallocated", [&](tStatus& s) { small.copyFrom(empty, s); }, kNotAllocated},
        {"copy other size", [&](tStatus& s) { small.copyFrom(large, s); }, kSizes},
        {"check unallocated", [&](tStatus& s) { empty.checkAllocated(s); }, kNotAllocated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh status per case, or the error of one case would mask the code of the next.
        tStatus caseStatus;
        c.action(caseStatus);
        EXPECT_EQ(caseStatus.code, c.code);
        EXPECT_STREQ(caseStatus.file, "sass/switchStateBuffer/SwitchStateBuffer");
    }
    EXPECT_EQ(small.size(), 4097u) << "a refused allocation keeps the buffer";
    EXPECT_EQ(empty.size(), 0u);

    // Multiplying by 7 and keeping the low byte makes neighbouring bytes differ, for example 37 *
    // 7 = 259 is stored as 3, so a copy shifted by one byte would be noticed.
    for (uint32_t i = 0; i < 4097; ++i) other.data()[i] = static_cast<uint8_t>(i * 7);
    tStatus copyStatus;
    small.copyFrom(other, copyStatus);
    EXPECT_EQ(copyStatus.code, 0);
    EXPECT_EQ(std::memcmp(small.data(), other.data(), 4097), 0);

    // A refused block leaves the buffer unallocated, and a later allocation can succeed.
    standin::kernel::failPoolAllocationAfter(1);
    tStatus refused;
    empty.allocate(64, refused);
    standin::kernel::failPoolAllocationAfter(0);
    EXPECT_TRUE(refused.isFatal());
    EXPECT_EQ(empty.size(), 0u);
    tStatus retry;
    empty.allocate(64, retry);
    EXPECT_EQ(retry.code, 0);
    EXPECT_EQ(empty.size(), 64u);
}

// Runs each test as one client with one open session, and checks at the end that no view outlives
// them.
class MappingTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        session = open();
        request.session = session;
    }
    void TearDown() override {
        // The mapping objects of the test body are gone by now; with the session closed as well,
        // the view count has to be 0.
        destroySession(session);
        EXPECT_EQ(client->liveViews(), 0);
        SessionTest::TearDown();
    }
    // A mapping request as the platform builds it (size rounded to pages).
    std::unique_ptr<nQOAPAL000::tUserMemoryMap> mapping(uint64_t size, uint32_t kind) {
        tStatus made;
        auto result = std::make_unique<nQOAPAL000::tUserMemoryMap>(size, 0, kind, made);
        EXPECT_EQ(made.code, 0);
        return result;
    }
    int32_t map(nQOAPAL000::tUserMemoryMap& view) {
        tStatus mapStatus;
        device->buffers.mapSessionBuffer(request, view, mapStatus);
        return mapStatus.code;
    }

    // Declared before scope, because members are initialised in this order and scope takes the
    // pointer.
    std::shared_ptr<InProcessRequestor> client = std::make_shared<InProcessRequestor>();
    standin::kernel::RequestorScope scope{client};
    KernelSession* session = nullptr;
    nQOAPAL000::tRequest request;
};

TEST_F(MappingTest, MappingsAreRefusedBeforeTheMasterForOtherKindsAndBeyondTheBlock) {
    auto early = mapping(100, 1);
    EXPECT_EQ(map(*early), kNotAllocated);
    EXPECT_EQ(session->copy().size(), 0u);

    tStatus allocateStatus;
    // 5000 bytes take two pages, 8192 bytes, and this block length is the limit for a view: 8192
    // is mapped below, while 8193, rounded up to 12288, is refused.
    device->buffers.master().allocate(5000, allocateStatus);
    ASSERT_EQ(allocateStatus.code, 0);
    auto kindTwo = mapping(5000, 2);
    EXPECT_EQ(map(*kindTwo), kKind);
    auto kindZero = mapping(5000, 0);
    EXPECT_EQ(map(*kindZero), kKind);
    auto tooLong = mapping(8193, 1);
    EXPECT_EQ(map(*tooLong), kSizes);
    EXPECT_EQ(client->liveViews(), 0);
    auto whole = mapping(8192, 1);
    EXPECT_EQ(map(*whole), 0);
    EXPECT_EQ(client->liveViews(), 1);
    EXPECT_EQ(session->copy().size(), 5000u) << "the copy has the master's size";
}

TEST_F(MappingTest, TwoViewsOfOneCopyShowTheSameBytes) {
    SwitchStateBuffer& master = device->buffers.master();
    tStatus allocateStatus;
    master.allocate(5000, allocateStatus);
    ASSERT_EQ(allocateStatus.code, 0);
    // 251 does not divide 4096, so the two pages differ: byte 4096 holds 4096 % 251 = 80 where
    // byte 0 holds 0. A view with its pages swapped or repeated would fail the comparison.
    for (uint32_t i = 0; i < 5000; ++i) master.data()[i] = static_cast<uint8_t>(i % 251);

    auto first = mapping(5000, 1);
    auto second = mapping(5000, 1);
    ASSERT_EQ(map(*first), 0);
    ASSERT_EQ(map(*second), 0);
    auto* one = reinterpret_cast<uint8_t*>(first->userAddress());
    auto* two = reinterpret_cast<uint8_t*>(second->userAddress());
    ASSERT_NE(one, nullptr);
    ASSERT_NE(one, two);
    EXPECT_EQ(std::memcmp(one, master.data(), 5000), 0) << "the copy starts as the master";

    SwitchStateBuffer& copy = session->copy();
    // Offset 4999 is in the second page and offset 0 below in the first, so both pages are shown
    // to be shared. The old value here is 4999 % 251 = 230, so 0x5A (90) is a real change.
    copy.data()[4999] = 0x5A;  // the driver writes the copy
    EXPECT_EQ(one[4999], 0x5A);
    EXPECT_EQ(two[4999], 0x5A);
    two[0] = 0x77;  // the client writes through one view
    EXPECT_EQ(one[0], 0x77);
    EXPECT_EQ(copy.data()[0], 0x77);
    EXPECT_EQ(master.data()[0], 0) << "the master changes only by a commit";

    tStatus commitStatus;
    // With a flag of 0 nothing is copied: master byte 0 keeps its 0 although the copy holds 0x77.
    device->buffers.commit(copy, 0, commitStatus);
    EXPECT_EQ(master.data()[0], 0);
    device->buffers.commit(copy, 1, commitStatus);
    EXPECT_EQ(commitStatus.code, 0);
    EXPECT_EQ(std::memcmp(master.data(), copy.data(), 5000), 0);

    // Refresh on lock: the copy (and so every view) takes the master's bytes again.
    master.data()[1] = 0x11;
    // Has to write into the copy's existing block, as the views are not mapped again and must show
    // the new byte.
    device->buffers.refreshCopy(copy, commitStatus);
    EXPECT_EQ(one[1], 0x11);
    EXPECT_EQ(two[1], 0x11);
}

TEST_F(MappingTest, CommitNeedsACopyAndAMasterOfItsSize) {
    SwitchStateBufferController& buffers = device->buffers;
    tStatus noCopy;
    buffers.commit(session->copy(), 1, noCopy);
    EXPECT_EQ(noCopy.code, kNotAllocated);
    EXPECT_STREQ(noCopy.file, "sass/switchStateBuffer/SwitchStateBufferController");
    tStatus notAsked;
    // The same missing copy is no error when no commit is asked for.
    buffers.commit(session->copy(), 0, notAsked);
    EXPECT_EQ(notAsked.code, 0);

    SwitchStateBuffer stray;  // a copy of another size than the master
    tStatus setup;
    stray.allocate(10, setup);
    tStatus noMaster;
    // stray is allocated, so the code can only come from the missing master.
    buffers.commit(stray, 1, noMaster);
    EXPECT_EQ(noMaster.code, kNotAllocated);
    buffers.master().allocate(20, setup);
    ASSERT_EQ(setup.code, 0);
    tStatus otherSize;
    // Both sides are allocated now, 10 bytes against 20, which leaves the size as the reason to
    // refuse.
    buffers.commit(stray, 1, otherSize);
    EXPECT_EQ(otherSize.code, kSizes);
}

}  // namespace
}  // namespace sasstest
