// The status-reporting vector: growth and failures that leave it unchanged.
#include <gtest/gtest.h>

#include <vector>

#include "qohtl/vector.h"

namespace {

bool refuseAll(std::uint64_t) { return false; }

TEST(HtlVector, GrowsByHalfFromEight) {
    qoerr::Status status;
    qohtl::Vector<int> v;
    std::vector<std::uint64_t> capacities;
    for (int i = 0; i < 20; ++i) {
        v.push_back(i, status);
        if (capacities.empty() || capacities.back() != v.capacity()) capacities.push_back(v.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<std::uint64_t>{8, 12, 18, 27}));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(v[static_cast<std::uint64_t>(i)], i);
    v.append(v.begin(), v.begin() + 20, status);  // own range, the block moves
    ASSERT_EQ(v.size(), 40u);
    EXPECT_EQ(v[39], 19);
    EXPECT_TRUE(v.reserve(100, status));
    EXPECT_EQ(v.capacity(), 100u);
    EXPECT_EQ(status.code, 0);
}

TEST(HtlVector, FailuresLeaveItUnchanged) {
    qoerr::Status status;
    qohtl::Vector<int> v;
    for (int i = 0; i < 8; ++i) v.push_back(i, status);
    qohtl::err::Allocator::setHookForTesting(&refuseAll);
    v.push_back(8, status);
    qohtl::err::Allocator::setHookForTesting(nullptr);
    EXPECT_EQ(status.code, -52000);
    EXPECT_EQ(v.size(), 8u);
    EXPECT_EQ(v.capacity(), 8u);
    v.push_back(9, status);  // nothing under an error
    EXPECT_EQ(v.size(), 8u);

    qoerr::Status huge;
    qohtl::Vector<std::uint64_t> w;
    EXPECT_FALSE(w.reserve(~std::uint64_t{0} / 4, huge));  // byte size overflows
    EXPECT_EQ(huge.code, -52000);
    EXPECT_EQ(w.capacity(), 0u);
}

}  // namespace
