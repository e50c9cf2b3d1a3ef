// Simulated modules reset to installed topologies, and the parts a session wires around its
// switch core to change the state inside one lock.
#pragma once

#include <ascapsu/capabilities_manager.h>
#include <atut/auto_memory_map.h>
#include <gtest/gtest.h>
#include <qozr9/zr9_command_assembler.h>
#include <sass/auto_switch_state_buffer_lock.h>
#include <sass/channel_action_writer.h>
#include <sass/command_combiner.h>
#include <sass/drive_limit_filter.h>
#include <sass/path_finder.h>
#include <sass/raii_switch.h>
#include <sass/relay_action_writer.h>
#include <sass/topology_caches.h>
#include <zr9/identity.h>
#include <zr9test/error_matchers.h>
#include <zr9test/topology_install.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "recording_switch.h"

namespace coretest {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint32_t>;
using locktest::RecordingSwitch;

using zr9test::code;
using zr9test::codeOf;
using zr9test::Raised;
using zr9test::raised;

// The reset test runs through this list and expects 18 topologies in total, so a change here has
// to be matched there.
inline const std::uint16_t kModels[] = {zr9::kSubsystemIdTK11, zr9::kSubsystemIdTK12, zr9::kSubsystemIdTK13,
                                        zr9::kSubsystemIdTK21, zr9::kSubsystemIdTK22, zr9::kSubsystemIdTK23,
                                        zr9::kSubsystemIdTK31, zr9::kSubsystemIdTK32, zr9::kSubsystemIdTK33};

// Turns missing tables into an exception, so that tests can work with a reference and fail with a
// clear message.
inline const ascapsu::CapabilitiesInterface& capabilities(std::uint16_t model) {
    const ascapsu::CapabilitiesInterface* caps = ascapsu::CapabilitiesManager::instance().getCapabilities(model);
    if (caps == nullptr) throw std::runtime_error("no capability tables for the model");
    return *caps;
}

// The reset road for a topology name with the model's translator, assembler and drive limit.
inline void resetTo(RecordingSwitch& module, const ascapsu::CapabilitiesInterface& caps, const std::string& name,
                    std::uint64_t driveLimit) {
    const sass::Topology& topology = *sass::processTopologyCache().get(name);
    // The relay count passed on below comes from this map, the same source that RAIISwitch uses
    // later. A count from elsewhere could give the buffer a size that the session then refuses.
    const sass::RelayIndexMap& relays = *sass::processRelayInformationCache().get(name);
    const qozr9::ZR9CommandAssembler assembler(relays);
    sass::RAIISwitch::initializeSwitchStateBuffer(module, topology, name,
                                                  sass::RelayActionTranslator::fromCapabilities(caps),
                                                  sass::nullCommandCombiner(), assembler, relays.names().size(),
                                                  driveLimit);
}
inline void resetTo(RecordingSwitch& module, const ascapsu::CapabilitiesInterface& caps, const std::string& name) {
    // The model's own limit; a test that wants the reset to fail calls the other overload with a
    // lower one.
    resetTo(module, caps, name, caps.getDeviceCaps().relayDriveLimit);
}

// The module's committed buffer, as the next lock holder sees it.
inline Bytes committedBytes(RecordingSwitch& module) {
    // Held without a reset and without setSend, so reading changes nothing. Its release is
    // recorded like any other, so tests look at module.releases before they call this.
    sass::AutoSwitchStateBufferLock lock(module, false);
    nQOAPALS100::tStatus status;
    const std::uint32_t size = module.getSwitchStateBufferSize(status);
    // A module without a buffer gives an empty vector, and no mapping of 0 bytes is attempted.
    if (size == 0) return {};
    atut::AutoMemoryMap mapping(module, sass::kSwitchStateMemoryKind, size, sass::kSwitchStateMapFlag);
    const auto* first = static_cast<const std::uint8_t*>(mapping.data());
    // The bytes are copied while mapping and lock are still alive, so the result can be used after
    // both are gone.
    return Bytes(first, first + size);
}

// Rewrites the committed topology name field (32 bytes).
inline void overwriteName(RecordingSwitch& module, const char (&field)[32]) {
    // Needs a module that already has a buffer of at least 32 bytes, for example after resetTo.
    // The parameter accepts only arrays of exactly 32 characters, so the copy below replaces the
    // whole field, including what follows the name's NUL.
    sass::AutoSwitchStateBufferLock lock(module, false);
    nQOAPALS100::tStatus status;
    const std::uint32_t size = module.getSwitchStateBufferSize(status);
    atut::AutoMemoryMap mapping(module, sass::kSwitchStateMemoryKind, size, sass::kSwitchStateMapFlag);
    std::memcpy(mapping.data(), field, sizeof field);
    // Marks the edit for commit. As the mapping is declared after the lock, it is unmapped before
    // the lock's destructor releases the buffer.
    lock.setSend();
}

// What a session builds around its switch core to change relays and connections.
struct SessionWriters {
    // Wires the same chain as the reset road: the filter and the relay writer work on the relay
    // states, the finder on the whole state, and the channel writer joins finder and relay writer.
    // Changes made through it go to the core's mapped bytes, so they need a live lock on the same
    // module.
    SessionWriters(sass::RAIISwitch& core, const ascapsu::CapabilitiesInterface& caps)
        : translator(sass::RelayActionTranslator::fromCapabilities(caps)),
          assembler(core.relayIndexMap()),
          filter(core.switchState().relayStates, caps.getDeviceCaps().relayDriveLimit),
          relayWriter(translator, sass::nullCommandCombiner(), assembler, core.topology().initialCloseRelays,
                      core.switchState().relayStates, filter),
          finder(core.switchState(), core.topology()),
          channelWriter(core.topology(), finder, relayWriter, core.switchState()) {}

    // Members are initialised in the order of these declarations, whatever the initialiser list
    // says. The relay writer needs translator, assembler and filter before it, and the channel
    // writer needs finder and relay writer.
    sass::RelayActionTranslator translator;
    qozr9::ZR9CommandAssembler assembler;
    sass::DriveLimitFilter filter;
    sass::RelayActionWriter relayWriter;
    sass::PathFinder finder;
    sass::ChannelActionWriter channelWriter;
};

class SwitchCore : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the topology files are in place when the
    // caches are first asked for them.
    static void SetUpTestSuite() { zr9test::installTopologyData(); }
    // A fatal failure in SetUp keeps the test body from running on a module that could not be
    // created.
    void SetUp() override { ASSERT_EQ(created.code, 0); }

    // Has to stay above module, whose construction receives it and reports its result there.
    nQOAPALS100::tStatus created;
    RecordingSwitch module{created};
};

}  // namespace coretest
