/*
 * Checks what the parser stores for given bytes: items, section headers, duplicates, joined runs,
 * byte order marks and line ends. Most tests read from memory and compare the stored items in
 * order, before escapes are processed. Later tests use a reader that fails on purpose, or read
 * twice into one document, to see which content is left. Error codes are written as plain numbers,
 * so a changed constant shows up as a failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "ini_test_support.h"

using initest::Items;
using initest::itemsOf;
using initest::readBytes;
using initest::sectionNames;

namespace {

// One line of input, the flags it is parsed with and the items that must come out of it.
struct LineCase {
  const char* text;
  std::uint32_t flags;
  Items expected;  // items of section [S]
};

// The flags are bits, as the cases show: 1 keeps items with an empty value, 2 strips double
// quotes, 4 strips single quotes and 8 lets ':' separate key and value as well. With 6, both kinds
// of quotes are on, yet "'x'" loses only its outer pair. A lone quote is no pair and stays. With
// 8, the separator that comes first wins, so "a=b:c" splits at the '='.
TEST(IniParse, ItemLinesFollowTheParseFlags) {
  const LineCase cases[] = {
      {"key = a = b", 2, {{"key", "a = b"}}},
      {"# key=value", 2, {{"# key", "value"}}},
      {"; key=value", 2, {}},
      {"   ;key=value", 2, {}},
      {"key=", 2, {}},
      {"key =   ", 2, {}},
      {"key=\"\"", 2, {{"key", ""}}},
      {"key=\"  word  \"", 2, {{"key", "  word  "}}},
      {"key=  \"a \"b\" c\"  ", 2, {{"key", "a \"b\" c"}}},
      {"key=\"\"\"\"", 2, {{"key", "\"\""}}},
      {"key=\"", 2, {{"key", "\""}}},
      {"key='quoted'", 2, {{"key", "'quoted'"}}},
      {"key='quoted'", 4, {{"key", "quoted"}}},
      {"key=\"quoted\"", 4, {{"key", "\"quoted\""}}},
      {"key=\"'x'\"", 6, {{"key", "'x'"}}},
      {"key=", 1, {{"key", ""}}},
      {"key=value ; not a comment", 2, {{"key", "value ; not a comment"}}},
      {"=value", 2, {}},
      {"  = value", 2, {}},
      {"no separator", 2, {}},
      {"a:b=c", 2, {{"a:b", "c"}}},
      {"a:b=c", 8, {{"a", "b=c"}}},
      {"a:=c", 8, {{"a", "c"}}},
      {"a=b:c", 8, {{"a", "b:c"}}},
      {"\t\v\f key \t= \t value \t", 2, {{"key", "value"}}},
  };
  for (const auto& c : cases) {
    // The line is set under a header because items before the first header follow rules of their
    // own.
    const std::string text = std::string("[S]\n") + c.text + "\n";
    auto r = readBytes(text, [&](Ini& ini) { ini.parseFlags = c.flags; });
    ASSERT_EQ(r.code, 0) << c.text;
    EXPECT_EQ(itemsOf(*r.ini, "S"), c.expected) << c.text << " flags " << c.flags;
  }
}

TEST(IniParse, SectionHeaders) {
  // Blanks inside the brackets are trimmed and text after the closing bracket is ignored.
  // "[Relays" lacks its bracket, while "[ ]" and "[]" have no name, so y and z still go to the
  // first section.
  auto r = readBytes("  [ Relays ]  ; note\nx=1\n[Relays\ny=2\n[ ]\nz=3\n[]\n[\tTwo Words\t]tail\nw=4\n");
  ASSERT_EQ(r.code, 0);
  // Malformed headers are skipped, so their items land in the section before them.
  EXPECT_EQ(sectionNames(*r.ini), (std::vector<std::string>{"Relays", "Two Words"}));
  EXPECT_EQ(itemsOf(*r.ini, "Relays"), (Items{{"x", "1"}, {"y", "2"}, {"z", "3"}}));
  EXPECT_EQ(itemsOf(*r.ini, "Two Words"), (Items{{"w", "4"}}));
}

TEST(IniParse, ItemsBeforeTheFirstHeader) {
  auto dropped = readBytes("a=1\nb: 2\n[S]\nc=3\n");
  ASSERT_EQ(dropped.code, 0);
  EXPECT_EQ(sectionNames(*dropped.ini), (std::vector<std::string>{"S"}));

  // Flag 8 also keeps items that come before any header, in a section named "(null)". Without it
  // they are dropped.
  auto kept = readBytes("a=1\nb: 2\n[S]\nc=3\n", [](Ini& ini) { ini.parseFlags = 2 | 8; });
  ASSERT_EQ(kept.code, 0);
  EXPECT_EQ(sectionNames(*kept.ini), (std::vector<std::string>{"(null)", "S"}));
  EXPECT_EQ(itemsOf(*kept.ini, "(null)"), (Items{{"a", "1"}, {"b", "2"}}));
}

TEST(IniParse, DuplicatesMergeOrStaySeparate) {
  const char* text = "[A]\nx=1\n[B]\n[a]\nX=2\ny=3\n";
  auto merged = readBytes(text);
  ASSERT_EQ(merged.code, 0);
  EXPECT_EQ(sectionNames(*merged.ini), (std::vector<std::string>{"A", "B"}));
  // The repeated key X replaces the value of x but leaves its spelling and its place. The section
  // [a] likewise continues [A], although [B] stands between them.
  EXPECT_EQ(itemsOf(*merged.ini, "A"), (Items{{"x", "2"}, {"y", "3"}}));
  EXPECT_EQ(IniGetNumItems(merged.ini.get(), "B"), 0);
  // A section without items is still stored and can be found.
  EXPECT_NE(IniFindSection(merged.ini.get(), "B"), nullptr);

  // Case-sensitive names: "a" and "X" are new names.
  auto exact = readBytes(text, [](Ini& ini) { ini.caseSensitive = true; });
  EXPECT_EQ(sectionNames(*exact.ini), (std::vector<std::string>{"A", "B", "a"}));
  EXPECT_EQ(itemsOf(*exact.ini, "A"), (Items{{"x", "1"}}));

  // With merging off, the second [A] becomes a section of its own. A lookup by name returns the
  // first one here, so y is not among the items listed.
  auto separate = readBytes("[A]\nx=1\nx=2\n[A]\ny=3\n", [](Ini& ini) { ini.mergeDuplicates = false; });
  ASSERT_EQ(separate.ini->sections.size(), 2u);
  EXPECT_EQ(separate.ini->sections[0]->items.size(), 2u);
  EXPECT_EQ(itemsOf(*separate.ini, "A"), (Items{{"x", "1"}, {"x", "2"}}));
}

// A run starts at number 1 and goes on through neighbouring items with any other number, whatever
// their prefix: "Other Line2" joins "Name Line1", and 7 may follow 1. Another 1 starts a new run.
// 2147483648 does not fit an i32, so that key is an ordinary one and ends the run. In "Open Line1
// Line1" the first " Line" is followed by more than digits, so it is no part at all.
TEST(IniParse, LineRunsAreJoined) {
  const struct {
    const char* body;
    Items expected;
  } cases[] = {
      {"Name Line1=ab\nName Line2=cd\nName Line3=ef\n", {{"Name", "abcdef"}}},
      {"Name Line1=ab\nOther Line2=cd\n", {{"Name", "abcd"}}},
      {"Name Line1=ab\n", {{"Name", "ab"}}},
      {"Name Line2=cd\n", {{"Name Line2", "cd"}}},
      {"Name Line1x=ab\nName Line2=cd\n", {{"Name Line1x", "ab"}, {"Name Line2", "cd"}}},
      {"A Line1=1\nA Line2=2\nB Line1=3\nB Line2=4\n", {{"A", "12"}, {"B", "34"}}},
      {"a=0\nK Line1=x\nK Line7=y\nb=1\nK Line3=z\n", {{"a", "0"}, {"K", "xy"}, {"b", "1"}, {"K Line3", "z"}}},
      {"K Line01=a\nK Line0002=b\n", {{"K", "ab"}}},
      {"K Line1=a\nK Line2147483648=b\n", {{"K", "a"}, {"K Line2147483648", "b"}}},
      {"K Line1=a\nK Line2147483647=b\n", {{"K", "ab"}}},
      {"Open Line1 Line1=a\nOpen Line1 Line2=b\n", {{"Open Line1 Line1", "a"}, {"Open Line1 Line2", "b"}}},
      {"K Line=a\n", {{"K Line", "a"}}},
      {"x Line1=\"a b\"\nx Line2=\" c\"\n", {{"x", "a b c"}}},
  };
  for (const auto& c : cases) {
    auto r = readBytes(std::string("[S]\n") + c.body);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(itemsOf(*r.ini, "S"), c.expected) << c.body;
  }
}

// The lengths are given because these texts contain NUL bytes, at which a string built from a
// plain literal would stop. A UTF-8 mark is skipped; UTF-16 and UTF-32 marks of either byte order
// give -3, even when nothing follows the mark.
TEST(IniParse, ByteOrderMarks) {
  const struct {
    std::string bytes;
    std::int32_t code;
  } cases[] = {
      {std::string("\xEF\xBB\xBF[S]\nk=v\n"), 0},
      {std::string("\xFF\xFE[\0S\0]\0", 8), -3},
      {std::string("\xFE\xFF\0[\0S\0]", 8), -3},
      {std::string("\xFF\xFE\0\0[\0\0\0", 8), -3},
      {std::string("\0\0\xFE\xFF\0\0\0[", 8), -3},
      {std::string("\xFF\xFE", 2), -3},
  };
  for (const auto& c : cases) {
    auto r = readBytes(c.bytes);
    EXPECT_EQ(r.code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(itemsOf(*r.ini, "S"), (Items{{"k", "v"}}));
    }
  }
  // Without the mark the same bytes are an ordinary (unusable) first line.
  auto empty = readBytes(std::string("\xEF\xBB", 2));
  EXPECT_EQ(empty.code, 0);
  EXPECT_TRUE(empty.ini->sections.empty());
  auto tiny = readBytes("");
  EXPECT_EQ(tiny.code, 0);
}

// The variants cover LF, CR LF, CR, LF CR, NUL and mixtures, with blank lines and with no end
// after the last line. The NUL variant needs its length of 15: three times four bytes, and three
// for "c=3".
TEST(IniParse, LineEndsGiveTheSameItems) {
  const Items expected{{"a", "1"}, {"b", "2"}, {"c", "3"}};
  const std::string variants[] = {
      "[S]\na=1\nb=2\nc=3\n",         "[S]\r\na=1\r\nb=2\r\nc=3\r\n", "[S]\ra=1\rb=2\rc=3\r",
      "[S]\n\ra=1\n\rb=2\n\rc=3",     "\n[S]\na=1\n\n\nb=2\r\n\r\nc=3", std::string("[S]\0a=1\0b=2\0c=3", 15),
      "\r\n[S]\r\na=1\rb=2\nc=3",
  };
  for (const auto& text : variants) {
    auto r = readBytes(text);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(itemsOf(*r.ini, "S"), expected) << testing::PrintToString(text);
  }
}

TEST(IniParse, LongLinesAcrossChunksAreReadWhole) {
  // Longer than four chunks of 2084 bytes, so a single line has to survive several refills.
  const std::string longValue(10000, 'v');
  std::string text = "[S]\nfirst=" + longValue + "\n";
  // Lines that straddle every chunk boundary.
  for (int i = 0; i < 300; ++i) {
    // Values of 1 to 37 bytes shift the line ends, so that chunk borders fall at different places
    // within the lines.
    text += "key" + std::to_string(i) + "=" + std::string(static_cast<std::size_t>(i % 37 + 1), 'x') + "\r\n";
  }
  text += "last=" + longValue;  // no line end
  auto r = readBytes(text);
  ASSERT_EQ(r.code, 0);
  const Items items = itemsOf(*r.ini, "S");
  // 300 numbered keys plus the first and the last item.
  ASSERT_EQ(items.size(), 302u);
  EXPECT_EQ(items.front().second, longValue);
  // Item 0 is "first", so item 150 is key149. 149 % 37 is 1, which gives a value of two letters.
  EXPECT_EQ(items[150], (std::pair<std::string, std::string>{"key149", std::string(149 % 37 + 1, 'x')}));
  EXPECT_EQ(items.back().second, longValue);
}

TEST(IniParse, ReadReplacesTheWholeContent) {
  Ini* ini = IniNew();
  ASSERT_NE(ini, nullptr);
  {
    inifile::MemorySource first("[Old]\na=1\n");
    ASSERT_EQ(inifile::readDocument(*ini, first), 0);
  }
  // This lookup makes the document remember position 0, which "New" takes over after the second
  // read. The search for "Old" must therefore compare names and not trust the position.
  ASSERT_NE(IniFindSection(ini, "Old"), nullptr);  // now the cached section
  inifile::MemorySource second("[New]\nb=2\n");
  ASSERT_EQ(inifile::readDocument(*ini, second), 0);
  EXPECT_EQ(IniFindSection(ini, "Old"), nullptr);
  EXPECT_EQ(IniItemExists(ini, "New", "b"), 1);
  IniDispose(ini);
}

// A source that fails after a number of bytes, or cannot be positioned.
class FailingSource final : public inifile::ByteSource {
 public:
  // failAfter is the position from which reads fail; 0 fails the first read. seekFails makes each
  // seek report failure.
  FailingSource(std::string bytes, std::size_t failAfter, bool seekFails)
      : bytes_(std::move(bytes)), failAfter_(failAfter), seekFails_(seekFails) {}
  bool read(char* buffer, std::size_t size, std::size_t& got) override {
    if (position_ >= failAfter_) {
      return false;
    }
    // A read stops exactly at the failure position, so the bytes before it are still delivered and
    // the next read fails.
    got = std::min({size, bytes_.size() - position_, failAfter_ - position_});
    std::copy_n(bytes_.data() + position_, got, buffer);
    position_ += got;
    return true;
  }
  bool seek(std::uint64_t offset) override {
    position_ = static_cast<std::size_t>(offset);
    return !seekFails_;
  }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
  std::size_t failAfter_;
  bool seekFails_;
};

TEST(IniParse, SourceFailuresKeepWhatWasRead) {
  std::string text = "[S]\na=1\n";
  // Three chunks of text, so that the failure at byte 2184 comes after the first chunk but well
  // before the end.
  while (text.size() < 3 * 2084) {
    text += "pad=" + std::string(50, 'p') + "\n";
  }
  initest::IniPtr ini(IniNew());
  FailingSource failsLater(text, 2084 + 100, false);
  EXPECT_EQ(inifile::readDocument(*ini, failsLater), -5002);
  // The item was complete before the failure, so it stays in the document although the read
  // returned an error.
  EXPECT_EQ(IniItemExists(ini.get(), "S", "a"), 1);

  FailingSource failsAtOnce(text, 0, false);
  EXPECT_EQ(inifile::readDocument(*ini, failsAtOnce), -5002);

  // The read limit is the whole text, so the failed seek is what causes the -1.
  FailingSource cannotSeek(text, text.size(), true);
  EXPECT_EQ(inifile::readDocument(*ini, cannotSeek), -1);
}

}  // namespace

namespace {

// IniDisposeSections gets only the list of sections and so cannot reset the position remembered in
// the document, which is 1 after the lookup of "B". The lookup has to notice that 1 lies beyond
// the now empty list.
TEST(IniParse, DisposingTheSectionsLeavesNoStaleLookupCache) {
  auto r = initest::readBytes("[A]\nx=1\n[B]\ny=2\n");
  ASSERT_NE(IniFindSection(r.ini.get(), "B"), nullptr);  // cached
  IniDisposeSections(&r.ini->sections);
  EXPECT_TRUE(r.ini->sections.empty());
  EXPECT_EQ(IniFindSection(r.ini.get(), "B"), nullptr);
  EXPECT_EQ(IniItemExists(r.ini.get(), "B", "y"), 0);
}

}  // namespace
