/*
 * Checks how sections and items are found and how their values are handed out. Each test parses a
 * small text in memory and then asks through the public functions, so the parser has to work for
 * these tests to pass. The settings are changed before the read, which lets the same text be tried
 * with other rules. Some tests also look into the document itself, at its sorted state and the
 * size of its string pool.
 */
#include <gtest/gtest.h>

#include <string>

#include "ini_test_support.h"

using initest::readBytes;

namespace {

// EXPECT is used because ASSERT cannot leave a function that returns a value. The start value is a
// pointer that must not be read; it is followed only after a result of 1, when the call has
// replaced it.
std::string rawString(Ini* ini, const char* section, const char* key) {
  const char* value = reinterpret_cast<const char*>(1);
  const std::int32_t r = IniGetRawString(ini, section, key, &value);
  EXPECT_EQ(r, 1) << section << "/" << key;
  return r == 1 ? std::string(value) : std::string();
}

TEST(IniLookup, NameComparisonFollowsTheCaseSetting) {
  const char* text = "[Relays]\nK1=10\n[Other]\nk1=20\n";
  auto loose = readBytes(text);
  ASSERT_EQ(loose.code, 0);
  // Blanks around the wanted name and the case of its letters must not matter, for sections as
  // well as for items.
  for (const char* name : {"Relays", "relays", "RELAYS", " RELAYS", "relays \t", "\tReLaYs"}) {
    EXPECT_NE(IniFindSection(loose.ini.get(), name), nullptr) << name;
    EXPECT_EQ(IniItemExists(loose.ini.get(), name, " k1 "), 1) << name;
  }
  // Inner blanks do count, and neither a shorter nor a longer name may match.
  for (const char* name : {"Rel ays", "Relay", "Relayss", ""}) {
    EXPECT_EQ(IniFindSection(loose.ini.get(), name), nullptr) << name;
  }

  // With case sensitivity on, the wanted name is not trimmed either, so " Relays" finds nothing.
  auto exact = readBytes(text, [](Ini& ini) { ini.caseSensitive = true; });
  EXPECT_NE(IniFindSection(exact.ini.get(), "Relays"), nullptr);
  for (const char* name : {"relays", "RELAYS", " Relays"}) {
    EXPECT_EQ(IniFindSection(exact.ini.get(), name), nullptr) << name;
  }
  EXPECT_EQ(IniItemExists(exact.ini.get(), "Relays", "K1"), 1);
  EXPECT_EQ(IniItemExists(exact.ini.get(), "Relays", "k1"), 0);
}

// In the item name only the ASCII letter t folds, so T between two 0xE9 bytes still matches. The
// second section differs from the name 0xC3 0xA4 in its last byte alone, and folding beyond ASCII
// could make those two equal.
TEST(IniLookup, HighBytesAreComparedAsUnsignedAndNotFolded) {
  auto r = readBytes("[\xC3\xA4\xC3\xB6]\n\xE9t\xE9=1\n[\xC3\x84]\n");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(IniItemExists(r.ini.get(), "\xC3\xA4\xC3\xB6", "\xE9T\xE9"), 1);
  EXPECT_EQ(IniFindSection(r.ini.get(), "\xC3\x84")->name, "\xC3\x84");
  EXPECT_EQ(IniFindSection(r.ini.get(), "\xC3\xA4"), nullptr);
}

TEST(IniLookup, SortedDocumentsBisectOverEveryName) {
  std::string text;
  for (int s = 0; s < 40; ++s) {
    // 17 shares no factor with 40, so the products give each number from 0 to 39 once, out of
    // order. The keys do the same with 7 and 25, which gives the sort real work without
    // duplicates.
    text += "[Section" + std::to_string((s * 17) % 40) + "]\n";
    for (int k = 0; k < 25; ++k) {
      text += "Key" + std::to_string((k * 7) % 25) + "=" + std::to_string(s) + "\n";
    }
  }
  auto r = readBytes(text, [](Ini& ini) { ini.sorted = true; });
  ASSERT_EQ(r.code, 0);
  ASSERT_TRUE(r.ini->contentSorted);
  for (std::size_t i = 1; i < r.ini->sections.size(); ++i) {
    // The order is by bytes and not by number: "Section10" comes before "Section2". All names
    // share their letter case, so the plain string comparison agrees with the document's own.
    EXPECT_LT(r.ini->sections[i - 1]->name, r.ini->sections[i]->name);
  }
  for (int s = 0; s < 40; ++s) {
    const std::string section = "SECTION" + std::to_string(s);
    ASSERT_TRUE(r.ini->sections[0]->sorted);
    for (int k = 0; k < 25; ++k) {
      EXPECT_EQ(IniItemExists(r.ini.get(), section.c_str(), ("key" + std::to_string(k)).c_str()), 1);
    }
    // "Key25" would stand between "Key24" and "Key3", so the bisection has to run out in the
    // middle of the range.
    EXPECT_EQ(IniItemExists(r.ini.get(), section.c_str(), "Key25"), 0);
  }
  EXPECT_EQ(IniFindSection(r.ini.get(), "Section40"), nullptr);
  EXPECT_EQ(IniFindSection(r.ini.get(), " section7 ")->name, "Section7");
}

TEST(IniLookup, NthItemNameAndCounts) {
  auto r = readBytes("[S]\na=1\nb=2\n[Empty]\n");
  Ini* ini = r.ini.get();
  EXPECT_EQ(IniGetNumItems(ini, "S"), 2);
  EXPECT_EQ(IniGetNumItems(ini, "Empty"), 0);
  EXPECT_EQ(IniGetNumItems(ini, "Missing"), 0);

  const char* name = "untouched";
  EXPECT_EQ(IniGetNthItemName(ini, "S", 1, &name), 1);
  EXPECT_STREQ(name, "a");
  EXPECT_EQ(IniGetNthItemName(ini, "S", 2, &name), 1);
  EXPECT_STREQ(name, "b");
  // These are the values just outside the valid range of 1 to 2, and a negative one. The name must
  // stay untouched for each.
  for (const std::int32_t n : {0, -1, 3}) {
    name = "untouched";
    EXPECT_EQ(IniGetNthItemName(ini, "S", n, &name), 0);
    EXPECT_STREQ(name, "untouched");
  }
  EXPECT_EQ(IniGetNthItemName(ini, "Missing", 1, &name), 0);
  EXPECT_EQ(IniItemExists(ini, "Missing", "a"), 0);
  EXPECT_EQ(IniItemExists(ini, "S", "c"), 0);
  EXPECT_EQ(IniItemExists(ini, "S", nullptr), 0);
  EXPECT_EQ(IniFindSection(ini, nullptr), nullptr);
  EXPECT_EQ(IniFindSection(nullptr, "S"), nullptr);
}

TEST(IniLookup, RawStringsProcessEscapes) {
  const struct {
    const char* stored;
    std::string expected;
  } cases[] = {
      {"plain", "plain"},
      {"a\\nb", "a\nb"},
      {"a\\tb", "a\tb"},
      {"a\\\\b", "a\\b"},
      {"\\x41\\x62\\x7e", "Ab~"},
      {"\\xZZ", "\xEF"},       // no digits count as -1 each: 16 * -1 - 1, modulo 256
      {"\\x4g", "\x3F"},       // 16 * 4 - 1
      {"\\x4", "x4"},          // too short: taken as it stands
      {"\\x", "x"},
      {"end\\", "end"},
      {"\\q\\\"", "q\""},
      {"say \"hi\"", "say \"hi\""},
      {"\\\\x41", "\\x41"},
  };
  std::string text = "[S]\n";
  int index = 0;
  // Each text gets its own key, k0, k1 and so on, in the order of the table. The second loop
  // counts the same way to pair each result with its case.
  for (const auto& c : cases) {
    text += "k" + std::to_string(index++) + "=" + c.stored + "\n";
  }
  auto r = readBytes(text);
  ASSERT_EQ(r.code, 0);
  index = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(rawString(r.ini.get(), "S", ("k" + std::to_string(index++)).c_str()), c.expected) << c.stored;
  }
}

TEST(IniLookup, RawStringPoolGrowsAndShrinks) {
  const std::string big(5000, 'b');
  // The quotes are needed for the last item: an item with nothing after the '=' would be dropped
  // under the default flags.
  auto r = readBytes("[S]\nsmall=s\nbig=" + big + "\nempty=\"\"\n");
  Ini* ini = r.ini.get();
  EXPECT_EQ(rawString(ini, "S", "small"), "s");
  EXPECT_EQ(ini->stringPool.size(), 256u);
  EXPECT_EQ(rawString(ini, "S", "big"), big);
  // One byte more than the text, for the closing NUL. The next text needs a single byte, and 5001
  // is more than 1 + 1024, so the pool shrinks again.
  EXPECT_EQ(ini->stringPool.size(), big.size() + 1);
  EXPECT_EQ(rawString(ini, "S", "empty"), "");
  EXPECT_EQ(ini->stringPool.size(), 256u);

  const char* value = "x";
  // Unlike the item name lookup, a failed value lookup sets the caller's pointer to null.
  EXPECT_EQ(IniGetRawString(ini, "S", "absent", &value), 0);
  EXPECT_EQ(value, nullptr);
  value = "x";
  EXPECT_EQ(IniGetRawString(ini, "Absent", "small", &value), 0);
  EXPECT_EQ(value, nullptr);
}

}  // namespace
