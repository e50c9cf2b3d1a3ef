// Renaming, unique aliases and the alias factories over configuration data of our own.
#include <gtest/gtest.h>

#include <string>

#include "config_fixture.h"
#include "qocheckname/check_name.h"
#include "qoerr/exception.h"
#include "qojsonconfig/alias_factory.h"
#include "qojsonconfig/configuration.h"
#include "qojsonconfig/json_members.h"
#include "qojsonconfig/lockable_file.h"
#include "qojsonconfig/renamer.h"
#include "qoswitch_sae/expert_configuration.h"

namespace config_test {
namespace {

using qojsonconfig::AliasSet;
using qojsonconfig::makeSuffixedBase;
using qojsonconfig::makeUniqueAlias;

// The first table shows that an alias ending in an underscore, with or without digits after it, is
// already a base, while others get "_1", even "Switch1" with its bare digit. The second shows
// counting: a trailing number is raised by one and keeps its leading zeros, so "a_07" becomes
// "a_08", and an alias without a number gets a 1. An alias that is not in use comes back
// unchanged.
TEST(UniqueAlias, SuffixedBaseAndCountingUp) {
    const std::pair<const char*, const char*> bases[] = {
        {"Dev_7", "Dev_7"}, {"Dev_", "Dev_"}, {"Switch1", "Switch1_1"}, {"123", "123_1"}, {"PXI1Slot2", "PXI1Slot2_1"}};
    for (const auto& [alias, base] : bases) EXPECT_EQ(makeSuffixedBase(alias), base) << alias;

    struct Case {
        AliasSet inUse;
        const char* wanted;
        const char* result;
    };
    const Case cases[] = {
        {{"Dev_9"}, "Dev_9", "Dev_10"},
        {{"Dev"}, "Dev", "Dev1"},
        {{"099"}, "099", "100"},
        {{"a_07"}, "a_07", "a_08"},
        {{"free"}, "other", "other"},
        {{"switch2_1", "SWITCH2_2"}, "Switch2_1", "Switch2_3"},  // compared without case
    };
    for (const Case& c : cases) EXPECT_EQ(makeUniqueAlias(c.inUse, c.wanted), c.result) << c.wanted;
}

TEST(UniqueAlias, GeneratedAliasesStayWithin254BytesAtACharacterBoundary) {
    // The loop adds two bytes at a time and stops at 254, so "_1" fits only if characters are
    // dropped from the end. A 0xC3 just before the suffix would be a first byte that has lost its
    // second.
    std::string wide;
    while (wide.size() < 253) wide += "\xC3\xA9";  // 254 bytes of two-byte characters
    const std::string base = makeSuffixedBase(wide);
    EXPECT_LE(base.size(), 254u);
    EXPECT_EQ(base.substr(base.size() - 2), "_1");
    EXPECT_NE(static_cast<unsigned char>(base[base.size() - 3]), 0xC3u);  // no cut character

    // These are 250 + 4 = 254 bytes. Counting on to "_1000" needs five bytes for the suffix, so
    // one x has to go: 249 + 5 is 254 again.
    const std::string nines = std::string(250, 'x') + "_999";
    const std::string next = makeUniqueAlias(AliasSet{nines}, nines);
    EXPECT_EQ(next.size(), 254u);
    EXPECT_EQ(next.substr(next.size() - 5), "_1000");
    qoerr::Status status;
    qocheckname::checkName(next.c_str(), status);
    EXPECT_EQ(status.code, 0);
}

// A configuration with entries and aliases of our choosing, under its transaction.
class AliasData : public ::testing::Test {
protected:
    void SetUp() override { path_ = configPath(); }
    // Takes the members of the devices object without the braces around them. Call it before open,
    // which loads the file.
    void store(const std::string& devices) {
        writeFile(path_, "{\"version\":1,\"oldest_compatible_version\":1,\"devices\":{" + devices + "}}");
    }
    // The file and the provider are kept in the fixture because the returned configuration works
    // on them. A second call replaces both, so a configuration from an earlier call must be gone
    // by then. The iterator ends with this call and may be used only while the configuration is
    // being constructed.
    std::unique_ptr<qojsonconfig::Configuration> open(qojsonconfig::AliasFactoryInterface& aliases,
                                                      std::vector<FakeModule> modules = {}) {
        file_ = std::make_unique<qojsonconfig::LockableFile>(path_.c_str());
        provider_ = std::make_unique<qoswitch_sae::AttributeProvider>(aliases, nullptr);
        FakeIterator devices(std::move(modules));
        return std::make_unique<qojsonconfig::Configuration>(*file_, devices, *provider_);
    }
    // Gives the alias as printed JSON, so the expected values carry their own quotation marks.
    static std::string aliasOf(qojsonconfig::Configuration& configuration, const std::string& key) {
        return member(configuration.data().getEntry(key).fileBacked(), "alias");
    }

    std::string path_;
    std::unique_ptr<qojsonconfig::LockableFile> file_;
    std::unique_ptr<qoswitch_sae::AttributeProvider> provider_;
    qojsonconfig::SimpleAliasFactory switches_{"Switch"};
};

// Aliases collide without regard to case: "Switch2" is refused for A because B holds "switch2".
// The refusal must leave both entries as they were, since the forced rename below starts from
// them.
TEST_F(AliasData, RenameRefusesACollisionOrResolvesItWithForce) {
    store(R"("A":{"alias":"First"},"B":{"alias":"switch2"},"C":{"alias":"SWITCH2_1"})");
    auto configuration = open(switches_);
    qojsonconfig::SimpleRenamer renamer(*configuration);
    try {
        renamer.rename("A", "Switch2", false);
        FAIL();
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(static_cast<std::uint32_t>(e.status().code), 0xBFFA917Au);
        EXPECT_NE(std::string(e.what()).find("\"kUsageTypeDuplicateAlias\",\"value\":\"Switch2\""), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(aliasOf(*configuration, "A"), "\"First\"");
    EXPECT_EQ(aliasOf(*configuration, "B"), "\"switch2\"");

    // With force, A gets the wanted alias and the entry that had to give way is returned. B moves
    // from "switch2" to the base "switch2_1", which C already holds in capitals, and so ends at
    // "switch2_2".
    const auto other = renamer.rename("A", "Switch2", true);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->key(), "B");
    EXPECT_EQ(aliasOf(*configuration, "A"), "\"Switch2\"");
    EXPECT_EQ(aliasOf(*configuration, "B"), "\"switch2_2\"");
    // The alias keeps its place among the entry's members.
    EXPECT_STREQ(configuration->data().getEntry("B").fileBacked()->child->string, "alias");
}

TEST_F(AliasData, RenameToTheOwnAliasInAnotherCaseIsStoredAndBadNamesChangeNothing) {
    store(R"("A":{"alias":"Mine"},"B":{"other":1})");
    auto configuration = open(switches_);
    qojsonconfig::SimpleRenamer renamer(*configuration);
    // An entry does not collide with itself, so the new spelling is stored and no other entry is
    // returned.
    EXPECT_EQ(renamer.rename("A", "MINE", false), nullptr);
    EXPECT_EQ(aliasOf(*configuration, "A"), "\"MINE\"");
    try {
        // Force settles collisions only; an unacceptable name is still refused.
        renamer.rename("A", "bad name", true);
        FAIL();
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(static_cast<std::uint32_t>(e.status().code), 0xBFFA9061u);
    }
    EXPECT_THROW(renamer.rename("missing", "Good", false), qoerr::Exception);
    try {
        renamer.rename("B", "Mine", true);  // B has no alias member: nothing may change
        FAIL();
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, -52006);
    }
    // The failed rename of B asked for A's alias with force, so A would show it if the other entry
    // had been renamed before the missing member was noticed.
    EXPECT_EQ(aliasOf(*configuration, "A"), "\"MINE\"");
}

// The stored entry has no module present, yet its alias still counts as taken. "SWITCH1" blocks
// Switch1, so the two modules get 2 and 3.
TEST_F(AliasData, NumberedAliasesSkipEveryStoredAliasInAnyCase) {
    store(R"("Z-absent":{"alias":"SWITCH1"})");
    auto configuration = open(switches_, {makeModule(1, 2, "A"), makeModule(1, 3, "B")});
    EXPECT_EQ(aliasOf(*configuration, makeModule(1, 2, "A").resource), "\"Switch2\"");
    EXPECT_EQ(aliasOf(*configuration, makeModule(1, 3, "B").resource), "\"Switch3\"");
}

// The module at (1, 2) would be PXI1Slot2, but the stored "pxi1slot2" takes that name in another
// case, hence the suffix. The module at (1, 3) is not in places, so its lookup fails. It and the
// one in chassis 0 share one run of numbers, Switch1 and Switch2.
TEST_F(AliasData, PxiAliasesAreMadeUniqueAndFallBackToNumbers) {
    FakePxi pxi;
    pxi.places[{1, 2}] = {1, 2};
    pxi.places[{1, 4}] = {0, 4};  // chassis 0: numbered
    qojsonconfig::PXIAliasFactory aliases(&pxi, "Switch");
    store(R"("Z-absent":{"alias":"pxi1slot2"})");
    auto configuration = open(aliases, {makeModule(1, 2, "A"), makeModule(1, 3, "B"), makeModule(1, 4, "C")});
    EXPECT_EQ(aliasOf(*configuration, makeModule(1, 2, "A").resource), "\"PXI1Slot2_1\"");
    EXPECT_EQ(aliasOf(*configuration, makeModule(1, 3, "B").resource), "\"Switch1\"");  // outside a chassis
    EXPECT_EQ(aliasOf(*configuration, makeModule(1, 4, "C").resource), "\"Switch2\"");
    EXPECT_EQ(pxi.openSessions, 3);  // one session per alias
    // No entry uses this alias, so it comes back without a suffix.
    EXPECT_EQ(qojsonconfig::PXIAliasFactory::makePXIAlias(3, 7, configuration->data()), "PXI3Slot7");
}

// A module that the library cannot place gives -1 for both values instead of an exception. Without
// a library the answer is the same, even for the module that was found before.
TEST_F(AliasData, ThePxiProviderRefreshesChassisAndSlotOfPresentModules) {
    FakePxi pxi;
    pxi.places[{1, 2}] = {1, 2};
    qojsonconfig::PXIAttributeProvider provider(&pxi);
    ASSERT_TRUE(provider.hasSession());
    FakeIterator present({makeModule(1, 2, "A")});
    EXPECT_EQ(provider.queryChassisAndSlot(present), std::make_pair(1, 2));
    FakeIterator outside({makeModule(1, 9, "B")});
    EXPECT_EQ(provider.queryChassisAndSlot(outside), std::make_pair(-1, -1));
    qojsonconfig::PXIAttributeProvider without(nullptr);
    EXPECT_EQ(without.queryChassisAndSlot(present), std::make_pair(-1, -1));
}

// Neither stored entry has a module behind it, and both may be deleted. The entry that the load
// made for the present module may not.
TEST_F(AliasData, DeletePolicyFollowsPresenceAndSimulation) {
    store(R"("absent":{"alias":"a"},"simulated":{"alias":"s","simulated":true})");
    auto configuration = open(switches_, {makeModule(1, 2, "P")});
    qojsonconfig::SimplePolicy policy(*configuration);
    EXPECT_TRUE(policy.mayDelete("absent"));
    EXPECT_TRUE(policy.mayDelete("simulated"));
    EXPECT_FALSE(policy.mayDelete(makeModule(1, 2, "P").resource));
}

}  // namespace
}  // namespace config_test
