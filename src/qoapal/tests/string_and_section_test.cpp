// The platform string's range erase and the critical-section holder.
#include <gtest/gtest.h>

#include <string>

#include "qoapal/basic_string.h"
#include "qoapal/critical_section.h"

namespace {

// The range is half open: 1 to 4 removes "bcd" from "abcdef" and leaves "aef". An empty or
// reversed range changes nothing.
TEST(PlatformString, EraseRanges) {
    struct Case {
        const char* name;
        std::size_t first;
        std::size_t last;
        std::string expected;
    } cases[] = {{"inner", 1, 4, "aef"}, {"whole", 0, 6, ""}, {"empty", 2, 2, "abcdef"}, {"tail", 3, 6, "abc"},
                 {"reversed", 4, 1, "abcdef"}};
    for (const auto& c : cases) {
        nQOAPAL000::tBasicString s;
        ASSERT_TRUE(s.assign("abcdef"));
        // Erasing moves text within the buffer and never shrinks it, so the capacity must be the
        // same afterwards.
        const std::size_t capacity = s.capacity();
        s.erase(s.c_str() + c.first, s.c_str() + c.last);
        EXPECT_EQ(std::string(s.c_str()), c.expected) << c.name;
        EXPECT_EQ(s.length(), c.expected.size()) << c.name;
        EXPECT_EQ(s.capacity(), capacity) << c.name;
    }
    nQOAPAL000::tBasicString empty;
    empty.erase(empty.c_str(), empty.c_str());  // never allocated: nothing to do
    EXPECT_EQ(empty.length(), 0u);
    nQOAPAL000::tBasicString s;
    ASSERT_TRUE(s.assign("abc"));
    // Pointers that do not lie in the string's own text are ignored.
    const char outside[] = "xyz";
    s.erase(outside, outside + 2);
    EXPECT_STREQ(s.c_str(), "abc");
}

// The source lies in the very buffer that a growth replaces, so append must still read the old
// text after allocating the new buffer.
TEST(PlatformString, AppendsItsOwnTextAcrossAGrowth) {
  nQOAPAL000::tBasicString text;
  ASSERT_TRUE(text.assign("0123456789"));
  ASSERT_TRUE(text.append(text.c_str() + 2, 5));  // within the old capacity
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(text.append(text.c_str(), text.length()));  // each one grows
  // 10 characters plus the 5 from index 2, "23456", make 15; six doublings bring that to 960.
  std::string expected = "012345678923456";
  for (int i = 0; i < 6; ++i) expected += expected;
  EXPECT_EQ(std::string(text.c_str(), text.length()), expected);
}

TEST(PlatformCriticalSection, CreatedOnceAndNotUnderAnError) {
    nQOAPAL000::tCriticalSectionHolder holder{};
    nQOAPALS100::tStatus status{};
    nQOAPAL000::createCriticalSection(holder, status);
    EXPECT_EQ(status.code, 0);
    ASSERT_EQ(holder.initialised, 1u);
    EnterCriticalSection(&holder.section);
    EnterCriticalSection(&holder.section);  // recursive, as on Windows
    // Each enter needs its own leave before the section may be destroyed.
    LeaveCriticalSection(&holder.section);
    LeaveCriticalSection(&holder.section);
    nQOAPAL000::destroyCriticalSection(holder);
    EXPECT_EQ(holder.initialised, 0u);

    // An error already in the status stops the creation, so there is nothing to destroy here.
    nQOAPAL000::tCriticalSectionHolder untouched{};
    nQOAPALS100::tStatus failed{};
    failed.code = -1;
    nQOAPAL000::createCriticalSection(untouched, failed);
    EXPECT_EQ(untouched.initialised, 0u);
    EXPECT_EQ(failed.code, -1);
}

}  // namespace
