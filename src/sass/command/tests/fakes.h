// Test doubles: a lock object that records what it is given, an assembler that spells commands
// as readable words, and a relay-state region in process memory.
#pragma once

#include <sass/auto_switch_state_buffer_lock_interface.h>
#include <sass/command_assembler_interface.h>
#include <sass/switch_state.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace commandtest {

class RecordingLock final : public sass::AutoSwitchStateBufferLockInterface {
public:
    void addCommands(const std::vector<std::uint32_t>& newWords) override {
        ++addCalls;
        send = false;
        words.insert(words.end(), newWords.begin(), newWords.end());
    }
    void setSend() override { send = true; }

    std::vector<std::uint32_t> words;
    int addCalls = 0;
    bool send = false;
};

// relay group: 0xA0000000 | relay << 8 | drive; group end 0xE0; flush 0xF0; wait 0xB0000000 | count.
class SpellingAssembler final : public sass::CommandAssemblerInterface {
public:
    std::vector<std::uint32_t> assemble(const sass::Commands& commands) const override {
        std::vector<std::uint32_t> words;
        for (const sass::Command& c : commands) {
            switch (c.kind()) {
                case sass::Command::kRelayGroup:
                    for (const auto& [relay, drive] : c.relays()) {
                        words.push_back(0xA0000000u | static_cast<std::uint32_t>(relay) << 8 | drive);
                    }
                    break;
                case sass::Command::kGroupEnd: words.push_back(0xE0); break;
                case sass::Command::kFlush: words.push_back(0xF0); break;
                case sass::Command::kWait: words.push_back(0xB0000000u | c.waitCount()); break;
                default: break;
            }
        }
        return words;
    }
};

inline std::uint32_t groupWord(std::uint32_t relay, std::uint32_t drive) { return 0xA0000000u | relay << 8 | drive; }
inline constexpr std::uint32_t kEnd = 0xE0;

// The relay-state region of a switch-state buffer with the given bytes.
class RelayRegion {
public:
    explicit RelayRegion(const std::vector<std::uint8_t>& states)
        : bytes_(4 + states.size()), view_(bytes_.data(), states.size()) {
        for (const std::uint8_t s : states) view_.push_back(s);
    }
    sass::RelayStates& view() { return view_; }
    std::vector<std::uint8_t> states() const { return {bytes_.begin() + 4, bytes_.end()}; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    sass::RelayStates view_;
};

}  // namespace commandtest
