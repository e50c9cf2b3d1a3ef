// One step for the command-word assembler: a relay group with drive values, a group end, a flush
// or a wait. Plain values, copied freely.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace sass {

// What a relay-group command asks of a relay; the assembler maps it to a 2-bit code.
enum DriveValue : std::uint32_t {
    kDriveOpen = 0,          // release
    kDriveClose = 1,         // drive
    kDriveLatchingOpen = 2,  // pulse in the open direction
    kDriveLatchingClose = 3, // pulse in the close direction
    kDriveEndOfPulse = 4,    // stop driving
};

class Command {
public:
    enum Kind : std::uint32_t { kRelayGroup = 0, kGroupEnd = 1, kFlush = 2, kWait = 3 };
    static constexpr std::uint32_t kNoWaitCount = 0xFFFFFFFFu;
    // Relay index -> drive value, ascending by relay index.
    using RelayDrives = std::map<std::uint64_t, std::uint32_t>;

    Command(std::uint32_t kind, std::uint32_t waitCount, RelayDrives relays = {})
        : kind_(kind), waitCount_(waitCount), relays_(std::move(relays)) {}

    static Command relayGroup(std::uint64_t relay, std::uint32_t driveValue) {
        return Command(kRelayGroup, kNoWaitCount, RelayDrives{{relay, driveValue}});
    }
    static Command groupEnd() { return Command(kGroupEnd, kNoWaitCount); }
    static Command flush() { return Command(kFlush, kNoWaitCount); }
    static Command wait(std::uint32_t count) { return Command(kWait, count); }

    std::uint32_t kind() const noexcept { return kind_; }
    std::uint32_t waitCount() const noexcept { return waitCount_; }
    const RelayDrives& relays() const noexcept { return relays_; }

    friend bool operator==(const Command&, const Command&) = default;

private:
    std::uint32_t kind_;
    std::uint32_t waitCount_;
    RelayDrives relays_;
};

using Commands = std::vector<Command>;

}  // namespace sass
