// Large documents: reading and looking up must stay near linear in the number of sections and
// keys (this test runs under a time-out that quadratic work cannot meet).
#include <gtest/gtest.h>

#include <string>

#include "ini_test_support.h"

using initest::readBytes;

namespace {

constexpr int kSections = 100000;

// Every section twice (merged: the second value wins), then one section of many keys and runs.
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

TEST(IniScale, ManySectionsKeysAndRunsReadAndLookUpInNearLinearTime) {
  for (const bool sorted : {false, true}) {
    auto r = readBytes(largeDocument(), [sorted](Ini& ini) { ini.sorted = sorted; });
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.ini->sections.size(), static_cast<std::size_t>(kSections) + 1);
    for (int s = 0; s < kSections; s += 1) {
      const std::string name = "s" + std::to_string(s);  // names compare without regard to case
      const char* value = nullptr;
      ASSERT_EQ(IniGetRawString(r.ini.get(), name.c_str(), "K", &value), 1) << name;
      ASSERT_EQ(std::string(value), std::to_string(s + 1));
    }
    EXPECT_EQ(IniGetNumItems(r.ini.get(), "Wide"), 2 * kSections);
    for (int k = 0; k < kSections; k += 1) {
      const std::string key = "key" + std::to_string(k);
      const std::string run = "RUN" + std::to_string(k);
      const char* value = nullptr;
      ASSERT_EQ(IniGetRawString(r.ini.get(), "wide", key.c_str(), &value), 1);
      ASSERT_EQ(std::string(value), std::to_string(k));
      ASSERT_EQ(IniGetRawString(r.ini.get(), "wide", run.c_str(), &value), 1);
      ASSERT_STREQ(value, "ab");
    }
    EXPECT_EQ(IniFindSection(r.ini.get(), "S100000"), nullptr);
  }
}

}  // namespace
