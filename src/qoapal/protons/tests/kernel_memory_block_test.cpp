// Memory blocks: descriptors, allocation kinds and flags, short grants, holders and views.
#include <gtest/gtest.h>
#include <standin/kernel_host.h>
#include <standin/kernel_knobs.h>

#include <algorithm>

#include "qoapal/kernel/memory.h"
#include "qoapal/kernel/memory_block.h"

namespace {

using nQOAPAL000::MemoryBlock;
using nQOAPALS100::tStatus;

// Page and pool counts are taken before each test and compared after it, so a leaked page or pool
// block fails the very test that leaked it.
class MemoryBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        pagesBefore = standin::kernel::arenaPagesInUse();
        poolBefore = standin::kernel::livePoolAllocations().size();
    }
    void TearDown() override {
        // The page limit belongs to the whole process. The short-grant test leaves it at 8192, so
        // it goes back to 0 here, even when an assertion ended the body early.
        standin::kernel::limitPagesForMdl(0);
        EXPECT_EQ(standin::kernel::arenaPagesInUse(), pagesBefore);
        EXPECT_EQ(standin::kernel::livePoolAllocations().size(), poolBefore);
    }
    uint64_t pagesBefore = 0;
    size_t poolBefore = 0;
};

TEST_F(MemoryBlockTest, DescriptorLengthMustFit32Bits) {
    char buffer[64];
    // 0x100000000 is one more than a 32-bit length can hold, and 0 is the other refused end. Both
    // give no descriptor and -52005.
    for (const uint64_t length : {uint64_t{0}, uint64_t{0x100000000}}) {
        tStatus status;
        EXPECT_EQ(nQOAPAL000::createMdl(buffer, length, false, status), nullptr);
        EXPECT_EQ(status.code, -52005);
    }
    tStatus status;
    // Only the descriptor's fields are read back, so a length beyond the 64-byte buffer does no
    // harm: the test touches no byte at that address.
    MDL* mdl = nQOAPAL000::createMdl(buffer + 10, 5000, false, status);
    ASSERT_NE(mdl, nullptr);
    EXPECT_EQ(MmGetMdlByteCount(mdl), 5000u);
    EXPECT_EQ(MmGetMdlByteOffset(mdl), BYTE_OFFSET(buffer + 10));
    EXPECT_EQ(MmGetMdlVirtualAddress(mdl), buffer + 10);
    nQOAPAL000::freeMdl(mdl);
}

TEST_F(MemoryBlockTest, AlignmentMustDivideAPageAndSizeFit32Bits) {
    struct Case {
        uint64_t size;
        uint64_t alignment;
    };
    // 3 does not divide 4096, 0 is no alignment, 8192 is larger than a page, and the last case has
    // a valid alignment but a size of 2^32.
    for (const Case c : {Case{100, 3}, Case{100, 0}, Case{100, 8192}, Case{0x100000000, 4096}}) {
        tStatus status;
        MemoryBlock block;
        block.allocate(c.size, 7, c.alignment, status);
        EXPECT_EQ(status.code, -52005) << c.size << " " << c.alignment;
        EXPECT_TRUE(block.empty());
        EXPECT_EQ(block.kind(), MemoryBlock::kNone);
    }
}

TEST_F(MemoryBlockTest, ContiguousZeroedBlockCoversWholePages) {
    tStatus status;
    MemoryBlock block;
    // 10000 bytes round up to three pages of 4096, hence the 12288 bytes expected of the
    // descriptor.
    block.allocate(10000, 7, 4096, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(block.kind(), MemoryBlock::kContiguous);
    EXPECT_EQ(*block.referenceCount(), 1u);
    ASSERT_EQ(MmGetMdlByteCount(block.descriptor()), 12288u);
    MDL* view = nullptr;
    // Mapping the full length hands out the block's own descriptor as the view. Unmapping then
    // clears only the caller's pointer.
    auto* bytes = static_cast<const uint8_t*>(block.mapRange(12288, view, status));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(view, block.descriptor());
    EXPECT_TRUE(std::all_of(bytes, bytes + 12288, [](uint8_t b) { return b == 0; }));
    block.unmapRange(view);
    EXPECT_EQ(view, nullptr);
    block.release();
    EXPECT_TRUE(block.empty());
}

TEST_F(MemoryBlockTest, PagesForTheDescriptorAndAShortGrantGivenBack) {
    tStatus status;
    MemoryBlock block;
    block.allocate(10000, 2, 1, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(block.kind(), MemoryBlock::kPagesForMdl);
    EXPECT_GE(MmGetMdlByteCount(block.descriptor()), 10000u);
    block.release();

    // 10000 bytes need three pages and the limit grants two. A partial grant counts as a failure,
    // and status still holds 0 from the first block, so -52000 comes from this call.
    standin::kernel::limitPagesForMdl(8192);
    MemoryBlock shortBlock;
    shortBlock.allocate(10000, 0, 4096, status);
    EXPECT_EQ(status.code, -52000);
    EXPECT_TRUE(shortBlock.empty());
    // The fixture checks that the short grant's pages and the count block went back.
}

TEST_F(MemoryBlockTest, RefusedCountOrDescriptorLeavesTheHandleEmpty) {
    for (const uint32_t flags : {0u, 1u}) {
        // The first pass refuses the first pool allocation, the second pass the second one, so a
        // failure halfway must also undo what was already taken.
        for (uint64_t failAt = 1; failAt <= 2; ++failAt) {
            standin::kernel::failPoolAllocationAfter(failAt);
            tStatus status;
            MemoryBlock block;
            block.allocate(5000, flags, 4096, status);
            standin::kernel::failPoolAllocationAfter(0);
            EXPECT_EQ(status.code, -52000) << flags << " " << failAt;
            EXPECT_TRUE(block.empty());
        }
    }
}

TEST_F(MemoryBlockTest, TheLastOfTwoHoldersFreesTheMemory) {
    for (const uint32_t flags : {0u, 7u}) {
        tStatus status;
        MemoryBlock first;
        first.allocate(4096, flags, 4096, status);
        ASSERT_EQ(status.code, 0);
        // Taken with the memory held: an equal count after the first release means nothing was
        // freed, a lower one after the second means it was.
        const uint64_t pagesHeld = standin::kernel::arenaPagesInUse();
        MemoryBlock second;
        first.shareInto(second);
        EXPECT_EQ(*first.referenceCount(), 2u);
        first.release();
        EXPECT_TRUE(first.empty());
        EXPECT_EQ(standin::kernel::arenaPagesInUse(), pagesHeld);
        EXPECT_EQ(*second.referenceCount(), 1u);
        second.release();
        EXPECT_LT(standin::kernel::arenaPagesInUse(), pagesHeld);
    }
}

TEST_F(MemoryBlockTest, PartialViewStartsAtTheBlocksFirstByte) {
    for (const uint32_t flags : {0u, 7u}) {
        tStatus status;
        MemoryBlock block;
        block.allocate(16384, flags, 4096, status);
        ASSERT_EQ(status.code, 0);
        MDL* whole = nullptr;
        auto* all = static_cast<uint8_t*>(block.mapRange(16384, whole, status));
        ASSERT_NE(all, nullptr);
        // Bytes 0 and 8191 are the first and last of the 8192-byte view mapped below. Reading both
        // marks there shows that it covers the start of the block.
        all[0] = 0xA5;
        all[8191] = 0x5A;
        MDL* half = nullptr;
        auto* part = static_cast<uint8_t*>(block.mapRange(8192, half, status));
        ASSERT_NE(part, nullptr);
        EXPECT_NE(half, block.descriptor());
        EXPECT_EQ(MmGetMdlByteCount(half), 8192u);
        EXPECT_EQ(part[0], 0xA5);
        EXPECT_EQ(part[8191], 0x5A);
        block.unmapRange(half);
        EXPECT_EQ(half, nullptr);
        block.unmapRange(whole);
        ASSERT_NE(block.descriptor(), nullptr);  // the block's own descriptor stays
        EXPECT_EQ(MmGetMdlByteCount(block.descriptor()), 16384u);

        MDL* tooLong = nullptr;
        // 20000 exceeds the block's 16384 bytes, so the request is refused with -52005 and not cut
        // to fit.
        EXPECT_EQ(block.mapRange(20000, tooLong, status), nullptr);
        EXPECT_EQ(status.code, -52005);
        block.release();
    }
}

}  // namespace
