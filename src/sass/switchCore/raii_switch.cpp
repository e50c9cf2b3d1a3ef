/*
 * Opens a session on a module's switch-state buffer in one pass under the module's lock: read the
 * size, map that many bytes, match the stored name against the model's topologies, fetch that
 * topology and its relay map from the process caches, compare the size with their layout, and only
 * then build the typed state. Each step relies on the one before it. A failed check raises
 * kErrNotInitialized, while a mapping refused for an invalidated handle raises
 * kErrInvalidDeviceSession. The lock ends with the construction, so later access through the views
 * needs a lock of its own.
 */
#include "sass/raii_switch.h"

#include <ascapsu/capabilities_interface.h>
#include <qoapal/debug_print.h>
#include <qoapal/status.h>
#include <qoapal/throwing_status.h>
#include <qoerr/exception.h>

#include "sass/auto_switch_state_buffer_lock.h"
#include "sass/topology_caches.h"
#include "stored_topology_name.h"

namespace sass {
namespace {

constexpr const char* kComponent = "qozr9";
constexpr const char* kFile = "RAIISwitch";
constexpr const char* kNotInitializedConstant = "vori_constants::ERR_NOT_INITIALIZED";

[[noreturn]] void raiseNotInitialized(const char* comment, std::int32_t line) {
    qoerr::ErrorReport(kErrNotInitialized, kNotInitializedConstant, kComponent, kFile, line).comment(comment).raise();
}

// Codes with which the driver refuses a handle that a reset of the module invalidated.
bool isHandleInvalidation(std::int32_t code) noexcept { return code == kErrInvalidDeviceSession; }

std::unique_ptr<atut::AutoMemoryMap> mapSwitchState(qozr9::iInterfaceProxy_switch& proxy, std::uint32_t size) {
    try {
        return std::make_unique<atut::AutoMemoryMap>(proxy, kSwitchStateMemoryKind, size, kSwitchStateMapFlag);
    } catch (const qoerr::Exception& e) {
        // Other mapping failures, such as full memory, pass on unchanged with their own code.
        if (!isHandleInvalidation(e.status().code)) throw;
        qosdbg_printLocatedAtLevel(nQOAPAL000::kTraceLevelWarning, nQOAPAL000::tSourceLocation{kFile, 66, "\n"},
                                   "Error when calling into mapMemory, throwing kErrorInvalidDeviceSession");
        qoerr::ErrorReport(kErrInvalidDeviceSession, "qovkl::kErrorInvalidDeviceSession", kComponent, kFile, 67).raise();
    }
}

}  // namespace

RAIISwitch::RAIISwitch(qozr9::iInterfaceProxy_switch& proxy, const ascapsu::CapabilitiesInterface& capabilities) {
    // Taken before the size is read, so that size, mapping and name all describe the same buffer;
    // false means that the module is not reset.
    AutoSwitchStateBufferLock lock(proxy, false);

    std::uint32_t size = 0;
    {
        nQOAPALS100::tStatus status;
        size = proxy.getSwitchStateBufferSize(status);
        qoerr::throwIfApalError(status);
    }
    if (size == 0) {
        raiseNotInitialized("You tried to use RAIISwitch with an unitialized SwitchStateBuffer - Reset the Switch", 44);
    }

    mapping_ = mapSwitchState(proxy, size);

    // The name is read within its 32 bytes; a smaller buffer has none (and would be overrun).
    if (size < CStringWrapper::kCapacity) {
        raiseNotInitialized("The SwitchStateBuffer size does not fit its topology - Reset the Switch", __LINE__);
    }
    const std::string* name =
        findStoredTopologyName(static_cast<const char*>(mapping_->data()), capabilities.getTopologyCaps());
    if (name == nullptr) {
        raiseNotInitialized("The SwitchStateBuffer holds no topology of this module - Reset the Switch", __LINE__);
    }
    // Copied, because name points at a key of the capability tables and not at a string of this
    // object.
    topologyName_ = *name;
    relays_ = processRelayInformationCache().get(topologyName_);
    topology_ = processTopologyCache().get(topologyName_);

    const std::uint64_t relayCount = relays_->names().size();
    const std::uint64_t channelCount = topology_->channels.size();
    const std::uint64_t pathSlots = topology_->connectionList.size();
    // A known name is not enough: the views are placed by these three counts, so with another size
    // they would sit at wrong offsets or reach past the mapping.
    if (size != switchStateBufferSize(relayCount, channelCount, pathSlots)) {
        raiseNotInitialized("The SwitchStateBuffer size does not fit its topology - Reset the Switch", __LINE__);
    }
    state_ = std::make_unique<SwitchState>(mapping_->data(), size, relayCount, channelCount, pathSlots);

    lock.release();
}

RAIISwitch::~RAIISwitch() {
    // The views refer to the mapped bytes, so they go before the mapping does.
    state_.reset();
    mapping_.reset();
}

}  // namespace sass
