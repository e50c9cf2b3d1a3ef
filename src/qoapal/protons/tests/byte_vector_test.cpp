// The pool byte buffer: zeroed construction, growth, inserts from its own bytes, and allocation
// failures that leave it as it was.
#include <gtest/gtest.h>

#include <standin/kernel_host.h>

#include <vector>

#include "qoapal/kernel/byte_vector.h"

namespace {

using nQOAPAL000::ByteVector;
using Status = nQOAPALS100::tStatus;

std::vector<uint8_t> contents(const ByteVector& v) { return {v.data(), v.data() + v.size()}; }

TEST(ByteVector, ConstructionZeroesAndInsertGrowsByHalf) {
  Status s;
  ByteVector v(5, s);
  ASSERT_EQ(s.code, 0);
  EXPECT_EQ(contents(v), std::vector<uint8_t>(5, 0));
  const uint8_t more[] = {1, 2, 3, 4};
  v.insert(2, more, more + 4, s);
  EXPECT_EQ(contents(v), (std::vector<uint8_t>{0, 0, 1, 2, 3, 4, 0, 0, 0}));
  EXPECT_EQ(v.capacity(), 9u);  // max(5 + 2, 8, 9)
  // The buffer is full at 9 bytes, so a single byte more forces growth by half, which is above the
  // 10 needed.
  v.insert(9, more, more + 1, s);
  EXPECT_EQ(v.capacity(), 13u);  // 9 + 4
}

TEST(ByteVector, SourcesInsideTheVectorSurviveTheMove) {
  Status s;
  ByteVector v;
  const uint8_t start[] = {1, 2, 3, 4, 5, 6, 7, 8};
  v.assign(start, start + 8, s);
  v.insert(0, v.data() + 4, v.data() + 8, s);  // grows: the source's storage is freed
  EXPECT_EQ(contents(v), (std::vector<uint8_t>{5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8}));
  // The source overlaps the destination: bytes 2 to 4 of the twelve are 7, 8 and 1, and they must
  // reach the front unharmed.
  v.assign(v.data() + 2, v.data() + 5, s);
  EXPECT_EQ(contents(v), (std::vector<uint8_t>{7, 8, 1}));
  EXPECT_EQ(s.code, 0);
}

TEST(ByteVector, AllocationFailureReportsAndKeepsTheBytes) {
  Status s;
  ByteVector v;
  const uint8_t bytes[] = {9, 8, 7};
  v.assign(bytes, bytes + 3, s);
  // Armed only after assign has stored its bytes, so the failure hits the insert; set back to 0
  // right after it, so that it cannot reach later allocations.
  standin::kernel::failPoolAllocationAfter(1);
  Status failed;
  v.insert(3, bytes, bytes + 3, failed);
  standin::kernel::failPoolAllocationAfter(0);
  EXPECT_EQ(failed.code, -52000);
  EXPECT_EQ(contents(v), (std::vector<uint8_t>{9, 8, 7}));

  standin::kernel::failPoolAllocationAfter(1);
  Status none;
  // A constructor has no result to return, so the failure shows in the status argument, and the
  // vector is left empty instead of claiming 16 bytes.
  ByteVector empty(16, none);
  standin::kernel::failPoolAllocationAfter(0);
  EXPECT_EQ(none.code, -52000);
  EXPECT_EQ(empty.size(), 0u);
}

}  // namespace
