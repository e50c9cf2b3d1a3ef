/*
 * Checks the name map and the relay map built on it: index order, exact against case-insensitive
 * lookup, and the error raised for each refused input. The raised helper runs a call and hands
 * back its error, whose code and text members are then compared.
 */
#include "sass/name_index_map.h"
#include "sass/relay_index_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zr9test/error_matchers.h>

namespace {

using zr9test::code;
using zr9test::raised;

TEST(NameIndexMapTest, GivesDenseIndicesInInsertionOrderBothWays) {
    const sass::NameIndexMap map({"c0", "c1", "c2"}, sass::kChannelNameRangeErrorCode);
    ASSERT_EQ(map.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string name = "c" + std::to_string(i);
        EXPECT_EQ(map.getIndex(name.c_str()), i);
        EXPECT_EQ(map.getName(i), name);
    }
    // Index 3 is the first one past the end of three names.
    const auto r = raised([&] { map.getName(3); });
    EXPECT_EQ(r.code, code(0xBFFA500B));
    EXPECT_EQ(r.member("error_constant"), "sass::errorIndexMapKeyDoesNotExist");
    EXPECT_EQ(r.member("comment"), "Index: '3' does not have a matching name");
}

// getIndex compares exactly, so "C1" misses. Passing it through the range first yields the stored
// "c1", which getIndex then finds at 1.
TEST(NameIndexMapTest, LooksUpExactlyButResolvesAnySpellingThroughTheRange) {
    const sass::NameIndexMap map({"c0", "c1", "c2"}, sass::kChannelNameRangeErrorCode);
    const auto r = raised([&] { map.getIndex("C1"); });
    EXPECT_EQ(r.code, code(0xBFFA500B));
    EXPECT_EQ(r.member("error_constant"), "sass::errorIndexMapKeyDoesNotExist");
    EXPECT_EQ(r.member("comment"), "Name: 'C1' does not have a matching index");

    const std::string stored = map.nameRange().coerce("C1");
    EXPECT_EQ(stored, "c1");
    EXPECT_EQ(map.getIndex(stored.c_str()), 1u);

    // A name outside the range fails with the code given to the constructor, not with the map's
    // own lookup code.
    const auto outside = raised([&] { map.nameRange().coerce("c9"); });
    EXPECT_EQ(outside.code, code(0xBFFA0020));
}

TEST(NameIndexMapTest, FindsOnlyTheRangesOwnSpellingsExactly) {
    sass::NameIndexMap map({"c0", "c1", "c2"}, sass::kChannelNameRangeErrorCode);
    // Gets index 3, which equals the number of range names and is therefore filtered out by
    // findRangeSpelling.
    map.addName("later");  // in the map, not in the range: coerce refuses it
    struct Case {
        const char* name;
        bool found;
        std::size_t index;
    };
    const Case cases[] = {{"c1", true, 1}, {"c2", true, 2}, {"C1", false, 0}, {" c1", false, 0},
                          {"c9", false, 0}, {"later", false, 0}, {"", false, 0}};
    // Other case, a leading space, an unknown name and an empty one all give no result instead of
    // an error.
    for (const Case& c : cases) {
        const auto found = map.findRangeSpelling(c.name);
        EXPECT_EQ(found.has_value(), c.found) << c.name;
        if (found) {
            EXPECT_EQ(*found, c.index) << c.name;
        }
    }
}

// The range turns "a" into the first spelling "A", so the second insert collides and the message
// names 'A' rather than 'a'.
TEST(NameIndexMapTest, RefusesNamesThatDifferOnlyInCaseAndKeepsTheFirstSpelling) {
    const auto r = raised([] { sass::NameIndexMap({"A", "a"}, sass::kChannelNameRangeErrorCode); });
    EXPECT_EQ(r.code, code(0xBFFA500A));
    EXPECT_EQ(r.member("error_constant"), "sass::errorIndexMapKeyAlreadyExists");
    EXPECT_EQ(r.member("comment"), "Name: 'A' already exists in map");

    // Non-ASCII letters fold too.
    const auto folded =
        raised([] { sass::NameIndexMap({"\xC3\x84rger", "\xC3\xA4rger"}, sass::kChannelNameRangeErrorCode); });
    EXPECT_EQ(folded.code, code(0xBFFA500A));
}

TEST(NameIndexMapTest, AddNameAppendsAndRefusesNullEmptyAndRepeatedNames) {
    sass::NameIndexMap map({"x"}, sass::kChannelNameRangeErrorCode);
    // One name came from the constructor, so the appended one gets index 1.
    EXPECT_EQ(map.addName("y"), 1u);
    EXPECT_EQ(map.getIndex("y"), 1u);

    struct Case {
        const char* name;
        std::uint32_t code;
        const char* constant;
        const char* comment;
    };
    const Case cases[] = {
        {nullptr, 0xBFFA5001, "errorNullPointer", "Variable name: name"},
        {"", 0xBFFA5004, "errorEmptyString", "Variable name: name"},
        {"x", 0xBFFA500A, "sass::errorIndexMapKeyAlreadyExists", "Name: 'x' already exists in map"},
    };
    for (const Case& c : cases) {
        const auto r = raised([&] { map.addName(c.name); });
        EXPECT_EQ(r.code, code(c.code));
        EXPECT_EQ(r.member("error_constant"), c.constant);
        EXPECT_EQ(r.member("comment"), c.comment);
    }
    // Still "x" and "y": neither the bad arguments nor the repetition took up an index.
    EXPECT_EQ(map.size(), 2u);  // failed adds leave the map unchanged
    EXPECT_EQ(raised([&] { map.getIndex(nullptr); }).code, code(0xBFFA5001));
    EXPECT_EQ(raised([&] { map.getIndex(""); }).code, code(0xBFFA5004));
}

TEST(RelayIndexMapTest, KeepsTheHardwareIdOfEachRelayWhateverItsValue) {
    // The ids are neither sorted nor consecutive, so a mix-up of relay index and hardware id would
    // show.
    const sass::RelayIndexMap relays({"K0", "K1", "K2"}, {7, 3, 1023});
    EXPECT_EQ(relays.names().size(), 3u);
    EXPECT_EQ(relays.getIndex("K1"), 1u);
    EXPECT_EQ(relays.getHardwareId(0), 7u);
    EXPECT_EQ(relays.getHardwareId(1), 3u);
    EXPECT_EQ(relays.getHardwareId(2), 1023u);
    EXPECT_EQ(relays.names().getName(2), "K2");
    // Three ids make 2 the highest valid index.
    EXPECT_EQ(raised([&] { relays.getHardwareId(3); }).code, code(0xBFFA500B));

    // The relay map passes its own range code to NameIndexMap, so this differs from the channel
    // code tested above.
    const auto outside = raised([&] { relays.names().nameRange().coerce("K9"); });
    EXPECT_EQ(outside.code, code(0xBFFA4026));
}

TEST(RelayIndexMapTest, NullOrEmptyNameIsANullPointerErrorWithoutComment) {
    const sass::RelayIndexMap relays({"K0"}, {1});
    // Both inputs must give the same code here, although NameIndexMap tells them apart.
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        const auto r = raised([&] { relays.getIndex(name); });
        EXPECT_EQ(r.code, code(0xBFFA0058));
        EXPECT_EQ(r.member("error_constant"), "vori_constants::ERR_NULL_POINTER");
        EXPECT_EQ(r.member("comment"), "<absent>");
    }
    // A non-empty unknown name passes the relay map's check, so the error and its comment come
    // from NameIndexMap.
    const auto unknown = raised([&] { relays.getIndex("K1"); });
    EXPECT_EQ(unknown.code, code(0xBFFA500B));
    EXPECT_EQ(unknown.member("comment"), "Name: 'K1' does not have a matching index");
}

TEST(RelayIndexMapTest, RelayNamesDifferingOnlyInCaseFail) {
    // Two names and two ids match in length, so only the name collision can cause the error.
    const auto r = raised([] { sass::RelayIndexMap({"k0", "K0"}, {1, 2}); });
    EXPECT_EQ(r.code, code(0xBFFA500A));
}

}  // namespace
