// The switch-class attributes of a session (settling time, debounce state, relay-drive limit
// switch, per-channel source and configuration flags), registered in the session's registry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "atat/attribute.h"
#include "atat/attribute_registry.h"
#include "atat/continuous_range.h"
#include "atat/getter.h"
#include "atat/setter.h"
#include "qozr9_driver_codegen/interfaces.h"
#include "sass/channel_state_updater.h"
#include "sass/drive_limit_filter.h"
#include "sass/relay_api.h"
#include "sass/switch_state.h"
#include "sass/topology.h"

namespace sass {

namespace switchAttributeIds {
inline constexpr std::uint32_t kSettlingTime = 1250004;
inline constexpr std::uint32_t kIsDebounced = 1250002;
inline constexpr std::uint32_t kInfinitePowerBudget = 1200247;
inline constexpr std::uint32_t kIsSourceChannel = 1250001;
inline constexpr std::uint32_t kIsConfigurationChannel = 1250003;
}  // namespace switchAttributeIds

inline constexpr std::uint32_t kErrAttributeNotSettable = 0xBFFA000Du;
inline constexpr std::uint32_t kErrResourceInUseCode = 0xBFFA2003u;
inline constexpr double kMaximumSettlingTimeSeconds = 10.0;

// Seconds in the attribute, microseconds in the module (truncated towards zero).
class SettlingTimeGetterAndSetter final : public atat::Getter<double>, public atat::NullSetter<double> {
public:
    explicit SettlingTimeGetterAndSetter(qozr9::iInterfaceProxy_switch& proxy) noexcept : proxy_(proxy) {}
    void notify(iattr::AttributeInterface<double>&) override {}
    void get(iattr::AttributeInterface<double>& attribute) override;
    void set(iattr::AttributeInterface<double>& attribute) override;

private:
    qozr9::iInterfaceProxy_switch& proxy_;
};

class IsDebouncedGetter final : public atat::Getter<bool> {
public:
    explicit IsDebouncedGetter(RelayAPIInterface& relayApi) noexcept : relayApi_(relayApi) {}
    void notify(iattr::AttributeInterface<bool>&) override {}
    void get(iattr::AttributeInterface<bool>& attribute) override;

private:
    RelayAPIInterface& relayApi_;
};

// Source (usage 1) and configuration (usage 2) marks of one channel, read and changed under the
// switch-state lock. A mark is changed only while the channel is free and not the other kind.
class ChannelUsageGetterAndSetter final : public atat::Getter<bool>, public atat::NullSetter<bool> {
public:
    ChannelUsageGetterAndSetter(qozr9::iInterfaceProxy_switch& proxy, const Topology& topology,
                                ChannelStates& channelStates, ConnectionMatrix& connectionStates) noexcept
        : proxy_(proxy), topology_(topology), channelStates_(channelStates), usage_(connectionStates, channelStates) {}
    void notify(iattr::AttributeInterface<bool>&) override {}
    void get(iattr::AttributeInterface<bool>& attribute) override;
    void set(iattr::AttributeInterface<bool>& attribute) override;

private:
    qozr9::iInterfaceProxy_switch& proxy_;
    const Topology& topology_;
    ChannelStates& channelStates_;
    ChannelUsageAccessor usage_;
};

// The drive limit may be lifted only on a simulated session.
class InfiniteRelayDriveLimitGetterAndSetter final : public atat::NullGetter<bool>, public atat::NullSetter<bool> {
public:
    InfiniteRelayDriveLimitGetterAndSetter(DriveLimitFilter& filter, bool simulated) noexcept
        : filter_(filter), simulated_(simulated) {}
    void set(iattr::AttributeInterface<bool>& attribute) override;

private:
    DriveLimitFilter& filter_;
    bool simulated_;
};

class AttributeContainer {
public:
    // Everything passed in is borrowed and must outlive the container. Registers 1250004,
    // 1250002, 1200247, then per channel 1250001 and 1250003 (named by the channel); a failed
    // registration removes what was registered and throws.
    AttributeContainer(qozr9::iInterfaceProxy_switch& proxy, const Topology& topology, ConnectionMatrix& connectionStates,
                       std::uint32_t defaultSettlingTimeMicroseconds, ChannelStates& channelStates,
                       RelayAPIInterface& relayApi, DriveLimitFilter& filter, bool simulated,
                       atat::AttributeRegistry& registry);
    // Unregisters everything; a failed removal is traced and the rest stay registered.
    virtual ~AttributeContainer();
    AttributeContainer(const AttributeContainer&) = delete;
    AttributeContainer& operator=(const AttributeContainer&) = delete;

private:
    atat::ContinuousRange<double> settlingTimeRange_;
    SettlingTimeGetterAndSetter settlingTime_;
    IsDebouncedGetter isDebounced_;
    ChannelUsageGetterAndSetter channelUsage_;
    InfiniteRelayDriveLimitGetterAndSetter infiniteDriveLimit_;
    atat::Attribute<double> settlingTimeAttribute_;
    atat::Attribute<bool> isDebouncedAttribute_;
    atat::Attribute<bool> infinitePowerBudgetAttribute_;
    std::vector<std::unique_ptr<atat::Attribute<bool>>> channelAttributes_;
    atat::AttributeRegistry& registry_;
    std::vector<iattr::AttributeBaseInterface*> registered_;  // in registration order
};

}  // namespace sass
