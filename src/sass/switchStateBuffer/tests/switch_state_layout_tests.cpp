// Layout of the whole block: offsets, sizes, region isolation and construction checks.
#include <gtest/gtest.h>
#include <zr9test/error_matchers.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "sass/switch_state.h"

namespace sass {
namespace {

using zr9test::expectReport;

// Assembles the value byte by byte, so offset need not be aligned and the result does not depend
// on the host's byte order. The top byte is widened to unsigned first, which keeps a value of 0x80
// or more out of the sign bit of an int.
std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t offset) {
    return b[offset] | (b[offset + 1] << 8) | (b[offset + 2] << 16) | (static_cast<std::uint32_t>(b[offset + 3]) << 24);
}

// A fresh block (all zero) with a NUL name, plus guard bytes after it.
struct Block {
    Block(std::uint64_t x, std::uint64_t c, std::uint64_t r)
        : size(switchStateBufferSize(x, c, r)), bytes(size + kGuard, 0xA5) {
        // Clears the block but not the guard, which keeps its 0xA5 fill so that a write past the
        // end can be noticed.
        std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size), 0);
    }
    static constexpr std::size_t kGuard = 64;
    // Must stay declared before bytes: members are initialised in declaration order, and the
    // length of bytes is computed from size.
    std::uint64_t size;
    std::vector<std::uint8_t> bytes;
};

TEST(SwitchStateLayout, SmallBlockPlacesEachFieldAtItsFixedOffset) {
    // C = 2, X = 3, R = 1
    Block block(3, 2, 1);
    // 32 name bytes, 4 + 3 for relays, 4 + 2 * 5 for channels, 4 + 2 * (4 + 2) for the matrix and
    // 4 + 1 * (4 + 2 * 2) for paths: 32 + 7 + 14 + 16 + 12 = 81. The regions therefore start at 0,
    // 32, 39, 53 and 69 with no padding between them.
    ASSERT_EQ(block.size, 81u);
    SwitchState state(block.bytes.data(), block.size, 3, 2, 1);
    state.topologyName.assign("TK21/x");
    for (int i = 0; i < 3; ++i) state.relayStates.push_back(kRelayDriven);
    state.channelStates.push_back(ChannelState{ChannelUsage::Source, 0x1234, 0xABCD});
    state.channelStates.push_back(ChannelState{});
    std::uint8_t scratch[4 + 2] = {};
    ConnectionRow row(scratch, 2);
    row.push_back(kDirectlyConnectable);
    row.push_back(kNeighbours);
    state.connectionStates.push_back(row);
    state.connectionStates.push_back(row);
    // Two channel indices of two bytes each after the 4-byte count; the row's capacity is C, the
    // same as a path row in the block.
    std::uint8_t pathScratch[4 + 4] = {};
    PathRow path(pathScratch, 2);
    path.push_back(ChannelIndex(1));
    path.push_back(ChannelIndex(0));
    state.paths.push_back(path);

    const auto& b = block.bytes;
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data()), "TK21/x");
    EXPECT_EQ(u32At(b, 32), 3u);
    EXPECT_EQ(b[36], 1);
    EXPECT_EQ(u32At(b, 39), 2u);
    // channel 0 at 43: usage, then two little-endian u16 at odd offsets
    EXPECT_EQ(b[43], 1);
    EXPECT_EQ(b[44], 0x34);
    EXPECT_EQ(b[45], 0x12);
    EXPECT_EQ(b[46], 0xCD);
    EXPECT_EQ(b[47], 0xAB);
    // Channel 1 starts at 43 + 5 = 48 with its usage byte, so 49 is the low byte of the
    // predecessor's 0xFFFF.
    EXPECT_EQ(b[49], 0xFF);  // channel 1 hop predecessor: none
    // The matrix has its own row count at 53, then each row has an element count before its bytes:
    // row 0 at 57 and row 1 at 63.
    EXPECT_EQ(u32At(b, 53), 2u);
    EXPECT_EQ(u32At(b, 57), 2u);
    EXPECT_EQ(b[61], kDirectlyConnectable);
    EXPECT_EQ(b[62], kNeighbours);
    EXPECT_EQ(u32At(b, 63), 2u);
    EXPECT_EQ(u32At(b, 69), 1u);
    EXPECT_EQ(u32At(b, 73), 2u);
    // The route {1, 0} follows the row count at 73 as little-endian pairs, 01 00 and 00 00, and
    // ends at byte 80, the last of the block.
    EXPECT_EQ(b[77], 1);
    EXPECT_EQ(b[78], 0);
    EXPECT_EQ(b[79], 0);
    EXPECT_EQ(b[80], 0);
    for (std::size_t i = 81; i < b.size(); ++i) ASSERT_EQ(b[i], 0xA5) << "written past the block at " << i;

    // Reading back through a second set of views gives the same contents.
    SwitchState again(block.bytes.data(), 3, 2, 1);
    // This second state is built over a block already in use, so construction must accept the
    // stored counts and leave the contents alone.
    EXPECT_EQ(again.channelStates[0].usage, ChannelUsage::Source);
    EXPECT_EQ(std::uint16_t{again.channelStates[0].hopPredecessor}, 0x1234);
    EXPECT_EQ(std::uint16_t{again.paths[0][0]}, 1);
    EXPECT_TRUE(again.paths == state.paths);
}

// Each view is filled to capacity with a pattern; only its own region may change.
TEST(SwitchStateLayout, WritesThroughOneViewStayInItsRegion) {
    // Runs from the smallest block that can be built up to 256 relays and paths. In several
    // entries X, C and R differ, so mixing up two of them would shift an offset.
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> sizes = {
        {1, 1, 1}, {3, 2, 1}, {7, 5, 3}, {12, 9, 16}, {256, 68, 256}};
    for (const auto& [x, c, r] : sizes) {
        SCOPED_TRACE(::testing::Message() << "X=" << x << " C=" << c << " R=" << r);
        const SwitchStateLayout layout = SwitchStateLayout::of(x, c, r);
        struct Region {
            const char* name;
            std::uint64_t begin, end;
        };
        // Each region ends where the next begins, so a view's count bytes belong to its region.
        // The name field is in none of them and therefore has to stay unchanged in each run.
        const Region regions[] = {{"relays", layout.relays, layout.channels},
                                  {"channels", layout.channels, layout.connections},
                                  {"matrix", layout.connections, layout.paths},
                                  {"paths", layout.paths, layout.size}};
        for (const Region& region : regions) {
            SCOPED_TRACE(region.name);
            // A new block for each region keeps the bytes written by the previous one out of the
            // comparison.
            Block block(x, c, r);
            SwitchState state(block.bytes.data(), block.size, x, c, r);
            // Copied after the views are built, so the comparison covers the pushes alone and not
            // construction.
            const std::vector<std::uint8_t> before = block.bytes;
            const std::string which = region.name;
            if (which == "relays") {
                for (std::uint64_t i = 0; i < x; ++i) state.relayStates.push_back(0xEE);
            } else if (which == "channels") {
                // Both bytes of 0xEEEE are 0xEE, so the final byte of the record matches the
                // pattern whichever byte order is used.
                for (std::uint64_t i = 0; i < c; ++i) state.channelStates.push_back(ChannelState{ChannelUsage::Configuration, 0xEEEE, 0xEEEE});
            } else if (which == "matrix") {
                std::vector<std::uint8_t> scratch(ConnectionRow::regionBytes(c));
                ConnectionRow row(scratch.data(), c);
                for (std::uint64_t i = 0; i < c; ++i) row.push_back(0xEE);
                for (std::uint64_t i = 0; i < c; ++i) state.connectionStates.push_back(row);
            } else {
                std::vector<std::uint8_t> scratch(PathRow::regionBytes(c));
                PathRow row(scratch.data(), c);
                for (std::uint64_t i = 0; i < c; ++i) row.push_back(ChannelIndex(0xEEEE));
                // There are r rows, but each is c entries wide. The row must be full for the last
                // byte of the region to be written.
                for (std::uint64_t i = 0; i < r; ++i) state.paths.push_back(row);
            }
            for (std::size_t i = 0; i < block.bytes.size(); ++i) {
                // Half-open range: the byte at region.end already belongs to the next region or to
                // the guard.
                const bool inside = i >= region.begin && i < region.end;
                if (!inside) {
                    ASSERT_EQ(block.bytes[i], before[i]) << "byte " << i << " outside the region changed";
                }
            }
            // The region was filled to its last byte.
            EXPECT_EQ(block.bytes[region.end - 1], 0xEE);
        }
    }
}

// The cases share one block. Each damaged field is put back before the next case, so that a
// refusal comes from the fault under test and not from an earlier one.
TEST(SwitchStateLayout, ConstructionRefusesUnusableBlocks) {
    Block block(3, 2, 1);
    // A zero size makes a view of capacity 0.
    for (const auto& [x, c, r] : {std::tuple{0, 2, 1}, std::tuple{3, 0, 1}, std::tuple{3, 2, 0}}) {
        // The init-captures turn the structured bindings into ordinary variables, since C++17 does
        // not let a lambda capture the bindings themselves.
        expectReport([&, x = x, c = c, r = r] { SwitchState s(block.bytes.data(), x, c, r); }, kErrInsufficientCapacity,
                     "errorBufferWrapperInsufficientCapacity", "Capacity cannot be zero or less than required size.");
    }
    // A block written for a topology with more relays.
    block.bytes[32] = 4;
    // Byte 32 is the low byte of the relay count, which now says 4 while the view is given room
    // for 3.
    expectReport([&] { SwitchState s(block.bytes.data(), 3, 2, 1); }, kErrInsufficientCapacity,
                 "errorBufferWrapperInsufficientCapacity");
    block.bytes[32] = 0;
    // A path row whose count exceeds C is caught when the row views are built.
    block.bytes[73] = 3;
    // Row 0 claims 3 entries with C = 2. The table's count at byte 69 is still 0, so the row is
    // checked although it is not in use.
    expectReport([&] { SwitchState s(block.bytes.data(), 3, 2, 1); }, kErrInsufficientCapacity,
                 "errorBufferWrapperInsufficientCapacity");
    block.bytes[73] = 0;
    // No NUL in the name field.
    std::memset(block.bytes.data(), 'x', 32);
    expectReport([&] { SwitchState s(block.bytes.data(), 3, 2, 1); }, kErrMalformedString,
                 "errorStringArrayWrapperMalformedString", "Malformed string received.");
    // Restores a terminator in the last name byte; the remaining 31 characters form a valid name,
    // which the final construction depends on.
    block.bytes[31] = 0;
    // The message names charArray, not buffer, so the null pointer is caught by the name field
    // before one of the counted views reports it.
    expectReport([&] { SwitchState s(nullptr, 3, 2, 1); }, kErrNullPointer, "errorNullPointer", "Variable name: charArray");
    // A block shorter than the layout named in it is refused, not overrun.
    expectReport([&] { SwitchState s(block.bytes.data(), 80, 3, 2, 1); }, kErrInsufficientCapacity,
                 "errorBufferWrapperInsufficientCapacity");
    // Exactly the layout size is enough, one byte more than the refused 80.
    EXPECT_NO_THROW(SwitchState(block.bytes.data(), 81, 3, 2, 1));
}

TEST(CStringWrapper, NameFieldLimits) {
    char field[32] = {};
    // Leaves no zero byte after index 9, so the 31-character name below reads back correctly only
    // if assign writes its own terminator at index 31.
    std::memset(field + 10, 'z', 22);
    CStringWrapper name(field);
    const std::string longest(31, 'a');
    name.assign(longest.c_str());
    EXPECT_EQ(std::string(name.c_str()), longest);
    name.assign("abc");
    EXPECT_STREQ(name.c_str(), "abc");
    // Storing "abc" touches bytes 0 to 3; byte 4 is left over from the 31-character name.
    EXPECT_EQ(field[4], 'a');  // bytes after the NUL keep their values
    // 32 characters would fill the field and leave no room for the NUL, so 31 is the longest name.
    const std::string tooLong(32, 'b');
    expectReport([&] { name.assign(tooLong.c_str()); }, kErrStringTooLong, "errorStringArrayWrapperInvalidInput",
                 "Input string is larger than capacity.");
    // The length is checked before copying, so a refused name leaves the old one readable.
    EXPECT_STREQ(name.c_str(), "abc");
    expectReport([&] { name.assign(nullptr); }, kErrNullPointer, "errorNullPointer", "Variable name: charArray");
}

}  // namespace
}  // namespace sass
