// The relay-level interface of one session or sessionless bundle: named relays opened and closed,
// relay names and positions, the wait until the relays have settled; and the relay actuation
// counts kept by the module.
#pragma once

#include <cstdint>

#include "qozr9_driver_codegen/interfaces.h"
#include "sass/api_error_codes.h"
#include "sass/command_assembler_interface.h"
#include "sass/command_combiner.h"
#include "sass/drive_limit_filter.h"
#include "sass/relay_action_translator.h"
#include "sass/relay_action_writer.h"
#include "sass/relay_api_input_processor.h"
#include "sass/relay_index_map.h"
#include "sass/switch_state.h"
#include "sass/topology.h"

namespace sass {

// Relay positions reported by getRelayPositions.
inline constexpr std::uint32_t kRelayPositionOpen = 10;
inline constexpr std::uint32_t kRelayPositionClosed = 11;

// waitForCommandCompletion answers above this are the module's milliseconds still needed.
inline constexpr std::uint32_t kBusyEstimateThreshold = 200;

class RelayAPIInterface {
public:
    virtual ~RelayAPIInterface() = default;
    virtual void relayControl(const char* relayList, std::uint32_t action) = 0;
    virtual void getRelayName(std::uint64_t relayNumber, std::uint64_t bufferSize, std::uint64_t* bufferSizeNeeded,
                              char* buffer) = 0;
    virtual void getRelayPositions(const char* relayList, std::uint32_t* positions) = 0;
    virtual void waitForSettle(std::uint32_t maximumTimeMilliseconds) = 0;
    virtual bool isDebounced() = 0;

protected:
    RelayAPIInterface() = default;
    RelayAPIInterface(const RelayAPIInterface&) = default;
    RelayAPIInterface& operator=(const RelayAPIInterface&) = default;
};

class RelayAPI final : public RelayAPIInterface {
public:
    // Everything passed in is borrowed and must outlive the API.
    RelayAPI(qozr9::iInterfaceProxy_switch& proxy, const RelayIndexMap& relays, const RelaySet& initiallyClosedRelays,
             RelayStates& relayStates, const RelayActionTranslator& translator,
             const CommandCombinerInterface& combiner, const CommandAssemblerInterface& assembler,
             DriveLimitFilter& filter);
    RelayAPI(const RelayAPI&) = delete;
    RelayAPI& operator=(const RelayAPI&) = delete;
    ~RelayAPI() override = default;

    // action 20 opens, 21 closes every listed relay; anything else fails before locking.
    void relayControl(const char* relayList, std::uint32_t action) override;
    // 1-based relay number.
    void getRelayName(std::uint64_t relayNumber, std::uint64_t bufferSize, std::uint64_t* bufferSizeNeeded,
                      char* buffer) override;
    // One value (10 open, 11 closed) per listed relay; positions must have room for them.
    void getRelayPositions(const char* relayList, std::uint32_t* positions) override;
    // Queues a flush word and waits until everything queued has completed; 0xBFFA2016 when that
    // takes longer than the maximum time. The waits hold no lock.
    void waitForSettle(std::uint32_t maximumTimeMilliseconds) override;
    bool isDebounced() override;

private:
    void flush();

    qozr9::iInterfaceProxy_switch& proxy_;
    const RelayIndexMap& relays_;
    RelayStates& relayStates_;
    RelayAPIInputProcessor inputProcessor_;
    RelayActionWriter relayActionWriter_;
};

// Actuation counts live in the module, so no switch-state lock is taken.
class RelayCountAPI {
public:
    RelayCountAPI(qozr9::iInterfaceProxy_switch& proxy, const RelayIndexMap& relays) noexcept
        : proxy_(proxy), inputProcessor_(&relays), relays_(relays) {}
    RelayCountAPI(const RelayCountAPI&) = delete;
    RelayCountAPI& operator=(const RelayCountAPI&) = delete;

    // counts has room for one value per listed relay. A failing relay stops the loop: the relays
    // after it are left untouched.
    void getRelayCounts(const char* relayList, std::uint32_t* counts);
    void setRelayCounts(const char* relayList, const std::uint32_t* counts);

private:
    qozr9::iInterfaceProxy_switch& proxy_;
    RelayAPIInputProcessor inputProcessor_;
    const RelayIndexMap& relays_;
};

}  // namespace sass
