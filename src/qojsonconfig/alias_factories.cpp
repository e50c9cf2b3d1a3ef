/*
 * Picks an alias for a device that does not clash with the "alias" values collected from the
 * configuration data. The numbered form tries a base followed by 1, 2, 3 and so on until one is
 * free. The PXI form builds the name from chassis and slot, looked up through the PCI address, and
 * hands over to the numbered form when the library is null, the lookup throws a qoerr::Exception
 * or either number is below 1.
 */
#include "qojsonconfig/alias_factory.h"

#include "qoerr/exception.h"
#include "qojsonconfig/configuration_data.h"
#include "qojsonconfig/device_iterator_interface.h"
#include "qojsonconfig/renamer.h"
#include "qoqpxi/items.h"

namespace qojsonconfig {

void SimpleAliasFactory::createAlias(std::string& alias, DeviceIteratorInterface&, const ConfigurationData& data) {
    createAliasFromConfiguration(alias, data);
}

void SimpleAliasFactory::createAliasFromConfiguration(std::string& alias, const ConfigurationData& data) {
    const std::vector<std::string> aliases = collectAttributeValues(data, "alias");
    for (std::uint64_t n = 1;; ++n) {
        const std::string number = std::to_string(n);
        // Shortens the base and not the number, so the alias keeps within the maximum length and
        // candidates stay distinct; going from 9 to 10 takes one more place from the base.
        std::string candidate = cutAtCharacterBoundary(base_, kMaximumAliasLength - number.size()) + number;
        if (!containsNoCase(aliases, candidate)) {
            alias = std::move(candidate);
            return;
        }
    }
}

void PXIAliasFactory::createAlias(std::string& alias, DeviceIteratorInterface& device, const ConfigurationData& data) {
    if (library_ == nullptr) {
        fallback_.createAlias(alias, device, data);
        return;
    }
    // These reads stand outside the try block, so an exception from them reaches the caller
    // instead of leading to the numbered alias.
    qoqpxi::PciAddress address{0, 0, 0, 0};
    device.getBusPropertyU32("pciBusNumber", &address.bus);
    device.getBusPropertyU32("pciDeviceNumber", &address.device);
    device.getBusPropertyU32("pciFunctionNumber", &address.function);
    // Becomes -1 in the signed comparison below, so a lookup that throws, even between the two
    // attributes, fails the test for 1 or more.
    std::uint32_t chassis = static_cast<std::uint32_t>(-1);
    std::uint32_t slot = static_cast<std::uint32_t>(-1);
    try {
        qoqpxi::Session session(*library_);
        qoqpxi::Device module = session.deviceByAddress(address);
        chassis = module.u32Attribute(qoqpxi::kAttributeChassisNumber);
        slot = module.u32Attribute(qoqpxi::kAttributeSlotNumber);
    } catch (const qoerr::Exception&) {
        // No PXI information: the numbered alias below.
    }
    const auto chassisNumber = static_cast<std::int32_t>(chassis);
    const auto slotNumber = static_cast<std::int32_t>(slot);
    if (chassisNumber >= 1 && slotNumber >= 1) {
        alias = makePXIAlias(chassisNumber, slotNumber, data);
        return;
    }
    fallback_.createAlias(alias, device, data);
}

std::string PXIAliasFactory::makePXIAlias(std::int32_t chassis, std::int32_t slot, const ConfigurationData& data) {
    const std::string candidate = "PXI" + std::to_string(chassis) + "Slot" + std::to_string(slot);
    const std::vector<std::string> aliases = collectAttributeValues(data, "alias");
    if (!containsNoCase(aliases, candidate)) return candidate;
    // Reached only when the plain name, such as PXI1Slot2, is taken; a suffixed base then goes
    // through the uniqueness search.
    const AliasSet inUse(aliases.begin(), aliases.end());
    return makeUniqueAlias(inUse, makeSuffixedBase(candidate));
}

}  // namespace qojsonconfig
