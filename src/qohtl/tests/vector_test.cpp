// The status-reporting vector: growth and failures that leave it unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qohtl/vector.h"

namespace {

bool refuseAll(std::uint64_t) { return false; }

// The first push allocates 8 elements, then growth adds half: 8 + 4 = 12, 12 + 6 = 18, 18 + 9 =
// 27. Twenty elements therefore take four allocations.
TEST(HtlVector, GrowsByHalfFromEight) {
    qoerr::Status status;
    qohtl::Vector<int> v;
    std::vector<std::uint64_t> capacities;
    for (int i = 0; i < 20; ++i) {
        v.push_back(i, status);
        // Records a capacity only when it changes, so the list holds one entry for each growth.
        if (capacities.empty() || capacities.back() != v.capacity()) capacities.push_back(v.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<std::uint64_t>{8, 12, 18, 27}));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(v[static_cast<std::uint64_t>(i)], i);
    // Needs 40 elements, and 27 + 13 is also 40. The source pointers refer to the block that
    // reserve frees, so append keeps their offset and reads from the new block.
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
    // Eight elements fill the first block, so the next push has to allocate.
    for (int i = 0; i < 8; ++i) v.push_back(i, status);
    qohtl::err::Allocator::setHookForTesting(&refuseAll);
    v.push_back(8, status);
    qohtl::err::Allocator::setHookForTesting(nullptr);
    EXPECT_EQ(status.code, -52000);
    EXPECT_EQ(v.size(), 8u);
    EXPECT_EQ(v.capacity(), 8u);
    // The hook is already removed; the error left in the status is what stops this push.
    v.push_back(9, status);  // nothing under an error
    EXPECT_EQ(v.size(), 8u);

    qoerr::Status huge;
    qohtl::Vector<std::uint64_t> w;
    // With 8-byte elements the limit is the largest 64-bit value divided by 8. Twice that is asked
    // for, so reserve reports the failure before multiplying and without calling the allocator's
    // allocate.
    EXPECT_FALSE(w.reserve(~std::uint64_t{0} / 4, huge));  // byte size overflows
    EXPECT_EQ(huge.code, -52000);
    EXPECT_EQ(w.capacity(), 0u);
}

}  // namespace

namespace {

// The range constructor keeps zero characters, which a conversion from a C string would cut at.
std::string contents(const qohtl::Vector<char>& v) { return std::string(v.begin(), v.end()); }

TEST(HtlVector, ResizeCutsOrZeroFills) {
    qoerr::Status status;
    qohtl::Vector<char> v;
    v.resize(5, status);
    EXPECT_EQ(contents(v), std::string(5, '\0'));
    const char text[] = "abc";
    v.insert(v.begin() + 1, text, text + 3, status);
    // The explicit length is needed because the expected text begins with a zero character.
    EXPECT_EQ(contents(v), std::string("\0abc\0\0\0\0", 8));
    v.resize(2, status);
    EXPECT_EQ(contents(v), std::string("\0a", 2));
    // Indexes 2 and 3 still held 'b' and 'c' after the cut; growing has to clear them although no
    // allocation happens.
    v.resize(4, status);  // the bytes past the cut are zero again
    EXPECT_EQ(contents(v), std::string("\0a\0\0", 4));
    EXPECT_EQ(status.code, 0);
}

// Covers a source before, behind and across the insertion point. For {5, 3, 4} the source "defg"
// straddles index 5: "de" is copied from index 3, while "fgh" has moved up by 4, so "fg" is read
// from index 9.
TEST(HtlVector, InsertFromItself) {
    struct Case {
        std::uint64_t at, from, count;
        const char* expected;
    } cases[] = {
        {0, 0, 3, "abcabcdefgh"}, {8, 0, 3, "abcdefghabc"}, {2, 5, 3, "abfghcdefgh"},
        {5, 3, 4, "abcdedefgfgh"}, {4, 1, 3, "abcdbcdefgh"}, {3, 2, 0, "abcdefgh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Without the reservation the capacity is 8 and a nonempty insertion reallocates; with 64
        // the tail is shifted within the same block.
        for (bool roomy : {false, true}) {  // the block moves, or it stays
            qoerr::Status status;
            qohtl::Vector<char> v;
            if (roomy) v.reserve(64, status);
            const char text[] = "abcdefgh";
            v.append(text, text + 8, status);
            v.insert(v.begin() + c.at, v.begin() + c.from, v.begin() + c.from + c.count, status);
            EXPECT_EQ(contents(v), c.expected);
            EXPECT_EQ(status.code, 0);
        }
    }
}

TEST(HtlVector, InsertFailuresLeaveItUnchanged) {
    qoerr::Status status;
    qohtl::Vector<char> v;
    const char text[] = "12345678";
    v.append(text, text + 8, status);
    qohtl::err::Allocator::setHookForTesting(&refuseAll);
    v.insert(v.begin(), text, text + 2, status);
    qohtl::err::Allocator::setHookForTesting(nullptr);
    EXPECT_EQ(status.code, -52000);
    EXPECT_EQ(contents(v), "12345678");
    // Cutting to one element needs no memory, yet it is skipped too, because resize checks the
    // status first.
    v.resize(1, status);  // nothing under an error
    EXPECT_EQ(v.size(), 8u);
}

}  // namespace
