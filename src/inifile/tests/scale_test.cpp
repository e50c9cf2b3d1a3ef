// Large documents: merging duplicates and looking names up must not compare each name with
// every other one. Counted as name comparisons per entry, which a busy machine cannot blur.
#include <gtest/gtest.h>

#include <string>

#include "ini_test_support.h"
#include "name_compare.h"

using initest::readBytes;

namespace {

constexpr int kSections = 20000;

// Every section twice (merged: the second value wins), then one section of as many keys and
// as many runs of two lines.
std::string largeDocument() {
  std::string text;
  for (int round = 0; round < 2; ++round) {
    for (int s = 0; s < kSections; ++s) {
      text += "[S" + std::to_string(s) + "]\nk=" + std::to_string(s + round) + "\n";
    }
  }
  text += "[Wide]\n";
  for (int k = 0; k < kSections; ++k) {
    text += "key" + std::to_string(k) + "=" + std::to_string(k) + "\n";
    text += "run" + std::to_string(k) + " Line1=a\nrun" + std::to_string(k) + " Line2=b\n";
  }
  return text;
}

TEST(IniScale, ManySectionsKeysAndRunsNeedFewComparisonsPerName) {
  const std::string text = largeDocument();
  for (const bool sorted : {false, true}) {
    const std::uint64_t before = inifile::nameComparisons();
    auto r = readBytes(text, [sorted](Ini& ini) { ini.sorted = sorted; });
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.ini->sections.size(), static_cast<std::size_t>(kSections) + 1);
    for (int s = 0; s < kSections; ++s) {
      const std::string name = "s" + std::to_string(s);  // names compare without regard to case
      const char* value = nullptr;
      ASSERT_EQ(IniGetRawString(r.ini.get(), name.c_str(), "K", &value), 1) << name;
      ASSERT_EQ(std::string(value), std::to_string(s + 1));
    }
    EXPECT_EQ(IniGetNumItems(r.ini.get(), "Wide"), 2 * kSections);
    for (int k = 0; k < kSections; ++k) {
      const std::string key = "key" + std::to_string(k);
      const std::string run = "RUN" + std::to_string(k);
      const char* value = nullptr;
      ASSERT_EQ(IniGetRawString(r.ini.get(), "wide", key.c_str(), &value), 1);
      ASSERT_EQ(std::string(value), std::to_string(k));
      ASSERT_EQ(IniGetRawString(r.ini.get(), "wide", run.c_str(), &value), 1);
      ASSERT_STREQ(value, "ab");
    }
    EXPECT_EQ(IniFindSection(r.ini.get(), "S20000"), nullptr);
    // About 8 * kSections lines and lookups: sorting and bisecting cost a few dozen comparisons
    // each (log2 of 40,000 is about 15), a scan thousands.
    const std::uint64_t perName = (inifile::nameComparisons() - before) / (8 * kSections);
    EXPECT_LT(perName, 100u) << "sorted " << sorted;
  }
}

}  // namespace
