/*
 * Provides the alias, the PCI identity and location, and the PXI chassis and slot of an entry.
 * Identity and alias are stored in the file and kept once present, while the location goes into
 * the run-time object and is written on each call. The PXI provider extends the PCI one and asks a
 * query session that may be absent, with -1 standing for an unknown chassis or slot.
 */
#include "qojsonconfig/device_providers.h"

#include <exception>

#include "qojsonconfig/alias_factory.h"
#include "qojsonconfig/device_iterator_interface.h"
#include "qojsonconfig/json_members.h"
#include "qojsonconfig/numbers.h"
#include "qojsonlh/json_helpers.h"
#include "qoqpxi/items.h"

namespace qojsonconfig {

namespace {

std::int32_t storedI32(const cJSON* object, const char* name) {
    const cJSON* member = findMember(object, name);
    if (member == nullptr) return -1;
    qojsonlh::requireNumber(member);
    return toI32(member->valuedouble);
}

}  // namespace

void AliasAttributeProvider::provide(DeviceIteratorInterface* device, ConfigurationData& data, cJSON* fileBacked,
                                     cJSON*) {
    // An entry without a module gets no alias here, and a stored alias is kept even if the module
    // has since moved. The factory needs data to keep a new alias distinct from existing ones.
    if (device == nullptr || findMember(fileBacked, "alias") != nullptr) return;
    std::string alias;
    factory_.createAlias(alias, *device, data);
    addMemberIfMissing(fileBacked, "alias", newString(alias));
}

void PCIAttributeProvider::provide(DeviceIteratorInterface* device, ConfigurationData&, cJSON* fileBacked,
                                   cJSON* runTime) {
    provideIdentity(device, fileBacked);
    provideLocation(device, runTime);
}

void PCIAttributeProvider::provideIdentity(DeviceIteratorInterface* device, cJSON* fileBacked) {
    // The two ids are handled as a pair: if either is missing, both are written again, from the
    // module or as 0 without one.
    if (findMember(fileBacked, "device_id") != nullptr && findMember(fileBacked, "subsystem_id") != nullptr) return;
    std::uint32_t deviceId = 0;
    std::uint32_t subsystemId = 0;
    if (device != nullptr) {
        device->getBusPropertyU32("pciDeviceID", &deviceId);
        device->getBusPropertyU32("pciSubsystemID", &subsystemId);
    }
    setMember(fileBacked, "device_id", qojsonlh::createNumberU32(deviceId));
    setMember(fileBacked, "subsystem_id", qojsonlh::createNumberU32(subsystemId));
}

void PCIAttributeProvider::provideLocation(DeviceIteratorInterface* device, cJSON* runTime) {
    std::uint32_t bus = 0, deviceNumber = 0, function = 0;
    // Without a module the widths are written as -1 and the address as 0, 0, 0, so a bus of 0 does
    // not by itself show that a module is present.
    std::int32_t linkWidth = -1, maxLinkWidth = -1;
    if (device != nullptr) {
        std::uint32_t width = 0, maxWidth = 0;
        device->getBusPropertyU32("pciBusNumber", &bus);
        device->getBusPropertyU32("pciDeviceNumber", &deviceNumber);
        device->getBusPropertyU32("pciFunctionNumber", &function);
        device->getBusPropertyU32("pcieLinkWidth", &width);
        device->getBusPropertyU32("pcieMaxLinkWidth", &maxWidth);
        linkWidth = toI32(width);
        maxLinkWidth = toI32(maxWidth);
    }
    setMember(runTime, "pci_bus", qojsonlh::createNumberU32(bus));
    setMember(runTime, "pci_device", qojsonlh::createNumberU32(deviceNumber));
    setMember(runTime, "pci_function", qojsonlh::createNumberU32(function));
    setMember(runTime, "pci_link_width", qojsonlh::createNumberI32(linkWidth));
    setMember(runTime, "pci_max_link_width", qojsonlh::createNumberI32(maxLinkWidth));
}

PXIAttributeProvider::PXIAttributeProvider(qoqpxi::QPXILibrary* library) {
    if (library == nullptr) return;
    try {
        session_ = std::make_unique<qoqpxi::Session>(*library);
    } catch (const std::exception&) {
        // A session that cannot be opened does not stop the load; queryChassisAndSlot takes the
        // null session_ as "unknown".
        session_.reset();  // no PXI information for this set-up
    }
}

PXIAttributeProvider::~PXIAttributeProvider() = default;

void PXIAttributeProvider::provide(DeviceIteratorInterface* device, ConfigurationData& data, cJSON* fileBacked,
                                   cJSON* runTime) {
    PCIAttributeProvider::provide(device, data, fileBacked, runTime);
    std::int32_t chassis = storedI32(fileBacked, "pxi_chassis_number");
    std::int32_t slot = storedI32(fileBacked, "pxi_slot_number");
    // A present module overrides the stored numbers even when the query yields nothing. Stored
    // chassis 1 and slot 4 stay 1 and 4 while the module is absent, but become -1 and -1 if it is
    // present and there is no session.
    if (device != nullptr) std::tie(chassis, slot) = queryChassisAndSlot(*device);
    setMember(fileBacked, "pxi_chassis_number", qojsonlh::createNumberI32(chassis));
    setMember(fileBacked, "pxi_slot_number", qojsonlh::createNumberI32(slot));
}

std::pair<std::int32_t, std::int32_t> PXIAttributeProvider::queryChassisAndSlot(DeviceIteratorInterface& device) {
    if (session_ == nullptr) return {-1, -1};
    qoqpxi::PciAddress address{0, 0, 0, 0};
    device.getBusPropertyU32("pciBusNumber", &address.bus);
    device.getBusPropertyU32("pciDeviceNumber", &address.device);
    device.getBusPropertyU32("pciFunctionNumber", &address.function);
    // Failures of the PXI query end here, whereas exceptions from the property reads above reach
    // the caller. The result is a full pair or none: if the chassis is read but the slot throws,
    // both come back as -1.
    try {
        qoqpxi::Device module = session_->deviceByAddress(address);
        const auto chassis = static_cast<std::int32_t>(module.u32Attribute(qoqpxi::kAttributeChassisNumber));
        const auto slot = static_cast<std::int32_t>(module.u32Attribute(qoqpxi::kAttributeSlotNumber));
        return {chassis, slot};
    } catch (const std::exception&) {
        return {-1, -1};
    }
}

}  // namespace qojsonconfig
