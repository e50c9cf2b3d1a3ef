// The exports by device name: the C attribute read and the graphical environment's operations.
#include <string>

#include "qoSwitchZR9.h"
#include "qosstutf8/code_pages.h"
#include "qoswitchzr9/Sessionless.h"
#include "qoswitchzr9/graphical_operations.h"
#include "qoswitchzr9/sessionless_frame.h"

using qoswitchzr9::Qozr9SessionlessWrapperInterface;
using qoswitchzr9::runGraphicalSessionless;
using qoswitchzr9::TopologyCheck;
using sass::SystemAPIHelperInterface;
namespace graphical = qoswitchzr9::graphical;

namespace {

// A relay name of the caller in the code page of the graphical environment's language, as UTF-8.
std::string relayNamesUtf8(const char* relayNames, uint32_t kind) {
    // Null gives an empty string because a std::string cannot hold null. Callers pass the result
    // through orNull to restore the difference before the name goes further.
    return relayNames == nullptr ? std::string() : qosstutf8::mbsToUtf8String(relayNames, kind);
}

// The returned pointer points into converted, so that string must outlive its use and stay
// unchanged. This is why callers keep the converted name in a named variable instead of passing a
// temporary.
const char* orNull(const char* original, const std::string& converted) {
    return original == nullptr ? nullptr : converted.c_str();
}

}  // namespace

extern "C" {

// Works from a device name, so there is no engine session to lock or to record an error in. A
// failure reaches the caller as the status code alone, as this export has no error text parameter.
QOSWITCHZR9_EXPORT ViStatus qoSwitchZR9_SessionlessGetAttributeString(ViConstString resourceName, ViAttr attributeId,
                                                                      ViConstString channelName,
                                                                      ViUInt32* bufferSize, ViChar value[]) {
    qoerr::Status status;
    try {
        std::string name;
        // The conversion is skipped for null, and orNull below then hands null on, so the device
        // lookup decides what a missing name means.
        if (resourceName != nullptr) {
            // There is no session to ask for a language, so the process language is used, with the
            // same plus-one step as for sessions: language 0 is passed as 1.
            name = qosstutf8::mbsToUtf8String(resourceName,
                                              static_cast<uint32_t>(qoswitchzr9::processLanguage()) + 1);
        }
        qoswitchzr9::onNamedDevice(orNull(resourceName, name), TopologyCheck::Ensure,
                                   [&](Qozr9SessionlessWrapperInterface& device, const SystemAPIHelperInterface&) {
                                       // bufferSize is a pointer here, unlike the by-value size of
                                       // the session exports, and the return value carries no
                                       // size. Any size reported to the caller has to come back
                                       // through it.
                                       qoswitchzr9::Sessionless(device).getAttributeString(attributeId, channelName,
                                                                                           bufferSize, value);
                                   });
    } catch (const std::exception&) {
        // The exception object is not passed along, so this call has to stay inside the handler,
        // where the exception is still the current one.
        atat::translateException(&status, atat::kPluginTranslation, qoswitchzr9::kComponent);
    }
    return status.code;
}

QOSWITCHZR9_EXPORT ViStatus GW_qoSwitchZR9_WaitForDebounce(ViConstString deviceName, LStrHandle errorText) {
    // The frame gets the address of this function's own copy of the handle, which is valid until
    // the export returns and must not be kept. The last lambda parameter is unnamed because there
    // is no relay name to convert.
    return runGraphicalSessionless(deviceName, &errorText, TopologyCheck::Ensure,
                                   [&](Qozr9SessionlessWrapperInterface& device, const SystemAPIHelperInterface&,
                                       uint32_t) { graphical::waitForDebounce(device); });
}

QOSWITCHZR9_EXPORT ViStatus GW_qoSwitchZR9_RelayControl(ViConstString deviceName, ViConstString relayName,
                                                        ViUInt32 relayAction, ViUInt16 waitForDebounce,
                                                        LStrHandle errorText) {
    return runGraphicalSessionless(
        deviceName, &errorText, TopologyCheck::Ensure,
        [&](Qozr9SessionlessWrapperInterface& device, const SystemAPIHelperInterface&, uint32_t kind) {
            // The kind supplied by the frame selects the code page for the conversion. The string
            // is a local of the lambda, so the pointer taken from it on the next line lasts for
            // the whole relay operation.
            const std::string names = relayNamesUtf8(relayName, kind);
            graphical::relayControl(device, orNull(relayName, names), relayAction, waitForDebounce);
        });
}

QOSWITCHZR9_EXPORT ViStatus GW_qoSwitchZR9_Connect(ViConstString deviceName, ViConstString channel1,
                                                   ViConstString channel2, ViUInt16 waitForDebounce,
                                                   LStrHandle errorText) {
    // Channel names are passed on in the caller's bytes; the conversion in this group of exports
    // is applied to relay names. Waiting for debounce is part of the same operation, so connect
    // and wait share one device access.
    return runGraphicalSessionless(deviceName, &errorText, TopologyCheck::Ensure,
                                   [&](Qozr9SessionlessWrapperInterface& device, const SystemAPIHelperInterface&,
                                       uint32_t) { graphical::connect(device, channel1, channel2, waitForDebounce); });
}

QOSWITCHZR9_EXPORT ViStatus GW_qoSwitchZR9_Disconnect(ViConstString deviceName, ViConstString channel1,
                                                      ViConstString channel2, ViUInt16 waitForDebounce,
                                                      LStrHandle errorText) {
    return runGraphicalSessionless(
        deviceName, &errorText, TopologyCheck::Ensure,
        [&](Qozr9SessionlessWrapperInterface& device, const SystemAPIHelperInterface&, uint32_t) {
            // Takes the same arguments in the same order as the connect operation, so a caller can
            // undo a connection by repeating its two channel names.
            graphical::disconnect(device, channel1, channel2, waitForDebounce);
        });
}

QOSWITCHZR9_EXPORT ViStatus GW_qoSwitchZR9_DisconnectAll(ViConstString deviceName, ViUInt16 waitForDebounce,
                                                         LStrHandle errorText) {
    // With no channel or relay named, waitForDebounce is the one choice left to the caller, and it
    // is handed on without being interpreted here.
    return runGraphicalSessionless(deviceName, &errorText, TopologyCheck::Ensure,
                                   [&](Qozr9SessionlessWrapperInterface& device, const SystemAPIHelperInterface&,
                                       uint32_t) { graphical::disconnectAll(device, waitForDebounce); });
}

QOSWITCHZR9_EXPORT ViStatus GW_qoSwitchZR9_GetAttributeString(ViConstString deviceName, ViAttr attributeId,
                                                              ViConstString channelName, LStrHandle value,
                                                              LStrHandle errorText) {
    return runGraphicalSessionless(
        deviceName, &errorText, TopologyCheck::Ensure,
        [&](Qozr9SessionlessWrapperInterface& device, const SystemAPIHelperInterface&, uint32_t) {
            // A LabVIEW string handle carries its own length and can be resized, so no buffer size
            // is needed, unlike in qoSwitchZR9_SessionlessGetAttributeString. The value has its
            // own handle, apart from the one for the error text.
            qoswitchzr9::Sessionless(device).getAttributeStringToHandle(attributeId, channelName, &value);
        });
}

QOSWITCHZR9_EXPORT ViStatus GW_qoSwitchZR9_ResetWithTopology(ViConstString deviceName, ViConstString topologyName,
                                                             LStrHandle errorText) {
    return runGraphicalSessionless(
        deviceName, &errorText, TopologyCheck::Skip,
        [&](Qozr9SessionlessWrapperInterface& device, const SystemAPIHelperInterface& lookup, uint32_t) {
            graphical::resetWithTopology(device, lookup, topologyName);
        });
}

QOSWITCHZR9_EXPORT ViStatus GW_qoSwitchZR9_SetRelayCount(ViConstString deviceName, ViConstString relayName,
                                                         ViUInt32 relayCount, LStrHandle errorText) {
    return runGraphicalSessionless(
        deviceName, &errorText, TopologyCheck::Ensure,
        [&](Qozr9SessionlessWrapperInterface& device, const SystemAPIHelperInterface&, uint32_t kind) {
            const std::string name = relayNamesUtf8(relayName, kind);
            // Null is restored through orNull as in the relay control export, so a missing name is
            // not mistaken for an empty one. The count is handed on as the value to set, not as an
            // amount to add.
            graphical::setRelayCount(device, orNull(relayName, name), relayCount);
        });
}

}  // extern "C"
