/*
 * Checks the assembler's words bit by bit against written-out constants, and its errors by code
 * and report text. The fixture maps seven relays to hardware ids chosen to cover the lowest and
 * highest group, all four fields, and neighbours that share a group. Commands name relays by
 * index, so each expected word depends on the kIds table.
 */
#include <gtest/gtest.h>
#include <qozr9/zr9_command_assembler.h>
#include <zr9test/error_matchers.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using zr9test::code;
using zr9test::raised;
using sass::Command;
using Words = std::vector<std::uint32_t>;

// Relay i has hardware id kIds[i].
const std::vector<std::uint16_t> kIds{0x0005, 0x03FF, 0x0004, 0x0006, 0x0007, 0x0009, 0x0000};

// relays is declared before assembler, which keeps a reference to it.
class AssemblerTest : public ::testing::Test {
protected:
    static std::vector<std::string> names() {
        std::vector<std::string> n;
        for (std::size_t i = 0; i < kIds.size(); ++i) n.push_back("K" + std::to_string(i));
        return n;
    }
    sass::RelayIndexMap relays{names(), kIds};
    qozr9::ZR9CommandAssembler assembler{relays};
};

TEST_F(AssemblerTest, RelayGroupWordCarriesGroupAndFieldCode) {
    struct Case {
        std::uint64_t relay;
        std::uint32_t drive;
        std::uint32_t word;
    };
    // Relay 0 has id 5: group 1, field 1. Drive 1 puts 01 into bits 3-2, so the low byte 0xFF
    // becomes 0xF7. Relay 1 has id 0x3FF: group 0xFF, field 3, so drive 3 changes bits 7-6 and
    // gives 0x7F.
    for (const Case& c : {Case{0, 1, 0x040001F7}, Case{0, 2, 0x040001FB}, Case{0, 0, 0x040001F3},
                          Case{0, 4, 0x040001F3}, Case{0, 3, 0x040001F7}, Case{0, 5, 0x040001FF},
                          Case{1, 3, 0x0400FF7F}, Case{6, 1, 0x040000FD}, Case{2, 2, 0x040001FE}}) {
        SCOPED_TRACE("relay " + std::to_string(c.relay) + " drive " + std::to_string(c.drive));
        EXPECT_EQ(assembler.assemble({Command::relayGroup(c.relay, c.drive)}), Words{c.word});
    }
}

TEST_F(AssemblerTest, SeveralRelaysOfOneGroupShareAWord) {
    // Hardware ids 4, 5, 6, 7: group 1, fields 0 to 3.
    const Command command(Command::kRelayGroup, Command::kNoWaitCount, {{2, 1}, {0, 2}, {3, 0}, {4, 5}});
    // Fields 3 to 0 hold 11, 00, 10 and 01, which is 0xC9; drive 5 is unknown and leaves field 3
    // untouched.
    EXPECT_EQ(assembler.assemble({command}), Words{0x040001C9});
}

TEST_F(AssemblerTest, RelaysOfDifferentGroupsInOneWordAreAnInternalError) {
    const Command command(Command::kRelayGroup, Command::kNoWaitCount, {{0, 1}, {5, 1}});  // groups 1 and 2
    const auto r = raised([&] { assembler.assemble({command}); });
    EXPECT_EQ(r.code, code(0xBFFA4019));
    EXPECT_TRUE(r.has("\"Errors::internalSoftwareError\"")) << r.json;
}

TEST_F(AssemblerTest, RelayGroupWithoutRelaysIsAnInternalError) {
    EXPECT_EQ(raised([&] { assembler.assemble({Command(Command::kRelayGroup, Command::kNoWaitCount)}); }).code,
              code(0xBFFA4019));
}

TEST_F(AssemblerTest, UnknownRelayIndexIsRefusedByTheMap) {
    // Valid indexes end at kIds.size() - 1, so this is the first one past the end.
    EXPECT_EQ(raised([&] { assembler.assemble({Command::relayGroup(kIds.size(), 1)}); }).code, code(0xBFFA500B));
}

TEST_F(AssemblerTest, MarkerAndWaitWords) {
    struct Case {
        std::uint32_t count;
        std::uint32_t word;
    };
    // A count of 3000 becomes 30000 units, 0x7530. The count 33,554,431 is the largest accepted:
    // its 335,544,310 units lie just below the limit of 335,544,319.
    for (const Case& c : {Case{0, 0x10000000}, Case{1, 0x1000000A}, Case{3000, 0x10007530},
                          Case{33'554'431, 0x13FFFFF6}, Case{6'710'886, 0x13FFFFFC},
                          // Delays past 0x03FFFFFF reach into the opcode bits, as the module reads them.
                          Case{6'710'887, 0x14000006 | 0x10000000}, Case{26'843'546, 0x10000004 | 0x10000000}}) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(assembler.assemble({Command::wait(c.count)}), Words{c.word});
    }
    EXPECT_EQ(assembler.assemble({Command::groupEnd(), Command::flush()}), (Words{0x08000000, 0x0C000000}));
}

TEST_F(AssemblerTest, WaitBeyondTheLargestDelayFails) {
    // 33,554,432 is the first count over the limit. 429,496,730 times 10 is 4 more than 2^32, so
    // 32-bit arithmetic would wrap it to a delay of 4 and accept it.
    for (const std::uint32_t count : {33'554'432u, 100'000'000u, 429'496'730u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        const auto r = raised([&] { assembler.assemble({Command::flush(), Command::wait(count)}); });
        EXPECT_EQ(r.code, code(0xBFFA5043));
        EXPECT_TRUE(r.has("\"error_constant\":\"internalSoftwareErrorInvalidWaitCommand\"")) << r.json;
        EXPECT_TRUE(r.has("\"component\":\"qozr9\"")) << r.json;
        EXPECT_TRUE(r.has("vklator_qoSwitch")) << r.json;
        EXPECT_TRUE(r.has(R"({"type":"comment","comment":"Internal Error: Wait time exceeds the maximum delay time"})"))
            << r.json;
    }
}

TEST_F(AssemblerTest, WordsFollowTheCommandOrderAndUnknownKindsGiveNone) {
    EXPECT_TRUE(assembler.assemble({}).empty());
    // Six commands give five words, because kind 5 is unknown and is skipped without leaving a
    // gap.
    const sass::Commands commands{Command::relayGroup(0, 0), Command(5, 7), Command::relayGroup(1, 1),
                                  Command::groupEnd(), Command::wait(10), Command::flush()};
    EXPECT_EQ(assembler.assemble(commands),
              (Words{0x040001F3, 0x0400FF7F, 0x08000000, 0x10000064, 0x0C000000}));
}

}  // namespace
