// Relay lists into relay indices and open/close actions, and the reports of bad lists.
#include <gtest/gtest.h>

#include "report.h"
#include "sass/relay_api_input_processor.h"

namespace {

using inputtest::code;
using inputtest::raised;
using sass::RelayAction;
using sass::RelayAPIInputProcessor;

// Each test gets a fresh name map of four relays and a processor that reads it.
class RelayInput : public ::testing::Test {
 protected:
  // Results are positions in the name list, not the numbers paired with the names: K5 resolves to
  // 2, not to 0x15.
  sass::RelayIndexMap relays{{"K0", "K1", "K5", "Kab"}, {0x10, 0x11, 0x15, 0x20}};
  // Holds a pointer to relays, so relays must stay declared before it.
  RelayAPIInputProcessor processor{&relays};
};

TEST_F(RelayInput, ListsResolveInOrderWithRepetitionsAndBlanks) {
  EXPECT_EQ(processor.parseRelayList("K0, K5"), (std::vector<std::size_t>{0, 2}));
  // Tabs, spaces and newlines around a name are dropped, while order and repeats are kept: K5, K0,
  // K5 gives 2, 0, 2.
  EXPECT_EQ(processor.parseRelayList(" \tK5 ,K0,K5\n"), (std::vector<std::size_t>{2, 0, 2}));
  EXPECT_EQ(processor.parseRelayList("Kab"), (std::vector<std::size_t>{3}));
}

TEST_F(RelayInput, ActionsOpenOrCloseEveryListedRelay) {
  // K0 listed twice gives two equal actions; repeats are not merged.
  EXPECT_EQ(processor.toRelayActions("K0,K0", RelayAPIInputProcessor::kOpenRelays),
            (sass::RelayActions{{2, 0xFFFFFFFFu, 0}, {2, 0xFFFFFFFFu, 0}}));
  // Actions follow the order of the list, not of the indices: 2 comes before 1.
  EXPECT_EQ(processor.toRelayActions("K5, K1", RelayAPIInputProcessor::kCloseRelays),
            (sass::RelayActions{RelayAction::close(2), RelayAction::close(1)}));
}

TEST_F(RelayInput, BadListsGetTheirReports) {
  struct Case {
    const char* list;
    std::int32_t code;
    std::string constant;
    std::vector<std::string> items;
  };
  // A null list has its own code, and an empty or blank one another. Once a comma is present, an
  // empty item counts as an extra comma, even when it is last and only a space, as in "K0, ".
  const Case cases[] = {
      {nullptr, code(0xBFFA0058), "vori_constants::ERR_NULL_POINTER", {"elaboration:kAuxTermEmptyString"}},
      {"", code(0xBFFA0010), "vori_constants::ERR_INVALID_VALUE", {"elaboration:kAuxTermEmptyString"}},
      {" \t ", code(0xBFFA0010), "vori_constants::ERR_INVALID_VALUE", {"elaboration:kAuxTermEmptyString"}},
      {"K0,,K1", code(0xBFFA4026), "errorCode",
       {"comment:Extra commas found in input", "elaboration:sass_kAuxTermExtraCommas"}},
      {"K0, ", code(0xBFFA4026), "errorCode",
       {"comment:Extra commas found in input", "elaboration:sass_kAuxTermExtraCommas"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list ? c.list : "(null)");
    const auto report = raised([&] { processor.parseRelayList(c.list); });
    EXPECT_EQ(report.code, c.code);
    EXPECT_EQ(report.errorConstant, c.constant);
    EXPECT_EQ(report.items, c.items);
  }
}

TEST_F(RelayInput, NamesAreMatchedExactly) {
  // K0 resolves, so the report must name k0, which differs only in case.
  const auto report = raised([&] { processor.parseRelayList("K0,k0"); });
  EXPECT_EQ(report.code, code(0xBFFA500B));
  EXPECT_EQ(report.items, (std::vector<std::string>{"comment:Name: 'k0' does not have a matching index"}));
}

TEST_F(RelayInput, UnknownActionIsRefusedBeforeTheListIsRead) {
  // A null list alone would raise the null pointer code. Getting the invalid value code for it
  // shows that the action is checked first. The cast gives both elements one type, which the
  // braced list needs.
  for (const char* list : {"K0", static_cast<const char*>(nullptr)}) {
    const auto report = raised([&] { processor.toRelayActions(list, 22); });
    EXPECT_EQ(report.code, code(0xBFFA0010));
    EXPECT_EQ(report.errorConstant, "vori_constants::ERR_INVALID_VALUE");
    EXPECT_EQ(report.items, (std::vector<std::string>{"usage:kUsageTypeParameterName=",
                                                      "elaboration:sass_kUsageTypeRelayAction",
                                                      "usage:kUsageTypeInvalidValue=22"}));
  }
}

}  // namespace
