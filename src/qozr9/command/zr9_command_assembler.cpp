/*
 * Translates the switching core's command list into module words, one command at a time and in
 * list order. Markers are constants, waits are scaled and range-checked, and relay groups are
 * composed from hardware ids looked up in the borrowed relay map. An error in one command throws
 * out of assemble, so the caller gets no partial list.
 */
#include "qozr9/zr9_command_assembler.h"

#include <qoerr/exception.h>

#include <string>

namespace qozr9 {
namespace {

constexpr auto kInternalSoftwareError = static_cast<std::int32_t>(0xBFFA4019u);
constexpr std::uint16_t kGroupBits = 0x3FC;  // bits 9-2 of a hardware id
constexpr std::uint16_t kFieldBits = 0x3;

// Widened to 64 bits before multiplying: large counts times 10 exceed 32 bits, and a wrapped
// product could pass the limit check.
std::uint32_t waitWord(std::uint32_t waitCount) {
    const std::uint64_t delay = std::uint64_t{waitCount} * command_word::kWaitUnitsPerMicrosecond;
    if (delay > command_word::kMaxWaitDelay) {
        qoerr::ErrorReport(command_word::kErrInvalidWaitCommand, "internalSoftwareErrorInvalidWaitCommand")
            .comment("Internal Error: Wait time exceeds the maximum delay time")
            .raise();
    }
    // Delays of 0x04000000 and above reach into the opcode bits; the module reads them so.
    return command_word::kWait | static_cast<std::uint32_t>(delay);
}

}  // namespace

std::uint32_t ZR9CommandAssembler::relayGroupWord(const sass::Command& command) const {
    const sass::Command::RelayDrives& drives = command.relays();
    if (drives.empty()) {
        qoerr::ErrorReport(kInternalSoftwareError, "Errors::internalSoftwareError")
            .comment("Relay-group command without relays.")
            .raise();
    }
    // The first relay sets the group for the whole word. The group bits stay at positions 9-2, so
    // a shift by 6 moves them to bits 15-8: id 5 gives 4, and 4 << 6 is 0x100.
    const std::uint16_t group = relays_.getHardwareId(drives.begin()->first) & kGroupBits;
    std::uint32_t word = command_word::kRelayGroupBase | (std::uint32_t{group} << 6);
    for (const auto& [relay, driveValue] : drives) {
        const std::uint16_t hardwareId = relays_.getHardwareId(relay);
        // One word addresses one group; a relay of another group would be switched in the wrong one.
        if ((hardwareId & kGroupBits) != group) {
            qoerr::ErrorReport(kInternalSoftwareError, "Errors::internalSoftwareError")
                .comment("Relays " + std::to_string(drives.begin()->first) + " and " + std::to_string(relay) +
                         " of one relay-group command lie in different relay groups.")
                .raise();
        }
        // Each field is two bits wide: id 5 has field 1 and therefore shift 2.
        const unsigned shift = 2u * (hardwareId & kFieldBits);
        const std::uint32_t mask = ~(std::uint32_t{0b11} << shift);
        // The word starts with all fields at 11 and AND only clears bits, so the ones in mask keep
        // the other relays' fields as they are.
        word &= (command_word::driveCode(driveValue) << shift) | mask;
    }
    return word;
}

std::vector<std::uint32_t> ZR9CommandAssembler::assemble(const sass::Commands& commands) const {
    std::vector<std::uint32_t> words;
    // Enough for every case, since a command gives at most one word.
    words.reserve(commands.size());
    for (const sass::Command& command : commands) {
        switch (command.kind()) {
            case sass::Command::kRelayGroup:
                words.push_back(relayGroupWord(command));
                break;
            case sass::Command::kGroupEnd:
                words.push_back(command_word::kGroupEnd);
                break;
            case sass::Command::kFlush:
                words.push_back(command_word::kFlush);
                break;
            case sass::Command::kWait:
                words.push_back(waitWord(command.waitCount()));
                break;
            default:
                break;
        }
    }
    return words;
}

}  // namespace qozr9
