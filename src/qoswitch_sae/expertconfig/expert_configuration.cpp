/*
 * Builds what the switch expert needs to keep its configuration file: the file's location, the
 * providers that fill in a device entry, and the default topology. For an entry, TopologyProvider
 * goes from the module's subsystem ID to its model's capabilities and takes the first topology
 * name from there.
 */
#include "qoswitch_sae/expert_configuration.h"

#include "ascapsu/capabilities_manager.h"
#include "qoerr/exception.h"
#include "qojsonconfig/device_iterator_interface.h"
#include "qojsonconfig/json_members.h"
#include "qosysq/qosysq.h"

namespace qoswitch_sae {

void TopologyProvider::provide(qojsonconfig::DeviceIteratorInterface* device, qojsonconfig::ConfigurationData&,
                               cJSON* fileBacked, cJSON*) {
    // A topology already in the file wins, so a configured choice survives later runs, and the
    // module is not queried at all.
    if (qojsonconfig::findMember(fileBacked, "configured_topology") != nullptr) return;
    qojsonconfig::addMemberIfMissing(fileBacked, "configured_topology", qojsonconfig::newString(defaultTopology(device)));
}

std::string TopologyProvider::defaultTopology(qojsonconfig::DeviceIteratorInterface* device) {
    // Without a module the model cannot be read: as for an unknown model.
    if (device == nullptr) return {};
    std::uint32_t subsystemId = 0;
    device->getBusPropertyU32("pciSubsystemID", &subsystemId);
    const ascapsu::CapabilitiesInterface* capabilities =
        ascapsu::CapabilitiesManager::instance().getCapabilities(subsystemId);
    if (capabilities == nullptr) return {};
    const auto* topology = capabilities->defaultTopology();
    return topology == nullptr ? std::string() : topology->first;
}

AttributeProvider::AttributeProvider(qojsonconfig::AliasFactoryInterface& aliasFactory, qoqpxi::QPXILibrary* pxi)
    : alias_(aliasFactory), pxi_(pxi) {
    // The order of these calls is the order in which the providers are listed.
    add(topology_);
    add(alias_);
    add(serialNumber_);
    add(presence_);
    add(interfacePath_);
    add(debugSession_);
    add(pxi_);
}

std::string configurationFolder() {
    qoerr::ThrowingStatus status;
    return qosysq::getCommonAppDataDirectory(status) + "\\RU-VEZAVA";
}

std::string configurationFilePath() { return configurationFolder() + "\\qoswitch.config"; }

// Members are built in declaration order, and this relies on it: pxiLibrary() reads pxiStatus_,
// which constructing pxi_ fills, so both must come before aliases_ and provider_. After a failed
// load these two receive null and construction goes on.
ExpertConfiguration::ExpertConfiguration()
    : pxi_(pxiStatus_),
      aliases_(pxiLibrary(), "Switch"),
      provider_(std::make_unique<AttributeProvider>(aliases_, pxiLibrary())),
      file_(std::make_unique<qojsonconfig::LockableFile>(configurationFilePath().c_str())) {}

}  // namespace qoswitch_sae
