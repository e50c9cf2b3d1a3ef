// The qozr9_sessionless_* exports: each opens the module by its path, does one thing and
// releases everything (handle, mapping, lock) before it returns.
#include <cstring>
#include <optional>
#include <string>

#include "qoapal/throwing_status.h"
#include "qoerr/exception.h"
#include "qojsonconfig/apal_device_iterator.h"
#include "qozr9/device_identity.h"
#include "qozr9/qozr9.h"
#include "qozr9/session_registry.h"
#include "qozr9/sessionless_attribute_read.h"
#include "qozr9/sessionless_attributes_container.h"
#include "qozr9/sessionless_bundle.h"
#include "qozr9/sessionless_reset.h"
#include "sass/auto_switch_state_buffer_lock.h"
#include "sass/string_utilities.h"

namespace {

using qozr9::qozr9ErrorCodes;
using qozr9::SessionlessBundle;

// Runs operation on a bundle that exists for this call alone. The bundle is built inside the
// callback, so a failure to open the path takes the same route as a failure of the operation, and
// its destructor has run by the time callWithoutSession gets control back.
template <typename Operation>
int32_t withBundle(const char* path, qozr9_Status* status, Operation&& operation) {
    return qozr9::callWithoutSession(status, [&] {
        SessionlessBundle bundle(path);
        operation(bundle);
    });
}

// Being noreturn, this lets a caller dereference the pointer right after its null test.
[[noreturn]] void raiseNullValue() {
    qoerr::raiseError(qozr9ErrorCodes::asStatus(qozr9ErrorCodes::kNullPointer), qozr9ErrorCodes::kNullPointerConstant);
}

// The four numeric and boolean exports share this body; T is deduced from the type of their value
// pointer, and with it the type the registry is asked for.
template <typename T>
int32_t getAttribute(const char* path, const char* channelName, uint32_t attributeId, T* value,
                     qozr9_Status* status) {
    return withBundle(path, status, [&](SessionlessBundle& bundle) {
        // The test runs once the bundle exists, so a call with both a bad path and a null value
        // reports the path.
        if (value == nullptr) {
            raiseNullValue();
        }
        qozr9::readSessionlessAttribute(bundle, channelName, attributeId, *value);
    });
}

// These ids are answered from the capability tables and need no switch state. 1151009 is neither
// here nor in the switch-state list, so a string read of it goes on to the registry.
bool isCapabilityText(uint32_t attributeId) {
    return attributeId == 1151002 || attributeId == 1151003 || attributeId == 1151006 || attributeId == 1151013;
}

}  // namespace

extern "C" {

// No bundle is used here: building one fails with 0xBFFA001D on a module that was never reset to a
// topology, and this is the call that gives a module its topology.
QOZR9_EXPORT int32_t qozr9_sessionless_reset(const char* path, const char* topologyName, qozr9_Status* status) {
    return qozr9::callWithoutSession(status, [&] {
        qozr9::AutoInterfaceProxyPtr proxy = qozr9::InterfaceProxyFactory::create(path);
        const ascapsu::CapabilitiesInterface& capabilities = qozr9::capabilitiesOfDevice(path);
        qozr9::sessionlessResetToTopology(*proxy, capabilities, topologyName);
    });
}

// Unlike the full reset, this goes through a bundle and therefore needs a module that already has
// a topology.
QOZR9_EXPORT int32_t qozr9_sessionless_softReset(const char* path, qozr9_Status* status) {
    return withBundle(path, status, [&](SessionlessBundle& bundle) { bundle.softReset(); });
}

// The self-test needs just the opened module, so the bundle's demand for a topology does not
// apply.
QOZR9_EXPORT int32_t qozr9_sessionless_selfTest(const char* path, qozr9_Status* status) {
    return qozr9::callWithoutSession(status, [&] {
        qozr9::AutoInterfaceProxyPtr proxy = qozr9::InterfaceProxyFactory::create(path);
        // Declared after proxy and so destroyed before it, while the module is still open.
        qoerr::ThrowingApalStatus requestStatus;
        proxy->selfTest(requestStatus);
    });
}

QOZR9_EXPORT int32_t qozr9_sessionless_relayControl(const char* path, const char* relayNames, uint32_t action,
                                                    qozr9_Status* status) {
    return withBundle(path, status, [&](SessionlessBundle& b) { b.relayAPI.relayControl(relayNames, action); });
}

// No array length is passed on, so the caller must size counts to match the relays named in
// relayNames.
QOZR9_EXPORT int32_t qozr9_sessionless_getRelayCounts(const char* path, const char* relayNames, uint32_t* counts,
                                                      qozr9_Status* status) {
    return withBundle(path, status,
                      [&](SessionlessBundle& b) { b.relayCountAPI.getRelayCounts(relayNames, counts); });
}

QOZR9_EXPORT int32_t qozr9_sessionless_setRelayCounts(const char* path, const char* relayNames,
                                                      const uint32_t* counts, qozr9_Status* status) {
    return withBundle(path, status,
                      [&](SessionlessBundle& b) { b.relayCountAPI.setRelayCounts(relayNames, counts); });
}

// As with the relay counts, positions comes without a length and must have room for the relays
// named.
QOZR9_EXPORT int32_t qozr9_sessionless_getRelayPosition(const char* path, const char* relayNames,
                                                        uint32_t* positions, qozr9_Status* status) {
    return withBundle(path, status,
                      [&](SessionlessBundle& b) { b.relayAPI.getRelayPositions(relayNames, positions); });
}

// The connection is recorded in the module's switch state and not in the bundle, so a switch core
// built later over the module finds it there.
QOZR9_EXPORT int32_t qozr9_sessionless_connect(const char* path, const char* connectionList, qozr9_Status* status) {
    return withBundle(path, status, [&](SessionlessBundle& b) { b.channelAPI.connect(connectionList); });
}

QOZR9_EXPORT int32_t qozr9_sessionless_disconnect(const char* path, const char* connectionList,
                                                  qozr9_Status* status) {
    return withBundle(path, status, [&](SessionlessBundle& b) { b.channelAPI.disconnect(connectionList); });
}

QOZR9_EXPORT int32_t qozr9_sessionless_disconnectAll(const char* path, qozr9_Status* status) {
    return withBundle(path, status, [&](SessionlessBundle& b) { b.channelAPI.disconnectAll(); });
}

QOZR9_EXPORT int32_t qozr9_sessionless_getRelayName(const char* path, uint64_t relayIndex, uint64_t bufferSize,
                                                    uint64_t* bufferSizeNeeded, char* buffer, qozr9_Status* status) {
    return withBundle(path, status, [&](SessionlessBundle& b) {
        b.relayAPI.getRelayName(relayIndex, bufferSize, bufferSizeNeeded, buffer);
    });
}

QOZR9_EXPORT int32_t qozr9_sessionless_waitForSettle(const char* path, uint32_t maximumTimeMs,
                                                     qozr9_Status* status) {
    return withBundle(path, status, [&](SessionlessBundle& b) { b.relayAPI.waitForSettle(maximumTimeMs); });
}

QOZR9_EXPORT int32_t qozr9_sessionless_getChannelName(const char* path, uint64_t channelIndex, uint64_t bufferSize,
                                                      uint64_t* bufferSizeNeeded, char* buffer,
                                                      qozr9_Status* status) {
    return withBundle(path, status, [&](SessionlessBundle& b) {
        b.channelAPI.getChannelName(channelIndex, bufferSize, bufferSizeNeeded, buffer);
    });
}

// Because it builds a bundle, this call fails with 0xBFFA001D on a module that was never reset,
// whereas string attribute 1151005 gives the empty text for the same module.
QOZR9_EXPORT int32_t qozr9_sessionless_getCurrentTopology(const char* path, uint64_t bufferSize,
                                                          uint64_t* bufferSizeNeeded, char* buffer,
                                                          qozr9_Status* status) {
    return withBundle(path, status, [&](SessionlessBundle& b) {
        // The name lies in the mapped switch state, so it is copied under the lock to keep it from
        // changing halfway.
        sass::AutoSwitchStateBufferLock lock(*b.proxy, false);
        const char* field = b.switchCore.switchState().topologyName.c_str();
        // The length is capped at the field's capacity, so a name that fills the field without a
        // terminator is not read past its end. In a field of 8, "abc" and a zero give 3, and eight
        // letters give 8.
        const std::string name(field, strnlen(field, b.switchCore.switchState().topologyName.capacity()));
        // The local copy is all that is needed from here on, so the lock is not held while the
        // caller's buffer is written.
        lock.release();
        sass::copyStringToBuffer(name, bufferSize, bufferSizeNeeded, buffer);
    });
}

// An attribute of another type is refused with 0xBFFA0015, not converted; the same holds for the
// other typed exports.
QOZR9_EXPORT int32_t qozr9_sessionless_getAttributeUInt32(const char* path, const char* channelName,
                                                          uint32_t attributeId, uint32_t* value,
                                                          qozr9_Status* status) {
    return getAttribute(path, channelName, attributeId, value, status);
}

QOZR9_EXPORT int32_t qozr9_sessionless_getAttributeInt32(const char* path, const char* channelName,
                                                         uint32_t attributeId, int32_t* value, qozr9_Status* status) {
    return getAttribute(path, channelName, attributeId, value, status);
}

QOZR9_EXPORT int32_t qozr9_sessionless_getAttributeDouble(const char* path, const char* channelName,
                                                          uint32_t attributeId, double* value, qozr9_Status* status) {
    return getAttribute(path, channelName, attributeId, value, status);
}

QOZR9_EXPORT int32_t qozr9_sessionless_getAttributeBoolean(const char* path, const char* channelName,
                                                           uint32_t attributeId, bool* value, qozr9_Status* status) {
    return getAttribute(path, channelName, attributeId, value, status);
}

// The branches go from the least to the most that a read needs: capabilities alone, then the
// opened module, which for 1151005 may lack a topology, and last a full bundle, which requires
// one.
QOZR9_EXPORT int32_t qozr9_sessionless_getAttributeString(const char* path, const char* channelName,
                                                          uint32_t attributeId, uint64_t bufferSize,
                                                          uint64_t* bufferSizeNeeded, char* buffer,
                                                          qozr9_Status* status) {
    return qozr9::callWithoutSession(status, [&] {
        // Opening the module ahead of the branches makes a bad path fail for every id, even for
        // those answered from the capabilities alone.
        qozr9::AutoInterfaceProxyPtr proxy = qozr9::InterfaceProxyFactory::create(path);
        std::string text;
        // Taking the model name from the capabilities makes it readable on a module that has no
        // topology yet.
        if (attributeId == 1050512) {
            text = qozr9::capabilitiesOfDevice(path).getDeviceCaps().modelName;
        } else if (isCapabilityText(attributeId)) {
            text = qozr9::SessionlessAttributesContainer(qozr9::capabilitiesOfDevice(path))
                       .getAttribute(attributeId, channelName);
        } else if (qozr9::isSwitchStringAttribute(attributeId)) {
            text = qozr9::readSwitchStringAttribute(*proxy, qozr9::capabilitiesOfDevice(path), attributeId,
                                                    channelName);
        } else {
            // The bundle opens the path again, so two handles to the module exist until this block
            // ends.
            SessionlessBundle bundle(path);
            qozr9::readSessionlessAttribute(bundle, channelName, attributeId, text);
        }
        // All sources meet here, so the size and buffer handling is the same for each id. The
        // bundle and any lock of the read are gone by now.
        sass::copyStringToBuffer(text, bufferSize, bufferSizeNeeded, buffer);
    });
}

// This call takes no path and opens no module; it just walks the device iterator.
QOZR9_EXPORT int32_t qozr9_sessionless_getDeviceInterfacePaths(uint64_t bufferSize, uint64_t* bufferSizeNeeded,
                                                               char* buffer, qozr9_Status* status) {
    return qozr9::callWithoutSession(status, [&] {
        std::string paths;
        qojsonconfig::APALDeviceIterator devices;
        for (; !devices.atEnd(); devices.next()) {
            // The comma is put in front of each path except the first, so devices A and B give
            // "A,B" with nothing trailing, and no devices give the empty text.
            if (!paths.empty()) {
                paths += ',';
            }
            paths += devices.getInterfacePath();
        }
        sass::copyStringToBuffer(paths, bufferSize, bufferSizeNeeded, buffer);
    });
}

}  // extern "C"
