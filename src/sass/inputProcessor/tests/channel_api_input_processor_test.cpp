// Connection lists and switch paths into channel actions, and the exact reports of bad input.
#include <gtest/gtest.h>
#include <qoerr/exception.h>

#include <cstdint>
#include <utility>

#include "report.h"
#include "sass/channel_api_input_processor.h"

namespace {

using inputtest::code;
using inputtest::raised;
using sass::ChannelAction;
using sass::ChannelActions;
using sass::ChannelAPIInputProcessor;
using Items = std::vector<std::string>;

// Indices: ch0 0, ch1 1, ab0 2, com0 3, com1 4, a 5, b 6, c 7.
class ChannelInput : public ::testing::Test {
 protected:
  // A channel's index is its position in this list, which the expected paths below depend on.
  sass::NameIndexMap channels{{"ch0", "ch1", "ab0", "com0", "com1", "a", "b", "c"},
                              sass::kChannelNameRangeErrorCode};
  // Declared after the map, so the map is built first and destroyed last; the processor keeps a
  // pointer to it.
  ChannelAPIInputProcessor processor{&channels};
};

// One row of a failure table: the input and the full report it must cause. The input may be null,
// and expectReport does not read it.
struct Failure {
  const char* input;
  std::int32_t code;
  std::string constant;
  Items items;
};

const Items kListTerm{"elaboration:sass_kAuxTermConnectionList"};
// This report comes from the comma splitter, which both connection lists and switch paths go
// through.
const Items kExtraCommas{"comment:Extra commas found in input", "elaboration:sass_kAuxTermExtraCommas"};

// The possible values are listed in sorted order, not in index order: "ch0" has index 0 but
// follows "c".
Items unknown(const std::string& name) {
  return {"usage:kUsageTypeRequestedValue=" + name,
          R"(usage:kUsageTypePossibleValues=["a","ab0","b","c","ch0","ch1","com0","com1"])"};
}

void expectReport(const inputtest::Report& report, const Failure& expected) {
  EXPECT_EQ(report.code, expected.code);
  EXPECT_EQ(report.errorConstant, expected.constant);
  EXPECT_EQ(report.items, expected.items);
}

TEST_F(ChannelInput, ConnectionItemsBecomeActionsOfTheRequestedKind) {
  // The split at "->" leaves "ch0 " and " com0". The blanks go when each name is resolved.
  EXPECT_EQ(processor.parseConnectionList("ch0 -> com0", ChannelAction::kConnect),
            (ChannelActions{{{0, 3}, false, ChannelAction::kConnect}}));
  EXPECT_EQ(processor.parseConnectionList("CH0->COM0", ChannelAction::kConnect),
            (ChannelActions{{{0, 3}, false, ChannelAction::kConnect}}));
  EXPECT_EQ(processor.parseConnectionList("[ch0->ab0->com0]", ChannelAction::kConnect),
            (ChannelActions{{{0, 2, 3}, true, ChannelAction::kConnect}}));
  // The kind applies to every item, while the explicit flag is set item by item from the brackets.
  EXPECT_EQ(processor.parseConnectionList(" ch0->com0 ,\t[ch1->ab0->com1] ", ChannelAction::kDisconnect),
            (ChannelActions{{{0, 3}, false, ChannelAction::kDisconnect}, {{1, 2, 4}, true, ChannelAction::kDisconnect}}));
  // Brackets make even a pair explicit, so the flag does not follow from the number of channels.
  EXPECT_EQ(processor.parseConnectionList("[ch0->com0]", ChannelAction::kConnect),
            (ChannelActions{{{0, 3}, true, ChannelAction::kConnect}}));
}

TEST_F(ChannelInput, BadConnectionListsGetTheirReports) {
  const std::string invalidList = "vori_constants::ERR_INVALID_CONNECTION_LIST";
  // Many rows share the code 0xBFFA4024, so the constant and the items show which check raised.
  // "[" is both the first and the last character, hence the mismatch that names '['. "[]" is
  // stripped to an empty text without a separator. In "a-->b" the first "->" starts at the second
  // dash, which leaves the unknown name "a-".
  const Failure cases[] = {
      {nullptr, code(0xBFFA4024), "errorCode", kListTerm},
      {"", code(0xBFFA4024), "errorCode", kListTerm},
      {" \t\r\n", code(0xBFFA4024), "errorCode", kListTerm},
      {"ch0->com0,,ch1->com1", code(0xBFFA4024), "errorCode", kExtraCommas},
      {"ch0->com0,", code(0xBFFA4024), "errorCode", kExtraCommas},
      {"[ch0->com0", code(0xBFFA4024), invalidList,
       {"comment:ChannelAPIInputProcessor:: Brackets mismatch, expected ']' but found: 0",
        "elaboration:sass_kAuxTermMissingBracket"}},
      {"[", code(0xBFFA4024), invalidList,
       {"comment:ChannelAPIInputProcessor:: Brackets mismatch, expected ']' but found: [",
        "elaboration:sass_kAuxTermMissingBracket"}},
      {"ch0", code(0xBFFA4024), "errorCode",
       {"comment:ChannelAPIInputProcessor:: No valid Channel separator -> found in input: ch0",
        "elaboration:sass_kAuxTermConnectionList"}},
      {"[]", code(0xBFFA4024), "errorCode",
       {"comment:ChannelAPIInputProcessor:: No valid Channel separator -> found in input: ",
        "elaboration:sass_kAuxTermConnectionList"}},
      {"ch0->ab0->com0", code(0xBFFA4024), invalidList,
       {"comment:Explicit connection ' ch0->ab0->com0 ' Must be enclosed within []",
        "elaboration:sass_kAuxTermConnectionList"}},
      {"ch0->", code(0xBFFA4024), "errorCode", kListTerm},
      {"[a->b->a]", code(0xBFFA2010), "vori_constants::ERR_CHANNEL_DUPLICATED_IN_PATH",
       {"usage:kUsageTypeDuplicateChannel=a"}},
      {"ch0->x", code(0xBFFA0020), "errorCode", unknown("x")},
      {"a-->b", code(0xBFFA0020), "errorCode", unknown("a-")},
  };
  for (const Failure& c : cases) {
    // The trace needs a printable text, and the first row's input is null.
    SCOPED_TRACE(c.input ? c.input : "(null)");
    expectReport(raised([&] { processor.parseConnectionList(c.input, ChannelAction::kConnect); }), c);
  }
}

TEST_F(ChannelInput, AChannelNamedTwiceIsFoundWhateverItsSpelling) {
  // Repeats are judged on the channels the names resolve to, not on the text as written.
  const std::string duplicated = "vori_constants::ERR_CHANNEL_DUPLICATED_IN_PATH";
  const std::string itself = "vori_constants::ERR_CANNOT_CONNECT_TO_ITSELF";
  // Reports quote the name as typed, blanks included, as in " a" and "com1 ". A duplicate report
  // names the later spelling, while a self-connection report names the first one, so "A->a"
  // reports "A".
  const Failure cases[] = {
      {"[a->b->A]", code(0xBFFA2010), duplicated, {"usage:kUsageTypeDuplicateChannel=A"}},
      {"[a->b-> a]", code(0xBFFA2010), duplicated, {"usage:kUsageTypeDuplicateChannel= a"}},
      {"[ch0->ab0->CH1->Ab0]", code(0xBFFA2010), duplicated, {"usage:kUsageTypeDuplicateChannel=Ab0"}},
      {"A->a", code(0xBFFA2015), itself, {"usage:kUsageTypeChannelName=A"}},
      {"[a-> A ]", code(0xBFFA2015), itself, {"usage:kUsageTypeChannelName=a"}},
      {"ch0->com0, com1 ->COM1", code(0xBFFA2015), itself, {"usage:kUsageTypeChannelName=com1 "}},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.input);
    expectReport(raised([&] { processor.parseConnectionList(c.input, ChannelAction::kConnect); }), c);
  }
  // A path back to its first channel connects it to itself; a repeat elsewhere is a repeat.
  const Failure paths[] = {
      {"a->b,b-> A", code(0xBFFA2015), itself, {"usage:kUsageTypeChannelName=a"}},
      {"a->b,b->c,c->B", code(0xBFFA2010), duplicated, {"usage:kUsageTypeDuplicateChannel=B"}},
  };
  // In "a->b,b-> A" the early text comparison sees "a" and " A" as different. The repeat shows up
  // when both resolve to index 5, and as it is the last name and matches the first, it counts as a
  // self-connection. In the other path "B" repeats index 6, which is not the start.
  for (const Failure& c : paths) {
    SCOPED_TRACE(c.input);
    expectReport(raised([&] { processor.parsePath(c.input); }), c);
  }
}

TEST_F(ChannelInput, NamesThatAreNotWellFormedUtf8NameNoChannel) {
  // Each decodes to "a" or "ch0" under the lenient comparison: overlong forms of "a" and of "0",
  // and a lead byte followed by a byte that cannot continue it.
  for (const std::string& bad : {std::string("\xC1\xA1"), std::string("\xE0\x81\xA1"), std::string("ch\xC0\xB0"),
                                std::string("\xC1") + "a"}) {
    // The last value is joined from two strings because in a single literal the hex escape would
    // take in the "a" as another digit.
    SCOPED_TRACE(bad);
    // The well-formedness check runs before the lenient range comparison, so the report is the
    // range's own code and not the 0xBFFA0010 passed in.
    const inputtest::Report report = raised([&] { processor.resolveChannelName(bad.c_str(), 0xBFFA0010, "x"); });
    EXPECT_EQ(report.code, code(0xBFFA0020));
    EXPECT_EQ(raised([&] { processor.parseConnectionList((bad + "->b").c_str(), 0); }).code, code(0xBFFA0020));
    // The partner is "b" on purpose. parsePath first compares hop ends leniently, so with "a" as
    // partner the bytes that decode to "a" would be reported as a self-connection instead.
    EXPECT_EQ(raised([&] { processor.parsePath(("b->" + bad).c_str()); }).code, code(0xBFFA0020));
  }
}

TEST_F(ChannelInput, ConnectionListChecksRunInTheirOrder) {
  // Each input has at least two faults, and the report shows which check came first. The list is
  // split completely before the item loop starts, and buildAction finishes one name, including its
  // repeat check, before it looks at the next.
  const Failure cases[] = {
      // Commas are checked for the whole list before any item.
      {"[ch0, ,x", code(0xBFFA4024), "errorCode", kExtraCommas},
      // Items in order: the first bad item decides.
      {"ch0->ab0->com0, ch1->", code(0xBFFA4024), "vori_constants::ERR_INVALID_CONNECTION_LIST",
       {"comment:Explicit connection ' ch0->ab0->com0 ' Must be enclosed within []",
        "elaboration:sass_kAuxTermConnectionList"}},
      // Within an item: the bracket requirement before the names.
      {"x->y->", code(0xBFFA4024), "vori_constants::ERR_INVALID_CONNECTION_LIST",
       {"comment:Explicit connection ' x->y-> ' Must be enclosed within []",
        "elaboration:sass_kAuxTermConnectionList"}},
      // Name by name: empty, unknown, duplicate.
      {"[->x]", code(0xBFFA4024), "errorCode", kListTerm},
      {"[x->ch0->ch0]", code(0xBFFA0020), "errorCode", unknown("x")},
      {"[ch0->ch0->x]", code(0xBFFA2010), "vori_constants::ERR_CHANNEL_DUPLICATED_IN_PATH",
       {"usage:kUsageTypeDuplicateChannel=ch0"}},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.input);
    expectReport(raised([&] { processor.parseConnectionList(c.input, ChannelAction::kConnect); }), c);
  }
}

TEST_F(ChannelInput, PathsJoinTheirHopsIntoOneExplicitConnect) {
  // Hops share their joints: "a->b" gives 5 and 6, and "b->c" adds just 7, because the start of a
  // later hop is compared and not stored again.
  const ChannelAction abc{{5, 6, 7}, true, ChannelAction::kConnect};
  // Letter case at a joint and blanks around a comma or the whole path make no difference. Blanks
  // around "->" do, as the bad paths below show.
  for (const char* path : {"a->b,b->c", "a->b,B->c", "a->b , b->c", " a->b,b->c "}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(processor.parsePath(path), abc);
  }
  EXPECT_EQ(processor.parsePath("ch1->ab0,ab0->com1"), (ChannelAction{{1, 2, 4}, true, ChannelAction::kConnect}));
  EXPECT_EQ(processor.parsePath("CH0->com0"), (ChannelAction{{0, 3}, true, ChannelAction::kConnect}));
}

TEST_F(ChannelInput, BadPathsGetTheirReports) {
  // In "a -> b,b -> c" the joint compares " b" with "b ", which differ as typed. "a->b,c->a" has a
  // gap and also returns to its start, and the gap is checked first. Empty hop ends are reported
  // without any items, so their expected list is empty. Extra commas carry the connection-list
  // code even in a path.
  const Failure cases[] = {
      {nullptr, code(0xBFFA2001), "errorCode", kListTerm},
      {" ", code(0xBFFA2001), "errorCode", kListTerm},
      {"a->b,,b->c", code(0xBFFA4024), "errorCode", kExtraCommas},
      {"a", code(0xBFFA2001), "errorCode",
       {"comment:ChannelAPIInputProcessor:: No valid Channel separator -> found in input: a",
        "elaboration:sass_kAuxTermConnectionList"}},
      {"a->b->c", code(0xBFFA2001), "vori_constants::ERR_INVALID_SWITCH_PATH", kListTerm},
      {"a -> b,b -> c", code(0xBFFA2012), "vori_constants::ERR_DISCONTINUOUS_PATH", kListTerm},
      {"a->b,c->a", code(0xBFFA2012), "vori_constants::ERR_DISCONTINUOUS_PATH", kListTerm},
      {"a->b,b->a", code(0xBFFA2015), "vori_constants::ERR_CANNOT_CONNECT_TO_ITSELF",
       {"usage:kUsageTypeChannelName=a"}},
      {"a->A", code(0xBFFA2015), "vori_constants::ERR_CANNOT_CONNECT_TO_ITSELF", {"usage:kUsageTypeChannelName=a"}},
      {"->b", code(0xBFFA4024), "vori_constants::ERR_INVALID_CONNECTION_LIST", {}},
      {"a->b,b->", code(0xBFFA4024), "vori_constants::ERR_INVALID_CONNECTION_LIST", {}},
      {"a->b,b->x", code(0xBFFA0020), "errorCode", unknown("x")},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.input ? c.input : "(null)");
    expectReport(raised([&] { processor.parsePath(c.input); }), c);
  }
}

TEST_F(ChannelInput, SingleChannelNamesResolveToTheTopologySpelling) {
  // Surrounding blanks and letter case are dropped, and the result is the map's own spelling.
  EXPECT_EQ(processor.resolveChannelName(" COM1\t", 0xBFFA0010, "kAuxTermEmptyString"), "com1");
  const Items term{"elaboration:kAuxTermEmptyString"};
  // The code and usage term passed in are used for null and blank names. An unknown name, as in
  // the last check, gets the channel range's code and list of values instead.
  expectReport(raised([&] { processor.resolveChannelName(nullptr, 0xBFFA0010, "kAuxTermEmptyString"); }),
               {nullptr, code(0xBFFA0010), "errorCode", term});
  expectReport(raised([&] { processor.resolveChannelName("  ", 0xBFFA0010, "kAuxTermEmptyString"); }),
               {nullptr, code(0xBFFA0010), "errorCode", term});
  expectReport(raised([&] { processor.resolveChannelName("ch9", 0xBFFA0010, "kAuxTermEmptyString"); }),
               {nullptr, code(0xBFFA0020), "errorCode", unknown("ch9")});
}

// resolveChannelIndex takes a shortcut for names typed exactly as the topology spells them. This
// test compares it with the long way, resolving the name and then looking up its index, for hits
// through the shortcut, hits through case folding, and each kind of failure.
TEST(ChannelIndexInput, AgreesWithTheResolvedNameForEverySpellingAndFailure) {
  sass::NameIndexMap channels{{"ch0", "com1", "\xC3\x84x"}, sass::kChannelNameRangeErrorCode};
  channels.addName("later");  // in the map but not among the channels a user may name
  const ChannelAPIInputProcessor processor{&channels};
  // "\xC3\x84x" is the map's own spelling, with a capital A umlaut, and "\xC3\xA4x" is its
  // lower-case form. "c\xFF" is not well-formed UTF-8.
  const char* const names[] = {"com1", " COM1\t", "ch0", "Ch0", "\xC3\xA4x", "\xC3\x84x", "later",
                               "ch9", "  ", nullptr, "c\xFF"};
  for (const char* name : names) {
    SCOPED_TRACE(name == nullptr ? "(null)" : name);
    // The index, or -1 and the report raised.
    const auto outcome = [](auto call) -> std::pair<std::int64_t, inputtest::Report> {
      try {
        return {static_cast<std::int64_t>(call()), {}};
      } catch (const qoerr::Exception&) {
        // The failed call is run a second time to collect its report, so the calls passed in must
        // be repeatable.
        return {-1, raised(call)};
      }
    };
    // The wider signed type leaves -1 free as a failure mark, since a u16 index cannot be
    // negative.
    const auto got = outcome([&] { return processor.resolveChannelIndex(name, 0xBFFA0010, "kAuxTermEmptyString"); });
    const auto want = outcome([&] {
      // For "later" the lookup is not reached, because resolving the name already raises.
      return channels.getIndex(processor.resolveChannelName(name, 0xBFFA0010, "kAuxTermEmptyString").c_str());
    });
    EXPECT_EQ(got.first, want.first);
    // When both calls succeed, both reports are default ones, so these comparisons hold then too.
    EXPECT_EQ(got.second.code, want.second.code);
    EXPECT_EQ(got.second.errorConstant, want.second.errorConstant);
    EXPECT_EQ(got.second.items, want.second.items);
  }
  // Fixed values guard against both ways agreeing on a wrong index.
  EXPECT_EQ(processor.resolveChannelIndex("com1", 0xBFFA0010, "kAuxTermEmptyString"), 1u);
  EXPECT_EQ(processor.resolveChannelIndex("\xC3\xA4X", 0xBFFA0010, "kAuxTermEmptyString"), 2u);
  // The name is in the map, yet it is refused with the range's code, so being in the map is not
  // enough for a user to name it.
  EXPECT_EQ(raised([&] { processor.resolveChannelIndex("later", 0xBFFA0010, "kAuxTermEmptyString"); }).code,
            code(0xBFFA0020));
}

}  // namespace
