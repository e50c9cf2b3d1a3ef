// The channel-level interface of one session or sessionless call bundle: connection lists,
// explicit paths, path queries, channel names, disconnect-all back to the topology's initial
// state. Keeps no state of its own: everything lives in the switch-state buffer, which every
// operation but getChannelName reads or writes under the module's switch-state buffer lock.
#pragma once

#include <cstdint>

#include "qozr9_driver_codegen/interfaces.h"
#include "sass/api_error_codes.h"
#include "sass/auto_switch_state_buffer_lock_interface.h"
#include "sass/channel_action_writer.h"
#include "sass/channel_api_input_processor.h"
#include "sass/command_assembler_interface.h"
#include "sass/command_combiner.h"
#include "sass/drive_limit_filter.h"
#include "sass/path_finder.h"
#include "sass/relay_action_translator.h"
#include "sass/relay_action_writer.h"
#include "sass/switch_state.h"
#include "sass/topology.h"

namespace sass {

class ChannelAPIInterface {
public:
    virtual ~ChannelAPIInterface() = default;
    virtual void connect(const char* connectionList) = 0;
    virtual void disconnect(const char* connectionList) = 0;
    virtual void getPath(const char* channel1, const char* channel2, std::uint64_t bufferSize,
                         std::uint64_t* bufferSizeNeeded, char* buffer) = 0;
    virtual void setPath(const char* pathList) = 0;
    virtual void getChannelName(std::uint64_t channelNumber, std::uint64_t bufferSize,
                                std::uint64_t* bufferSizeNeeded, char* buffer) = 0;
    virtual void reapplyInitialState(AutoSwitchStateBufferLockInterface& lock) = 0;
    virtual void disconnectAll() = 0;
    virtual void canConnect(const char* channel1, const char* channel2, std::uint32_t* pathCapability) = 0;

protected:
    ChannelAPIInterface() = default;
    ChannelAPIInterface(const ChannelAPIInterface&) = default;
    ChannelAPIInterface& operator=(const ChannelAPIInterface&) = default;
};

class ChannelAPI final : public ChannelAPIInterface {
public:
    // Everything passed in is borrowed and must outlive the API (the session owns it); the
    // writers and the path finder over it are the API's own.
    ChannelAPI(qozr9::iInterfaceProxy_switch& proxy, const Topology& topology, SwitchState& state,
               const RelayActionTranslator& translator, const CommandCombinerInterface& combiner,
               const CommandAssemblerInterface& assembler, DriveLimitFilter& filter);
    ChannelAPI(const ChannelAPI&) = delete;
    ChannelAPI& operator=(const ChannelAPI&) = delete;
    ~ChannelAPI() override = default;

    // All or nothing: a refused connection leaves every connection of the list unmade.
    void connect(const char* connectionList) override;
    void disconnect(const char* connectionList) override;
    // The stored path between two connected channels as "a->x,x->b"; 0xBFFA2008 otherwise.
    void getPath(const char* channel1, const char* channel2, std::uint64_t bufferSize,
                 std::uint64_t* bufferSizeNeeded, char* buffer) override;
    void setPath(const char* pathList) override;
    // 1-based channel number.
    void getChannelName(std::uint64_t channelNumber, std::uint64_t bufferSize, std::uint64_t* bufferSizeNeeded,
                        char* buffer) override;
    // Every path disconnected, every driven relay opened, the InitialState Close relays driven
    // and the initially connected pairs connected, all into the caller's lock (which it commits).
    void reapplyInitialState(AutoSwitchStateBufferLockInterface& lock) override;
    void disconnectAll() override;
    // Writes the path status 1 to 6 (3 for the same channel twice, without locking).
    void canConnect(const char* channel1, const char* channel2, std::uint32_t* pathCapability) override;

private:
    void execute(const ChannelActions& actions);
    std::uint16_t channelIndex(const char* name) const;

    qozr9::iInterfaceProxy_switch& proxy_;
    const Topology& topology_;
    ChannelAPIInputProcessor inputProcessor_;
    PathFinder pathFinder_;
    RelayActionWriter relayActionWriter_;
    ChannelActionWriter channelActionWriter_;
};

}  // namespace sass
