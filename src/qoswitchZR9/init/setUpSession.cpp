// The per-session setup: the module a resource name finds is soft-reset, reset to the requested
// topology, or refused, and the plug-in session is made on it (or simulated).
#include <memory>
#include <string>

#include "hxivi/erroraccessor/InherentAttributes.h"
#include "qoerr/exception.h"
#include "qosstutf8/compare_no_case.h"
#include "qoswitchzr9/Qozr9SessionlessWrapper.h"
#include "qoswitchzr9/Session.h"
#include "qoswitchzr9/TopologyHelper.h"
#include "qoswitchzr9/ViSessionManager.h"
#include "qoswitchzr9/component.h"
#include "sass/switch_driver_setup_parser.h"
#include "sass/system_api_helper.h"

namespace qoswitchzr9 {

namespace {

constexpr std::uint32_t kAttrDriverSetup = 1050007;
constexpr std::int32_t kInvalidResourceDescriptor = static_cast<std::int32_t>(0xBFFA4002u);
constexpr std::int32_t kInvalidTopology = static_cast<std::int32_t>(0xBFFA400Du);
constexpr std::int32_t kResetNeededToChangeTopology = static_cast<std::int32_t>(0xBFFA401Au);
// A topology name is its model (four characters), a slash and the topology.
constexpr std::size_t kModelLength = 4;

std::string requestedDriverSetupTopology(hxivi::IviWrapperInterface& engine) {
    const std::string driverSetup = hxivi::StringAttributeReader::read({kAttrDriverSetup, &engine});
    return sass::SwitchDriverSetupParser::parse(driverSetup.c_str()).topology;
}

// The session owns the engine wrapper from the start of its construction and attaches itself to the
// engine session. The memory is had before the wrapper is released (C++17 sequencing), so a failed
// allocation leaves the wrapper with the caller.
void attachSimulatedSession(std::unique_ptr<hxivi::IviWrapperInterface>& engine, std::int32_t language,
                            bool graphicalEnvironment, const std::string& topology) {
    new Session(engine.release(), language, graphicalEnvironment, topology.c_str());
}

void attachDeviceSession(std::unique_ptr<hxivi::IviWrapperInterface>& engine, const std::string& resourceName,
                         const std::string& devicePath, std::int32_t language, bool graphicalEnvironment) {
    new Session(resourceName.c_str(), engine.release(), devicePath, language, graphicalEnvironment);
}

[[noreturn]] void raiseInvalidTopology(const std::string& topology) {
    qoerr::ErrorReport(kInvalidTopology, "vori_constants::ERR_INVALID_TOPOLOGY", kComponent)
        .usage("kUsageTypeTopology", topology)
        .raise();
}

// Whether requested and current name topologies of one model.
bool sameModel(const std::string& requested, const std::string& current) {
    if (requested.size() < kModelLength) raiseInvalidTopology(requested);
    if (current.size() < kModelLength) raiseInvalidTopology(current);
    return requested.compare(0, kModelLength, current, 0, kModelLength) == 0;
}

}  // namespace

void ViSessionManager::setUpSession(const std::string& resourceNameUtf8, ViBoolean reset,
                                    std::unique_ptr<hxivi::IviWrapperInterface> engine, std::int32_t language,
                                    bool graphicalEnvironment) {
    const bool simulates = engine->Simulating() != VI_FALSE;

    if (resourceNameUtf8.empty()) {
        if (!simulates) {
            qoerr::raiseError(kInvalidResourceDescriptor, "vori_constants::ERR_INVALID_RESOURCE_DESCRIPTOR",
                              kComponent);
        }
        // No module: the topology exactly as written.
        attachSimulatedSession(engine, language, graphicalEnvironment, requestedDriverSetupTopology(*engine));
        return;
    }

    const sass::SystemAPIHelper lookup(resourceNameUtf8.c_str(), sass::kSwitchExpertName);
    const std::string devicePath = lookup.getDeviceInterfacePath();
    Qozr9SessionlessWrapper sessionless(devicePath);
    const TopologyHelper topologies(requestedDriverSetupTopology(*engine), &sessionless, &lookup);
    const std::string requested = topologies.requestedTopology();
    const std::string current = topologies.currentTopology();
    const bool sameTopology = atat::compareNoCase(requested, current) == 0;

    if (reset == 1 && simulates) {
        // The module stays as it is; a simulated session may take any topology of its model.
        if (!sameModel(requested, current)) raiseInvalidTopology(requested);
        attachSimulatedSession(engine, language, graphicalEnvironment, requested);
        return;
    }
    if (reset == 1) {
        if (sameTopology) {
            sessionless.softReset();
        } else {
            sessionless.reset(requested.c_str());
        }
    } else if (current.empty()) {
        sessionless.reset(requested.c_str());
    } else if (!sameTopology) {
        qoerr::ErrorReport(kResetNeededToChangeTopology, "vori_constants::ERR_RESET_NEEDED_TO_CHANGE_TOPOLOGY",
                           kComponent)
            .usage("kUsageTypeRequestedValue", requested)
            .usage("kUsageTypeCurrentTopology", current)
            .raise();
    }
    attachDeviceSession(engine, resourceNameUtf8, devicePath, language, graphicalEnvironment);
}

}  // namespace qoswitchzr9
