/*
 * Publishes the devices of the configuration as items, each a property bag built from one device
 * entry. The constructor writes the constant properties; refresh fills in the others from a
 * snapshot and does nothing more until invalidate clears the valid flag. Renaming works on the
 * file through a view of its own instead of on the bag. Reset and self-test refresh first, then
 * load the driver library just for the call and pass it the interface path from the bag. Items are
 * named after their device keys, but configuration lookups use the key itself.
 */
#include "qoswitch_sae/switch_item.h"

#include <algorithm>
#include <exception>
#include <memory>

#include <boost/lexical_cast.hpp>

#include "ascapsu/capabilities_manager.h"
#include "qocheckname/check_name.h"
#include "qoerr/exception.h"
#include "qojsonconfig/configuration.h"
#include "qojsonconfig/numbers.h"
#include "qojsonconfig/renamer.h"
#include "qojsonconfig/synchronized_configuration.h"
#include "qojsonlh/json_helpers.h"
#include "qoswitch_sae/expert_configuration.h"
#include "qoswitch_sae/qozr9_sessionless_library.h"
#include "sysapicpp/dynamic_property_bag.h"
#include "sysapicpp/hresult_exception.h"
#include "zr9/identity.h"

namespace qoswitch_sae {

namespace {

using qojsonconfig::Source;

// Tags of a switch item.
enum Tag : ULONG {
    // None of these tags is written by writeFixedProperties, so the bag lacks them until the first
    // refresh.
    kUserName = 0x0101F000u,
    kPresent = 0x01024000u,
    kSimulated = 0x01009000u,
    kNotUsable = 0x01072000u,
    kSlot = 0x0100B000u,
    kProductId = 0x01005000u,
    kProductIdFirst = 0x0103E000u,
    kPciBus = 0x01018000u,
    kPciDevice = 0x01019000u,
    kPciFunction = 0x0101A000u,
    kSerialNumber = 0x01007000u,
    kVendorId = 0x01003000u,
    kModelName = 0x01006000u,
    kCapability0 = 0x1000B000u,
    kCapability1 = 0x1000C000u,
    kChassisName = 0x0100A000u,
    kConfiguredTopology = 0x10004000u,
    kInterfacePath = 0x1000A000u,
    kPresentInterfacePath = 0x01070000u,
    kLinkWidth = 0x01030000u,
    kMaxLinkWidth = 0x01031000u,
    kEmptyText = 0x01075000u,
};

// Status codes are signed 32-bit values, so the cast is needed for a constant above 0x7FFFFFFF; as
// stored it is negative.
constexpr std::int32_t kErrorInvalidPid = static_cast<std::int32_t>(0xBFFA50C1u);

sysapicpp::PropertyBagHandle newBag() {
    IvkSysPropertyBag4* raw = nullptr;
    const HRESULT result = CvkDynamicPropertyBag::create(&raw);
    if (FAILED(result)) throw sysapicpp::HResultException(result, __FILE__, __LINE__);
    sysapicpp::PropertyBagHandle bag(raw);
    // The handle must have its own reference before this drops the one that create returned.
    // Releasing earlier could destroy the bag while it is still needed.
    raw->Release();
    return bag;
}

double number(const qojsonconfig::DeviceEntry& entry, Source source, const char* name) {
    const cJSON* member = qojsonlh::getObjectItem(entry.object(source), name);
    // The check has to precede the read of valuedouble, since the lookup gives null for an absent
    // member. cJSON keeps numbers as doubles, hence the conversions in i32Of and u32Of.
    qojsonlh::requireNumber(member);
    return member->valuedouble;
}
std::int32_t i32Of(const qojsonconfig::DeviceEntry& entry, Source source, const char* name) {
    return qojsonconfig::toI32(number(entry, source, name));
}
std::uint32_t u32Of(const qojsonconfig::DeviceEntry& entry, Source source, const char* name) {
    return qojsonconfig::toU32(number(entry, source, name));
}

bool capabilityListHas(const std::vector<std::uint32_t>& list, std::uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

using CoreLibrary = qodynlib::AutoLibWithInterface<qozr9_wrapper::QOZR9SessionlessLibrary>;

}  // namespace

// Replaces the first slash of a bus key, so "PCI:3/0" becomes "PCI:3-0"; keys without one of the
// two prefixes come back unchanged. SystemAPIExpert::itemNameToDeviceKey reverses this by turning
// the first dash into a slash, which restores the key as long as no dash stands before that slash.
std::string itemNameFromDeviceKey(const std::string& key) {
    std::string name = key;
    if (name.compare(0, 4, "PCI:") == 0 || name.compare(0, 4, "USB:") == 0) {
        const std::size_t slash = name.find('/');
        if (slash != std::string::npos) name[slash] = '-';
    }
    return name;
}

qojsonconfig::LockableFile& ExpertEditingSetUp::lockableFile() { return setUp_.lockableFile(); }
qojsonconfig::DeviceIteratorFactoryInterface& ExpertEditingSetUp::iteratorFactory() { return setUp_.iteratorFactory(); }
qojsonconfig::AttributeProviderInterface& ExpertEditingSetUp::attributeProvider() { return setUp_.attributeProvider(); }

SwitchItem::SwitchItem(qojsonconfig::SynchronizedConfiguration& configuration, const std::string& deviceKey,
                       EditingSetUp& editing)
    : configuration_(configuration),
      name_(itemNameFromDeviceKey(deviceKey)),
      key_(deviceKey),
      bag_(newBag()),
      editing_(editing) {
    writeFixedProperties();
}

// Runs once, from the constructor. Refreshing does not write these tags again, so a value that
// depends on the device entry belongs in writeEntryProperties or writeLiveProperties.
void SwitchItem::writeFixedProperties() {
    bag_.setI32(0x0102A000u, 110000);
    bag_.setI32(0x0101C000u, 1);
    bag_.setString(0x0101E000u, "ru-vezava");
    bag_.setString(0x0101D000u, name_);
    bag_.setU32(0x01037000u, 0x00110005u);
    bag_.setI32(0x01023000u, 1);
    bag_.setBool(0x01008000u, true);
    bag_.setBool(0x01001000u, true);
    bag_.setU32(0x01002000u, 1);
    bag_.setBool(0x01020000u, false);
    bag_.setBool(0x01014000u, false);
    bag_.setBool(0x01010000u, false);
    bag_.setBool(0x01054000u, true);
    bag_.setU32(0x01085000u, 1);
    bag_.setU32(0x01086000u, 1);
    bag_.setString(0x01004000u, "Tarvek");
    bag_.setI32(0x0106F000u, 1);
    bag_.setI32(0x01048000u, 1);
    bag_.setU32(0x0107A000u, 0);
    bag_.setI32(0x01079000u, -1);
}

// Combines file-backed members with run-time ones. Many of them are required, so this can throw
// after part of the bag has been written; refresh then leaves the item invalid and the next call
// writes everything again. The caller holds the mutex.
void SwitchItem::writeEntryProperties(const qojsonconfig::DeviceEntry& entry) {
    // An entry added by hand may have no alias: it is published with an empty user name.
    bag_.setString(kUserName, entry.getString(Source::FileBacked, "alias").value_or(std::string()));
    const bool present = entry.requireBool(Source::RunTime, "is_present");
    const bool simulated = entry.requireBool(Source::FileBacked, "simulated");
    bag_.setI32(kPresent, present ? 1 : 0);
    bag_.setBool(kSimulated, simulated);
    // False only for a device that is present and not simulated. A simulated device gets true even
    // when is_present is set.
    bag_.setBool(kNotUsable, !(present && !simulated));
    bag_.setI32(kSlot, i32Of(entry, Source::FileBacked, "pxi_slot_number"));
    const std::uint32_t productId = u32Of(entry, Source::FileBacked, "subsystem_id");
    bag_.setU32(kProductId, productId);
    bag_.setU32(kProductIdFirst, productId);
    bag_.setU32(kPciBus, u32Of(entry, Source::RunTime, "pci_bus"));
    bag_.setU32(kPciDevice, u32Of(entry, Source::RunTime, "pci_device"));
    bag_.setU32(kPciFunction, u32Of(entry, Source::RunTime, "pci_function"));
    bag_.setString(kSerialNumber, entry.requireString(Source::FileBacked, "serial_number"));
    bag_.setU32(kVendorId, zr9::kPciVendorId);

    // An unconfigured device takes this branch because the lookup below raises an error for a
    // product without capabilities. It is published with a stock model name and both capability
    // flags off.
    if (productId == zr9::kSubsystemIdUnconfigured) {
        bag_.setString(kModelName, kUnconfiguredModelName);
        bag_.setBool(kCapability0, false);
        bag_.setBool(kCapability1, false);
    } else {
        const ascapsu::CapabilitiesInterface* caps = ascapsu::CapabilitiesManager::instance().getCapabilities(productId);
        // The code after this block dereferences caps, so it depends on raise() leaving the method
        // by an exception.
        if (caps == nullptr) {
            qoerr::ErrorReport(kErrorInvalidPid, "errorInvalidPID", "qoswitch_sae")
                .comment("Invalid PID: " + std::to_string(productId) + ", no caps found")
                .raise();
        }
        const ascapsu::DeviceCaps& device = caps->getDeviceCaps();
        bag_.setString(kModelName, device.modelName);
        // The flags tell whether the feature list contains the values 0 and 1. With features {1,
        // 4} the first flag is false and the second true; an empty list makes both false.
        bag_.setBool(kCapability0, capabilityListHas(device.features, 0));
        bag_.setBool(kCapability1, capabilityListHas(device.features, 1));
    }

    const std::int32_t chassis = i32Of(entry, Source::FileBacked, "pxi_chassis_number");
    // A negative chassis number means no chassis name: -1 gives an empty string, while 0 gives
    // "PXI0" and 2 gives "PXI2".
    bag_.setString(kChassisName, chassis < 0 ? std::string() : "PXI" + boost::lexical_cast<std::string>(chassis));
    bag_.setString(kConfiguredTopology, entry.requireString(Source::FileBacked, "configured_topology"));
}

void SwitchItem::writeLiveProperties(const qojsonconfig::DeviceEntry& entry) {
    const std::string path = entry.requireString(Source::RunTime, "interface_path");
    bag_.setString(kInterfacePath, path);
    const bool present = entry.requireBool(Source::RunTime, "is_present");
    const bool simulated = entry.requireBool(Source::FileBacked, "simulated");
    // The path goes under this second tag just for real, present devices, whereas kInterfacePath
    // above is written in every case.
    if (!simulated && present) bag_.setString(kPresentInterfacePath, path);
    bag_.setI32(kLinkWidth, i32Of(entry, Source::RunTime, "pci_link_width"));
    bag_.setI32(kMaxLinkWidth, i32Of(entry, Source::RunTime, "pci_max_link_width"));
    bag_.setString(kEmptyText, "");
}

std::uint32_t SwitchItem::tagState(std::uint32_t) { return 1; }

// Leaves the bag as it is and only marks it out of date, so readers keep seeing the old values
// until refresh is called.
void SwitchItem::invalidate() {
    std::lock_guard<std::mutex> lock(mutex_);
    valid_ = false;
}

// The mutex is held from the check to the end, so two callers cannot both write the bag. It is not
// recursive: nothing called from here may lock it again.
void SwitchItem::refresh() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (valid_) return;
    const std::unique_ptr<qojsonconfig::ConfigurationData> snapshot = configuration_.snapshot();
    // The entry is a reference into the snapshot, which therefore has to live until both writers
    // are done.
    const qojsonconfig::DeviceEntry& entry = snapshot->getEntry(key_);
    writeEntryProperties(entry);
    writeLiveProperties(entry);
    // Set last, so that an exception from the snapshot, the lookup or a writer leaves the item
    // invalid and the next refresh tries again.
    valid_ = true;
}

bool SwitchItem::updateAttributes(const std::vector<std::uint32_t>&) { return false; }

sysapicpp::PropertyBagHandle SwitchItem::getPropertyBag() {
    // Without the lock the copy could mix old and new values while refresh is writing.
    std::lock_guard<std::mutex> lock(mutex_);
    return bag_.copy();
}

// Needs an earlier refresh, as the constructor does not write this tag.
std::string SwitchItem::getInterfacePath() const { return bag_.getString(kInterfacePath); }

// Runs as one transaction on the file: check the name, load a view, change the alias, save. The
// item's own bag is not updated here.
void SwitchItem::rename(const std::string& newName, bool allowCollision, std::string& newItemName) {
    {
        // The inner scope makes the status throw at its closing brace, so a bad name is refused
        // before the file is opened.
        qoerr::ThrowingStatus status;
        qocheckname::checkName(newName.c_str(), status);
    }
    const std::unique_ptr<qojsonconfig::DeviceIteratorInterface> devices(editing_.iteratorFactory().createIterator());
    qojsonconfig::Configuration view(editing_.lockableFile(), *devices, editing_.attributeProvider());
    // The observer has to be in place before saveIfChanged for the shared configuration to learn
    // of the save.
    view.setObserver(&configuration_);
    const qojsonconfig::DeviceEntry& entry = view.data().getEntry(key_);
    // The alias is optional, and a missing one is unequal to any string, even an empty one. Only
    // an existing, identical alias ends the call here, with nothing saved.
    if (entry.getString(Source::FileBacked, "alias") == newName) return;
    const std::shared_ptr<qojsonconfig::DeviceEntry> other =
        qojsonconfig::SimpleRenamer(view).rename(key_, newName, allowCollision);
    // Filled in only when the renamer returns an entry; otherwise the caller's string keeps its
    // value.
    if (other != nullptr) newItemName = itemNameFromDeviceKey(other->key());
    view.saveIfChanged();
}

void SwitchItem::applyPropertyBag(const sysapicpp::PropertyBagHandle&, const std::vector<std::uint32_t>&,
                                  PropertyTagSet&, std::string&) {
    throw sysapicpp::NotImplException(__FILE__, __LINE__);
}

void SwitchItem::runOperation(const sysapicpp::PropertyBagHandle&, const std::vector<std::uint32_t>&, std::uint32_t&,
                              std::string&) {
    throw sysapicpp::NotImplException(__FILE__, __LINE__);
}

void SwitchItem::runDiagnosticOperation(std::string&) { throw sysapicpp::NotImplException(__FILE__, __LINE__); }

void SwitchItem::reset(std::int32_t mode, std::uint32_t*, std::string*) {
    if (mode != 0) throw sysapicpp::InvalidModeException(__FILE__, __LINE__);
    // The bag holds the simulated flag and the path only once the item is valid.
    refresh();
    // A simulated item counts as reset without the library being loaded.
    if (bag_.getBool(kSimulated)) return;
    // The topology comes from a new snapshot and not from the bag, because refresh leaves an
    // already valid bag untouched.
    const std::unique_ptr<qojsonconfig::ConfigurationData> snapshot = configuration_.snapshot();
    const std::string topology =
        snapshot->getEntry(key_).requireString(Source::FileBacked, "configured_topology");
    const std::string path = getInterfacePath();
    // This local owns the loaded module and must outlive the wrapper's call. The wrapper throws
    // when the library reports an error, and the module is released on that path too.
    CoreLibrary core(kCoreLibrary);
    qozr9_wrapper::QOZR9SessionlessDelayLoadWrapper(core.library()).reset(path.c_str(), topology.c_str());
}

// Takes the same path as reset but needs no topology, and it calls the library for simulated items
// as well.
void SwitchItem::selfTest(std::int32_t mode, std::string*) {
    if (mode != 0) throw sysapicpp::InvalidModeException(__FILE__, __LINE__);
    refresh();
    const std::string path = getInterfacePath();
    CoreLibrary core(kCoreLibrary);
    qozr9_wrapper::QOZR9SessionlessDelayLoadWrapper(core.library()).selfTest(path.c_str());
}

void SwitchItemFactory::getItemNames(std::vector<std::string>& names) {
    const std::unique_ptr<qojsonconfig::ConfigurationData> snapshot = configuration_.snapshot();
    // Cleared after the snapshot is taken, so a failing snapshot leaves the caller's list as it
    // was.
    names.clear();
    for (const auto& entry : snapshot->entries()) names.push_back(itemNameFromDeviceKey(entry.first));
}

// Creates an item for each entry, whatever names are passed, and appends to the list without
// clearing it. The items are gathered in a local list first, so a constructor that throws leaves
// the caller's list unchanged.
void SwitchItemFactory::createItems(sysapicpp::ItemList& items, const std::vector<std::string>&) {
    const std::unique_ptr<qojsonconfig::ConfigurationData> snapshot = configuration_.snapshot();
    sysapicpp::ItemList created;
    for (const auto& entry : snapshot->entries()) {
        created.emplace_back(new SwitchItem(configuration_, entry.first, editing_));
    }
    items.insert(items.end(), created.begin(), created.end());
}

}  // namespace qoswitch_sae
