// Operations of the 1-D and 2-D views over counted regions.
#include <gtest/gtest.h>
#include <zr9test/error_matchers.h>

#include <vector>

#include "sass/switch_state.h"

namespace sass {
namespace {

using zr9test::expectReport;

// The zero fill matters: counts are stored inside the region, so zero bytes describe a table with
// no rows.
std::vector<std::uint8_t> pathTableBytes(std::uint64_t rows, std::uint64_t columns) {
    return std::vector<std::uint8_t>(PathTable::regionBytes(rows, columns), 0);
}

// The scratch row gets the table's own column capacity so that it matches the slot it goes into.
// The scratch memory dies on return, so what later assertions read must come from the table's own
// bytes.
void pushPath(PathTable& table, std::initializer_list<std::uint16_t> channels) {
    std::vector<std::uint8_t> scratch(PathRow::regionBytes(table.columnCapacity()), 0);
    PathRow row(scratch.data(), table.columnCapacity());
    for (std::uint16_t c : channels) row.push_back(ChannelIndex(c));
    table.push_back(row);
}

std::vector<std::uint16_t> rowOf(const PathRow& row) { return {row.begin(), row.end()}; }

TEST(FixedCapacityView, PushBackUntilFullThenRefuses) {
    auto bytes = pathTableBytes(2, 4);
    PathTable table(bytes.data(), 2, 4);
    pushPath(table, {0, 1});
    pushPath(table, {2, 3, 1});
    // Taken while the table is full with 2 of 2 rows; comparing against it later shows that the
    // refused push changed no byte, not merely that the count stayed the same.
    const auto snapshot = bytes;
    std::vector<std::uint8_t> scratch(PathRow::regionBytes(4), 0);
    PathRow extra(scratch.data(), 4);
    extra.push_back(ChannelIndex(3));
    expectReport([&] { table.push_back(extra); }, kErrBufferIsFull, "errorBufferWrapperBufferIsFull", "Array is full.");
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(bytes, snapshot);

    // Four count bytes followed by a single one-byte state, so the second push is already one too
    // many.
    std::uint8_t relayBytes[4 + 1] = {};
    RelayStates relays(relayBytes, 1);
    relays.push_back(kRelayDriven);
    expectReport([&] { relays.push_back(kRelayDriven); }, kErrBufferIsFull, "errorBufferWrapperBufferIsFull");
    EXPECT_EQ(relays.size(), 1u);
}

TEST(FixedCapacityView, EraseMovesLaterRowsUpAndKeepsTheOldLastBytes) {
    auto bytes = pathTableBytes(3, 3);
    PathTable table(bytes.data(), 3, 3);
    pushPath(table, {0, 1});
    pushPath(table, {2, 0, 1});
    pushPath(table, {1, 2});
    // Skips the 4-byte table count and two rows of 4 + 3 * 2 = 10 bytes each, so the copy starts
    // at byte 24 and covers the third row slot.
    const std::vector<std::uint8_t> thirdRow(bytes.begin() + 4 + 2 * 10, bytes.end());
    table.erase(table.begin());
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(rowOf(table[0]), (std::vector<std::uint16_t>{2, 0, 1}));
    EXPECT_EQ(rowOf(table[1]), (std::vector<std::uint16_t>{1, 2}));
    // The table now has two rows, yet the third slot still holds its former bytes: erase shifts
    // rows up and does not wipe the slot it vacates.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 4 + 2 * 10, bytes.end()), thirdRow);

    // Only positions in [begin, end) may be erased.
    expectReport([&] { table.erase(table.end()); }, kErrInvalidPosition, "errorBufferWrapperInvalidPosition",
                 "Invalid iterator position.");
    // After the erase, row 0 is {2, 0, 1}, so begin() + 3 equals its end() and is refused like the
    // table's own end().
    expectReport([&] { table[0].erase(table[0].begin() + 3); }, kErrInvalidPosition, "errorBufferWrapperInvalidPosition");
    EXPECT_EQ(table.size(), 2u);

    // 1-D erase in the middle.
    table[0].erase(table[0].begin() + 1);
    EXPECT_EQ(rowOf(table[0]), (std::vector<std::uint16_t>{2, 1}));
}

TEST(FixedCapacityView, EqualityAndAssignNeedEqualCapacities) {
    // Connection states take one byte each, so these regions hold a 4-byte count plus 3, 4 and 3
    // elements.
    std::uint8_t a[4 + 3] = {}, b[4 + 4] = {}, c[4 + 3] = {};
    ConnectionRow small(a, 3), large(b, 4), other(c, 3);
    small.push_back(1);
    large.push_back(1);
    // Both rows hold the single element 1; the differing capacities alone make them unequal.
    EXPECT_FALSE(small == large);
    EXPECT_TRUE(small != large);
    const std::vector<std::uint8_t> largeBefore(b, b + sizeof b);
    expectReport([&] { large.assign(small); }, kErrDataMismatch, "errorBufferWrapperDataMismatch", "Capacities do not match.");
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + sizeof b), largeBefore);

    other.push_back(7);
    other.push_back(7);
    EXPECT_NE(small, other);
    // The target starts with more elements than the source, so assign has to lower its count from
    // 2 to 1 as well as copy values.
    other.assign(small);
    EXPECT_EQ(other.size(), 1u);
    EXPECT_TRUE(other == small);

    // 2-D views with equal row capacity but different column capacity: refused before any row changes.
    auto narrowBytes = pathTableBytes(2, 2);
    auto wideBytes = pathTableBytes(2, 3);
    PathTable narrow(narrowBytes.data(), 2, 2), wide(wideBytes.data(), 2, 3);
    pushPath(wide, {0, 1});
    // The two tables hold different values on purpose, so that a partly copied row would show up
    // in the byte comparison below.
    pushPath(narrow, {1, 0});
    const auto narrowBefore = narrowBytes;
    expectReport([&] { narrow.assign(wide); }, kErrDataMismatch, "errorBufferWrapperDataMismatch");
    EXPECT_EQ(narrowBytes, narrowBefore);
}

// The target begins with three rows and the source has two, so the assign must shrink it. back()
// then has to be the source's {1, 3}, not the leftover {0, 3}.
TEST(FixedCapacityView, TwoDimensionalAssignCopiesEveryRow) {
    auto fromBytes = pathTableBytes(3, 4);
    auto toBytes = pathTableBytes(3, 4);
    PathTable from(fromBytes.data(), 3, 4), to(toBytes.data(), 3, 4);
    pushPath(from, {3, 2, 1, 0});
    pushPath(from, {1, 3});
    pushPath(to, {0, 1});
    pushPath(to, {0, 2});
    pushPath(to, {0, 3});
    to.assign(from);
    EXPECT_EQ(to.size(), 2u);
    EXPECT_TRUE(to == from);
    EXPECT_EQ(rowOf(to.back()), (std::vector<std::uint16_t>{1, 3}));
    to.clear();
    EXPECT_TRUE(to.empty());
    EXPECT_FALSE(to == from);
}

TEST(FixedCapacityView, ConstructionChecks) {
    expectReport([] { ConnectionRow row(nullptr, 3); }, kErrNullPointer, "errorNullPointer", "Variable name: buffer");
    expectReport([] { PathTable table(nullptr, 3, 3); }, kErrNullPointer, "errorNullPointer", "Variable name: buffer");
    // The count field is little-endian, so these bytes claim 3 elements in a region with room for
    // 2.
    std::uint8_t bytes[4 + 2] = {3, 0, 0, 0};
    expectReport([&] { ConnectionRow row(bytes, 2); }, kErrInsufficientCapacity, "errorBufferWrapperInsufficientCapacity");
    expectReport([&] { ConnectionRow row(bytes, 0); }, kErrInsufficientCapacity, "errorBufferWrapperInsufficientCapacity");
    // A bad row in the middle of a 2-D region: the rows already built are dropped cleanly.
    auto table = pathTableBytes(3, 2);
    // Rows take 4 + 2 * 2 = 8 bytes, so byte 12 is the low byte of row 1's count, and 5 exceeds
    // the 2 columns. The table's own count is still 0, which shows that row slots are checked even
    // when not in use.
    table[4 + 8] = 5;  // row 1 count
    expectReport([&] { PathTable t(table.data(), 3, 2); }, kErrInsufficientCapacity, "errorBufferWrapperInsufficientCapacity");
}

TEST(ChannelIndexElement, ComparesAsIndexValue) {
    const ChannelIndex none;
    // A default-constructed index is the "none" value 0xFFFF. It compares as a plain number, so it
    // sorts after real indices such as 5.
    EXPECT_EQ(std::uint16_t{none}, kNoChannel);
    EXPECT_TRUE(ChannelIndex(5) < none);
    EXPECT_TRUE(ChannelIndex(0xFFFF) == none);
    EXPECT_FALSE(ChannelIndex(0xFFFE) == none);
    const ChannelState a{ChannelUsage::Normal, 1, 2};
    ChannelState b = a;
    EXPECT_TRUE(a == b);
    // Only the last field changes, from 2 to 3, so equality has to take sourceChannel into
    // account.
    b.sourceChannel = 3;
    EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace sass
