/*
 * Builds an instrument session over one module and gives typed access to its attributes. The full
 * constructor puts the proxy, window, switch core, relay and channel interfaces, attribute
 * containers and resistance interfaces into one Parts object, where later members use earlier
 * ones. Accessors reach it through parts(), which raises an error for a session bound to no
 * module. Attribute calls hold the session mutex while they normalize the channel name, look the
 * attribute up in the registry and read or write it.
 */
#include "qozr9/session.h"
#include "qozr9/topology_caps_lookup.h"

#include <exception>
#include <mutex>
#include <optional>

#include "atat/attribute_registry.h"
#include "devicewindow/device_window.h"
#include "qoapal/debug_print.h"
#include "qoapal/throwing_status.h"
#include "qoerr/exception.h"
#include "qozr9/attribute_container.h"
#include "qozr9/device_identity.h"
#include "qozr9/error_codes.h"
#include "qozr9/resistance_baselines_api.h"
#include "qozr9/resistance_measurements_api.h"
#include "qozr9/zr9_command_assembler.h"
#include "sass/channel_api.h"
#include "sass/channel_api_input_processor.h"
#include "sass/command_combiner.h"
#include "sass/drive_limit_filter.h"
#include "sass/raii_switch.h"
#include "sass/relay_action_translator.h"
#include "sass/relay_api.h"
#include "sass/sessionless_switch_attributes.h"
#include "sass/switch_attributes.h"

namespace qozr9 {

namespace {
constexpr std::uint32_t kAttributeNotFound = 0xBFFA0012u;
constexpr std::uint32_t kAttributeWrongType = 0xBFFA0015u;

// Destroys one part; a teardown failure is traced, never thrown out of a destructor.
template <typename T>
void tearDown(std::optional<T>& part, const char* what) noexcept {
    try {
        part.reset();
    } catch (const std::exception& error) {
        qosdbg_printf("qozr9: teardown of the session's %s failed: %s\n", what, error.what());
    } catch (...) {
        qosdbg_printf("qozr9: teardown of the session's %s failed\n", what);
    }
}
}  // namespace

// Parts in construction order; members are destroyed in reverse order, and the destructor tears
// the attribute containers down explicitly so that their failures are traced, not thrown.
struct Session::Parts {
    // Members are initialized in the order they are declared below, whatever the order of this
    // list. switchCore needs the proxy, and nearly everything after it needs switchCore's relay
    // map, topology or switch state, so moving a declaration can hand a constructor an object that
    // does not exist yet.
    Parts(AutoInterfaceProxyPtr proxyIn, const ascapsu::CapabilitiesInterface& caps,
          std::unique_ptr<devicewindow::DeviceWindow> windowIn, const std::string& serialNumber, bool simulated)
        : proxy(std::move(proxyIn)),
          window(std::move(windowIn)),
          capabilities(caps),
          switchCore(*proxy, caps),
          translator(caps.getDeviceCaps().latching() != 0, caps.getTimingCaps().settlingTimeUs),
          assembler(switchCore.relayIndexMap()),
          registry(kAttributeNotFound, kAttributeWrongType, qozr9ErrorCodes::kInternalSoftwareError),
          initialChannelState(switchCore.topology()),
          driveLimit(switchCore.switchState().relayStates, caps.getDeviceCaps().relayDriveLimit),
          relayAPI(*proxy, switchCore.relayIndexMap(), switchCore.topology().initialCloseRelays,
                   switchCore.switchState().relayStates, translator, sass::nullCommandCombiner(), assembler,
                   driveLimit),
          channelAPI(*proxy, switchCore.topology(), switchCore.switchState(), translator, sass::nullCommandCombiner(),
                     assembler, driveLimit),
          relayCountAPI(*proxy, switchCore.relayIndexMap()),
          inputProcessor(&switchCore.topology().channels),
          resistanceMeasurements(*proxy) {
        // The optional parts are built in the body, once all plain members exist. topologyCapsOf
        // looks up the record for the topology name held by switchCore and fails with 0xBFFA4019
        // when the model has none, which abandons the whole session.
        boardAttributes.emplace(*proxy, topologyCapsOf(caps, switchCore.topologyName()), caps.getSignalCaps(),
                                static_cast<std::int32_t>(switchCore.relayIndexMap().names().size()), serialNumber,
                                caps.getDeviceCaps().modelName, switchCore.topology(), initialChannelState, registry);
        sass::SwitchState& state = switchCore.switchState();
        // Built from the same switch state, relay interface and drive limit that the relay and
        // channel interfaces use. It must follow the board attributes, as both register in the one
        // registry.
        switchAttributes.emplace(*proxy, switchCore.topology(), state.connectionStates,
                                 caps.getTimingCaps().settlingTimeUs, state.channelStates, relayAPI, driveLimit,
                                 simulated, registry);
        qoerr::ThrowingApalStatus status;
        // Dereferences the window, so a full session cannot be built with a null one.
        baselines.emplace(switchCore.relayIndexMap(), *window, *proxy, status);
    }

    // Runs in the reverse of the order in the constructor body, and before any plain member is
    // destroyed, so the registry, relay interface, window and proxy are still alive while these
    // three go.
    ~Parts() {
        tearDown(baselines, "resistance baselines");
        tearDown(switchAttributes, "switch attributes");
        tearDown(boardAttributes, "board attributes");
    }

    // Declared first and so destroyed last: the members below are built on *proxy, and its deleter
    // closes the transport.
    AutoInterfaceProxyPtr proxy;
    std::unique_ptr<devicewindow::DeviceWindow> window;
    // Only a reference, so the capabilities object must outlive the session.
    const ascapsu::CapabilitiesInterface& capabilities;
    sass::RAIISwitch switchCore;
    sass::RelayActionTranslator translator;
    ZR9CommandAssembler assembler;
    atat::AttributeRegistry registry;
    sass::InitiallyConnectedChannelsGetter initialChannelState;
    // Optional so that it can be filled in the constructor body and emptied by name in the
    // destructor.
    std::optional<AttributeContainer> boardAttributes;
    sass::DriveLimitFilter driveLimit;
    sass::RelayAPI relayAPI;
    std::optional<sass::AttributeContainer> switchAttributes;  // registered after the board attributes
    sass::ChannelAPI channelAPI;
    sass::RelayCountAPI relayCountAPI;
    // Reads the channel list of switchCore's topology through a pointer; attribute calls use it to
    // normalize channel names.
    sass::ChannelAPIInputProcessor inputProcessor;
    ResistanceMeasurementsAPI resistanceMeasurements;
    std::optional<ResistanceBaselinesAPI> baselines;
};

// A null name becomes an empty string, since a std::string must not be built from null. parts_
// stays empty, so the accessors for the parts raise 0xBFFA4019.
Session::Session(const char* resourceName) : resourceName_(resourceName != nullptr ? resourceName : "") {}

// Parts receives the serialNumber_ member, not the parameter, which may be null. That works
// because serialNumber_ is declared before parts_ and is already set. The proxy and window are
// moved in, so they are released even if building Parts fails.
Session::Session(AutoInterfaceProxyPtr proxy, const ascapsu::CapabilitiesInterface& capabilities,
                 const char* resourceName, const char* serialNumber, bool simulated,
                 std::unique_ptr<devicewindow::DeviceWindow> window)
    : resourceName_(resourceName != nullptr ? resourceName : ""),
      serialNumber_(serialNumber != nullptr ? serialNumber : ""),
      simulated_(simulated),
      parts_(std::make_unique<Parts>(std::move(proxy), capabilities, std::move(window), serialNumber_, simulated)) {}

// Defined in this file because unique_ptr needs the complete Parts type to delete it.
Session::~Session() {
    try {
        parts_.reset();
    } catch (...) {
        qosdbg_printf("qozr9: session teardown failed\n");
    }
}

const char* Session::getResourceName() {
    std::lock_guard guard(mutex());
    // Points into the session's own string, so the caller may use it only while the session lives.
    return resourceName_.c_str();
}

// The one gate to the parts: raise() does not return, so the dereference below is reached only
// with a bound module.
Session::Parts& Session::parts() {
    if (!parts_) {
        qoerr::ErrorReport(qozr9ErrorCodes::asStatus(qozr9ErrorCodes::kInternalSoftwareError),
                           qozr9ErrorCodes::kInternalSoftwareErrorConstant)
            .comment("The session is bound to no module.")
            .raise();
    }
    return *parts_;
}

// These accessors take no lock themselves, and the references they return end with the session.
sass::RelayAPI& Session::relayAPI() { return parts().relayAPI; }
sass::ChannelAPI& Session::channelAPI() { return parts().channelAPI; }
sass::RelayCountAPI& Session::relayCountAPI() { return parts().relayCountAPI; }
ResistanceMeasurementsAPI& Session::resistanceMeasurements() { return parts().resistanceMeasurements; }
// Needs no check for an empty optional: the Parts constructor either fills baselines or throws,
// and then there is no session.
ResistanceBaselinesAPI& Session::resistanceBaselines() { return *parts().baselines; }
iInterfaceProxy_qozr9& Session::proxy() { return *parts().proxy; }

namespace {
// Marked noreturn so that the code after a call can count on a value pointer that is not null.
[[noreturn]] void raiseNullValue() {
    qoerr::raiseError(qozr9ErrorCodes::asStatus(qozr9ErrorCodes::kNullPointer), qozr9ErrorCodes::kNullPointerConstant);
}
}  // namespace

template <typename T>
void Session::getAttribute(const char* channelName, std::uint32_t attributeId, T* value) {
    std::lock_guard guard(mutex());
    // Checked before parts(), so a null pointer on a session bound to no module reports
    // 0xBFFA0058, not 0xBFFA4019.
    if (value == nullptr) {
        raiseNullValue();
    }
    Parts& p = parts();
    // Kept in a local so that the c_str() handed to the registry stays valid during the lookup.
    const std::string channel = normalizeChannelName(channelName, p.inputProcessor);
    *value = p.registry.get<T>(attributeId, channel.c_str()).getValue();
}

// Takes a reference, so there is no null case. The caller's string is assigned only after
// getValue() returns, and a failed read leaves it as it was.
void Session::getAttribute(const char* channelName, std::uint32_t attributeId, std::string& value) {
    std::lock_guard guard(mutex());
    Parts& p = parts();
    const std::string channel = normalizeChannelName(channelName, p.inputProcessor);
    value = p.registry.get<std::string>(attributeId, channel.c_str()).getValue();
}

template <typename T>
void Session::setAttribute(const char* channelName, std::uint32_t attributeId, T value) {
    // Held until setValue() returns, so reads and writes of attributes on one session take turns.
    std::lock_guard guard(mutex());
    Parts& p = parts();
    const std::string channel = normalizeChannelName(channelName, p.inputProcessor);
    p.registry.get<T>(attributeId, channel.c_str()).setValue(value);
}

// The template bodies use Parts, which is defined only here, so each supported type is
// instantiated here to match the extern declarations in the header. A new type needs a line in
// both places, or its callers will not link.
template void Session::getAttribute<std::uint32_t>(const char*, std::uint32_t, std::uint32_t*);
template void Session::getAttribute<std::int32_t>(const char*, std::uint32_t, std::int32_t*);
template void Session::getAttribute<double>(const char*, std::uint32_t, double*);
template void Session::getAttribute<bool>(const char*, std::uint32_t, bool*);
template void Session::getAttribute<std::uint64_t>(const char*, std::uint32_t, std::uint64_t*);
template void Session::getAttribute<qotypes::AbsoluteTime>(const char*, std::uint32_t, qotypes::AbsoluteTime*);
template void Session::setAttribute<std::uint32_t>(const char*, std::uint32_t, std::uint32_t);
template void Session::setAttribute<std::int32_t>(const char*, std::uint32_t, std::int32_t);
template void Session::setAttribute<double>(const char*, std::uint32_t, double);
template void Session::setAttribute<bool>(const char*, std::uint32_t, bool);
template void Session::setAttribute<std::uint64_t>(const char*, std::uint32_t, std::uint64_t);
template void Session::setAttribute<qotypes::AbsoluteTime>(const char*, std::uint32_t, qotypes::AbsoluteTime);
// Only the setter has a string instantiation; string reads go through the overload that takes a
// std::string reference.
template void Session::setAttribute<std::string>(const char*, std::uint32_t, std::string);

}  // namespace qozr9
