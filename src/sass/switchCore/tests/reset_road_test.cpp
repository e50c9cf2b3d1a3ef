// The reset road on the simulated switch, and the checks a session's switch core makes of the
// buffer it finds.
#include <zr9test/machine_root.h>

#include <filesystem>
#include <fstream>

#include "switch_core_fixture.h"

namespace coretest {
namespace {

// The layout formula for x relays, c channels and r directly connectable pairs, written out here
// so that a change in switchStateBufferSize shows as a mismatch. With x = 2, c = 3 and r = 1 it
// gives 48 + 2 + 27 + 9 + 4 + 6 = 96 bytes.
std::uint64_t expectedSize(std::uint64_t x, std::uint64_t c, std::uint64_t r) {
    return 48 + x + 9 * c + c * c + 4 * r + 2 * c * r;
}

// Probes the lock by trying to release it without any words: kInvalidParameter is taken as the
// sign that no lock was held. The call names the base class, so it bypasses an override in
// RecordingSwitch.
bool lockIsFree(RecordingSwitch& module) {
    nQOAPALS100::tStatus status;
    module.SimulatedInterfaceProxy_switch::releaseSwitchStateBuffer(nullptr, 0, false, status);
    return status.code == nQOAPALS100::tStatus::kInvalidParameter;
}

TEST_F(SwitchCore, ResetToEachTopologyLeavesItsInitialState) {
    int checked = 0;
    for (const std::uint16_t model : kModels) {
        const ascapsu::CapabilitiesInterface& caps = capabilities(model);
        const bool latching = caps.getDeviceCaps().latching() != 0;
        for (const auto& [name, shape] : caps.getTopologyCaps()) {
            SCOPED_TRACE(name);
            nQOAPALS100::tStatus status;
            // A new module for each topology, so that the releases and pushed words counted below
            // belong to this one reset.
            RecordingSwitch sim(status);
            ASSERT_NO_THROW(resetTo(sim, caps, name));

            const sass::Topology& topology = *sass::processTopologyCache().get(name);
            const std::uint64_t x = sass::processRelayInformationCache().get(name)->names().size();
            const std::uint64_t c = topology.channels.size();
            const std::uint64_t r = topology.connectionList.size();
            EXPECT_EQ(sim.getSwitchStateBufferSize(status), expectedSize(x, c, r));

            // One committed release; each closed relay is one group word (and a group end after
            // the run), or a pulse of six words on latching relays.
            ASSERT_EQ(sim.releases.size(), 1u);
            EXPECT_TRUE(sim.releases[0].commit);
            const std::size_t closed = topology.initialCloseRelays.size();
            // With three closed relays this is 18 words on latching relays and 3 + 1 = 4 on
            // others; with none it is 0 for both, as a group end follows only a run that exists.
            const std::size_t words = latching ? 6 * closed : closed + (closed != 0 ? 1 : 0);
            EXPECT_EQ(sim.pushed.size(), words);
            EXPECT_TRUE(lockIsFree(sim));

            sass::RAIISwitch core(sim, caps);
            EXPECT_EQ(core.topologyName(), name);
            // Compared by address: the core must use the cache's object itself, not an equal copy.
            EXPECT_EQ(&core.topology(), &topology);
            // The core gave up its lock at the end of its construction, so reading the views takes
            // a new one.
            sass::AutoSwitchStateBufferLock lock(sim, false);
            const sass::SwitchState& state = core.switchState();
            EXPECT_STREQ(state.topologyName.c_str(), name.c_str());
            ASSERT_EQ(state.relayStates.size(), x);
            for (std::uint64_t relay = 0; relay < x; ++relay) {
                EXPECT_EQ(state.relayStates[relay] != 0, topology.initialCloseRelays.count(relay) == 1) << relay;
            }
            ASSERT_EQ(state.channelStates.size(), c);
            for (const sass::ChannelState& channel : state.channelStates) EXPECT_TRUE(channel == sass::ChannelState{});
            ASSERT_EQ(state.connectionStates.size(), c);
            std::uint64_t connectable = 0;
            for (std::uint64_t a = 0; a < c; ++a) {
                ASSERT_EQ(state.connectionStates[a].size(), c);
                for (std::uint64_t b = 0; b < c; ++b) {
                    const sass::ConnectionState bits = state.connectionStates[a][b];
                    // The lookup has to find a pair in either order, because the reset marks both
                    // [a][b] and [b][a]. A listed pair of channels 0 and 5 is therefore expected
                    // in two cells, and the total below is 2 * r.
                    const bool listed = topology.connectionList.count(sass::DirectlyConnectableChannels(
                                            static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b))) == 1;
                    EXPECT_EQ(bits, listed ? sass::kDirectlyConnectable : 0);
                    connectable += listed ? 1 : 0;
                }
            }
            EXPECT_EQ(connectable, 2 * r);
            EXPECT_EQ(state.paths.size(), 0u);
            ++checked;
        }
    }
    // Guards against loops that check nothing: a model with an empty topology map would otherwise
    // pass unnoticed.
    EXPECT_EQ(checked, 18);
}

// A relay-group word that drives one relay in the close direction: the group of the hardware id
// in bits 15-8, code 01 in the relay's field, every other field untouched (11).
std::uint32_t closeWord(std::uint16_t hardwareId) {
    // For hardware id 6 the shift is 2 * (6 & 3) = 4 and the group is (6 & 0x3FC) << 6 = 0x100.
    // The word starts as 0x040001FF, clearing the field at bits 5-4 gives 0x040001CF, and setting
    // code 01 there gives 0x040001DF.
    const unsigned shift = 2u * (hardwareId & 3u);
    const std::uint32_t group = (std::uint32_t{hardwareId} & 0x3FCu) << 6;
    // The field has to be cleared first: it starts as 11, and OR alone could not turn that into
    // 01.
    return ((0x040000FFu | group) & ~(3u << shift)) | (1u << shift);
}

// A topology of the TK31 module with an initially closed relay and two initially connected
// pairs, installed beside the module's own.
constexpr const char* kInitialTestName = "TK31/Initial Test";

// Derives the test topology from the installed Quad 4x1 Mux file, so that everything but the
// edited lines stays as in a real one. Folder and file name together must match kInitialTestName,
// by which the caches look it up. It returns void because the ASSERT macros leave a function with
// a plain return.
void installInitialTestTopology() {
    const std::filesystem::path folder =
        zr9test::machineRoot() / "C" / "Program Files (x86)" / "Tarvek" / "RU-Vezava" / "topology" / "TK31";
    std::ifstream source(folder / "Quad 4x1 Mux.top", std::ios::binary);
    ASSERT_TRUE(source.good());
    std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    const std::string openLine = "Open Line1 = K0, K1, K2, K3, K4, K5, K6, K7, K8, K9, K10, K11";
    const auto at = text.find(openLine);
    ASSERT_NE(at, std::string::npos);
    // K11 moves from the open list to a Close line of its own, which makes it the only initially
    // closed relay.
    text.replace(at, openLine.size(), "Open Line1 = K0, K1, K2, K3, K4, K5, K6, K7, K8, K9, K10\nClose = K11");
    text += "\n[InitiallyConnectedChannelState]\nch1->com0 = \"\"\nch4->com1 = \"\"\n";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before a cache reads it.
    std::ofstream(folder / "Initial Test.top", std::ios::binary | std::ios::trunc) << text;
}

TEST_F(SwitchCore, ResetConnectsTheInitiallyConnectedPairsAfterClosingTheInitialRelays) {
    // Has to come before resetTo, which looks the topology up by name.
    installInitialTestTopology();
    const ascapsu::CapabilitiesInterface& caps = capabilities(zr9::kSubsystemIdTK31);
    resetTo(module, caps, kInitialTestName);
    ASSERT_EQ(module.releases.size(), 1u);
    EXPECT_TRUE(module.releases[0].commit);

    const sass::Topology& topology = *sass::processTopologyCache().get(kInitialTestName);
    const sass::RelayIndexMap& relays = *sass::processRelayInformationCache().get(kInitialTestName);
    // RAIISwitch would refuse this buffer because of its name, as the end of the test shows, so
    // the views are laid over a copy of the committed bytes. The vector has to stay alive and
    // unresized while state is in use.
    Bytes bytes = committedBytes(module);
    sass::SwitchState state(bytes.data(), bytes.size(), relays.names().size(), topology.channels.size(),
                            topology.connectionList.size());
    // K11 first, then the pairs: ch1-com0 closes K1 (its lazy-open K0 is already open), ch4-com1
    // closes nothing.
    for (std::size_t relay = 0; relay < relays.names().size(); ++relay) {
        const bool driven = relay == relays.getIndex("K11") || relay == relays.getIndex("K1");
        EXPECT_EQ(state.relayStates[relay] != 0, driven) << relays.names().getName(relay);
    }
    const auto ch = [&](const char* n) { return topology.channels.getIndex(n); };
    EXPECT_NE(state.connectionStates[ch("ch1")][ch("com0")] & sass::kNeighbours, 0);
    // This pair is marked as connected although no relay had to close for it.
    EXPECT_NE(state.connectionStates[ch("ch4")][ch("com1")] & sass::kNeighbours, 0);
    EXPECT_EQ(state.connectionStates[ch("ch2")][ch("com0")] & sass::kConnectedMask, 0);
    // Each of the two initial pairs leaves a path, including the one that drove no relay.
    EXPECT_EQ(state.paths.size(), 2u);
    // TK31 relays are latching: one pulse of six words per closed relay, K11 before K1, each
    // starting with the relay's group word driving it in the close direction (code 01).
    const Words& pushed = module.pushed;
    // Two relays at six words each, with no group end after them, so the pulse of K1 starts at
    // index 6.
    ASSERT_EQ(pushed.size(), 12u);
    EXPECT_EQ(pushed[0], closeWord(relays.getHardwareId(relays.getIndex("K11"))));
    EXPECT_EQ(pushed[6], closeWord(relays.getHardwareId(relays.getIndex("K1"))));

    // The name is not one of the module's topologies, so no session trusts the buffer.
    EXPECT_EQ(raised([&] { sass::RAIISwitch core(module, caps); }).code, sass::kErrNotInitialized);
}

TEST_F(SwitchCore, AResetBeyondTheDriveLimitCommitsNothing) {
    const ascapsu::CapabilitiesInterface& caps = capabilities(zr9::kSubsystemIdTK11);
    const std::string name = "TK11/1-Wire 128x1 Mux";
    const std::size_t closeCount = sass::processTopologyCache().get(name)->initialCloseRelays.size();
    ASSERT_GT(closeCount, 2u);
    // One below the number of relays that the topology closes at the start. The failure therefore
    // comes when the module is already reset and its buffer allocated, but before setSend is
    // reached.
    const Raised failure = raised([&] { resetTo(module, caps, name, closeCount - 1); });
    EXPECT_EQ(failure.code, code(0xBFFA4023u));
    ASSERT_EQ(module.releases.size(), 1u);
    EXPECT_FALSE(module.releases[0].commit);
    EXPECT_TRUE(module.pushed.empty());
    // The buffer stays as allocated: every byte 0, no topology name.
    const Bytes bytes = committedBytes(module);
    ASSERT_FALSE(bytes.empty());
    // When the limit stops the reset, writeEmptyState has already written the topology name into
    // the mapped copy. Zeros here show that this copy was dropped and never became the module's
    // buffer.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<std::ptrdiff_t>(bytes.size()));
    // The buffer has a size by now, so it is the name lookup that refuses the session and not the
    // check for size 0.
    const Raised session = raised([&] { sass::RAIISwitch core(module, caps); });
    EXPECT_EQ(session.code, sass::kErrNotInitialized);
    EXPECT_TRUE(lockIsFree(module));

    // The next reset road starts again and succeeds.
    ASSERT_NO_THROW(resetTo(module, caps, name));
    EXPECT_NO_THROW(sass::RAIISwitch core(module, caps));
}

TEST_F(SwitchCore, ASessionOnAModuleWithoutBufferFailsAndLeavesTheLockFree) {
    const Raised failure = raised([&] { sass::RAIISwitch core(module, capabilities(zr9::kSubsystemIdTK21)); });
    EXPECT_EQ(failure.code, sass::kErrNotInitialized);
    EXPECT_TRUE(failure.has("\"error_constant\":\"vori_constants::ERR_NOT_INITIALIZED\""));
    EXPECT_TRUE(failure.has("\"file\":\"RAIISwitch\""));
    // The reported line is the literal 44 handed to raiseNotInitialized, not a position in the
    // source, so it stays the same when code moves.
    EXPECT_TRUE(failure.has("\"line\":44"));
    EXPECT_TRUE(failure.has("You tried to use RAIISwitch with an unitialized SwitchStateBuffer - Reset the Switch"));
    // The constructor leaves by an exception, yet the lock is still released exactly once, without
    // a commit.
    ASSERT_EQ(module.releases.size(), 1u);
    EXPECT_FALSE(module.releases[0].commit);
    EXPECT_TRUE(lockIsFree(module));
}

TEST_F(SwitchCore, ASessionTrustsOnlyAStoredNameThatIsOneOfTheModelsTopologiesWithItsSize) {
    const ascapsu::CapabilitiesInterface& caps = capabilities(zr9::kSubsystemIdTK11);
    const std::string name = "TK11/1-Wire Dual 64x1 Mux";
    // A literal shorter than the array is padded with NULs. The second row fills it exactly: 25
    // characters of name, a NUL, five z and the closing NUL make 32, and only the part before the
    // first NUL may count. The 128x1 row passes the name lookup and fails only when the buffer
    // size is compared with that topology's layout.
    struct Case {
        const char* what;
        char field[32];
        bool trusted;
    } cases[] = {
        {"the stored name", "TK11/1-Wire Dual 64x1 Mux", true},
        {"the stored name, other bytes after its end", "TK11/1-Wire Dual 64x1 Mux\0zzzzz", true},
        {"another model's topology", "TK21/2-Wire 4x64 Matrix", false},
        {"another case", "tk11/1-wire dual 64x1 mux", false},
        {"a path", "..\\..\\..\\Windows\\evil", false},
        {"a name of the model with another layout size", "TK11/1-Wire 128x1 Mux", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Repeated for each case, because overwriteName commits its change and would leave the
        // previous case's name in the buffer.
        resetTo(module, caps, name);
        overwriteName(module, c.field);
        // The code 0 stands for a construction that did not throw.
        EXPECT_EQ(codeOf([&] { sass::RAIISwitch core(module, caps); }), c.trusted ? 0 : sass::kErrNotInitialized);
        EXPECT_TRUE(lockIsFree(module));
    }
    SCOPED_TRACE("no NUL within the 32 bytes");
    resetTo(module, caps, name);
    char unterminated[32];
    // A string literal brings its own NUL, so this case is filled by hand instead of being a row
    // of the table.
    std::memset(unterminated, 'A', sizeof unterminated);
    overwriteName(module, unterminated);
    EXPECT_EQ(raised([&] { sass::RAIISwitch core(module, caps); }).code, sass::kErrNotInitialized);
}

TEST_F(SwitchCore, ASessionOnABufferTooSmallForItsNameFailsWithoutReadingPastIt) {
    const ascapsu::CapabilitiesInterface& caps = capabilities(zr9::kSubsystemIdTK11);
    // 31 is the largest size that still falls short of the 32-byte name field; 1 is the smallest
    // that does not count as having no buffer.
    for (const std::uint32_t size : {1u, 8u, 31u}) {
        SCOPED_TRACE(size);
        {
            // A buffer allocated by hand after a reset, not by the reset road.
            sass::AutoSwitchStateBufferLock lock(module, true);
            nQOAPALS100::tStatus status;
            module.allocateSwitchStateBuffer(size, status);
            ASSERT_EQ(status.code, 0);
            // No NUL anywhere: a name read would run on past the buffer.
            atut::AutoMemoryMap mapping(module, sass::kSwitchStateMemoryKind, size, sass::kSwitchStateMapFlag);
            std::memset(mapping.data(), 'A', size);
            // Without this the filled bytes would not be committed. The mapping is declared after
            // the lock, so it is unmapped first when the block ends, and the release follows.
            lock.setSend();
        }
        const Raised failure = raised([&] { sass::RAIISwitch core(module, caps); });
        EXPECT_EQ(failure.code, sass::kErrNotInitialized) << failure.json;
        EXPECT_TRUE(lockIsFree(module));
    }
}

TEST_F(SwitchCore, OnlyAnInvalidatedHandleTurnsAFailedMappingIntoAnInvalidDeviceSession) {
    const ascapsu::CapabilitiesInterface& caps = capabilities(zr9::kSubsystemIdTK31);
    // Done before mapFailure is set, because the reset road maps the buffer too.
    resetTo(module, caps, "TK31/Quad 4x1 Mux");
    struct Case {
        std::int32_t mapping;
        std::int32_t reported;
        const char* constant;
    } cases[] = {
        {sass::kErrInvalidDeviceSession, sass::kErrInvalidDeviceSession, "qovkl::kErrorInvalidDeviceSession"},
        {nQOAPALS100::tStatus::kMemoryFull, nQOAPALS100::tStatus::kMemoryFull, nullptr},
        {code(0xBFFA5013u), code(0xBFFA5013u), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapping);
        module.mapFailure = c.mapping;
        const Raised failure = raised([&] { sass::RAIISwitch core(module, caps); });
        EXPECT_EQ(failure.code, c.reported);
        // A null constant marks the failures that pass through unchanged; for those only the code
        // is compared.
        if (c.constant != nullptr) {
            EXPECT_TRUE(failure.has(std::string("\"error_constant\":\"") + c.constant + "\""));
        }
        // The lock was taken before the mapping failed, so the exception has to give it back.
        EXPECT_TRUE(lockIsFree(module));
    }
}

}  // namespace
}  // namespace coretest
