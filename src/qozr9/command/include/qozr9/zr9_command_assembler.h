// Produces the module's 32-bit relay command words from the switching core's commands.
//
// Word layout: bits 31-29 zero, bits 28-26 opcode, bits 25-0 operand.
//   relay group 0x040000FF | group << 8, four 2-bit relay fields in bits 7-0 (11 = untouched)
//   group end   0x08000000
//   flush       0x0C000000
//   wait        0x10000000 | delay, delay in units of 100 ns, at most 0x13FFFFFF
#pragma once

#include <cstdint>
#include <vector>

#include <sass/command_assembler_interface.h>
#include <sass/relay_index_map.h>

namespace qozr9 {

namespace command_word {
inline constexpr std::uint32_t kRelayGroupBase = 0x040000FFu;
inline constexpr std::uint32_t kGroupEnd = 0x08000000u;
inline constexpr std::uint32_t kFlush = 0x0C000000u;
inline constexpr std::uint32_t kWait = 0x10000000u;
inline constexpr std::uint64_t kMaxWaitDelay = 0x13FFFFFFu;
inline constexpr std::uint32_t kWaitUnitsPerMicrosecond = 10;
inline constexpr std::int32_t kErrInvalidWaitCommand = static_cast<std::int32_t>(0xBFFA5043u);

// 2-bit field code of a drive value; unknown values leave the field untouched (11).
constexpr std::uint32_t driveCode(std::uint32_t driveValue) noexcept {
    switch (driveValue) {
        case 0: return 0b00;
        case 1: return 0b01;
        case 2: return 0b10;
        case 3: return 0b01;
        case 4: return 0b00;
        default: return 0b11;
    }
}
}  // namespace command_word

class ZR9CommandAssembler final : public sass::CommandAssemblerInterface {
public:
    // relays must outlive the assembler (the topology cache keeps it for the process).
    explicit ZR9CommandAssembler(const sass::RelayIndexMap& relays) noexcept : relays_(relays) {}

    // One word per command in list order; commands of unknown kind give none. Throws 0xBFFA5043
    // for a wait beyond the largest delay, and an internal error for a relay-group command
    // without relays or with relays of different groups.
    std::vector<std::uint32_t> assemble(const sass::Commands& commands) const override;

private:
    std::uint32_t relayGroupWord(const sass::Command& command) const;

    const sass::RelayIndexMap& relays_;
};

}  // namespace qozr9
