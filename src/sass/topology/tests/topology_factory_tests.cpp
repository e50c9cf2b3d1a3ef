/*
 * Feeds small INI texts through the caches to the topology and relay factories, and pins both what
 * a good file builds and which error a bad one reports first. load writes t.top and asks the
 * topology cache for it; the topology factory then takes the relay map from the relay cache, which
 * reads relays.shw. Error cases compare code, constant text and comment, so the order of the
 * factories' checks is part of what is tested. Files can be replaced until a load succeeds, after
 * which the cached product is served for the rest of the test.
 */
#include "sass/topology_factory.h"

#include <gtest/gtest.h>
#include <zr9test/error_matchers.h>

#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "topology_test_support.h"

namespace {

using zr9test::code;
using zr9test::raised;

// Hardware ids start at 10 while indices start at 0, so a test expecting RelaySet{0, 2} for K0 and
// K2 would notice ids stored in place of indices.
const char* const kRelays =
    "[SwitchNames]\n"
    "K0 = 10\n"
    "K1 = 11\n"
    "K2 = 12\n"
    "K3 = 13\n";

const char* const kChannels = "[ChannelList]\nNames = a, b, c, d\n";
const char* const kInitial = "[InitialState]\nOpen = K0, K2\nClose = K1\n";
// The last pair has blanks around its arrow, so every test using this text also needs channel
// names to be trimmed.
const char* const kConnections = "[ConnectionList]\na->b = K0\nb->c = K1, K2\nc -> d = K3\n";

// Fresh factories and caches over the fixture folder for every test.
class TopologyFactoryTest : public ::testing::Test {
protected:
    void SetUp() override { sasstest::writeFixture("relays.shw", kRelays); }

    // Content takes effect only until t has loaded once, since the cache then returns the first
    // product again. The cache owns the result, which stays valid as long as the fixture.
    sass::Topology* load(const std::string& content) {
        sasstest::writeFixture("t.top", content);
        return topologies.get("t");
    }

    // The order of these members matters: each later one is built from the address of an earlier
    // one. Destruction runs backwards, so each cache goes before the factory that has to destroy
    // its products.
    sasstest::FixturePaths paths;
    sass::RelayInformationFactory relayFactory{&paths};
    sass::RelayInformationCache relayCache{&relayFactory};
    sass::TopologyFactory topologyFactory{&paths, &relayCache};
    sass::TopologyCache topologies{&topologyFactory};
};

// Drops the relays on purpose. Comparing the entries themselves would ignore relays without saying
// so, hence tests check them separately where they matter.
std::set<std::pair<int, int>> pairsOf(const sass::ConnectionSet& set) {
    std::set<std::pair<int, int>> pairs;
    for (const auto& entry : set) pairs.emplace(entry.first, entry.second);
    return pairs;
}

TEST_F(TopologyFactoryTest, BuildsEveryMemberAsTheFileSays) {
    // The refining lists name their pairs backwards, such as b->a against a->b in the connection
    // list, to show that the order within a pair does not count.
    const sass::Topology& t = *load(std::string(kChannels) + kInitial + kConnections +
                                    "[LazyOpenConectionList]\nb->a = K1\n"
                                    "[LazyCloseConectionList]\nc->b = K1\n"
                                    "[InitiallyConnectedChannelState]\nd->c = K3\n"
                                    "[MuxList]\nd = a, b\nc = a\n");
    ASSERT_EQ(t.channels.size(), 4u);
    EXPECT_EQ(t.channels.getName(3), "d");
    EXPECT_EQ(t.initialOpenRelays, (sass::RelaySet{0, 2}));
    EXPECT_EQ(t.initialCloseRelays, (sass::RelaySet{1}));
    ASSERT_EQ(t.connectionList.size(), 3u);
    // The file says b->c, which is 1 and 2. Looking it up as (2, 1) works because the constructor
    // puts the smaller index first.
    const auto bc = t.connectionList.find(sass::DirectlyConnectableChannels(2, 1));
    ASSERT_NE(bc, t.connectionList.end());
    EXPECT_EQ(bc->first, 1);
    EXPECT_EQ(bc->second, 2);
    EXPECT_EQ(bc->relays, (sass::RelaySet{1, 2}));
    EXPECT_EQ(t.connectionList.find(sass::DirectlyConnectableChannels(2, 3))->relays, (sass::RelaySet{3}));
    // Refining lists keep their own relays; only the pairs must match the connection list.
    EXPECT_EQ(pairsOf(t.lazyOpenConnections), (std::set<std::pair<int, int>>{{0, 1}}));
    // K1 is index 1, although the connection list gives the same pair K0.
    EXPECT_EQ(t.lazyOpenConnections.begin()->relays, (sass::RelaySet{1}));
    EXPECT_EQ(pairsOf(t.lazyCloseConnections), (std::set<std::pair<int, int>>{{1, 2}}));
    EXPECT_EQ(pairsOf(t.initiallyConnected), (std::set<std::pair<int, int>>{{2, 3}}));
    // Keys and members are channel indices: "d = a, b" becomes {3, {0, 1}} and "c = a" becomes {2,
    // {0}}.
    EXPECT_EQ(t.muxList, (sass::MuxMap{{3, {0, 1}}, {2, {0}}}));
    EXPECT_EQ(t.sfpOnlyMuxList, t.muxList);
}

TEST_F(TopologyFactoryTest, AppliesTheLenientListAndPairRules) {
    const sass::Topology& t = *load(
        "[ChannelList]\nNames = a, , b ,\n"
        "[InitialState]\n"
        "[ConnectionList]\n"
        "a->b = K0,,K1,\n"
        "a->b = K2\n"   // the same key again: merged, the last value wins
        "a->a = \"\"\n"  // a pair of one channel, kept with no relays
        "b->b =\n"       // an empty value drops the item
        "[LazyOpenConnectionList]\nx->y = K9\n"  // two "n": not a section of this format
        "[SFPOnlyMuxList]\nb = a\n");
    // The blank entry and the trailing comma add no channel, so a is 0 and b is 1.
    EXPECT_EQ(t.channels.size(), 2u);
    EXPECT_TRUE(t.initialOpenRelays.empty());
    EXPECT_TRUE(t.initialCloseRelays.empty());
    // The two a->b lines count once, a->a counts once and b->b is dropped, which leaves two
    // entries.
    ASSERT_EQ(t.connectionList.size(), 2u);  // R counts distinct pairs
    // The repeated key replaces the earlier value and does not join it, so only K2 remains and not
    // K0, K1 and K2.
    EXPECT_EQ(t.connectionList.find(sass::DirectlyConnectableChannels(0, 1))->relays, (sass::RelaySet{2}));
    EXPECT_TRUE(t.connectionList.find(sass::DirectlyConnectableChannels(0, 0))->relays.empty());
    // Neither x, y nor K9 exists, so the load would have raised an error if that section had been
    // read.
    EXPECT_TRUE(t.lazyOpenConnections.empty());
    EXPECT_TRUE(t.muxList.empty());
    EXPECT_EQ(t.sfpOnlyMuxList, (sass::MuxMap{{1, {0}}}));  // read because [MuxList] has no item
}

TEST_F(TopologyFactoryTest, SfpOnlyMuxListIsACopyAndNotReadWhenTheMuxListHasItems) {
    // The SFP-only section holds an unknown channel and an empty group, either of which raises an
    // error when read. A successful load therefore proves that it was skipped.
    const sass::Topology& t =
        *load(std::string(kChannels) + kInitial + kConnections + "[MuxList]\na = b\n[SFPOnlyMuxList]\nzz = \"\"\n");
    EXPECT_EQ(t.muxList, (sass::MuxMap{{0, {1}}}));
    EXPECT_EQ(t.sfpOnlyMuxList, t.muxList);
}

TEST(DirectlyConnectableChannelsTest, OrdersByThePairAloneWithNoneAsTheLargest) {
    // The arguments come in falling order, so this shows the swap as well: 3 becomes first and
    // 0xFFFF second.
    const sass::DirectlyConnectableChannels none(0xFFFF, 3, {1});
    EXPECT_EQ(none.first, 3);
    EXPECT_EQ(none.second, 0xFFFF);
    // Equal in spite of different relays, {1} and {7}. A set of these entries can therefore hold
    // only one entry per pair.
    EXPECT_EQ(sass::DirectlyConnectableChannels(5, 2, {1}), sass::DirectlyConnectableChannels(2, 5, {7}));
    // The first channel decides before the second is looked at: 1 is below 2, although 9 is above
    // 3.
    EXPECT_TRUE(sass::DirectlyConnectableChannels(1, 9) < sass::DirectlyConnectableChannels(2, 3));
    EXPECT_FALSE(sass::DirectlyConnectableChannels(2, 3) < sass::DirectlyConnectableChannels(3, 2));
}

struct BrokenCase {
    const char* what;
    std::string top;  // empty: no topology file at all
    // Unsigned so that values such as 0xBFFA5007 fit in brace initialization without narrowing. A
    // negative code such as -22 needs a cast for the same reason.
    std::uint32_t code;
    // Compared as text with the report's error_constant, which can be a whole expression and not
    // just a name.
    const char* constant;
    const char* comment;
};

// Many rows carry two faults, and the row's label says which one must be reported. Moving a check
// inside the factory changes the winner, even if every single check still works.
TEST_F(TopologyFactoryTest, BrokenTopologyFilesGiveTheFirstFaultInReadingOrder) {
    // head ends before the connection list and base includes it, so a row can bring its own list
    // or test a later section on top of a good one. A row may also repeat a section already in
    // head: sections of the same name are merged, and the later value of a key wins.
    const std::string head = std::string(kChannels) + kInitial;
    const std::string base = head + kConnections;
    const char* const kLazyFault =
        "Invalid data in either LazyOpen, LazyClose or InitiallyConnected channel lists.";
    // The rows follow the reading order: channel names, initial relays, connections, refining
    // lists, mux lists. Some pin finer steps. For x->y the second channel is the one reported. All
    // refining lists are read before their pairs are checked against the connection list, so the
    // unknown K7 beats the outside pair a->d. An empty mux group is reported before its unknown
    // key.
    const BrokenCase cases[] = {
        {"no file", "", static_cast<std::uint32_t>(-22), "errorCode", "IniReadFromFile failed."},
        {"no [ChannelList]", std::string(kInitial) + kConnections, 0xBFFA5007,
         "sass::errorIniSectionNameDoesNotExist", "Section does not exist."},
        {"no Names", std::string("[ChannelList]\nChannels = a\n") + kInitial + kConnections, 0xBFFA5009,
         "(returnCode == 0 ? sass::errorIniSectionInvalidFormat : returnCode)", "Section is not properly formatted."},
        {"blank names before a missing [InitialState]", "[ChannelList]\nNames = \" , ,\"\n", 0xBFFA501C,
         "errorTopologyFactoryEmptyChannelList", "Channel list is empty."},
        {"names equal but for case", std::string("[ChannelList]\nNames = A, b, a\n") + "[ConnectionList]\nx->y = Q\n",
         0xBFFA500A, "sass::errorIndexMapKeyAlreadyExists", "Name: 'A' already exists in map"},
        {"no [InitialState]", std::string(kChannels) + kConnections, 0xBFFA5007,
         "sass::errorIniSectionNameDoesNotExist", "Section does not exist."},
        {"unknown open relay before a bad pair", head + "[InitialState]\nOpen = K0, K9\n[ConnectionList]\na->b->c = K0\n",
         0xBFFA500B, "sass::errorIndexMapKeyDoesNotExist", "Name: 'K9' does not have a matching index"},
        {"close relay twice", std::string(kChannels) + "[InitialState]\nClose = K1, K1\n" + kConnections, 0xBFFA5021,
         "errorCode", "More than one entry of a relay name is not allowed."},
        {"three names in a pair", head + "[ConnectionList]\na->b->c = K0\n", 0xBFFA501F,
         "errorTopologyFactoryInvalidChannelPair", "Only two channel names separated by -> are allowed."},
        {"no arrow in a pair", head + "[ConnectionList]\na-b = K0\n", 0xBFFA501F,
         "errorTopologyFactoryInvalidChannelPair", "Only two channel names separated by -> are allowed."},
        {"empty first name", head + "[ConnectionList]\n->b = K0\n", 0xBFFA5004, "errorEmptyString",
         "Variable name: name"},
        {"two unknown channels report the second", head + "[ConnectionList]\nx->y = K0\n", 0xBFFA500B,
         "sass::errorIndexMapKeyDoesNotExist", "Name: 'y' does not have a matching index"},
        {"channel names are exact", head + "[ConnectionList]\nA->b = K0\n", 0xBFFA500B,
         "sass::errorIndexMapKeyDoesNotExist", "Name: 'A' does not have a matching index"},
        {"relay in a pair twice", head + "[ConnectionList]\na->b = K0, K0\n", 0xBFFA5021, "errorCode",
         "More than one entry of a relay name is not allowed."},
        {"pair in both orders", head + "[ConnectionList]\na->b = K0\nb -> a = K1\n", 0xBFFA501E, "errorCode",
         "More than one entry of a channel pair is not allowed."},
        {"no [ConnectionList] before a bad lazy list", head + "[LazyOpenConectionList]\nb->a = K9\n", 0xBFFA501D,
         "errorTopologyFactoryEmptyConnectionList", "Connection list is empty."},
        {"only dropped items", head + "[ConnectionList]\na->b =\n", 0xBFFA501D,
         "errorTopologyFactoryEmptyConnectionList", "Connection list is empty."},
        {"lazy-close relay unknown before the subset check",
         base + "[LazyOpenConectionList]\na->d = K0\n[LazyCloseConectionList]\na->b = K7\n", 0xBFFA500B,
         "sass::errorIndexMapKeyDoesNotExist", "Name: 'K7' does not have a matching index"},
        {"lazy-open pair outside", base + "[LazyOpenConectionList]\na->d = K0\n", 0xBFFA5028,
         "errorTopologyFactoryInvalidConnectionList", kLazyFault},
        {"initially connected pair outside before a bad mux list",
         base + "[InitiallyConnectedChannelState]\nb->d = K0\n[MuxList]\na = zz\n", 0xBFFA5028,
         "errorTopologyFactoryInvalidConnectionList", kLazyFault},
        {"unknown mux channel", base + "[MuxList]\na = b, zz\n", 0xBFFA500B, "sass::errorIndexMapKeyDoesNotExist",
         "Name: 'zz' does not have a matching index"},
        {"mux channel twice", base + "[MuxList]\na = b, c, b\n", 0xBFFA5022, "errorCode",
         "More than one entry of a channel name is not allowed."},
        {"empty mux group before an unknown key", base + "[MuxList]\nzz = \"\"\n", 0xBFFA5020,
         "errorTopologyFactoryInvalidMuxList", "Empty channel list in mux list section."},
        {"unknown mux key", base + "[MuxList]\nzz = a\n", 0xBFFA500B, "sass::errorIndexMapKeyDoesNotExist",
         "Name: 'zz' does not have a matching index"},
        {"bad SFP-only list without a mux list", base + "[SFPOnlyMuxList]\na = \" , \"\n", 0xBFFA5020,
         "errorTopologyFactoryInvalidMuxList", "Empty channel list in mux list section."},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous row wrote, so that a row with an empty text really runs without
        // a file.
        sasstest::removeFixture("t.top");
        if (!c.top.empty()) sasstest::writeFixture("t.top", c.top);
        // Every row can reuse the name t because a failed creation is not cached. The good relay
        // map does stay cached between rows.
        const auto r = raised([&] { topologies.get("t"); });
        EXPECT_EQ(r.code, code(c.code)) << r.json;
        EXPECT_EQ(r.member("error_constant"), c.constant);
        EXPECT_EQ(r.member("comment"), c.comment);
        EXPECT_EQ(r.member("component"), "qozr9");
    }
}

TEST_F(TopologyFactoryTest, RefusesMoreChannelsThanAnIndexCanName) {
    std::string names = "n0";
    // With n0 already in the text, the loop up to and including the limit gives one name too many.
    // The report speaks of 65535 channels, whose indices 0 to 65534 all stay below 0xFFFF, the
    // value that the pair test calls none.
    for (std::size_t i = 1; i <= sass::kMaxChannelCount; ++i) names += ",n" + std::to_string(i);
    const auto r = raised([&] { load("[ChannelList]\nNames = " + names + "\n[InitialState]\n" + kConnections); });
    EXPECT_EQ(r.code, code(0xBFFA0010));
    EXPECT_EQ(r.member("error_constant"), "vori_constants::ERR_INVALID_VALUE");
    EXPECT_NE(r.member("comment").find("65535 channels"), std::string::npos) << r.json;
}

TEST_F(TopologyFactoryTest, RelayNameFileFaultsComeBeforeTopologyFileFaults) {
    // Both files are bad in this step: id 1 appears twice here, and the topology text has neither
    // Names nor [InitialState]. The duplicate id is reported because the relay map is fetched
    // first.
    sasstest::writeFixture("relays.shw", "[SwitchNames]\nK0 = 1\nK1 = 1\n");
    const auto r = raised([&] { load("[ChannelList]\n"); });
    EXPECT_EQ(r.code, code(0xBFFA5029));

    // The failed relay map was not cached, so the next load goes back to the file and now finds it
    // gone.
    sasstest::removeFixture("relays.shw");
    const auto missing = raised([&] { load(std::string(kChannels) + kInitial + kConnections); });
    EXPECT_EQ(missing.code, -22);
    EXPECT_EQ(missing.member("comment"), "IniReadFromFile failed.");
}

// The relay-file counterpart of BrokenCase. The text is written for each row, as the absent file
// has its own test above.
struct RelayCase {
    const char* what;
    const char* shw;
    std::uint32_t code;
    const char* constant;
    const char* comment;
};

TEST_F(TopologyFactoryTest, BrokenRelayNameFilesGiveTheirReport) {
    const char* const kDuplicate = "Duplicate relay name or hardware id.";
    // Names that differ only in case pass the factory's exact comparison and are refused while the
    // map is built, hence the different code. The id 1024 is the first that does not fit in ten
    // bits, and its report names both relay and id.
    const RelayCase cases[] = {
        {"no [SwitchNames]", "[Relays]\nK0 = 1\n", 0xBFFA5007, "sass::errorIniSectionNameDoesNotExist",
         "Section does not exist."},
        {"one id twice", "[SwitchNames]\nK0 = 7\nK1 = 3\nK2 = 7\n", 0xBFFA5029,
         "errorRelayInfoFactoryDuplicateNameOrId", kDuplicate},
        {"names equal but for case", "[SwitchNames]\nk0 = 1\nK0 = 2\n", 0xBFFA500A,
         "sass::errorIndexMapKeyAlreadyExists", "Name: 'k0' already exists in map"},
        {"id above 10 bits", "[SwitchNames]\nK0 = 1\nK1 = 1024\n", 0xBFFA5029,
         "errorRelayInfoFactoryDuplicateNameOrId", "Hardware id 1024 of relay 'K1' is above the largest hardware id 1023."},
    };
    for (const RelayCase& c : cases) {
        SCOPED_TRACE(c.what);
        sasstest::writeFixture("relays.shw", c.shw);
        // Asks the relay cache directly, so no topology file is needed and its checks cannot hide
        // the result.
        const auto r = raised([&] { relayCache.get("t"); });
        EXPECT_EQ(r.code, code(c.code)) << r.json;
        EXPECT_EQ(r.member("error_constant"), c.constant);
        EXPECT_EQ(r.member("comment"), c.comment);
    }
    // Malformed, or a number the id cannot hold: "-65236" must not wrap to the valid id 300.
    for (const char* bad : {"0x10", "", "65536", "1 2", "-1", "-65236"}) {
        // The quotes matter for the empty text: an unquoted empty value would drop the item, and
        // nothing would be left to convert. 65536 is one above the largest 16-bit value.
        sasstest::writeFixture("relays.shw", std::string("[SwitchNames]\nK0 = \"") + bad + "\"\n");
        EXPECT_THROW(relayCache.get("t"), std::bad_cast) << bad;
    }
}

TEST_F(TopologyFactoryTest, RelayMapFollowsFileOrderWithMergedKeys) {
    // The two [SwitchNames] parts are read as one section, even with another between them. K0
    // keeps its first place but takes the later id, so the order is K0 = 9, K1 = 7, K2 = 1023.
    sasstest::writeFixture("relays.shw",
                           "[SwitchNames]\nK0 = 3\nK1 = 7\n[Other]\nx = 1\n[SwitchNames]\nK0 = 9\nK2 = +1023\n");
    const sass::RelayIndexMap& relays = *relayCache.get("t");
    ASSERT_EQ(relays.names().size(), 3u);
    EXPECT_EQ(relays.names().getName(0), "K0");
    EXPECT_EQ(relays.getHardwareId(0), 9u);  // the later value wins in place
    EXPECT_EQ(relays.getHardwareId(1), 7u);
    EXPECT_EQ(relays.getIndex("K2"), 2u);
    // The leading plus sign is accepted, and 1023 is the largest id that the factory lets through.
    EXPECT_EQ(relays.getHardwareId(2), 1023u);

    // Calls a factory directly, because the cache already holds the map for t and would not read
    // the new text.
    sass::RelayInformationFactory factory(&paths);
    sasstest::writeFixture("relays.shw", "[SwitchNames]\n");
    // The caller owns what create returns. The default deleter fits, as destroy uses a plain
    // delete too.
    const std::unique_ptr<sass::RelayIndexMap> empty(factory.create("t"));
    // A section without items is valid: zero distinct names and ids match zero items, so the
    // result is an empty map and not an error.
    EXPECT_EQ(empty->names().size(), 0u);
    factory.destroy(nullptr);
}

}  // namespace
