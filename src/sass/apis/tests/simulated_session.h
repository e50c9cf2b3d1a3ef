// A session's switching parts over a simulated module opened on an installed topology: the
// module goes down the reset road to the topology, its buffer stays mapped, and the channel and
// relay interfaces are wired over it. The module records every release.
#pragma once

#include <ascapsu/capabilities_manager.h>
#include <atut/auto_memory_map.h>
#include <gtest/gtest.h>
#include <qoapal/throwing_status.h>
#include <qozr9/zr9_command_assembler.h>
#include <sass/auto_switch_state_buffer_lock.h>
#include <sass/channel_api.h>
#include <sass/drive_limit_filter.h>
#include <sass/raii_switch.h>
#include <sass/relay_api.h>
#include <sass/simulated_interface_proxy_switch.h>
#include <sass/switch_state.h>
#include <sass/topology_caches.h>
#include <zr9test/topology_install.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace apitest {

// One call of releaseSwitchStateBuffer: a copy of the words passed in and the commit flag as the
// caller gave it, even where failCommit keeps that commit from the base class.
struct Release {
    std::vector<std::uint32_t> words;
    bool commit;
};

// The simulated switch with a log of releases and adjustable busy answers.
class RecordingSwitch : public sass::SimulatedInterfaceProxy_switch {
public:
    RecordingSwitch(std::uint32_t settlingTime, nQOAPALS100::tStatus& status)
        : sass::SimulatedInterfaceProxy_switch(nullptr, 0, settlingTime, settlingTime, status) {}

    // Counts before forwarding, so an acquire that the base class fails is counted too.
    void acquireSwitchStateBuffer(nQOAPALS100::tStatus& status) override {
        ++acquires;
        sass::SimulatedInterfaceProxy_switch::acquireSwitchStateBuffer(status);
    }
    // Logs the call first and then forwards it, with logLock already dropped when the base class
    // runs. With failCommit set, a committing release reaches the base as commit false, so the
    // lock is still given back while the caller sees an error.
    void releaseSwitchStateBuffer(const std::uint32_t* words, std::uint32_t count, bool commit,
                                  nQOAPALS100::tStatus& status) override {
        {
            std::lock_guard<std::mutex> guard(logLock);
            releases.push_back({std::vector<std::uint32_t>(words, words + count), commit});
        }
        // A module that cannot take the words keeps its master and gives the lock back.
        sass::SimulatedInterfaceProxy_switch::releaseSwitchStateBuffer(words, count, commit && !failCommit, status);
        // Set after the base call so that this code replaces whatever the base left in status. A
        // release with commit false keeps the base's own status even while failCommit is on.
        if (commit && failCommit) status.code = -52000;
    }
    // The base wait runs even when an answer is scripted, so its effects and its status still
    // reach the caller; only the returned value is replaced.
    std::uint32_t waitForCommandCompletion(std::uint32_t timeout, nQOAPALS100::tStatus& status) override {
        waitTimeouts.push_back(timeout);
        const std::uint32_t base = sass::SimulatedInterfaceProxy_switch::waitForCommandCompletion(timeout, status);
        if (busyAnswers.empty()) return base;
        const std::uint32_t answer = busyAnswers.front();
        // The last answer is never erased: {3, 0} gives 3 for the first wait and 0 for each later
        // one.
        if (busyAnswers.size() > 1) busyAnswers.erase(busyAnswers.begin());
        return answer;
    }
    // Unlike the wait, this list runs dry: {true} answers true once, and from then on the base
    // class answers.
    bool isBusy(nQOAPALS100::tStatus& status) override {
        const bool base = sass::SimulatedInterfaceProxy_switch::isBusy(status);
        if (isBusyAnswers.empty()) return base;
        const bool answer = isBusyAnswers.front();
        isBusyAnswers.erase(isBusyAnswers.begin());
        return answer;
    }

    // Returns a copy taken under the log lock. An empty log gives no words and commit false, which
    // looks like an empty release without commit; releaseCount tells the two apart.
    Release lastRelease() {
        std::lock_guard<std::mutex> guard(logLock);
        return releases.empty() ? Release{{}, false} : releases.back();
    }
    std::size_t releaseCount() {
        std::lock_guard<std::mutex> guard(logLock);
        return releases.size();
    }

    // Guards releases inside the methods of this class. Code that touches the public vector
    // directly does so without it, and the scripted answers and waitTimeouts are not covered.
    std::mutex logLock;
    std::vector<Release> releases;
    std::atomic<int> acquires{0};
    // Answers of the wait (the last one repeats) and of isBusy (used up in order).
    std::vector<std::uint32_t> busyAnswers;
    std::vector<std::uint32_t> waitTimeouts;
    std::vector<bool> isBusyAnswers;
    bool failCommit = false;
};

// Hands back an owning raw pointer, which SimulatedSession puts straight into its unique_ptr.
inline RecordingSwitch* newSwitch(std::uint32_t settlingTime) {
    qoerr::ThrowingApalStatus status;
    return new RecordingSwitch(settlingTime, status);
}

// The members are initialised in declaration order, and the constructor relies on it. The comma
// expression for topology installs the topology data before either cache is asked, also when an
// override is given. The relay map is looked up by topologyName in both cases, so an override has
// to fit the relays of that name. The switch takes its settling time from caps, and the assembler
// needs relays.
class SimulatedSession {
public:
    // topologyOverride: a topology loaded by the test (for example from a changed file) in place
    // of the installed one; it must outlive the session.
    SimulatedSession(const std::string& topologyName, std::uint16_t productId,
                     const sass::Topology* topologyOverride = nullptr)
        : caps(*ascapsu::CapabilitiesManager::instance().getCapabilities(productId)),
          topology(*(zr9test::installTopologyData(),
                     topologyOverride != nullptr ? topologyOverride : sass::processTopologyCache().get(topologyName))),
          relays(*sass::processRelayInformationCache().get(topologyName)),
          proxy(newSwitch(caps.getTimingCaps().settlingTimeUs)),
          translator(sass::RelayActionTranslator::fromCapabilities(caps)),
          assembler(relays) {
        // Brings the module to the topology before its buffer is mapped and SwitchState is laid
        // over the mapping.
        sass::RAIISwitch::initializeSwitchStateBuffer(*proxy, topology, topologyName, translator,
                                                      sass::nullCommandCombiner(), assembler, relays.names().size(),
                                                      caps.getDeviceCaps().relayDriveLimit);
        // The same three counts (relays, channels, connection list entries) give both the size of
        // the mapping and the layout of SwitchState. They must agree, or the state would look for
        // its fields in the wrong places.
        const std::uint64_t x = relays.names().size();
        const std::uint64_t c = topology.channels.size();
        const std::uint64_t r = topology.connectionList.size();
        const auto size = static_cast<std::uint32_t>(sass::switchStateBufferSize(x, c, r));
        mapping = std::make_unique<atut::AutoMemoryMap>(*proxy, sass::kSwitchStateMemoryKind, size,
                                                        sass::kSwitchStateMapFlag);
        state = std::make_unique<sass::SwitchState>(mapping->data(), x, c, r);
        // One filter over the mapped relay states serves both the channel and the relay interface,
        // so the two work against the same drive limit.
        filter = std::make_unique<sass::DriveLimitFilter>(state->relayStates, caps.getDeviceCaps().relayDriveLimit);
        channels = std::make_unique<sass::ChannelAPI>(*proxy, topology, *state, translator, sass::nullCommandCombiner(),
                                                      assembler, *filter);
        relayApi = std::make_unique<sass::RelayAPI>(*proxy, relays, topology.initialCloseRelays, state->relayStates,
                                                    translator, sass::nullCommandCombiner(), assembler, *filter);
        // Drops what the set-up logged, so that a test counts only its own releases and acquires.
        // waitTimeouts is left as it is.
        proxy->releases.clear();
        proxy->acquires = 0;
    }
    // Takes the parts down in reverse order of construction: the interfaces before the filter and
    // state they refer to, the state before the mapping it lies in, and the mapping while proxy is
    // still alive.
    ~SimulatedSession() {
        relayApi.reset();
        channels.reset();
        filter.reset();
        state.reset();
        mapping.reset();
    }

    std::uint16_t channel(const char* name) const {
        return static_cast<std::uint16_t>(topology.channels.getIndex(name));
    }
    std::size_t relay(const char* name) const { return relays.getIndex(name); }
    // Reads the mapped copy without taking the lock, so it shows what the last acquire or local
    // change left there.
    bool driven(const char* name) const { return state->relayStates[relay(name)] != 0; }
    std::size_t drivenCount() const {
        std::size_t n = 0;
        for (std::uint64_t i = 0; i < state->relayStates.size(); ++i) n += state->relayStates[i] != 0;
        return n;
    }
    // Asks twice: the first call, with size 0 and no buffer, only yields the needed size, and the
    // second fills the text. That size includes the terminator, so a path of 12 characters needs
    // 13 and is cut back to 12. It must be at least 1, or the subtraction would wrap.
    std::string path(const char* a, const char* b) {
        std::uint64_t needed = 0;
        channels->getPath(a, b, 0, &needed, nullptr);
        std::string text(needed, '\0');
        channels->getPath(a, b, needed, &needed, text.data());
        text.resize(needed - 1);
        return text;
    }
    // The master bytes as the module holds them (a fresh acquire refreshes the mapped copy).
    std::vector<std::uint8_t> committedBytes() {
        sass::AutoSwitchStateBufferLock lock(*proxy, false);
        const auto* bytes = static_cast<const std::uint8_t*>(mapping->data());
        // Sized by the capacities, which are the counts the mapping was made with, so the copy
        // spans the whole buffer. It is finished before the lock is released.
        std::vector<std::uint8_t> copy(bytes, bytes + sass::switchStateBufferSize(state->relayStates.capacity(),
                                                                                   state->channelStates.capacity(),
                                                                                   topology.connectionList.size()));
        lock.release();
        return copy;
    }

    const ascapsu::CapabilitiesInterface& caps;
    const sass::Topology& topology;
    const sass::RelayIndexMap& relays;
    // Declared ahead of the parts that keep a reference to it, so it is destroyed after them; the
    // same holds for translator and assembler.
    std::unique_ptr<RecordingSwitch> proxy;
    sass::RelayActionTranslator translator;
    qozr9::ZR9CommandAssembler assembler;
    std::unique_ptr<atut::AutoMemoryMap> mapping;
    std::unique_ptr<sass::SwitchState> state;
    std::unique_ptr<sass::DriveLimitFilter> filter;
    std::unique_ptr<sass::ChannelAPI> channels;
    std::unique_ptr<sass::RelayAPI> relayApi;
};

}  // namespace apitest
