// One locked transaction per change: a change that fails part-way leaves the committed state and
// the command FIFO untouched, and sessions on one module never lose each other's changes.
#include <atomic>
#include <stdexcept>
#include <thread>

#include "switch_core_fixture.h"

namespace coretest {
namespace {

using sass::ChannelAction;

constexpr const char* kMatrix = "TK21/2-Wire 4x64 Matrix";

// The two indices form a two-channel path in argument order, a as the start and b as the end.
ChannelAction connect(const sass::Topology& topology, const char* a, const char* b) {
    return ChannelAction(sass::ChannelPath{static_cast<std::uint16_t>(topology.channels.getIndex(a)),
                                           static_cast<std::uint16_t>(topology.channels.getIndex(b))},
                         false, ChannelAction::kConnect);
}

// Each round makes a valid connect and then a step that throws before setSend, so unwinding ends
// the lock with nothing marked for sending. All rounds reuse one pair: had an earlier round leaked
// its connect, the next would already fail at its first write.
TEST_F(SwitchCore, AConnectFollowedByAFailingStepLeavesNoTrace) {
    const ascapsu::CapabilitiesInterface& caps = capabilities(zr9::kSubsystemIdTK21);
    resetTo(module, caps, kMatrix);
    sass::RAIISwitch core(module, caps);
    SessionWriters writers(core, caps);
    const sass::Topology& topology = core.topology();
    // Taking the pair from the connection list makes it directly connectable; the list must not be
    // empty.
    const sass::DirectlyConnectableChannels& pair = *topology.connectionList.begin();
    const std::string a = topology.channels.getName(pair.first);
    const std::string b = topology.channels.getName(pair.second);

    struct Case {
        const char* failingStep;
        std::int32_t expected;  // 0: a standard exception
    } cases[] = {
        {"the same pair again", sass::kErrAlreadyConnected},
        {"relays beyond the drive limit", code(0xBFFA4023u)},
        {"an exception of the caller", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingStep);
        const Bytes before = committedBytes(module);
        const Words pushedBefore = module.pushed;
        // Stays -1 when nothing throws, which keeps that outcome apart from the 0 of a standard
        // exception.
        std::int32_t thrown = -1;
        try {
            sass::AutoSwitchStateBufferLock lock(module, false);
            writers.channelWriter.write({connect(topology, a.c_str(), b.c_str())}, lock);
            // The connect changed the mapped copy and collected words.
            ASSERT_FALSE(lock.commands().empty());
            ASSERT_NE(core.switchState().connectionStates[pair.first][pair.second] & sass::kNeighbours, 0);
            if (c.expected == sass::kErrAlreadyConnected) {
                writers.channelWriter.write({connect(topology, a.c_str(), b.c_str())}, lock);
            } else if (c.expected != 0) {
                sass::RelayActions closeAll;
                // Closing every relay of the index map in one write is what goes beyond the drive
                // limit.
                for (std::size_t relay = 0; relay < core.relayIndexMap().names().size(); ++relay) {
                    closeAll.push_back(sass::RelayAction::close(relay));
                }
                writers.relayWriter.write(closeAll, lock);
            } else {
                throw std::runtime_error("step failed");
            }
            // Reached only when the failing step did not throw; the expectations below then fail.
            lock.setSend();
        } catch (const qoerr::Exception& e) {
            thrown = e.status().code;
        } catch (const std::runtime_error&) {
            thrown = 0;
        }
        EXPECT_EQ(thrown, c.expected);
        // Unwinding has already destroyed the lock, so its release is the last one recorded.
        EXPECT_FALSE(module.releases.back().commit);
        EXPECT_EQ(module.pushed, pushedBefore);
        EXPECT_EQ(committedBytes(module), before);
        // The session's own view sees the committed state again at its next lock.
        sass::AutoSwitchStateBufferLock lock(module, false);
        // The mask is 0x06, so the 0x01 bit of a connection-list pair does not count as a
        // connection.
        EXPECT_EQ(core.switchState().connectionStates[pair.first][pair.second] & sass::kConnectedMask, 0);
    }

    // The same connect alone commits its words and its state.
    const Bytes before = committedBytes(module);
    const std::size_t pushedBefore = module.pushed.size();
    {
        sass::AutoSwitchStateBufferLock lock(module, false);
        writers.channelWriter.write({connect(topology, a.c_str(), b.c_str())}, lock);
        lock.setSend();
        lock.release();
    }
    EXPECT_TRUE(module.releases.back().commit);
    EXPECT_GT(module.pushed.size(), pushedBefore);
    EXPECT_NE(committedBytes(module), before);
}

// Both threads have their own switch and writers but share the module. Parity keeps their relays
// apart: at i = 3 one closes relay 6 and the other relay 7. A session working from an outdated
// copy would wipe the other's relays.
TEST_F(SwitchCore, TwoSessionsOnOneModuleSerialiseAndKeepEveryChange) {
    const ascapsu::CapabilitiesInterface& caps = capabilities(zr9::kSubsystemIdTK21);
    resetTo(module, caps, kMatrix);
    constexpr std::size_t kPerThread = 40;
    // The reset may record words and releases of its own, so the checks count from here.
    const std::size_t pushedAfterReset = module.pushed.size();
    const std::size_t releasesAfterReset = module.releases.size();

    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> failures{0};
    auto session = [&](std::size_t parity) {
        try {
            sass::RAIISwitch core(module, caps);
            SessionWriters writers(core, caps);
            writers.filter.setInfinite(true);
            for (std::size_t i = 0; i < kPerThread; ++i) {
                sass::AutoSwitchStateBufferLock lock(module, false);
                // fetch_add returns the previous value, so anything but 0 means the other session
                // is also inside its lock.
                if (inside.fetch_add(1) != 0) ++overlaps;
                writers.relayWriter.write({sass::RelayAction::close(2 * i + parity)}, lock);
                // Yielding while the lock is held gives the other thread a chance to run into it.
                std::this_thread::yield();
                lock.setSend();
                // Must come before the lock is destroyed at the end of the iteration, or the next
                // holder could still read 1 and report a false overlap.
                inside.fetch_sub(1);
            }
        } catch (...) {
            // An exception leaving a thread function would terminate the whole test program, so it
            // is counted instead.
            ++failures;
        }
    };
    std::thread first(session, 0);
    std::thread second(session, 1);
    first.join();
    second.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(overlaps.load(), 0);
    // Each close is one group word and a group end, all committed.
    EXPECT_EQ(module.pushed.size() - pushedAfterReset, 2 * 2 * kPerThread);
    for (std::size_t i = releasesAfterReset; i < module.releases.size(); ++i) {
        if (!module.releases[i].words.empty()) {
            EXPECT_TRUE(module.releases[i].commit);
        }
    }
    // A new session reads back the committed state: relays 0 to 79 are driven, and relay 80, which
    // neither thread closed, is not. Indexing is unchecked, so the matrix needs more than 80
    // relays.
    sass::RAIISwitch core(module, caps);
    sass::AutoSwitchStateBufferLock lock(module, false);
    for (std::size_t relay = 0; relay < 2 * kPerThread; ++relay) {
        EXPECT_NE(core.switchState().relayStates[relay], 0) << relay;
    }
    EXPECT_EQ(core.switchState().relayStates[2 * kPerThread], 0);
}

}  // namespace
}  // namespace coretest
